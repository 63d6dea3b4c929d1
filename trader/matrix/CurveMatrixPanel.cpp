// The curve matrix panel: its construction, the family and currency tabs, the grid and its
// drawing, the list views that rebuild or repaint it, and the grid pop-up's indicative imports.
// The panel under the grid (stack, history, order entry) is CurveMatrixEntry.cpp.
#include "trader/matrix/CurveMatrixPanel.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "backoffice/links/DDELinkGridFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/CoalescedCall.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/NamedColours.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/WinColors.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/traderwindow/DrawnList.h"
#include "trader/traderwindow/StackAndHistory.h"

class TMatrixModel : public QAbstractTableModel {
 public:
  TMatrixModel(TCurveMatrixPanel& panel) : QAbstractTableModel(&panel), panel_(panel) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : panel_.Matrix().RowCount;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : panel_.Matrix().ColCount;
  }
  // The cell's whole texts where it paints them cut.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::ToolTipRole || !index.isValid()) return {};
    QString tip;
    LoggingToClient("sgToolTip", [&] { tip = panel_.CellToolTip(index.column(), index.row()); });
    return tip.isEmpty() ? QVariant() : QVariant(tip);
  }
  // Runs change (which replaces the matrix) inside the model's reset.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  TCurveMatrixPanel& panel_;
};

namespace {

constexpr int kDefaultColumnWidth = 4;
// The widest a record's text makes a matrix column.
constexpr int kMaxMatrixColumn = 400;

// A colour of an extended group; white, the colour groups are made with, for a value that stands
// for no colour (0xFFFFFFFF would draw black boxes), said once in the log.
QColor GroupColour(uint32_t value, const char* member, uint32_t groupId) {
  const auto colour = static_cast<int32_t>(value);
  if (IsDefinedColorValue(colour)) return QColorFromColorValue(colour);
  LogOnce(std::string(member) + " " + std::to_string(value) + " of group " +
          std::to_string(groupId) + " is no colour: drawn white");
  return QColor(Qt::white);
}
constexpr int kRowHeight = 18;
using namespace NamedColour;

// The panel's run of level colours: yellow, lime, aqua, red, blue, then grey.
QColor PanelNextLevelColour(const QColor& colour) {
  if (colour == kYellow) return kLime;
  if (colour == kLime) return kAqua;
  if (colour == kAqua) return kRed;
  if (colour == kRed) return kBlue;
  return kGrey;
}

// Paints each cell through the panel's sgDrawCell, and tells what it paints.
class TMatrixDelegate : public QStyledItemDelegate, public TPaintedCells {
 public:
  TMatrixDelegate(QObject* parent, TCurveMatrixPanel& panel)
      : QStyledItemDelegate(parent), panel_(panel) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setClipRect(option.rect);
    LoggingToClient("sgDrawCell",
                    [&] { panel_.sgDrawCell(*painter, index.column(), index.row(), option.rect); });
    painter->restore();
  }
  QString PaintedText(const QModelIndex& index, const QRect& rect) const override {
    return panel_.CellPaintedText(index.column(), index.row(), rect);
  }

 private:
  TCurveMatrixPanel& panel_;
};

// The group family a tab of the family bar stands for, whole.
std::string FamilyOfTab(const QTabBar& tabs, int index) {
  return tabs.tabData(index).toByteArray().toStdString();
}

// A group tab bar whose tabs fit their texts.
QTabBar* NewTabBar(QWidget* parent, const char* name) {
  auto* bar = new QTabBar(parent);
  bar->setObjectName(name);
  bar->setExpanding(false);
  bar->setDrawBase(true);
  return bar;
}

}  // namespace

// ---- Building ----------------------------------------------------------------------------------

TCurveMatrixPanel::TCurveMatrixPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlShowGird");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  BuildGrid();
  BuildGridPopUp();
  BuildBottomPanel();
  column->addWidget(tcInstGroups);
  column->addWidget(tcSubInsts);
  column->addWidget(sg, 1);
  column->addWidget(lblUpdates);
  column->addWidget(pnlBottom);
  hide();

  BuildTimers();
  ConnectHandlers();
}

