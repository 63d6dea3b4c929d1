/*
 * Shows the instrument groups and their assets in a tree, with a panel for the selected record,
 * and opens the dialogs that add or edit them. A dialog's values go into a local record, SendAdd
 * or SendEdit passes it on, and the list views' callbacks update the tree when the lists change.
 * Nodes are resolved to records by key at each use, since a record can vanish while a modal dialog
 * runs. The members assetDialog_ and groupDialog_, with their keys, tell the deletion callbacks
 * which open dialog to mark.
 */
#include "backoffice/instruments/InstrumentEditorFm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "backoffice/BackOfficeParts.h"
#include "backoffice/TreeFind.h"
#include "backoffice/instruments/AddInstrumentAssetFm.h"
#include "backoffice/instruments/AddInstrumentGroupFm.h"
#include "backoffice/instruments/GroupSecurityTree.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// Boxes made here only display; a group's fields are edited in the dialog that EditGroup opens.
QLineEdit* DisabledEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = NamedEdit(name, parent);
  edit->setEnabled(false);
  return edit;
}

QCheckBox* DisabledCheck(const char* name, const QString& caption, QWidget* parent) {
  QCheckBox* box = NamedCheck(name, caption, parent);
  box->setEnabled(false);
  return box;
}

// A group name longer than this is shown from its start, cut at the box's end.
constexpr int kMaxNameWidth = 400;

// What an open dialog says when the server deletes what it edits.
const QString kAssetDeleted = QStringLiteral("The asset was deleted on the server");
const QString kAssetGroupDeleted = QStringLiteral("The asset's group was deleted on the server");
const QString kGroupDeleted = QStringLiteral("The group was deleted on the server");

}  // namespace

// Picks the curve a new asset starts with from its group's name. The text is in code page 1252,
// where byte 0x80 is the euro sign and 0xA3 the pound sign; letters are compared in upper case, so
// "Eur Bills" gives EUR. EUR is tested first, so "GBP/EUR Swaps" gives EUR too. A name with none
// of these marks, an empty one included, gives USD.
std::string DefaultCurve(const std::string& description) {
  const std::string upper = UpperCase(description);
  if (description.find('\x80') != std::string::npos || upper.find("EUR") != std::string::npos) {
    return "EUR";
  }
  if (description.find('\xA3') != std::string::npos || upper.find("GBP") != std::string::npos) {
    return "GBP";
  }
  return "USD";
}

