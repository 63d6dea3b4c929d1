#pragma once

// Combo boxes and list boxes whose items carry a record key (kItemKeyRole, desktop/ItemKeys.h)
// beside their text.
// Sorted lists order their texts without regard to ASCII case, as the system's sorted lists do
// (Qt's own sort compares otherwise), equal texts keeping their given order. Texts are the
// records' Windows-1252 bytes. GUI thread only.

#include <QComboBox>
#include <QListWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TKeyedItems = std::vector<std::pair<std::string, uint32_t>>;

// items ordered by text without regard to case; equal texts stay in their order.
void SortWithoutCase(TKeyedItems& items);
// Appends items, in the order given, to box. An item shows its text on one line (ShortLine), the
// whole text as its tooltip when cut.
void AddKeyedItems(QComboBox& box, const TKeyedItems& items);
void AddKeyedItems(QListWidget& list, const TKeyedItems& items);
// The key of the selected item, 0 when nothing is selected.
uint32_t ComboSelectedId(const QComboBox& box);
// Selects the first item whose key is key; false (selection unchanged) when none has it.
bool SelectKey(QComboBox& box, uint32_t key);