// The family tabs, the currency tabs, the grid and the line of updates under it.
void TCurveMatrixPanel::BuildGrid() {
  tcInstGroups = NewTabBar(this, "tcInstGroups");
  tcSubInsts = NewTabBar(this, "tcSubInsts");
  sg = new QTableView(this);
  sg->setObjectName("sg");
  matrixModel_ = new TMatrixModel(*this);
  sg->setModel(matrixModel_);
  sg->setItemDelegate(new TMatrixDelegate(this, *this));
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  sg->setShowGrid(false);
  sg->horizontalHeader()->setMinimumSectionSize(1);
  sg->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
  sg->verticalHeader()->setMinimumSectionSize(1);
  sg->verticalHeader()->setDefaultSectionSize(kRowHeight);
  sg->setSelectionMode(QAbstractItemView::NoSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setContextMenuPolicy(Qt::CustomContextMenu);
  lblUpdates = NamedLabel("lblUpdates", QString(), this);
}

// The grid's pop-up: the indicative imports.
void TCurveMatrixPanel::BuildGridPopUp() {
  grdPopUp = new QMenu(this);
  grdPopUp->setObjectName("grdPopUp");
  UpdateAllLiveIndicatives1 = grdPopUp->addAction("Update All Live Indicatives");
  UpdateAllLiveIndicatives1->setObjectName("UpdateAllLiveIndicatives1");
  UpdateAllFixingIndicatives1 = grdPopUp->addAction("Update All Fixing Indicatives");
  UpdateAllFixingIndicatives1->setObjectName("UpdateAllFixingIndicatives1");
  UpdateSelectedIndicatives1 = grdPopUp->addAction("Update Selected Indicatives");
  UpdateSelectedIndicatives1->setObjectName("UpdateSelectedIndicatives1");
}

// The panel under the grid: labels, stack, history, order entry; hidden until ShowForUser.
void TCurveMatrixPanel::BuildBottomPanel() {
  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(4, 4, 4, 4);
  auto* labels = new QVBoxLayout;
  Label1 = NamedLabel("Label1", QString(), pnlBottom);
  Label2 = NamedLabel("Label2", QString(), pnlBottom);
  for (QLabel* label : {Label1, Label2}) {
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(16);
    label->setFont(font);
    // Room for a group's Description and a board label beside the lists.
    label->setMinimumWidth(180);
    label->setWordWrap(true);
    labels->addWidget(label);
  }
  lblSecID = NamedLabel("lblSecID", QString(), pnlBottom);
  lblSecID->hide();
  labels->addStretch(1);
  bottom->addLayout(labels);
  BuildStackAndHistory(*bottom);
  BuildOrderEntry();
  BuildWaitPanel();
  pnlWait->hide();
  PanelTrading->hide();
  bottom->addWidget(PanelTrading);
  bottom->addStretch(1);
  pnlBottom->hide();
}

// The selected security's stack and history lists, beside the labels.
void TCurveMatrixPanel::BuildStackAndHistory(QHBoxLayout& bottom) {
  TStackAndHistory::TRules rules;
  rules.Window = TStackWindow::CurveMatrix;
  rules.NextColour = PanelNextLevelColour;
  rules.ConfirmCancel = [](bool ask, const std::string& text) {
    if (!ask) return true;
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Confirm;
    box.Caption = "Confirm";
    box.Text = text;
    box.Buttons = TMessageBoxButtons::YesNo;
    return ShowMessageBox(box).Answer != TMessageBoxAnswer::No;
  };
  rules.OnHistoryDoubleClick = [this] { lbHistoryDblClick(); };
  stackLists_ = new TStackAndHistory(pnlBottom, std::move(rules));
  lbStack = stackLists_->Stack;
  lbHistory = stackLists_->History;
  for (QListWidget* list : {lbStack, lbHistory}) {
    list->setMinimumWidth(220);
    list->setFixedHeight(8 * TStackAndHistory::kItemHeight + 4);
    bottom.addWidget(list);
  }
}

// The order entry: account, trader, rate and amount, the buttons and why Bid and Offer are off.
void TCurveMatrixPanel::BuildOrderEntry() {
  PanelTrading = new QWidget(pnlBottom);
  PanelTrading->setObjectName("PanelTrading");
  auto* entry = new QGridLayout(PanelTrading);
  entry->setContentsMargins(4, 0, 0, 0);
  cmbAccts = new QComboBox(PanelTrading);
  cmbAccts->setObjectName("cmbAccts");
  cmbTraders = new QComboBox(PanelTrading);
  cmbTraders->setObjectName("cmbTraders");
  // Account and user names are records' texts: they never widen the window.
  HoldComboWidth(*cmbAccts, 20);
  HoldComboWidth(*cmbTraders, 20);
  edtRate = new QLineEdit(PanelTrading);
  edtRate->setObjectName("edtRate");
  edtAmt = new QLineEdit(PanelTrading);
  edtAmt->setObjectName("edtAmt");
  const auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(text, PanelTrading);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
  };
  btnBid = button("btnBid", "Bid");
  btnOfr = button("btnOfr", "Offer");
  btnOffAll = button("btnOffAll", "Off All");
  btnResubmit = button("btnResubmit", "Resubmit");
  btnBid->setEnabled(false);
  btnOfr->setEnabled(false);
  entry->addWidget(NamedLabel("lblAccount", QStringLiteral("Account"), PanelTrading), 0, 0);
  entry->addWidget(cmbAccts, 0, 1);
  entry->addWidget(NamedLabel("lblTrader", QStringLiteral("Trader"), PanelTrading), 1, 0);
  entry->addWidget(cmbTraders, 1, 1);
  entry->addWidget(NamedLabel("lblRate", QStringLiteral("Rate"), PanelTrading), 2, 0);
  entry->addWidget(edtRate, 2, 1);
  entry->addWidget(NamedLabel("lblAmount", QStringLiteral("Amount"), PanelTrading), 3, 0);
  entry->addWidget(edtAmt, 3, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnBid, btnOfr, btnOffAll, btnResubmit}) buttons->addWidget(b);
  entry->addLayout(buttons, 4, 0, 1, 2);
  // Why Bid and Offer are off for the rate and amount typed; empty while they may go.
  lblEntryRefusal = NamedLabel("lblEntryRefusal", QString(), PanelTrading);
  lblEntryRefusal->setWordWrap(true);
  lblEntryRefusal->setMinimumWidth(1);
  entry->addWidget(lblEntryRefusal, 5, 0, 1, 2);
  entry->setRowStretch(6, 1);
}