TInstrumentEditorForm::TInstrumentEditorForm(const TSecurityDefinition* security, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags) {
  setObjectName(QStringLiteral("InstrumentEditorForm"));
  setWindowTitle(QStringLiteral("Instrument Editor"));
  TV = new QTreeWidget(this);
  TV->setObjectName(QStringLiteral("TV"));
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TV->setMinimumSize(260, 380);
  TV->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets eventFilter see the tree's events before the tree handles them.
  TV->installEventFilter(this);
  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  QAction* addGroup = pmTree->addAction(QStringLiteral("Add Group"));
  QAction* addAsset = pmTree->addAction(QStringLiteral("Add Asset"));

  panels_ = new QStackedWidget(this);
  pnlGrp = new QWidget(this);
  pnlGrp->setObjectName(QStringLiteral("pnlGrp"));
  edtGroupName = DisabledEdit("edtGroupName", pnlGrp);
  edtGSGroupName = DisabledEdit("edtGSGroupName", pnlGrp);
  cbGrpDeleted = DisabledCheck("cbGrpDeleted", QStringLiteral("Deleted"), pnlGrp);
  lblGroupID = NamedLabel("lblGroupID", QString(), pnlGrp);
  lblGroupID->hide();
  auto* group = new QFormLayout(pnlGrp);
  group->addRow(NamedLabel("lblGrpName", QStringLiteral("Name"), pnlGrp), edtGroupName);
  group->addRow(NamedLabel("lblGSGroupName", QStringLiteral("GS Group Name"), pnlGrp),
                edtGSGroupName);
  group->addRow(cbGrpDeleted);

  pnlInst = new QWidget(this);
  pnlInst->setObjectName(QStringLiteral("pnlInst"));
  lblInstID = NamedLabel("lblInstID", QString(), pnlInst);
  lblInstID->hide();
  MakeSecurityBoxes(pnlInst, *new QFormLayout(pnlInst), false);

  btnAddGroup = NamedButton("btnAddGroup", QStringLiteral("Add Group"), this);
  btnAddAsset = NamedButton("btnAddAsset", QStringLiteral("Add Asset"), this);
  btnEdit = NamedButton("btnEdit", QStringLiteral("Edit"), this);
  edtFindName = NamedEdit("edtFindName", this);
  btnSearchNext = NamedButton("btnSearchNext", QStringLiteral("Search &Next"), this);
  btnSearchPrevious = NamedButton("btnSearchPrevious", QStringLiteral("Search &Previous"), this);
  for (QPushButton* button :
       {btnAddGroup, btnAddAsset, btnEdit, btnSearchNext, btnSearchPrevious}) {
    // In a QDialog push buttons are auto-default, so Enter in the find box would otherwise press
    // one of them, such as Add Group.
    button->setAutoDefault(false);
  }

  // Wraps a handler without parameters as a slot, so the same handler can serve signals that carry
  // arguments, such as itemDoubleClicked, and its errors are dealt with in one place.
  const auto guarded = [this](void (TInstrumentEditorForm::*handler)()) {
    return ShowingErrorsSlot(this, handler);
  };
  connect(btnAddGroup, &QPushButton::clicked, this,
          guarded(&TInstrumentEditorForm::btnAddGroupClick));
  connect(addGroup, &QAction::triggered, this, guarded(&TInstrumentEditorForm::btnAddGroupClick));
  connect(btnAddAsset, &QPushButton::clicked, this,
          guarded(&TInstrumentEditorForm::btnAddAssetClick));
  connect(addAsset, &QAction::triggered, this, guarded(&TInstrumentEditorForm::btnAddAssetClick));
  connect(btnEdit, &QPushButton::clicked, this, guarded(&TInstrumentEditorForm::btnEditClick));
  connect(TV, &QTreeWidget::itemDoubleClicked, this, guarded(&TInstrumentEditorForm::btnEditClick));
  connect(TV, &QTreeWidget::itemClicked, this, guarded(&TInstrumentEditorForm::TVClick));
  // Both signals are needed: this one follows the keyboard and selections made in code, while
  // itemClicked also fires on the node that is already current and so refreshes its panel.
  connect(TV, &QTreeWidget::currentItemChanged, this, guarded(&TInstrumentEditorForm::TVClick));
  // The tree reports the position in its viewport's coordinates, so the viewport does the mapping
  // to the screen.
  connect(TV, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmTree->popup(TV->viewport()->mapToGlobal(at)); });
  connect(edtFindName, &QLineEdit::textChanged, this,
          guarded(&TInstrumentEditorForm::edtFindNameChange));
  connect(btnSearchNext, &QPushButton::clicked, this,
          guarded(&TInstrumentEditorForm::btnSearchNextClick));
  connect(btnSearchPrevious, &QPushButton::clicked, this,
          guarded(&TInstrumentEditorForm::btnSearchPreviousClick));

  noPanel_ = new QWidget(this);
  // The empty page goes in first, as a stacked widget shows its first page until told otherwise.
  for (QWidget* page : {noPanel_, pnlGrp, pnlInst}) panels_->addWidget(page);
  auto* panels = new QVBoxLayout;
  panels->addWidget(panels_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAddGroup);
  buttons->addWidget(btnAddAsset);
  buttons->addWidget(btnEdit);
  panels->addLayout(buttons);
  auto* top = new QHBoxLayout;
  top->addWidget(TV, 1);
  top->addLayout(panels);
  auto* find = new QHBoxLayout;
  find->addWidget(NamedLabel("lblFindName", QStringLiteral("Find"), this));
  find->addWidget(edtFindName, 1);
  find->addWidget(btnSearchNext);
  find->addWidget(btnSearchPrevious);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(find);
  // The dialog always takes its layout's size hint, so the minimum widths set in FitGroupNames
  // decide how wide it becomes.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  TBrokerAppClient& client = RequireClient();
  TInstrumentGroupClientDList& groups = *client.GetInstrumentGroupDList();
  TSecurityDefinitionClientDList& securities = *client.GetSecurityDefinitionDList();
  // The views report what happens to the two lists while the editor is open, the results of its
  // own adds and edits included. Each callback checks the element's type and runs its handler
  // inside ShowingErrors, as the slots do.
  groupView_ = groups.CreateView();
  groupView_->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    if (auto* g = dynamic_cast<TInstrumentGroup*>(elem)) ShowingErrors([&] { OnGroupAdded(*g); });
  };
  groupView_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* g = dynamic_cast<TInstrumentGroup*>(elem)) ShowingErrors([&] { OnGroupChanged(*g); });
  };
  securityView_ = securities.CreateView();
  securityView_->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    if (auto* s = dynamic_cast<TSecurityDefinition*>(elem)) {
      ShowingErrors([&] { OnSecurityAdded(*s); });
    }
  };
  securityView_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* s = dynamic_cast<TSecurityDefinition*>(elem)) {
      ShowingErrors([&] { OnSecurityChanged(*s); });
    }
  };
  groupView_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    if (auto* g = dynamic_cast<TInstrumentGroup*>(elem)) {
      // Only the key is handed on: OnGroupDeleted needs nothing else, and so does not depend on
      // the record that is going away.
      const uint32_t key = g->GroupId;
      ShowingErrors([&] { OnGroupDeleted(key); });
    }
  };
  securityView_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    if (auto* s = dynamic_cast<TSecurityDefinition*>(elem)) {
      const uint32_t key = s->SecurityId;
      ShowingErrors([&] { OnSecurityDeleted(key); });
    }
  };

  FillGroupSecurityTree(*TV, client);
  if (security == nullptr) {
    // Without a given security the first group is selected. A given security that the tree does
    // not show selects nothing here.
    if (TV->topLevelItemCount() > 0) TV->setCurrentItem(TV->topLevelItem(0));
  } else if (QTreeWidgetItem* node = FindSecurityNode(*TV, security->SecurityId)) {
    // Opens the group first, so that the selected asset is visible.
    node->parent()->setExpanded(true);
    TV->setCurrentItem(node);
  }
  FitGroupNames();
  // Called directly as well, because currentItemChanged does not fire when nothing was selected;
  // the panel then shows its empty page.
  TVClick();
}

