/*
 * Builds and searches the two-level tree of groups and securities from the client's lists.
 * FillGroupSecurityTree sorts pointers to the list elements, then makes the nodes through
 * AddGroupNode and AddSecurityNode, which copy a record's key and kind into the item's data roles.
 * The lookup functions read those roles back, so once the tree is filled no node points at a
 * record.
 */
#include "backoffice/instruments/GroupSecurityTree.h"

#include <algorithm>
#include <string>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/ItemKeys.h"
#include "desktop/ShownText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// A node keeps its group's GroupId or its security's SecurityId (kItemKeyRole), and whether it is
// a group (kItemKindRole).

// The list's elements in the order of key's text, without regard to case.
template <class TList, class TRecord>
std::vector<const TRecord*> SortedBy(TList& list, std::string TRecord::*key) {
  // These are pointers into the list, good only while it keeps its elements; FillGroupSecurityTree
  // uses them at once and drops them. Null elements are skipped.
  std::vector<const TRecord*> records;
  for (int k = 0; k < list.Count(); ++k) {
    if (const TRecord* record = list.Item(k)) records.push_back(record);
  }
  SortByText(records, key);
  return records;
}

}  // namespace

void FillGroupSecurityTree(QTreeWidget& tree, TBrokerAppClient& client) {
  tree.clear();
  // Sorted once for all groups: picking each group's members in this order leaves them sorted by
  // BoardLabel under their node.
  const std::vector<const TSecurityDefinition*> securities =
      SortedBy(*client.GetSecurityDefinitionDList(), &TSecurityDefinition::BoardLabel);
  for (const TInstrumentGroup* group :
       SortedBy(*client.GetInstrumentGroupDList(), &TInstrumentGroup::Description)) {
    QTreeWidgetItem* groupNode = AddGroupNode(tree, *group);
    for (const TSecurityDefinition* security : securities) {
      if (security->InstrumentGroupId == group->GroupId) AddSecurityNode(*groupNode, *security);
    }
  }
}

QTreeWidgetItem* AddGroupNode(QTreeWidget& tree, const TInstrumentGroup& group) {
  auto* node = new QTreeWidgetItem(&tree);
  SetItemLine(*node, FromCp1252(group.Description));
  node->setData(0, kItemKeyRole, group.GroupId);
  node->setData(0, kItemKindRole, true);
  return node;
}

QTreeWidgetItem* AddSecurityNode(QTreeWidgetItem& groupNode, const TSecurityDefinition& security) {
  auto* node = new QTreeWidgetItem(&groupNode);
  SetItemLine(*node, FromCp1252(security.BoardLabel));
  node->setData(0, kItemKeyRole, security.SecurityId);
  node->setData(0, kItemKindRole, false);
  return node;
}

bool IsGroupNode(const QTreeWidgetItem* node) {
  return node != nullptr && node->data(0, kItemKindRole).toBool();
}

uint32_t NodeKey(const QTreeWidgetItem* node) {
  return node != nullptr ? node->data(0, kItemKeyRole).toUInt() : 0;
}

QTreeWidgetItem* GroupNodeOf(QTreeWidgetItem* node) {
  return node == nullptr || IsGroupNode(node) ? node : node->parent();
}

QTreeWidgetItem* FindSecurityNode(const QTreeWidget& tree, uint32_t securityId) {
  for (int g = 0; g < tree.topLevelItemCount(); ++g) {
    QTreeWidgetItem* groupNode = tree.topLevelItem(g);
    for (int s = 0; s < groupNode->childCount(); ++s) {
      // Only child nodes are compared: a group's key comes from another list and may be the same
      // number as a SecurityId.
      if (NodeKey(groupNode->child(s)) == securityId) return groupNode->child(s);
    }
  }
  return nullptr;
}
