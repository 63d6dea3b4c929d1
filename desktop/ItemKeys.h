#pragma once

// The record an item of a list, combo box, table or tree stands for: its key is kept in the
// item's data under kItemKeyRole, and where one view holds records of two kinds (groups and
// securities, accounts and users), the kind under kItemKindRole. Every window keys its items
// through these roles, so that an item reads alike wherever it is. A combo box's item data
// (addItem's second argument, currentData()) is kItemKeyRole. GUI thread only.

#include <Qt>

inline constexpr int kItemKeyRole = Qt::UserRole;
// Qt::UserRole + 1 keeps a cut line's whole text (desktop/ShownText.h).
inline constexpr int kItemKindRole = Qt::UserRole + 2;
