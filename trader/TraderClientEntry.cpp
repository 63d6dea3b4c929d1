#include "trader/TraderClientFm.h"

// How a trader acts in the grid: clicks, typed prices, keys and speed keys, and the orders they
// send.

void TTraderClientForm::sgSelectCell(int col, int row) { SetDetailArea(col, row); }
