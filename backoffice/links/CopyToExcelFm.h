#pragma once

// TCopyToExcel ("Copy To Excel"): a modal tree of the instrument groups and their securities;
// the labels of the chosen securities go to the clipboard as text, one a line (CR LF), for the
// asset column of a linked sheet. The tree follows the group and security lists while it is open.
// GUI thread only.

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>

class TCoalescedCall;
class TDListView;

class TCopyToExcel : public QDialog {
  Q_OBJECT

 public:
  // Shows the dialog modally; true when OK was pressed.
  static bool Execute();

  explicit TCopyToExcel(QWidget* parent = nullptr);
  ~TCopyToExcel() override;

  QTreeWidget* TreeView1;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  // The labels of the selected securities in tree order, each followed by CR LF.
  std::string SelectedLabels() const;
  void btnOkClick();
  // A press on a group selects its securities, or unselects them when all are selected.
  void TreeView1MouseDown(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers);
  // Rebuilds the tree from the lists, keeping the selected keys.
  void Rebuild();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateImages();
  std::unique_ptr<TDListView> groupView_;
  std::unique_ptr<TDListView> securityView_;
  TCoalescedCall* rebuild_ = nullptr;
};
