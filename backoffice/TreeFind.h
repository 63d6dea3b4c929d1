#pragma once

// The Find box of the editors whose tree holds groups as root nodes and their members as
// children: the instrument editor's groups and securities, the user editor's accounts and users.
// Typing finds a member by the start of its text (ASCII letters without regard to case), going
// forward in display order (depth first) from the selected node; "Search Next" and "Search
// Previous" first select the group after or before the selected node's group and find from
// there. Group nodes never match. GUI thread only.

#include <QString>
#include <QTreeWidget>

enum class TFindFrom {
  // The selected node itself; without a selection, the first node.
  Selection,
  // The group after the selected node's group (the node itself when it is a group), which is
  // selected; nothing happens without a selection or at the last group.
  NextGroup,
  // The group before the selected node's group, or that group itself when it is the first; it
  // is selected. Nothing happens without a selection.
  PreviousGroup,
};

// Selects and returns the first member node from the place from names on whose text begins with
// text; nullptr when none does (the selection stays where the step left it).
QTreeWidgetItem* FindInTree(QTreeWidget& tree, const QString& text, TFindFrom from);
