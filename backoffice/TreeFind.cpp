#include "backoffice/TreeFind.h"

#include <QTreeWidgetItemIterator>
#include <string>

#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// The first member node at or after start (from the first node when start is nullptr) whose
// upper-cased text begins with wanted.
QTreeWidgetItem* FindMember(QTreeWidget& tree, QTreeWidgetItem* start, const std::string& wanted) {
  for (QTreeWidgetItemIterator it = start != nullptr ? QTreeWidgetItemIterator(start)
                                                     : QTreeWidgetItemIterator(&tree);
       *it != nullptr; ++it) {
    QTreeWidgetItem* node = *it;
    if (node->parent() != nullptr && UpperCase(ToCp1252(node->text(0))).starts_with(wanted)) {
      return node;
    }
  }
  return nullptr;
}

// The group node to find from for a step, or nullptr when the step goes nowhere.
QTreeWidgetItem* StepToGroup(QTreeWidget& tree, TFindFrom from) {
  QTreeWidgetItem* node = tree.currentItem();
  if (node == nullptr) return nullptr;
  QTreeWidgetItem* group = node->parent() != nullptr ? node->parent() : node;
  const int at = tree.indexOfTopLevelItem(group);
  if (at < 0) return nullptr;
  if (from == TFindFrom::NextGroup) return tree.topLevelItem(at + 1);
  return tree.topLevelItem(at > 0 ? at - 1 : at);
}

}  // namespace

QTreeWidgetItem* FindInTree(QTreeWidget& tree, const QString& text, TFindFrom from) {
  QTreeWidgetItem* start = tree.currentItem();
  if (from != TFindFrom::Selection) {
    start = StepToGroup(tree, from);
    if (start == nullptr) return nullptr;
    tree.setCurrentItem(start);
  }
  QTreeWidgetItem* found = FindMember(tree, start, UpperCase(ToCp1252(text)));
  if (found != nullptr) tree.setCurrentItem(found);
  return found;
}