// Makes both name boxes wide enough for the longest Description or GreenScreenGroupName in the
// group list, up to kMaxNameWidth. It measures the groups present when it runs; the constructor
// calls it, the add and change callbacks do not, so a longer name arriving later does not widen
// the boxes.
void TInstrumentEditorForm::FitGroupNames() {
  TInstrumentGroupClientDList& groups = *RequireClient().GetInstrumentGroupDList();
  const QFontMetrics metrics(edtGroupName->font());
  int widest = 0;
  for (int i = 0; i < groups.Count(); ++i) {
    const TInstrumentGroup* g = groups.Item(i);
    if (g == nullptr) continue;
    widest = std::max({widest, metrics.horizontalAdvance(FromCp1252(g->Description)),
                       metrics.horizontalAdvance(FromCp1252(g->GreenScreenGroupName))});
  }
  // A line edit's size hint is room for 17 "x" within its margins and frame: what it adds to a
  // text.
  const int room =
      edtGroupName->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
  for (QLineEdit* edit : {edtGroupName, edtGSGroupName}) {
    // With room 20, a widest text of 300 gives 320, and one of 500 gives the cap of 400. An empty
    // list leaves just the room.
    edit->setMinimumWidth(std::min(widest + room, kMaxNameWidth));
  }
}

TInstrumentEditorForm::~TInstrumentEditorForm() = default;

