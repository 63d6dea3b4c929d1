/*
 * Shows a modal tree of instrument groups and their securities and copies the labels of the
 * selected securities to the clipboard on OK. The constructor fills the tree once; views on the
 * group and security lists then ask for a rebuild whenever either list changes while the dialog is
 * open. The tree's own selection is the record of what is chosen: the mouse filter alters it, the
 * icons are drawn from it and the OK handler reads it back. A rebuild carries selection and
 * expansion across the refill by key.
 */
#include "backoffice/links/CopyToExcelFm.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <set>

#include "backoffice/instruments/GroupSecurityTree.h"
#include "broker/BrokerAppClient.h"
#include "desktop/CoalescedCall.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "platform/WinText.h"

namespace {}  // namespace

bool TCopyToExcel::Execute() {
  TMainServices* services = MainServices();
  TCopyToExcel dialog(services != nullptr ? services->MainWindow() : nullptr);
  return dialog.exec() == QDialog::Accepted;
}

TCopyToExcel::TCopyToExcel(QWidget* parent) : QDialog(parent) {
  setObjectName("CopyToExcel");
  setWindowTitle("Copy To Excel");
  resize(300, 420);
  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Mouse presses are delivered to the viewport and not to the tree widget, so the filter must sit
  // there to act before the tree changes its selection.
  TreeView1->viewport()->installEventFilter(this);
  btnOk = NamedButton("btnOk", "Ok", this);
  btnOk->setDefault(true);
  btnCancel = NamedButton("btnCancel", "Cancel", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TreeView1, 1);
  layout->addLayout(ButtonRow({btnOk, btnCancel}));
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(TreeView1, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateImages(); });
  connect(TreeView1, &QTreeWidget::itemExpanded, this, [this] { UpdateImages(); });
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this] { UpdateImages(); });
  // Without a client there are no lists to follow, and the dialog opens with an empty tree because
  // Rebuild returns early too.
  if (TBrokerAppClient* client = MainClient()) {
    // A burst of list changes rebuilds the tree once, after the last of them.
    rebuild_ = new TCoalescedCall([this] { Rebuild(); }, this);
    const auto changed = [this](TDListView*, TSerializable*) { rebuild_->Request(); };
    groupView_ = client->GetInstrumentGroupDList()->CreateView();
    securityView_ = client->GetSecurityDefinitionDList()->CreateView();
    for (TDListView* view : {groupView_.get(), securityView_.get()}) {
      view->OnElemAdded = changed;
      view->OnElemUpdated = changed;
      view->OnElemDeleted = changed;
    }
  }
  Rebuild();
}

// Defined here because the header only forward declares TDListView, and the unique_ptr members
// need the complete type to delete it.
TCopyToExcel::~TCopyToExcel() = default;

void TCopyToExcel::Rebuild() {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) return;
  // The flag keeps a group and a security with the same number apart: group 7 is {true, 7},
  // security 7 is {false, 7}.
  std::set<std::pair<bool, uint32_t>> selected;
  std::set<uint32_t> expanded;
  for (QTreeWidgetItem* item : TreeView1->selectedItems()) {
    selected.insert({IsGroupNode(item), NodeKey(item)});
  }
  for (int g = 0; g < TreeView1->topLevelItemCount(); ++g) {
    if (TreeView1->topLevelItem(g)->isExpanded()) {
      expanded.insert(NodeKey(TreeView1->topLevelItem(g)));
    }
  }
  // Restoring items one by one would otherwise run UpdateImages through the connected signals for
  // each of them; the single call at the end sets the icons.
  const QSignalBlocker block(TreeView1);
  FillGroupSecurityTree(*TreeView1, *client);
  for (int g = 0; g < TreeView1->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = TreeView1->topLevelItem(g);
    // A group that is new to the lists is in neither set and so starts collapsed and unselected;
    // keys that have gone are dropped.
    group->setExpanded(expanded.contains(NodeKey(group)));
    group->setSelected(selected.contains({true, NodeKey(group)}));
    for (int s = 0; s < group->childCount(); ++s) {
      QTreeWidgetItem* security = group->child(s);
      security->setSelected(selected.contains({false, NodeKey(security)}));
    }
  }
  UpdateImages();
}

void TCopyToExcel::UpdateImages() {
  QStyle* style = TreeView1->style();
  for (int g = 0; g < TreeView1->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = TreeView1->topLevelItem(g);
    group->setIcon(0, style->standardIcon(group->isExpanded() ? QStyle::SP_DirOpenIcon
                                                              : QStyle::SP_DirClosedIcon));
    for (int s = 0; s < group->childCount(); ++s) {
      QTreeWidgetItem* security = group->child(s);
      security->setIcon(0, style->standardIcon(security->isSelected() ? QStyle::SP_DialogApplyButton
                                                                      : QStyle::SP_FileIcon));
    }
  }
}

void TCopyToExcel::TreeView1MouseDown(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) {
  if (item == nullptr) return;
  if (IsGroupNode(item)) {
    // Starts false for a group without securities. With two of three selected the press selects
    // all three, and the next press finds them all selected and clears them.
    bool all = item->childCount() > 0;
    for (int s = 0; s < item->childCount(); ++s) all = all && item->child(s)->isSelected();
    for (int s = 0; s < item->childCount(); ++s) item->child(s)->setSelected(!all);
    item->setSelected(false);
    return;
  }
  // A plain press on one of several selected securities takes just that one out, where extended
  // selection would reduce the selection to the pressed item.
  if (!(modifiers & Qt::ControlModifier) && item->isSelected() &&
      TreeView1->selectedItems().size() > 1) {
    item->setSelected(false);
  }
}

bool TCopyToExcel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    QTreeWidgetItem* item = TreeView1->itemAt(press->position().toPoint());
    const bool group = IsGroupNode(item);
    // Mirrors the test in TreeView1MouseDown, so that a press which that method would ignore still
    // reaches the tree.
    const bool toggle = item != nullptr && !group && !(press->modifiers() & Qt::ControlModifier) &&
                        item->isSelected() && TreeView1->selectedItems().size() > 1;
    if (group || toggle) {
      TreeView1MouseDown(item, press->modifiers());
      // Consuming the press keeps the tree's own selection handling from overwriting what was just
      // set.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::string TCopyToExcel::SelectedLabels() const {
  std::string text;
  for (int g = 0; g < TreeView1->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = TreeView1->topLevelItem(g);
    for (int s = 0; s < group->childCount(); ++s) {
      if (group->child(s)->isSelected()) text += ToCp1252(group->child(s)->text(0)) + "\r\n";
    }
  }
  return text;
}

void TCopyToExcel::btnOkClick() {
  const std::string text = SelectedLabels();
  // With nothing selected the clipboard keeps its former content, yet the dialog still closes as
  // accepted.
  if (!text.empty()) QApplication::clipboard()->setText(FromCp1252(text));
  accept();
}
