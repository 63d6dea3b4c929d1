#pragma once

// The colour boxes of the group dialog: a drop-down of the sixteen standard colours, each with its
// swatch, holding colour values as records keep them (0x00BBGGRR, desktop/WinColors.h). A stored
// value the list lacks is shown as an extra item of its own, so that a dialog saved untouched
// writes it back unchanged. GUI thread only.

#include <QComboBox>
#include <cstdint>

// A colour box named name, selecting initial.
QComboBox* NamedColorBox(const char* name, int32_t initial, QWidget* parent);
// Selects value, adding it as an extra item when no item holds it.
void SelectColorValue(QComboBox& box, int32_t value);
// The selected item's value; 0 (black) when nothing is selected.
int32_t SelectedColorValue(const QComboBox& box);
