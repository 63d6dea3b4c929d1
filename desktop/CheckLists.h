#pragma once

// Check lists: list widgets whose entries carry a tick box and, where the list stands for
// records, the key of the entry's record. The windows fill, tick and read them through these
// helpers, so that every check list ticks, keys and reports alike. GUI thread only.

#include <QListWidget>
#include <QString>
#include <cstdint>
#include <optional>

#include "desktop/ItemKeys.h"

// The item data role of an entry's key.
inline constexpr int kCheckKeyRole = kItemKeyRole;

// Appends an entry showing text on one line (its first line, the whole text as tooltip when cut:
// desktop/ShownText.h), ticked or not, keyed with key when given. The entry is complete before it
// joins the list, so the list reports no change of it (itemChanged).
QListWidgetItem* AddCheckItem(QListWidget& list, const QString& text, bool ticked,
                              std::optional<uint32_t> key = std::nullopt);
bool Ticked(const QListWidgetItem& item);
void SetTicked(QListWidgetItem& item, bool ticked);
// The whole text the entry was added with (what it shows may be cut).
QString CheckText(const QListWidgetItem& item);
// The entry's key; 0 for an entry without one.
uint32_t CheckKey(const QListWidgetItem& item);
// Ticks every entry of list, or none, without the list reporting the changes.
void TickAll(QListWidget& list, bool ticked);
