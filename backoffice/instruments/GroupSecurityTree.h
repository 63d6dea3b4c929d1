#pragma once

// The tree of instrument groups and their securities that the instrument editor and "Copy To
// Excel" show: a root node per group (its Description), under it a child per security of the
// group (its BoardLabel). Filled, the groups are sorted by Description and each group's
// securities by BoardLabel, both without regard to case (stable: equal texts keep list order).
// Each node carries its record's key (NodeKey) and whether it is a group (IsGroupNode), never a
// list element: whoever uses a node finds its record again by key. GUI thread only.

#include <QTreeWidget>
#include <cstdint>

class TBrokerAppClient;
class TInstrumentGroup;
class TSecurityDefinition;

// Empties tree and fills it from the client's group and security lists. Securities whose group
// is not in the list are left out.
void FillGroupSecurityTree(QTreeWidget& tree, TBrokerAppClient& client);

// A node for group appended to tree's root nodes.
QTreeWidgetItem* AddGroupNode(QTreeWidget& tree, const TInstrumentGroup& group);
// A node for security appended to groupNode's children.
QTreeWidgetItem* AddSecurityNode(QTreeWidgetItem& groupNode, const TSecurityDefinition& security);

// A node's record: a group (a root node) or a security (a child), by key; false and 0 for none.
bool IsGroupNode(const QTreeWidgetItem* node);
uint32_t NodeKey(const QTreeWidgetItem* node);
// The group node of node (itself, or its parent); nullptr for none.
QTreeWidgetItem* GroupNodeOf(QTreeWidgetItem* node);
// The node of the security securityId, or nullptr when the tree shows none.
QTreeWidgetItem* FindSecurityNode(const QTreeWidget& tree, uint32_t securityId);