// "Creating Market..." over the order entry while a market creation waits, with the group, board
// label and side it waits for, hidden.
void TCurveMatrixPanel::BuildWaitPanel() {
  pnlWait = new QWidget(PanelTrading);
  pnlWait->setObjectName("pnlWait");
  pnlWait->setAutoFillBackground(true);
  auto* wait = new QVBoxLayout(pnlWait);
  auto* waitText = NamedLabel("lblCreating", QStringLiteral("Creating Market..."), pnlWait);
  waitText->setAlignment(Qt::AlignCenter);
  wait->addWidget(waitText);
  lblGrpID = NamedLabel("lblGrpID", QString(), pnlWait);
  lblBoardLabel = NamedLabel("lblBoardLabel", QString(), pnlWait);
  lblIsBid = NamedLabel("lblIsBid", QString(), pnlWait);
  for (QLabel* hidden : {lblGrpID, lblBoardLabel, lblIsBid}) hidden->hide();
}

// The rebuild coalesced to one per pass of the event loop, and the time-out of a market creation.
void TCurveMatrixPanel::BuildTimers() {
  matrixRebuild_ = new TCoalescedCall(
      [this] { LoggingAndShowing("tcSubInstsChange", [&] { tcSubInstsChange(); }); }, this);
  creationTimer_ = new QTimer(this);
  creationTimer_->setObjectName("creationTimer");
  creationTimer_->setSingleShot(true);
  connect(creationTimer_, &QTimer::timeout, this,
          [this] { LoggingToClient("CancelPendingCreation", [&] { CancelPendingCreation(); }); });
}