void TInstrumentEditorForm::Execute(const TSecurityDefinition* security) {
  TMainServices* services = MainServices();
  TInstrumentEditorForm form(security, services != nullptr ? services->MainWindow() : nullptr);
  if (services != nullptr) services->SetFormPos(form);
  form.exec();
  // Asked for again, since the main services may have gone during the modal loop.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

// Brings the panel in line with the current node. The node's key is looked up in the list that
// fits its kind, so at most one of security and group is set. No node, or a node whose record is
// no longer in the list, leads to the empty page.
void TInstrumentEditorForm::TVClick() {
  QTreeWidgetItem* node = TV->currentItem();
  TBrokerAppClient& client = RequireClient();
  const TSecurityDefinition* security =
      node != nullptr && !IsGroupNode(node)
          ? client.GetSecurityDefinitionDList()->FindElem(NodeKey(node))
          : nullptr;
  const TInstrumentGroup* group =
      IsGroupNode(node) ? client.GetInstrumentGroupDList()->FindElem(NodeKey(node)) : nullptr;
  panels_->setCurrentWidget(security != nullptr ? pnlInst : group != nullptr ? pnlGrp : noPanel_);
  if (security != nullptr) {
    lblInstID->setText(QString::number(security->SecurityId));
    ShowSecurity(*security);
  }
  if (group != nullptr) {
    lblGroupID->setText(QString::number(group->GroupId));
    ShowBoxLine(*edtGroupName, FromCp1252(group->Description));
    ShowBoxLine(*edtGSGroupName, FromCp1252(group->GreenScreenGroupName));
    cbGrpDeleted->setChecked(group->IsDeleted);
  }
}

void TInstrumentEditorForm::FormShow() {
  // Applies only when an asset is current, as after Execute with a security; a selected group
  // opens no dialog.
  if (TV->currentItem() != nullptr && !IsGroupNode(TV->currentItem())) {
    // Once the editor is up: opened from the trader grid, it goes straight into the asset dialog.
    QTimer::singleShot(0, this, [this] { ShowingErrors([this] { btnEditClick(); }); });
  }
}

void TInstrumentEditorForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can get several show events, for instance when it is hidden and shown again. The flag
  // keeps FormShow, and with it the asset dialog, to the first one.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

bool TInstrumentEditorForm::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the event here, so the tree does not act on the same key press; other
  // events go on to the base class.
  if (EditOnEnter(watched, *event, *TV, [this] { btnEditClick(); })) return true;
  return QDialog::eventFilter(watched, event);
}

void TInstrumentEditorForm::btnAddGroupClick() {
  TAddInstrumentGroup dialog(this);
  dialog.setWindowTitle(QStringLiteral("Add Group"));
  // The extended part belongs to editing: EditGroup shows it and stores its settings under the
  // group's key, which a new group does not have yet.
  dialog.pnlExtended->hide();
  if (dialog.exec() != QDialog::Accepted) return;
  TInstrumentGroup group;
  group.Description = KeptText(*dialog.edtGroupName);
  group.GreenScreenGroupName = dialog.GreenScreenName();
  group.IsDeleted = dialog.cbGrpDeleted->isChecked();
  // The tree gains the group when the server's add arrives.
  SendAdd(*RequireClient().GetInstrumentGroupDList(), group, "group " + group.Description);
}

void TInstrumentEditorForm::btnAddAssetClick() {
  // For an asset node this is its parent, so an asset can be added with either kind of node
  // selected.
  QTreeWidgetItem* groupNode = GroupNodeOf(TV->currentItem());
  if (groupNode == nullptr) return;
  // Held as a number, because the tree's selection can move while the dialog is open and the asset
  // must still go to the group chosen at the start.
  const uint32_t groupId = NodeKey(groupNode);
  const TInstrumentGroup* group = RequireClient().GetInstrumentGroupDList()->FindElem(groupId);
  if (group == nullptr) return;
  TAddInstrumentAsset dialog(this);
  dialog.setWindowTitle(QStringLiteral("Add Asset"));
  // Attached before any value is set, unlike in EditSecurity: a new asset has no stored label to
  // preserve.
  dialog.AttachLabelComposition();
  dialog.pnlExtended->show();
  dialog.SelectCurve(DefaultCurve(group->Description));
  if (dialog.exec() != QDialog::Accepted) return;
  TSecurityDefinition security;
  dialog.SaveTo(security);
  // Both fields are set after SaveTo, so they win over whatever it wrote: no id for a new asset,
  // and the group chosen before the dialog opened.
  security.SecurityId = 0;
  security.InstrumentGroupId = groupId;
  SendAdd(*RequireClient().GetSecurityDefinitionDList(), security, "asset " + security.Description);
}

void TInstrumentEditorForm::btnEditClick() {
  QTreeWidgetItem* node = TV->currentItem();
  if (node == nullptr) return;
  // The kind must be tested before the key is used, since a group and a security may have the same
  // number.
  if (IsGroupNode(node)) {
    EditGroup(NodeKey(node));
  } else {
    EditSecurity(NodeKey(node));
  }
}

