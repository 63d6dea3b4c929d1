/*
 * Keeps what a check-list entry carries (its whole text, tick state and optional key) in the item
 * itself, where the accessors read it back.
 */
#include "desktop/CheckLists.h"

#include <QSignalBlocker>

#include "desktop/ShownText.h"

QListWidgetItem* AddCheckItem(QListWidget& list, const QString& text, bool ticked,
                              std::optional<uint32_t> key) {
  auto* item = new QListWidgetItem;
  SetWholeItemText(*item, text);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  if (key) item->setData(kCheckKeyRole, *key);
  SetTicked(*item, ticked);
  list.addItem(item);
  return item;
}

bool Ticked(const QListWidgetItem& item) { return item.checkState() == Qt::Checked; }

void SetTicked(QListWidgetItem& item, bool ticked) {
  item.setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QString CheckText(const QListWidgetItem& item) { return ItemWholeText(item); }

// An entry without a key yields an invalid variant, which toUInt turns into 0, so a real key of 0
// reads the same.
uint32_t CheckKey(const QListWidgetItem& item) { return item.data(kCheckKeyRole).toUInt(); }

void TickAll(QListWidget& list, bool ticked) {
  // Only the list's own signals are blocked; its model still tells the view, so the new ticks are
  // painted.
  const QSignalBlocker quiet(&list);
  for (int i = 0; i < list.count(); ++i) SetTicked(*list.item(i), ticked);
}