void TCurveMatrixPanel::ConnectHandlers() {
  connect(tcInstGroups, &QTabBar::currentChanged, this,
          [this] { LoggingAndShowing("tcInstGroupsChange", [&] { tcInstGroupsChange(); }); });
  connect(tcSubInsts, &QTabBar::currentChanged, this,
          [this] { LoggingAndShowing("tcSubInstsChange", [&] { tcSubInstsChange(); }); });
  connect(sg->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { LoggingToClient("sgClick", [&] { sgClick(); }); });
  connect(sg, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (sg->contextMenuPolicy() == Qt::CustomContextMenu) {
      grdPopUp->popup(sg->viewport()->mapToGlobal(at));
    }
  });
  connect(cmbAccts, &QComboBox::currentIndexChanged, this,
          [this] { LoggingToClient("cmbAcctsChange", [&] { cmbAcctsChange(); }); });
  connect(cmbTraders, &QComboBox::currentIndexChanged, this,
          [this] { LoggingToClient("OnEntryChange", [&] { OnEntryChange(); }); });
  for (QLineEdit* edit : {edtRate, edtAmt}) {
    connect(edit, &QLineEdit::textChanged, this,
            [this] { LoggingToClient("OnEntryChange", [&] { OnEntryChange(); }); });
  }
  connect(btnBid, &QPushButton::clicked, this,
          [this] { ShowingErrors([&] { OnBidOffer(btnBid); }); });
  connect(btnOfr, &QPushButton::clicked, this,
          [this] { ShowingErrors([&] { OnBidOffer(btnOfr); }); });
  connect(UpdateAllLiveIndicatives1, &QAction::triggered, this, [this] {
    LoggingAndShowing("UpdateAllLiveIndicatives1Click", [&] { UpdateAllLiveIndicatives1Click(); });
  });
  connect(UpdateAllFixingIndicatives1, &QAction::triggered, this, [this] {
    LoggingAndShowing("UpdateAllFixingIndicatives1Click",
                      [&] { UpdateAllFixingIndicatives1Click(); });
  });
  connect(UpdateSelectedIndicatives1, &QAction::triggered, this, [this] {
    LoggingAndShowing("UpdateSelectedIndicatives1Click",
                      [&] { UpdateSelectedIndicatives1Click(); });
  });
  connect(btnOffAll, &QPushButton::clicked, this, [this] { btnOffAllClick(); });
  connect(btnResubmit, &QPushButton::clicked, this, [this] { btnResubmitClick(); });
}

TCurveMatrixPanel::~TCurveMatrixPanel() = default;

void TCurveMatrixPanel::AttachViews() {
  TBrokerAppClient* const bc = MainClient();
  matrixViews_.clear();
  const auto view = [this](TClientDList& list) {
    matrixViews_.push_back(list.CreateView());
    return matrixViews_.back().get();
  };
  TDListView* views = view(*bc->GetSecurityMarketViewDList());
  views->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    if (auto* v = dynamic_cast<TSecurityMarketView*>(elem)) OnMarketViewAdded(*v);
  };
  views->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* v = dynamic_cast<TSecurityMarketView*>(elem)) OnMarketViewChange(*v);
  };
  // A security that comes or goes changes what its group's cells show: a market a bid created
  // on an indicative-only cell, and its removal by a restarted server that never had it.
  TDListView* defs = view(*bc->GetSecurityDefinitionDList());
  const auto def = [this](TDListView*, TSerializable* elem) {
    if (auto* d = dynamic_cast<TSecurityDefinition*>(elem)) OnSecurityChange(*d);
  };
  defs->OnElemAdded = def;
  defs->OnElemUpdated = def;
  defs->OnElemDeleted = def;
  TDListView* orders = view(*bc->GetOrderDList());
  const auto order = [this](TDListView*, TSerializable* elem) {
    if (auto* o = dynamic_cast<TOrder*>(elem)) OnOrderChange(*o);
  };
  orders->OnElemAdded = order;
  orders->OnElemUpdated = order;
  // A deleted market view or order (a complete resynchronisation drops what the server no longer
  // holds) is still in its list when the view hears of it: the grid is rebuilt once it has gone,
  // and the panel follows the kept cell. Its security may have gone first (the lists are
  // answered one after another): a cell of the grid that shows it still names it.
  const auto gone = [this](uint32_t securityId) {
    if (ShownSecurityChanged(securityId) != nullptr ||
        matrix_.FindSecurityCell(securityId).first >= 0) {
      RequestMatrixRebuild();
    }
  };
  views->OnElemDeleted = [gone](TDListView*, TSerializable* elem) {
    if (auto* v = dynamic_cast<TSecurityMarketView*>(elem)) gone(v->SecurityId);
  };
  orders->OnElemDeleted = [gone](TDListView*, TSerializable* elem) {
    if (auto* o = dynamic_cast<TOrder*>(elem)) gone(o->SecurityId);
  };
  // Deleted indicatives (the import deletes) rebuild like changed ones: their cells would show
  // records that are gone.
  TDListView* indicatives = view(*bc->GetIndicativeDList());
  const auto indicative = [this](TDListView*, TSerializable* elem) {
    if (auto* i = dynamic_cast<TIndicative*>(elem)) OnIndicativeChange(*i);
  };
  indicatives->OnElemAdded = indicative;
  indicatives->OnElemUpdated = indicative;
  indicatives->OnElemDeleted = indicative;
  TDListView* extended = view(*bc->GetExtendedInstrumentGroupDList());
  extended->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* x = dynamic_cast<TExtendedInstrumentGroup*>(elem)) OnExtGroupChange(*x);
  };
}

