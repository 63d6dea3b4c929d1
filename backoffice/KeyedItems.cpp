/*
 * Puts text and key pairs into combo and list boxes and finds them again by key. The key travels
 * in the item's kItemKeyRole data, so cutting or repeating a text does not affect which record is
 * meant.
 */
#include "backoffice/KeyedItems.h"

#include <algorithm>

#include "desktop/ItemKeys.h"
#include "desktop/ShownText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

void SortWithoutCase(TKeyedItems& items) { SortByText(items, &TKeyedItems::value_type::first); }

void AddKeyedItems(QComboBox& box, const TKeyedItems& items) {
  for (const auto& [text, key] : items)
    AddItemLine(box, FromCp1252(text), QVariant::fromValue(key));
}

void AddKeyedItems(QListWidget& list, const TKeyedItems& items) {
  for (const auto& [text, key] : items) {
    const QString whole = FromCp1252(text);
    // The item holds only the short line; the tooltip is set just when something was cut.
    const QString line = ShortLine(whole);
    auto* item = new QListWidgetItem(line, &list);
    item->setData(kItemKeyRole, QVariant::fromValue(key));
    if (line != whole) item->setToolTip(CutTextToolTip(whole));
  }
}

uint32_t ComboSelectedId(const QComboBox& box) {
  if (box.currentIndex() < 0) return 0;
  return box.currentData(kItemKeyRole).value<uint32_t>();
}

bool SelectKey(QComboBox& box, uint32_t key) {
  for (int i = 0; i < box.count(); ++i) {
    // An item without a key reads as 0, so a search for 0 would also stop at such an item.
    if (box.itemData(i, kItemKeyRole).value<uint32_t>() == key) {
      box.setCurrentIndex(i);
      return true;
    }
  }
  return false;
}
