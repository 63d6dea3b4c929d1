/*
 * Defines Execute, which takes both arguments and returns without any effect.
 */
#include "trader/AssetHistoryFm.h"

void TAssetHistoryForm::Execute(uint32_t, QWidget*) {}