void TCurveMatrixPanel::DetachViews() { matrixViews_.clear(); }

void TCurveMatrixPanel::ShowForUser() {
  TBrokerAppClient* const bc = MainClient();
  if (bc == nullptr) throw Exception("No client");
  show();
  {
    const QSignalBlocker blocker(tcInstGroups);
    TInstrumentGroupClientDList& groups = *bc->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      const std::string family = GroupFamily(groups.Item(i)->Description);
      bool known = false;
      for (int t = 0; t < tcInstGroups->count() && !known; ++t) {
        known = CompareText(FamilyOfTab(*tcInstGroups, t), family) == 0;
      }
      if (!known) {
        // The tab shows the family's first line; its data keeps the family whole.
        const int tab = AddTabLine(*tcInstGroups, FromCp1252(family));
        tcInstGroups->setTabData(tab, QByteArray::fromStdString(family));
      }
    }
  }
  if (tcInstGroups->count() > 0) tcInstGroupsChange();

  const TUserInfo* user = bc->LocalUserInfo();
  if (user == nullptr) throw Exception("No user record for the logged on user");
  pnlBottom->setVisible(user->IsBroker);
  PanelTrading->setVisible(user->CanExecuteTrades);
  sg->setContextMenuPolicy(user->IsBroker && user->CanExecuteTrades ? Qt::CustomContextMenu
                                                                    : Qt::NoContextMenu);
  const uint32_t defaultAccount = user->DefaultAccountId;
  const uint32_t ownId = bc->DLSUserId;
  {
    const QSignalBlocker blocker(cmbAccts);
    cmbAccts->clear();
    std::vector<const TTradingAccount*> accounts;
    TTradingAccountClientDList& list = *bc->GetTradingAccountDList();
    for (int i = 0; i < list.Count(); ++i) accounts.push_back(list.Item(i));
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](auto* a, auto* b) { return CompareText(a->ShortName, b->ShortName) < 0; });
    for (const TTradingAccount* account : accounts) {
      AddItemLine(*cmbAccts, FromCp1252(account->ShortName), account->AccountId);
    }
    if (cmbAccts->count() > 0) cmbAccts->setCurrentIndex(0);
    const int own = cmbAccts->findData(defaultAccount);
    if (own >= 0) cmbAccts->setCurrentIndex(own);
  }
  cmbAcctsChange();
  const int trader = cmbTraders->findData(ownId);
  if (trader >= 0) cmbTraders->setCurrentIndex(trader);
}

std::vector<std::string> TCurveMatrixPanel::GroupFamilies() const {
  std::vector<std::string> families;
  for (int t = 0; t < tcInstGroups->count(); ++t) families.push_back(FamilyOfTab(*tcInstGroups, t));
  return families;
}

// ---- Tabs and grid -----------------------------------------------------------------------------

const TInstrumentGroup* TCurveMatrixPanel::ShownGroup() {
  TBrokerAppClient* const bc = MainClient();
  if (bc == nullptr || tcSubInsts->currentIndex() < 0) return nullptr;
  const uint32_t id = tcSubInsts->tabData(tcSubInsts->currentIndex()).toUInt();
  return bc->GetInstrumentGroupDList()->FindElem(id);
}

const TExtendedInstrumentGroup* TCurveMatrixPanel::CurrentExtGroup() {
  TBrokerAppClient* const bc = MainClient();
  const TInstrumentGroup* group = ShownGroup();
  return group != nullptr ? bc->GetExtendedInstrumentGroupDList()->FindElem(group->GroupId)
                          : nullptr;
}