// Edits the asset in a modal dialog and sends a changed copy. The pointer shown serves only to
// fill the dialog; after exec the record and its group are looked up again by key, and if either
// has gone the user is told and nothing is sent.
void TInstrumentEditorForm::EditSecurity(uint32_t key) {
  TSecurityDefinitionClientDList& list = *RequireClient().GetSecurityDefinitionDList();
  const TSecurityDefinition* shown = list.FindElem(key);
  if (shown == nullptr) return;
  TAddInstrumentAsset dialog(this);
  SetTitleLine(dialog, "Edit Asset " + FromCp1252(shown->Description));
  dialog.LoadFrom(*shown);
  dialog.SecurityId = key;
  dialog.btnRefresh->show();
  dialog.cbCallableClick();
  // Attached after filling, so that filling keeps the stored label.
  dialog.AttachLabelComposition();
  dialog.pnlExtended->show();
  // The group the asset is filed under here: the tree's selection may move while the dialog is
  // open (a deletion takes nodes away).
  const uint32_t groupKey = NodeKey(GroupNodeOf(TV->currentItem()));
  // Set before exec, so that OnSecurityDeleted and OnGroupDeleted, which can run inside the
  // dialog's loop, find the dialog to mark.
  assetDialog_ = &dialog;
  assetKey_ = key;
  assetGroupKey_ = groupKey;
  const int answer = dialog.exec();
  // Cleared as soon as the loop ends: the dialog is a local, and a later deletion must not reach
  // it through this pointer.
  assetDialog_ = nullptr;
  if (answer != QDialog::Accepted) return;
  // Found again: the dialog's loop may have seen it go.
  const TSecurityDefinition* stored = list.FindElem(key);
  if (stored == nullptr) return SayDeletedNotSaved(kAssetDeleted);
  if (RequireClient().GetInstrumentGroupDList()->FindElem(groupKey) == nullptr) {
    return SayDeletedNotSaved(kAssetGroupDeleted);
  }
  // A copy goes: the list shows the change when the server has taken it.
  TSecurityDefinition record;
  // Starts from the record as it is now, not as it was when the dialog opened, so fields that
  // SaveTo leaves alone keep their latest values.
  record.AssignFrom(*stored);
  dialog.SaveTo(record);
  record.InstrumentGroupId = groupKey;
  SendEdit(list, record, "asset " + record.Description);
  // Redraws from the list, which may still hold the old values; OnSecurityChanged redraws again
  // when the update arrives.
  TVClick();
  TellKeptFields(dialog);
}

// Edits a group together with its display settings, which are a separate record under the same
// key. As in EditSecurity, the open dialog is published for the deletion callback and the group is
// looked up again before anything is sent.
void TInstrumentEditorForm::EditGroup(uint32_t key) {
  TBrokerAppClient& client = RequireClient();
  TInstrumentGroupClientDList& groups = *client.GetInstrumentGroupDList();
  TExtendedInstrumentGroupClientDList& extendedList = *client.GetExtendedInstrumentGroupDList();
  const TInstrumentGroup* shown = groups.FindElem(key);
  if (shown == nullptr) return;
  TAddInstrumentGroup dialog(this);
  SetTitleLine(dialog, "Edit Group " + FromCp1252(shown->Description));
  dialog.LoadGroup(*shown);
  dialog.pnlExtended->show();
  dialog.ShowDisplaySettings(client.ShowCurveOnMainScreen);
  // A group without a settings record keeps what ShowDisplaySettings has put into the dialog.
  if (const TExtendedInstrumentGroup* extended = extendedList.FindElem(key)) {
    dialog.LoadExtended(*extended);
  }
  groupDialog_ = &dialog;
  groupKey_ = key;
  const int answer = dialog.exec();
  groupDialog_ = nullptr;
  if (answer != QDialog::Accepted) return;
  const TInstrumentGroup* stored = groups.FindElem(key);
  if (stored == nullptr) return SayDeletedNotSaved(kGroupDeleted);
  // A copy goes: the list shows the change when the server has taken it.
  TInstrumentGroup group;
  group.AssignFrom(*stored);
  group.Description = KeptText(*dialog.edtGroupName);
  group.GreenScreenGroupName = dialog.GreenScreenName();
  group.IsDeleted = dialog.cbGrpDeleted->isChecked();
  // The settings are looked up afresh, as they may have appeared or gone while the dialog ran. If
  // there are none, the first function gives the added record the group's key; the second fills in
  // the dialog's values.
  UpdateOrAdd(
      extendedList, extendedList.FindElem(key),
      [key](TExtendedInstrumentGroup& added) { added.GroupId = key; },
      [&dialog](TExtendedInstrumentGroup& extended) { dialog.SaveExtended(extended); },
      "the display settings of group " + group.Description);
  SendEdit(groups, group, "group " + group.Description);
  TVClick();
}

