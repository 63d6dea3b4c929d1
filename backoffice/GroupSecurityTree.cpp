/*
 * Copies the client's two lists into local nodes of text and key, sorts the copies and builds the
 * tree from them. The client's lists keep their order, and the tree holds no pointer into them.
 * Securities are gathered by group key first, so each group finds its children with one lookup.
 */
#include "backoffice/GroupSecurityTree.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "platform/WinText.h"

void FillGroupSecurityTree(QTreeWidget& tree, TBrokerAppClient& client) {
  tree.clear();
  struct TNode {
    std::string Text;
    uint32_t Key;
  };
  std::vector<TNode> groups;
  TInstrumentGroupClientDList& groupList = *client.GetInstrumentGroupDList();
  for (int i = 0; i < groupList.Count(); ++i) {
    groups.push_back({groupList.Item(i)->Description, groupList.Item(i)->GroupId});
  }
  std::map<uint32_t, std::vector<TNode>> securities;
  TSecurityDefinitionClientDList& securityList = *client.GetSecurityDefinitionDList();
  for (int i = 0; i < securityList.Count(); ++i) {
    const TSecurityDefinition* definition = securityList.Item(i);
    // The first security of a group creates that group's vector.
    securities[definition->InstrumentGroupId].push_back(
        {definition->BoardLabel, definition->SecurityId});
  }
  // Compares bytes, so case counts: "Z" comes before "a". The stable sort leaves equal texts in
  // list order.
  const auto byText = [](const TNode& a, const TNode& b) { return a.Text < b.Text; };
  std::stable_sort(groups.begin(), groups.end(), byText);
  for (const TNode& group : groups) {
    auto* groupItem = new QTreeWidgetItem(&tree, QStringList(FromCp1252(group.Text)));
    groupItem->setData(0, kTreeKeyRole, group.Key);
    groupItem->setData(0, kTreeGroupRole, true);
    // For a group without securities this makes an empty vector, and the group shows as a node
    // without children.
    std::vector<TNode>& children = securities[group.Key];
    std::stable_sort(children.begin(), children.end(), byText);
    for (const TNode& security : children) {
      auto* item = new QTreeWidgetItem(groupItem, QStringList(FromCp1252(security.Text)));
      item->setData(0, kTreeKeyRole, security.Key);
      item->setData(0, kTreeGroupRole, false);
    }
  }
}
