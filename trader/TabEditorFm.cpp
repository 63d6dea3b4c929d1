/*
 * Holds the definition of the tab editor's static entry point.
 */
#include "trader/TabEditorFm.h"

void TTabEditorForm::Execute(std::vector<std::string>&, QWidget*) {}
