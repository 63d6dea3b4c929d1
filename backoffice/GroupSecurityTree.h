#pragma once

// The tree of instrument groups and their securities that the instrument editor and "Copy To
// Excel" show: groups sorted by Description, under each its securities sorted by BoardLabel.
// Each node carries its record's key (kTreeKeyRole) and whether it is a group (kTreeGroupRole),
// never a list element. GUI thread only.

#include <QTreeWidget>
#include <cstdint>

class TBrokerAppClient;

inline constexpr int kTreeKeyRole = Qt::UserRole;
inline constexpr int kTreeGroupRole = Qt::UserRole + 1;

// Empties tree and fills it from the client's group and security lists. Securities whose group
// is not in the list are left out.
void FillGroupSecurityTree(QTreeWidget& tree, TBrokerAppClient& client);
