#include "trader/TraderClientFm.h"

// The detail area under the grid (the selected security's labels, its stack of live orders, its
// history and the day's trades) and the trading clock above it.

void TTraderClientForm::SetDetailArea(int, int) {}
void TTraderClientForm::FillStackListBox() {}
void TTraderClientForm::FillHistoryListBox() {}
void TTraderClientForm::FillTradeListBox(uint32_t) {}