void TCurveMatrixPanel::tcInstGroupsChange() {
  TBrokerAppClient* const bc = MainClient();
  int added = 0;
  {
    const QSignalBlocker blocker(tcSubInsts);
    while (tcSubInsts->count() > 0) tcSubInsts->removeTab(0);
    if (tcInstGroups->currentIndex() < 0 || bc == nullptr) return;
    const std::string family = FamilyOfTab(*tcInstGroups, tcInstGroups->currentIndex());
    TInstrumentGroupClientDList& groups = *bc->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      const TInstrumentGroup& group = *groups.Item(i);
      if (group.Description.compare(0, family.size(), family) != 0) continue;
      const int tab = tcSubInsts->addTab(FromCp1252(GroupCurrency(group.Description)));
      tcSubInsts->setTabData(tab, group.GroupId);
      ++added;
    }
    if (added > 0) tcSubInsts->setCurrentIndex(0);
  }
  if (added > 0) tcSubInstsChange();
}

void TCurveMatrixPanel::RequestMatrixRebuild() { matrixRebuild_->Request(); }

void TCurveMatrixPanel::tcSubInstsChange() {
  TBrokerAppClient* const bc = MainClient();
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr) return;
  matrixRebuild_->Cancel();
  ++MatrixRebuilds;
  const QModelIndex current = sg->currentIndex();
  const TExtendedInstrumentGroup* ext =
      bc->GetExtendedInstrumentGroupDList()->FindElem(group->GroupId);
  // Without an extended group there is nothing to lay the group out with: an empty grid rather
  // than another group's cells.
  TCurveMatrix built;
  if (ext == nullptr) {
    lblUpdates->clear();
  } else {
    QPalette palette = sg->palette();
    palette.setColor(QPalette::Base,
                     GroupColour(ext->BackgroundColor, "BackgroundColor", ext->GroupId));
    sg->setPalette(palette);
    built = BuildGroupMatrix(*bc, *group, *ext);
    lblUpdates->setText(FromCp1252(MatrixUpdateText(group->Description, *ext)));
  }
  {
    const QSignalBlocker blocker(sg->selectionModel());
    matrixModel_->Reset([&] { matrix_ = std::move(built); });
    if (current.isValid() && matrix_.Holds(current.column(), current.row())) {
      sg->setCurrentIndex(matrixModel_->index(current.row(), current.column()));
    }
  }
  SizeMatrixColumns();
  // The panel names the security that Bid and Offer act on: the kept cell's, or none. (It kept
  // the old cell's, so a confirmation could name one security while the order went to another.)
  const QModelIndex kept = sg->currentIndex();
  if (kept.isValid() && matrix_.At(kept.column(), kept.row()).Info) {
    sgClick();
  } else {
    Label1->clear();
    Label2->clear();
    lblSecID->clear();
    FillStackListBox(nullptr);
    FillHistoryListBox(nullptr);
    OnEntryChange();
  }
  // Market views that arrived for a pending market creation: its cell may hold them now.
  for (uint32_t securityId : std::exchange(arrivedViews_, {})) CompletePendingCreation(securityId);
}

void TCurveMatrixPanel::SizeMatrixColumns() {
  for (int col = 0; col < matrix_.ColCount; ++col) {
    sg->setColumnWidth(col, kDefaultColumnWidth);
    for (int row = 0; row < matrix_.RowCount; ++row) GrowMatrixColumn(col, row);
  }
}

void TCurveMatrixPanel::GrowMatrixColumn(int col, int row) {
  TBrokerAppClient* const bc = MainClient();
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr || !matrix_.Holds(col, row)) return;
  const TMatrixCellPlan plan =
      PlanMatrixCell(*bc, matrix_, col, row, group->Description, CurrentExtGroup());
  if (plan.SizingText.empty()) return;
  QFont font = sg->font();
  font.setBold(plan.HasMarketView);
  // A record's text widens its column only up to kMaxMatrixColumn; the cell elides the rest.
  const int width =
      std::min(QFontMetrics(font).horizontalAdvance(FirstLine(FromCp1252(plan.SizingText + "zzz"))),
               kMaxMatrixColumn);
  if (width > sg->columnWidth(col)) sg->setColumnWidth(col, width);
}

std::optional<TMatrixCellPlan> TCurveMatrixPanel::CellPlan(int col, int row) {
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr || !matrix_.Holds(col, row)) return std::nullopt;
  return PlanMatrixCell(*MainClient(), matrix_, col, row, group->Description, CurrentExtGroup());
}

