#include "trader/OffFm.h"

void TOffForm::Execute(uint32_t, int32_t, QWidget*) {}
