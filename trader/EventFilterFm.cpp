/*
 * Defines Execute with an empty body that ignores its parent.
 */
#include "trader/EventFilterFm.h"

void TEventFilterForm::Execute(QWidget*) {}