std::vector<TCurveMatrixPanel::TCellText> TCurveMatrixPanel::CellTexts(const TMatrixCellPlan& plan,
                                                                       const QRect& rect) const {
  std::vector<TCellText> texts;
  const auto add = [&](const QRect& part, int align, QColor pen, bool bold,
                       const std::string& text) {
    QFont font = sg->font();
    font.setBold(bold);
    const QString whole = FromCp1252(text);
    // Elided at its end: a price is never cut at its start.
    texts.push_back(
        {part, align, pen, bold, ElidedLine(whole, QFontMetrics(font), part.width()), whole});
  };
  if (plan.HasMarketView) {
    const int middle = rect.x() + rect.width() / 2;
    const QRect left(rect.x(), rect.y(), middle - rect.x(), rect.height());
    const QRect right(middle, rect.y(), rect.x() + rect.width() - middle, rect.height());
    add(left, Qt::AlignLeft | Qt::AlignVCenter, Qt::blue, true, plan.BidText);
    add(right, Qt::AlignRight | Qt::AlignVCenter, Qt::red, true, plan.OfferText);
  }
  if (!plan.CentredText.empty()) {
    add(rect, Qt::AlignCenter, Qt::black, plan.CentredBold, plan.CentredText);
  }
  return texts;
}

QString TCurveMatrixPanel::CellPaintedText(int col, int row, const QRect& rect) {
  const std::optional<TMatrixCellPlan> plan = CellPlan(col, row);
  if (!plan) return {};
  QStringList shown;
  for (const TCellText& text : CellTexts(*plan, rect)) {
    if (!text.Shown.trimmed().isEmpty()) shown.append(text.Shown.trimmed());
  }
  return shown.join(QLatin1Char(' '));
}

QString TCurveMatrixPanel::CellToolTip(int col, int row) {
  const std::optional<TMatrixCellPlan> plan = CellPlan(col, row);
  if (!plan) return {};
  QStringList tips;
  for (const TCellText& text : CellTexts(*plan, sg->visualRect(matrixModel_->index(row, col)))) {
    if (text.Shown != text.Whole) tips.append(CutTextToolTip(text.Whole));
  }
  return tips.join(QLatin1Char('\n'));
}

