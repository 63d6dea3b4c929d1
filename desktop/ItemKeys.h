#pragma once

// The roles of the data an item of a list, combo box, table or tree keeps beside its text. The
// record an item stands for: its key under kItemKeyRole, and where one view holds records of two
// kinds (groups and securities, accounts and users), the kind under kItemKindRole. Every window
// keys its items through these roles, so that an item reads alike wherever it is, and every role
// an item may carry is named here, so that no two uses share a value and one overwrites the
// other. A combo box's item data (addItem's second argument, currentData()) is kItemKeyRole. GUI
// thread only.

#include <Qt>

inline constexpr int kItemKeyRole = Qt::UserRole;
// The whole text of an entry shown cut to one line (desktop/ShownText.h's SetWholeItemText).
inline constexpr int kWholeTextRole = Qt::UserRole + 1;
inline constexpr int kItemKindRole = Qt::UserRole + 2;
// A second record an item stands for beside kItemKeyRole's: the confirmation override that a deal
// blotter's label carries.
inline constexpr int kOverrideKeyRole = Qt::UserRole + 3;
// The text an entry stands for where it shows another (an alert's message under its title line).
inline constexpr int kMessageTextRole = Qt::UserRole + 4;
// Set once the user has named the entry (by Add or Edit) rather than taken the default name.
inline constexpr int kNamedByUserRole = Qt::UserRole + 5;

namespace item_roles_detail {
inline constexpr int kAll[] = {kItemKeyRole,     kWholeTextRole,   kItemKindRole,
                               kOverrideKeyRole, kMessageTextRole, kNamedByUserRole};
constexpr bool AllDistinct() {
  for (int a : kAll) {
    int same = 0;
    for (int b : kAll) same += a == b;
    if (same != 1) return false;
  }
  return true;
}
}  // namespace item_roles_detail
static_assert(item_roles_detail::AllDistinct(), "two item data roles share a value");