void TInstrumentEditorForm::edtFindNameChange() {
  // Without a selection the find has no place to start from.
  if (TV->currentItem() == nullptr) return;
  // Runs at every change of the text, so the search follows the typing; the panel is redrawn only
  // on a match.
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::Selection)) TVClick();
}

void TInstrumentEditorForm::btnSearchNextClick() {
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::NextGroup)) TVClick();
}

void TInstrumentEditorForm::btnSearchPreviousClick() {
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::PreviousGroup)) TVClick();
}

// The node goes to the end of the tree. Sorting happens only in FillGroupSecurityTree, so the
// group takes its sorted place when the editor is next opened.
void TInstrumentEditorForm::OnGroupAdded(const TInstrumentGroup& group) {
  AddGroupNode(*TV, group);
}

void TInstrumentEditorForm::OnGroupChanged(const TInstrumentGroup& group) {
  for (int k = 0; k < TV->topLevelItemCount(); ++k) {
    QTreeWidgetItem* node = TV->topLevelItem(k);
    if (NodeKey(node) == group.GroupId) SetItemLine(*node, FromCp1252(group.Description));
  }
  // Called whichever group changed, as it may be the one on the panel. The node itself keeps its
  // place even if the new name would sort elsewhere.
  TVClick();
}

// Appends the asset under the group it names. If the tree has no such group nothing is added, just
// as FillGroupSecurityTree leaves such assets out.
void TInstrumentEditorForm::OnSecurityAdded(const TSecurityDefinition& security) {
  for (int k = 0; k < TV->topLevelItemCount(); ++k) {
    QTreeWidgetItem* node = TV->topLevelItem(k);
    if (NodeKey(node) == security.InstrumentGroupId) {
      AddSecurityNode(*node, security);
      return;
    }
  }
}

void TInstrumentEditorForm::OnGroupDeleted(uint32_t groupId) {
  for (int k = 0; k < TV->topLevelItemCount(); ++k) {
    // Taking a node moves the later ones up, so k steps back: after node 1 is removed, k returns
    // to 0 and the loop goes on at 1, the former node 2. Deleting a group node deletes its asset
    // nodes with it.
    if (NodeKey(TV->topLevelItem(k)) == groupId) delete TV->takeTopLevelItem(k--);
  }
  if (groupDialog_ != nullptr && groupKey_ == groupId) {
    MarkRecordDeleted(*groupDialog_, kGroupDeleted);
  }
  // The asset being edited could no longer be filed under this group; EditSecurity makes the same
  // check after OK.
  if (assetDialog_ != nullptr && assetGroupKey_ == groupId) {
    MarkRecordDeleted(*assetDialog_, kAssetGroupDeleted);
  }
  TVClick();
}

void TInstrumentEditorForm::OnSecurityDeleted(uint32_t securityId) {
  // Looked for under every group: the node stays where it was added.
  while (QTreeWidgetItem* node = FindSecurityNode(*TV, securityId)) delete node;
  if (assetDialog_ != nullptr && assetKey_ == securityId) {
    MarkRecordDeleted(*assetDialog_, kAssetDeleted);
  }
  TVClick();
}

void TInstrumentEditorForm::OnSecurityChanged(const TSecurityDefinition& security) {
  for (int k = 0; k < TV->topLevelItemCount(); ++k) {
    QTreeWidgetItem* groupNode = TV->topLevelItem(k);
    if (NodeKey(groupNode) != security.InstrumentGroupId) continue;
    for (int c = 0; c < groupNode->childCount(); ++c) {
      QTreeWidgetItem* node = groupNode->child(c);
      // Only the text is replaced; the node keeps its place among its siblings even if the new
      // label would sort elsewhere.
      if (NodeKey(node) == security.SecurityId) SetItemLine(*node, FromCp1252(security.BoardLabel));
    }
    break;
  }
  // The panel may be showing this asset, so it is read again from the list.
  TVClick();
}