void TCurveMatrixPanel::sgDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  const std::optional<TMatrixCellPlan> plan = CellPlan(col, row);
  if (!plan) return;
  const TExtendedInstrumentGroup* ext = CurrentExtGroup();
  QColor background = sg->palette().color(QPalette::Base);
  if (plan->Background == TMatrixCellPlan::TBackground::White) background = kWhite;
  if (plan->Background == TMatrixCellPlan::TBackground::Highlight) {
    background = GroupColour(ext->HighlightColor, "HighlightColor", ext->GroupId);
  }
  painter.fillRect(rect, background);
  if (plan->HasMarketView) {
    const int middle = rect.x() + rect.width() / 2;
    if (plan->BidYellow)
      painter.fillRect(rect.x(), rect.y(), middle - rect.x(), rect.height(), kYellow);
    if (plan->OfferYellow) {
      painter.fillRect(middle, rect.y(), rect.x() + rect.width() - middle, rect.height(), kYellow);
    }
  }
  for (const TCellText& text : CellTexts(*plan, rect)) {
    QFont font = sg->font();
    font.setBold(text.Bold);
    painter.setFont(font);
    painter.setPen(text.Pen);
    painter.drawText(text.Part, text.Align, text.Shown);
  }
  if (plan->Frame) {
    const QModelIndex current = sg->currentIndex();
    const bool isCurrent = current.isValid() && current.column() == col && current.row() == row;
    painter.setPen(QPen(isCurrent ? Qt::red : Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

// ---- Views -------------------------------------------------------------------------------------

void TCurveMatrixPanel::OnIndicativeChange(const TIndicative& indicative) {
  const TInstrumentGroup* shown = ShownGroup();
  if (shown != nullptr && indicative.InstrumentGroupId == shown->GroupId) RequestMatrixRebuild();
  GroupTouched(indicative.InstrumentGroupId);
}

void TCurveMatrixPanel::OnExtGroupChange(const TExtendedInstrumentGroup& ext) {
  const TInstrumentGroup* shown = ShownGroup();
  if (shown != nullptr && ext.GroupId == shown->GroupId) RequestMatrixRebuild();
  GroupTouched(ext.GroupId);
}

void TCurveMatrixPanel::OnMarketViewAdded(const TSecurityMarketView& view) {
  TBrokerAppClient* const bc = MainClient();
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(view.SecurityId);
  if (def != nullptr) GroupTouched(def->InstrumentGroupId);
  if (ShownGroup() == nullptr) return;
  arrivedViews_.push_back(view.SecurityId);
  RequestMatrixRebuild();
}

const TSecurityDefinition* TCurveMatrixPanel::ShownSecurityChanged(uint32_t securityId) {
  TBrokerAppClient* const bc = MainClient();
  const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(securityId);
  if (def == nullptr) return nullptr;
  GroupTouched(def->InstrumentGroupId);
  const TInstrumentGroup* shown = ShownGroup();
  if (shown == nullptr || def->InstrumentGroupId != shown->GroupId) return nullptr;
  if (def->IsDeleted || def->Inactive) {
    RequestMatrixRebuild();
    return nullptr;
  }
  return def;
}

void TCurveMatrixPanel::OnMarketViewChange(const TSecurityMarketView& view) {
  if (ShownSecurityChanged(view.SecurityId) == nullptr) return;
  const auto [col, row] = matrix_.FindSecurityCell(view.SecurityId);
  if (col < 0) return;
  GrowMatrixColumn(col, row);
  sg->update(matrixModel_->index(row, col));
  const QModelIndex current = sg->currentIndex();
  if (current.isValid() && current.column() == col && current.row() == row) sgClick();
}

void TCurveMatrixPanel::OnOrderChange(const TOrder& order) {
  if (ShownSecurityChanged(order.SecurityId) == nullptr) return;
  const auto [col, row] = matrix_.FindSecurityCell(order.SecurityId);
  const QModelIndex current = sg->currentIndex();
  if (col >= 0 && current.isValid() && current.column() == col && current.row() == row) sgClick();
}

void TCurveMatrixPanel::OnSecurityChange(const TSecurityDefinition& def) {
  GroupTouched(def.InstrumentGroupId);
  const TInstrumentGroup* shown = ShownGroup();
  if (shown != nullptr && def.InstrumentGroupId == shown->GroupId) RequestMatrixRebuild();
}

void TCurveMatrixPanel::GroupTouched(uint32_t groupId) {
  if (OnGroupTouched) OnGroupTouched(groupId);
}

// ---- Indicative imports -------------------------------------------------------------------------

namespace {

// Runs the indicative import for each group in turn, looked up again before its run (an import
// changes the lists); each failure in an "Error" box led by the group's Description, as several
// groups may fail alike. A failure without a text still says that the import failed.
void ImportIndicatives(TBrokerAppClient& bc, const std::vector<uint32_t>& groupIds) {
  for (uint32_t groupId : groupIds) {
    const TInstrumentGroup* group = bc.GetInstrumentGroupDList()->FindElem(groupId);
    if (group == nullptr) continue;
    // Copied: the import's event loop may free the element.
    const std::string description = group->Description;
    std::string error;
    if (!TDDELinkGridForm::Execute(group, error)) {
      ShowErrorBox(description + ": " + (error.empty() ? "The indicative import failed" : error));
    }
  }
}

// The groups with an extended group, in list order, whose Description does or does not read
// "LIVE" in any case.
std::vector<uint32_t> ImportableGroups(TBrokerAppClient& bc, bool live) {
  std::vector<uint32_t> ids;
  TInstrumentGroupClientDList& groups = *bc.GetInstrumentGroupDList();
  for (int i = 0; i < groups.Count(); ++i) {
    const TInstrumentGroup& group = *groups.Item(i);
    if (bc.GetExtendedInstrumentGroupDList()->FindElem(group.GroupId) == nullptr) continue;
    if (IsLiveGroup(group.Description) == live) {
      ids.push_back(group.GroupId);
    }
  }
  return ids;
}

}  // namespace

void TCurveMatrixPanel::UpdateAllLiveIndicatives1Click() {
  if (TBrokerAppClient* bc = MainClient()) ImportIndicatives(*bc, ImportableGroups(*bc, true));
}

void TCurveMatrixPanel::UpdateAllFixingIndicatives1Click() {
  if (TBrokerAppClient* bc = MainClient()) ImportIndicatives(*bc, ImportableGroups(*bc, false));
}

void TCurveMatrixPanel::UpdateSelectedIndicatives1Click() {
  if (const TInstrumentGroup* group = ShownGroup())
    ImportIndicatives(*MainClient(), {group->GroupId});
}
