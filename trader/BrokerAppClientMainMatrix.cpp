// The main window as a curve matrix: family and currency tabs, the group's matrix, and the
// panel under it with the selected security's stack, history and order entry.
#include <QAbstractTableModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "desktop/NamedColours.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/WinColors.h"
#include "framework/Exceptions.h"
#include "framework/NumberText.h"
#include "framework/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/AssetHistoryFm.h"
#include "trader/BrokerAppClientMainFm.h"
#include "trader/DrawnList.h"
#include "trader/OffFm.h"
#include "trader/ResubmitOrdersFm.h"
#include "trader/SecurityDetail.h"
#include "trader/TraderGrid.h"

// The matrix's cells for the grid: sizes only; the window's delegate draws every cell.
class TMatrixModel : public QAbstractTableModel {
 public:
  // The window is both the Qt parent, which deletes the model, and the source of the sizes, so the
  // model keeps no copy of the matrix.
  TMatrixModel(TTraderScreen& screen) : QAbstractTableModel(&screen), screen_(screen) {}
  // The sizes come straight from the window's matrix at the moment of asking, so replacing the
  // matrix outside Reset would change them without the view being told. A valid parent gives 0
  // because a table's cells have no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : screen_.Matrix().RowCount;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : screen_.Matrix().ColCount;
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  // Runs change (which replaces the matrix) inside the model's reset.
  void Reset(const std::function<void()>& change) {
    // The view has to hear of the reset before the sizes change. The reset also drops the view's
    // current cell, which is why tcSubInstsChange notes it beforehand and sets it again
    // afterwards.
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  TTraderScreen& screen_;
};

namespace {

// In pixels. Columns start this narrow and grow to their texts, so a column without text stays a
// thin gap.
constexpr int kDefaultColumnWidth = 4;
// The widest a record's text makes a matrix column.
constexpr int kMaxMatrixColumn = 400;

// A colour of an extended group; white, the colour groups are made with, for a value that stands
// for no colour (0xFFFFFFFF would draw black boxes), said once in the log.
QColor GroupColour(uint32_t value, const char* member, uint32_t groupId) {
  // The record holds the colour unsigned while the colour functions take it signed: 4294967295
  // becomes -1 here. The log line below prints the unsigned value.
  const auto colour = static_cast<int32_t>(value);
  if (IsDefinedColorValue(colour)) return QColorFromColorValue(colour);
  // sgDrawCell comes through here while painting, so a plain Log would add a line at each repaint
  // of a highlighted cell.
  LogOnce(std::string(member) + " " + std::to_string(value) + " of group " +
          std::to_string(groupId) + " is no colour: drawn white");
  return QColor(Qt::white);
}
constexpr int kRowHeight = 18;
constexpr int kListItemHeight = 16;
using namespace NamedColour;

// The panel's run of level colours: yellow, lime, aqua, red, blue, then grey.
QColor PanelNextLevelColour(const QColor& colour) {
  // The next colour depends on the colour passed in alone. Starting from yellow, the fifth step
  // gives grey, and grey leads to grey again, so deeper levels share it. A colour outside the run
  // also gives grey.
  if (colour == kYellow) return kLime;
  if (colour == kLime) return kAqua;
  if (colour == kAqua) return kRed;
  if (colour == kRed) return kBlue;
  return kGrey;
}

class TMatrixDelegate : public QStyledItemDelegate {
 public:
  explicit TMatrixDelegate(TTraderScreen& screen)
      : QStyledItemDelegate(&screen), screen_(screen) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The view paints its cells with one shared painter, and sgDrawCell changes pen, font and
    // brush without putting them back. The save and restore keep that from reaching the next cell,
    // and the clip keeps long texts inside this one.
    painter->save();
    painter->setClipRect(option.rect);
    // The window's matrix functions take the column first and then the row, the reverse of Qt's
    // index(row, column). Swapping them compiles without complaint, since both are ints.
    GuardedDrawing("sgDrawCell",
                   [&] { screen_.sgDrawCell(*painter, index.column(), index.row(), option.rect); });
    painter->restore();
  }

 private:
  TTraderScreen& screen_;
};

// A group tab bar whose tabs fit their texts.
QTabBar* NewTabBar(QWidget* parent, const char* name) {
  auto* bar = new QTabBar(parent);
  bar->setObjectName(name);
  bar->setExpanding(false);
  bar->setDrawBase(true);
  return bar;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text = "") {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

// ---- Building ----------------------------------------------------------------------------------

void TTraderScreen::BuildCurveMatrix() {
  // Makes the controls, hidden, and connects them; it reads no record, so it does not need the
  // client. The central widget and its layout must exist already. LayOutCurveMatrix later fills
  // the controls and shows what the user's rights allow.
  QWidget* central = centralWidget();
  pnlShowGird = new QWidget(central);
  pnlShowGird->setObjectName("pnlShowGird");
  auto* column = new QVBoxLayout(pnlShowGird);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tcInstGroups = NewTabBar(pnlShowGird, "tcInstGroups");
  tcSubInsts = NewTabBar(pnlShowGird, "tcSubInsts");
  sg = new QTableView(pnlShowGird);
  sg->setObjectName("sg");
  matrixModel_ = new TMatrixModel(*this);
  // setModel gives the view a new selection model, so it has to come before the connect to
  // currentChanged further down. Setting another model later would leave that connect on the old
  // selection model.
  sg->setModel(matrixModel_);
  sg->setItemDelegate(new TMatrixDelegate(*this));
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  sg->setShowGrid(false);
  // The style's own minimum width would otherwise hold columns wider than the few pixels they
  // start with.
  sg->horizontalHeader()->setMinimumSectionSize(1);
  sg->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
  sg->verticalHeader()->setMinimumSectionSize(1);
  sg->verticalHeader()->setDefaultSectionSize(kRowHeight);
  // Cells are not selected, but a click still moves the current index. That index is what the
  // panel, the order entry and the red frame go by.
  sg->setSelectionMode(QAbstractItemView::NoSelection);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setContextMenuPolicy(Qt::CustomContextMenu);
  lblUpdates = NewLabel(pnlShowGird, "lblUpdates");

  grdPopUp = new QMenu(this);
  grdPopUp->setObjectName("grdPopUp");
  UpdateAllLiveIndicatives1 = grdPopUp->addAction("Update All Live Indicatives");
  UpdateAllLiveIndicatives1->setObjectName("UpdateAllLiveIndicatives1");
  UpdateAllFixingIndicatives1 = grdPopUp->addAction("Update All Fixing Indicatives");
  UpdateAllFixingIndicatives1->setObjectName("UpdateAllFixingIndicatives1");
  UpdateSelectedIndicatives1 = grdPopUp->addAction("Update Selected Indicatives");
  UpdateSelectedIndicatives1->setObjectName("UpdateSelectedIndicatives1");

  // The panel under the grid: labels, stack, history, order entry.
  pnlBottom = new QWidget(pnlShowGird);
  pnlBottom->setObjectName("pnlBottom");
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(4, 4, 4, 4);
  auto* labels = new QVBoxLayout;
  Label1 = NewLabel(pnlBottom, "Label1");
  Label2 = NewLabel(pnlBottom, "Label2");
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
  // Hidden, it carries the SecurityId of the security in the panel as text. It is empty when the
  // cell has an indicative but no market.
  lblSecID = NewLabel(pnlBottom, "lblSecID");
  lblSecID->hide();
  labels->addStretch(1);
  bottom->addLayout(labels);
  auto* stack = new TDrawnList(pnlBottom, kListItemHeight,
                               [this](QPainter& p, int i, const QRect& r) { lbStackDrawItem(p, i, r); });
  // The press arrives with its coordinates because lbStackMouseDown tells a cancel on the bid side
  // from one on the offer side by x alone.
  stack->OnPress = [this](Qt::MouseButton button, int x, int y) { lbStackMouseDown(button, x, y); };
  lbStack = stack;
  lbStack->setObjectName("lbStack");
  auto* history = new TDrawnList(pnlBottom, kListItemHeight, [this](QPainter& p, int i, const QRect& r) {
    lbHistoryDrawItem(p, i, r);
  });
  history->OnDoubleClick = [this] { lbHistoryDblClick(); };
  lbHistory = history;
  lbHistory->setObjectName("lbHistory");
  for (QListWidget* list : {lbStack, lbHistory}) {
    list->setMinimumWidth(220);
    // Eight rows of 16 pixels and 4 to spare, 132 in all. The stack's row 0 is not a price level,
    // so seven levels show without scrolling.
    list->setFixedHeight(8 * kListItemHeight + 4);
    bottom->addWidget(list);
  }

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
  // They stay off until OnEntryChange finds a cell, an account, a trader and two numbers to act
  // on.
  btnBid->setEnabled(false);
  btnOfr->setEnabled(false);
  entry->addWidget(NewLabel(PanelTrading, "lblAccount", "Account"), 0, 0);
  entry->addWidget(cmbAccts, 0, 1);
  entry->addWidget(NewLabel(PanelTrading, "lblTrader", "Trader"), 1, 0);
  entry->addWidget(cmbTraders, 1, 1);
  entry->addWidget(NewLabel(PanelTrading, "lblRate", "Rate"), 2, 0);
  entry->addWidget(edtRate, 2, 1);
  entry->addWidget(NewLabel(PanelTrading, "lblAmount", "Amount"), 3, 0);
  entry->addWidget(edtAmt, 3, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnBid, btnOfr, btnOffAll, btnResubmit}) buttons->addWidget(b);
  entry->addLayout(buttons, 4, 0, 1, 2);
  entry->setRowStretch(5, 1);
  // This panel is put in no layout: OnBidOffer stretches it over the whole of PanelTrading while a
  // market is being created.
  pnlWait = new QWidget(PanelTrading);
  pnlWait->setObjectName("pnlWait");
  pnlWait->setAutoFillBackground(true);
  auto* wait = new QVBoxLayout(pnlWait);
  auto* waitText = NewLabel(pnlWait, "lblCreating", "Creating Market...");
  waitText->setAlignment(Qt::AlignCenter);
  wait->addWidget(waitText);
  // These three hidden labels repeat the pending creation as text. The code itself decides by
  // pendingCreation_, so changing a label changes nothing.
  lblGrpID = NewLabel(pnlWait, "lblGrpID");
  lblBoardLabel = NewLabel(pnlWait, "lblBoardLabel");
  lblIsBid = NewLabel(pnlWait, "lblIsBid");
  for (QLabel* hidden : {lblGrpID, lblBoardLabel, lblIsBid}) hidden->hide();
  pnlWait->hide();
  PanelTrading->hide();
  bottom->addWidget(PanelTrading);
  bottom->addStretch(1);
  pnlBottom->hide();

  column->addWidget(tcInstGroups);
  column->addWidget(tcSubInsts);
  column->addWidget(sg, 1);
  column->addWidget(lblUpdates);
  column->addWidget(pnlBottom);
  pnlShowGird->hide();
  centralWidget()->layout()->addWidget(pnlShowGird);

  // Record changes ask for a rebuild through this call instead of running tcSubInstsChange
  // themselves, so a burst of changes need not rebuild the matrix once per record.
  matrixRebuild_ = new TCoalescedCall(
      [this] { ShowingErrors("tcSubInstsChange", [&] { tcSubInstsChange(); }); }, this);
  creationTimer_ = new QTimer(this);
  creationTimer_->setObjectName("creationTimer");
  // Started by OnBidOffer when it asks for a new market and stopped by CompletePendingCreation. If
  // it runs out first, the creation is given up.
  creationTimer_->setSingleShot(true);
  connect(creationTimer_, &QTimer::timeout, this,
          [this] { Guarded("CancelPendingCreation", [&] { CancelPendingCreation(); }); });

  connect(tcInstGroups, &QTabBar::currentChanged, this,
          [this] { ShowingErrors("tcInstGroupsChange", [&] { tcInstGroupsChange(); }); });
  connect(tcSubInsts, &QTabBar::currentChanged, this,
          [this] { ShowingErrors("tcSubInstsChange", [&] { tcSubInstsChange(); }); });
  // This follows the current cell rather than the mouse, so moving with the arrow keys fills the
  // panel as well.
  connect(sg->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Guarded("sgClick", [&] { sgClick(); }); });
  connect(sg, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (sg->contextMenuPolicy() == Qt::CustomContextMenu) {
      // A scroll area reports this position relative to its viewport, so the viewport has to map
      // it; mapping through the view itself would shift the menu by the frame.
      grdPopUp->popup(sg->viewport()->mapToGlobal(at));
    }
  });
  connect(cmbAccts, &QComboBox::currentIndexChanged, this,
          [this] { Guarded("cmbAcctsChange", [&] { cmbAcctsChange(); }); });
  connect(cmbTraders, &QComboBox::currentIndexChanged, this,
          [this] { Guarded("OnEntryChange", [&] { OnEntryChange(); }); });
  for (QLineEdit* edit : {edtRate, edtAmt}) {
    connect(edit, &QLineEdit::textChanged, this,
            [this] { Guarded("OnEntryChange", [&] { OnEntryChange(); }); });
  }
  connect(btnBid, &QPushButton::clicked, this, [this] { ShowingErrors([&] { OnBidOffer(btnBid); }); });
  connect(btnOfr, &QPushButton::clicked, this, [this] { ShowingErrors([&] { OnBidOffer(btnOfr); }); });
  connect(UpdateAllLiveIndicatives1, &QAction::triggered, this, [this] {
    ShowingErrors("UpdateAllLiveIndicatives1Click", [&] { UpdateAllLiveIndicatives1Click(); });
  });
  connect(UpdateAllFixingIndicatives1, &QAction::triggered, this, [this] {
    ShowingErrors("UpdateAllFixingIndicatives1Click", [&] { UpdateAllFixingIndicatives1Click(); });
  });
  connect(UpdateSelectedIndicatives1, &QAction::triggered, this, [this] {
    ShowingErrors("UpdateSelectedIndicatives1Click", [&] { UpdateSelectedIndicatives1Click(); });
  });
  connect(btnOffAll, &QPushButton::clicked, this, [this] { btnOffAllClick(); });
  connect(btnResubmit, &QPushButton::clicked, this, [this] { btnResubmitClick(); });
}

void TTraderScreen::AttachMatrixViews() {
  // The window owns its list views through matrixViews_. A second call begins by dropping the
  // earlier set instead of adding another beside it.
  matrixViews_.clear();
  const auto view = [this](TClientDList& list) {
    // The raw pointer handed back stays good while the vector grows, since growth moves the owning
    // pointers and not the views they point to.
    matrixViews_.push_back(list.CreateView());
    return matrixViews_.back().get();
  };
  TDListView* views = view(*BC->GetSecurityMarketViewDList());
  views->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    // The lists hand out the common base type. An element of another type, or none, gives a null
    // cast and is passed over.
    if (auto* v = dynamic_cast<TSecurityMarketView*>(elem)) OnMarketViewAdded(*v);
  };
  views->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* v = dynamic_cast<TSecurityMarketView*>(elem)) OnMarketViewChange(*v);
  };
  TDListView* defs = view(*BC->GetSecurityDefinitionDList());
  // Definitions are watched for updates alone. A new security comes into the matrix through the
  // arrival of its market view, in OnMarketViewAdded, and a deleted or inactive one is a changed
  // record that leads to a rebuild.
  defs->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* d = dynamic_cast<TSecurityDefinition*>(elem)) OnSecurityChange(*d);
  };
  TDListView* orders = view(*BC->GetOrderDList());
  const auto order = [this](TDListView*, TSerializable* elem) {
    if (auto* o = dynamic_cast<TOrder*>(elem)) OnOrderChange(*o);
  };
  orders->OnElemAdded = order;
  orders->OnElemUpdated = order;
  // Deleted indicatives (the import deletes) rebuild like changed ones: their cells would show
  // records that are gone.
  TDListView* indicatives = view(*BC->GetIndicativeDList());
  const auto indicative = [this](TDListView*, TSerializable* elem) {
    if (auto* i = dynamic_cast<TIndicative*>(elem)) OnIndicativeChange(*i);
  };
  indicatives->OnElemAdded = indicative;
  indicatives->OnElemUpdated = indicative;
  indicatives->OnElemDeleted = indicative;
  TDListView* extended = view(*BC->GetExtendedInstrumentGroupDList());
  extended->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (auto* x = dynamic_cast<TExtendedInstrumentGroup*>(elem)) OnExtGroupChange(*x);
  };
}

// Turns the main window into the curve matrix. It needs the controls of BuildCurveMatrix and a
// client whose lists are loaded. The order counts: family tabs, then the first family's matrix,
// then the rights, then the accounts, and last the traders, which depend on the chosen account.
void TTraderScreen::LayOutCurveMatrix() {
  New1->menuAction()->setVisible(false);
  SpeedKeys1->setVisible(false);
  YieldCurves1->menuAction()->setVisible(false);
  TabControl1->hide();
  lbEvents->hide();
  pnlShowGird->show();
  {
    // The first tab added becomes current and would set off tcInstGroupsChange in the middle of
    // filling. The signals are held back and the handler is called once below.
    const QSignalBlocker blocker(tcInstGroups);
    TInstrumentGroupClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      const std::string family = GroupFamily(groups.Item(i)->Description);
      bool known = false;
      // Several groups share a family, so a tab is added when no existing one has the text. The
      // tabs follow the order in which the group list first names the families.
      for (int t = 0; t < tcInstGroups->count() && !known; ++t) {
        known = CompareText(ToCp1252(tcInstGroups->tabText(t)), family) == 0;
      }
      if (!known) tcInstGroups->addTab(FromCp1252(family));
    }
  }
  if (tcInstGroups->count() > 0) tcInstGroupsChange();

  const TUserInfo* user = BC->LocalUserInfo();
  // Without the user's record no rights are known. Stopping here leaves the lower panel as it was
  // built, hidden.
  if (user == nullptr) throw Exception("No user record for the logged on user");
  // The order entry lies inside pnlBottom, so it appears for a broker who may also execute trades.
  // A user with the trading right alone does not see it, because its parent stays hidden.
  pnlBottom->setVisible(user->IsBroker);
  PanelTrading->setVisible(user->CanExecuteTrades);
  sg->setContextMenuPolicy(user->IsBroker && user->CanExecuteTrades ? Qt::CustomContextMenu
                                                                     : Qt::NoContextMenu);
  const uint32_t defaultAccount = user->DefaultAccountId;
  const uint32_t ownId = BC->DLSUserId;
  {
    // Filling and choosing would otherwise run cmbAcctsChange several times, refilling the traders
    // for accounts that are passed over a moment later.
    const QSignalBlocker blocker(cmbAccts);
    cmbAccts->clear();
    std::vector<const TTradingAccount*> accounts;
    TTradingAccountClientDList& list = *BC->GetTradingAccountDList();
    for (int i = 0; i < list.Count(); ++i) accounts.push_back(list.Item(i));
    // The sort is stable, so accounts with equal short names keep the order of the client's list.
    std::stable_sort(accounts.begin(), accounts.end(), [](auto* a, auto* b) {
      return CompareText(a->ShortName, b->ShortName) < 0;
    });
    for (const TTradingAccount* account : accounts) {
      // The id travels as the item's data and is what cmbAcctsChange and OnBidOffer read back, so
      // sorting or equal names cannot lead to the wrong account.
      AddItemLine(*cmbAccts, FromCp1252(account->ShortName), account->AccountId);
    }
    // The first account is the fallback. The user's default account replaces it when the list
    // holds it; findData gives -1 when it does not.
    if (cmbAccts->count() > 0) cmbAccts->setCurrentIndex(0);
    const int own = cmbAccts->findData(defaultAccount);
    if (own >= 0) cmbAccts->setCurrentIndex(own);
  }
  // The blocked signals make this call necessary. It must come before the search for the user
  // below, since cmbTraders holds just the users of the chosen account. A user who is not among
  // them leaves the first trader chosen.
  cmbAcctsChange();
  const int trader = cmbTraders->findData(ownId);
  if (trader >= 0) cmbTraders->setCurrentIndex(trader);
}

// ---- Tabs and grid -----------------------------------------------------------------------------

const TInstrumentGroup* TTraderScreen::ShownGroup() {
  // The group is looked up by the id in the tab's data at each call, so no pointer is kept across
  // changes of the list. The result is null without a client, without a tab, or when the list no
  // longer has the group, and callers must test for it.
  if (BC == nullptr || tcSubInsts->currentIndex() < 0) return nullptr;
  const uint32_t id = tcSubInsts->tabData(tcSubInsts->currentIndex()).toUInt();
  return BC->GetInstrumentGroupDList()->FindElem(id);
}

const TExtendedInstrumentGroup* TTraderScreen::CurrentExtGroup() {
  // The extended group has the same id as its group but is a record of its own, so this can be
  // null while ShownGroup is not.
  const TInstrumentGroup* group = ShownGroup();
  return group != nullptr ? BC->GetExtendedInstrumentGroupDList()->FindElem(group->GroupId)
                          : nullptr;
}

void TTraderScreen::tcInstGroupsChange() {
  int added = 0;
  {
    // Both removing and adding tabs move the current one. Without the blocker the matrix would be
    // rebuilt for each tab on the way, the first time before the new tab has its group id.
    const QSignalBlocker blocker(tcSubInsts);
    while (tcSubInsts->count() > 0) tcSubInsts->removeTab(0);
    if (tcInstGroups->currentIndex() < 0 || BC == nullptr) return;
    const std::string family = ToCp1252(tcInstGroups->tabText(tcInstGroups->currentIndex()));
    TInstrumentGroupClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      const TInstrumentGroup& group = *groups.Item(i);
      // The tab's text is compared with the start of the description: for a tab "SWAP" the first
      // four characters of "SWAP USD" match. A description shorter than the family does not match,
      // and compare clips the range, so it cannot throw.
      if (group.Description.compare(0, family.size(), family) != 0) continue;
      const int tab = tcSubInsts->addTab(FromCp1252(GroupCurrency(group.Description)));
      // ShownGroup finds the group through this data; the tab's text is for display.
      tcSubInsts->setTabData(tab, group.GroupId);
      ++added;
    }
    if (added > 0) tcSubInsts->setCurrentIndex(0);
  }
  if (added > 0) tcSubInstsChange();
}

void TTraderScreen::RequestMatrixRebuild() { matrixRebuild_->Request(); }

// Rebuilds everything that depends on the shown group. The new matrix is built aside and swapped
// in within the model's reset, then the columns are sized, the panel is filled for the kept cell,
// and last the market views that arrived are offered to a pending creation, which needs the
// finished matrix. Tab changes and coalesced requests both end here.
void TTraderScreen::tcSubInstsChange() {
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr) return;
  // This run covers whatever a waiting request was for. Cancelling before the records are read
  // means that a request made from here on still gets its own run.
  matrixRebuild_->Cancel();
  ++MatrixRebuilds;
  // Noted before the reset, which clears it. Afterwards just its row and column numbers are used,
  // and a fresh index is made from them.
  const QModelIndex current = sg->currentIndex();
  const TExtendedInstrumentGroup* ext =
      BC->GetExtendedInstrumentGroupDList()->FindElem(group->GroupId);
  // Without an extended group there is nothing to lay the group out with: an empty grid rather
  // than another group's cells.
  TCurveMatrix built;
  if (ext == nullptr) {
    lblUpdates->clear();
  } else {
    // The group's background goes into the palette, where the empty area of the grid takes it and
    // sgDrawCell reads it back as the default colour of a cell.
    QPalette palette = sg->palette();
    palette.setColor(QPalette::Base,
                     GroupColour(ext->BackgroundColor, "BackgroundColor", ext->GroupId));
    sg->setPalette(palette);
    // Built into a local first: if this throws, the grid still has the old matrix with sizes that
    // fit it.
    built = BuildGroupMatrix(*BC, *group, *ext);
    lblUpdates->setText(FromCp1252(MatrixUpdateText(group->Description, *ext)));
  }
  {
    // The reset and the restored cell would run sgClick before the columns and panel are ready.
    // The panel is brought up to date once, further down.
    const QSignalBlocker blocker(sg->selectionModel());
    matrixModel_->Reset([&] { matrix_ = std::move(built); });
    // The cell is kept by position, not by security. With row 4 current and a new matrix of three
    // rows, nothing is current afterwards; with enough rows the same place may hold another
    // security, so the panel is refilled in either case.
    if (current.isValid() && matrix_.Holds(current.column(), current.row())) {
      sg->setCurrentIndex(matrixModel_->index(current.row(), current.column()));
    }
  }
  SizeMatrixColumns();
  // The panel names the security that Bid and Offer act on: the kept cell's, or none. (It kept
  // the old cell's, so a confirmation could name one security while the order went to another.)
  const QModelIndex kept = sg->currentIndex();
  // A cell may be current and still hold no security or indicative, and then the panel is emptied
  // as if no cell were current.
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

// Each column goes back to its starting width before its rows are measured. GrowMatrixColumn can
// just widen, so without this a column would keep the width of the group shown before.
void TTraderScreen::SizeMatrixColumns() {
  for (int col = 0; col < matrix_.ColCount; ++col) {
    sg->setColumnWidth(col, kDefaultColumnWidth);
    for (int row = 0; row < matrix_.RowCount; ++row) GrowMatrixColumn(col, row);
  }
}

void TTraderScreen::GrowMatrixColumn(int col, int row) {
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr || !matrix_.Holds(col, row)) return;
  const TMatrixCellPlan plan =
      PlanMatrixCell(*BC, matrix_, col, row, group->Description, CurrentExtGroup());
  if (plan.SizingText.empty()) return;
  QFont font = sg->font();
  // Market cells are drawn in bold, and measuring them in the plain font would make the column too
  // narrow.
  font.setBold(plan.HasMarketView);
  // A record's text widens its column only up to kMaxMatrixColumn; the cell elides the rest.
  const int width =
      std::min(QFontMetrics(font).horizontalAdvance(FirstLine(FromCp1252(plan.SizingText + "zzz"))),
               kMaxMatrixColumn);
  // Widening alone keeps columns from jumping as prices change: a column grown to 57 pixels stays
  // at 57 when the next text needs 40. A text that needs 500 stops at 400.
  if (width > sg->columnWidth(col)) sg->setColumnWidth(col, width);
}

void TTraderScreen::sgDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  const TInstrumentGroup* group = ShownGroup();
  if (group == nullptr) return;
  const TExtendedInstrumentGroup* ext = CurrentExtGroup();
  // The plan is made anew from the records at each paint, so after a price change it is enough to
  // ask for the cell's repaint. The layers go from back to front: background, yellow halves,
  // prices, centred text, frame.
  const TMatrixCellPlan plan = PlanMatrixCell(*BC, matrix_, col, row, group->Description, ext);
  QColor background = sg->palette().color(QPalette::Base);
  if (plan.Background == TMatrixCellPlan::TBackground::White) background = kWhite;
  if (plan.Background == TMatrixCellPlan::TBackground::Highlight) {
    background = GroupColour(ext->HighlightColor, "HighlightColor", ext->GroupId);
  }
  painter.fillRect(rect, background);
  QFont font = sg->font();
  const auto centred = [&](const std::string& text, bool bold) {
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignCenter,
                     ElidedLine(FromCp1252(text), QFontMetrics(font), rect.width()));
  };
  if (plan.HasMarketView) {
    font.setBold(true);
    painter.setFont(font);
    // The right half takes the odd pixel, so the halves meet without a gap. For x 10 and width 101
    // the middle is 60, the left half is 50 wide and the right 51.
    const int middle = rect.x() + rect.width() / 2;
    const QRect left(rect.x(), rect.y(), middle - rect.x(), rect.height());
    const QRect right(middle, rect.y(), rect.x() + rect.width() - middle, rect.height());
    if (plan.BidYellow) painter.fillRect(left, kYellow);
    if (plan.OfferYellow) painter.fillRect(right, kYellow);
    painter.setPen(Qt::blue);
    const QFontMetrics metrics(font);
    // Elided at their ends: a price is never cut at its start.
    painter.drawText(left, Qt::AlignLeft | Qt::AlignVCenter,
                     ElidedLine(FromCp1252(plan.BidText), metrics, left.width()));
    painter.setPen(Qt::red);
    painter.drawText(right, Qt::AlignRight | Qt::AlignVCenter,
                     ElidedLine(FromCp1252(plan.OfferText), metrics, right.width()));
  }
  if (!plan.CentredText.empty()) centred(plan.CentredText, plan.CentredBold);
  if (plan.Frame) {
    const QModelIndex current = sg->currentIndex();
    const bool isCurrent = current.isValid() && current.column() == col && current.row() == row;
    painter.setPen(QPen(isCurrent ? Qt::red : Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height.
    // Taking one off each keeps the right and bottom lines inside the cell, where the clip would
    // otherwise cut them away.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

// ---- Panel -------------------------------------------------------------------------------------

void TTraderScreen::sgClick() {
  // Fills the panel from the grid's current cell. It is called for a newly current cell and also
  // directly when that cell's market, orders or place in the matrix change, so it must give the
  // same result when repeated.
  const QModelIndex current = sg->currentIndex();
  if (BC == nullptr || !current.isValid()) return;
  const TMatrixCell& cell = matrix_.At(current.column(), current.row());
  if (!cell.Info) return;
  const TSecurityDefinition* def = nullptr;
  const TInstrumentGroup* group = nullptr;
  // A market view goes before an indicative. With an indicative alone def stays null, and the
  // calls below then empty the stack, the history and the hidden id while the two labels still
  // name the cell.
  if (const TSecurityMarketView* view = CellMarketView(*BC, *cell.Info)) {
    def = BC->GetSecurityDefinitionDList()->FindElem(view->SecurityId);
    if (def == nullptr) return;
    group = BC->GetInstrumentGroupDList()->FindElem(def->InstrumentGroupId);
    Label2->setText(FromCp1252(def->BoardLabel));
  } else if (const TIndicative* indicative = CellIndicative(*BC, *cell.Info)) {
    group = BC->GetInstrumentGroupDList()->FindElem(indicative->InstrumentGroupId);
    Label2->setText(FromCp1252(indicative->BoardLabel));
  }
  if (group == nullptr) return;
  Label1->setText(FromCp1252(group->Description));
  FillStackListBox(def);
  FillHistoryListBox(def);
  lblSecID->setText(def != nullptr ? QString::number(def->SecurityId) : QString());
  // Moving to another cell can change whether a bid or offer is possible, even with the same rate
  // and amount.
  OnEntryChange();
}

void TTraderScreen::FillStackListBox(const TSecurityDefinition* def) {
  Guarded("FillStackListBox", [&] {
    // The list and panelStack_ are emptied together before anything can throw, so a fill that
    // stops early does not leave rows drawn from another security's levels.
    lbStack->clear();
    panelStack_.clear();
    if (def == nullptr) {
      AddStackItems(*lbStack, {});
      return;
    }
    // The stack sorts by price as a number: a price that is none stops the fill.
    TOrderClientDList& orders = *BC->GetOrderDList();
    for (int i = 0; i < orders.Count(); ++i) {
      const TOrder* order = orders.Item(i);
      // Just the live orders of this security are tested, so an unreadable price on a dead order
      // or on another security does no harm.
      if (order != nullptr && order->IsLive && order->SecurityId == def->SecurityId &&
          !TryStrToFloat(order->OrderPrice)) {
        // Guarded catches this and writes it to the log. For a price "abc" the line reads:
        // Exception in FillStackListBox 'abc' is not a valid floating point value.
        throw EConvertError("'" + order->OrderPrice + "' is not a valid floating point value");
      }
    }
    panelDefaultAmount_ = EffectiveDefaultAmount(*def);
    panelStack_ = PlanOrderStack(*BC, def->SecurityId, false, PanelNextLevelColour);
    AddStackItems(*lbStack, panelStack_);
  });
}

void TTraderScreen::lbStackDrawItem(QPainter& painter, int index, const QRect& rect) {
  Guarded("", [&] {
    std::optional<TStackRow> row;
    // Row 0 is not a level, so list row 3 draws panelStack_[2]. For row 0, or a row past the
    // levels, the row stays empty and DrawStackItem gets the index alone.
    if (BC != nullptr && index >= 1 && index <= static_cast<int>(panelStack_.size())) {
      const TStackLevel& level = panelStack_[static_cast<size_t>(index - 1)];
      const TUserInfo* user = BC->LocalUserInfo();
      TStackViewer viewer;
      viewer.IsBroker = user != nullptr && user->IsBroker;
      viewer.CanExecuteTrades = user != nullptr && user->CanExecuteTrades;
      // A live order on its level's colour.
      const auto side = [&](uint32_t orderId, const QColor& colour) {
        TStackSide s;
        // The levels hold order ids, and the order is looked up at each paint. One that has died
        // since the list was filled is drawn as an empty white side instead of through a stale
        // pointer.
        s.Order = LiveOrder(orderId);
        s.Colour = s.Order != nullptr ? colour : kWhite;
        if (s.Order == nullptr) return s;
        ShowStackSide(s, *BC, TStackWindow::CurveMatrix, viewer);
        return s;
      };
      row = TStackRow{side(level.BidOrderId, level.BidColour),
                      side(level.OfferOrderId, level.OfferColour), panelDefaultAmount_};
    }
    DrawStackItem(painter, rect, index, row, lbStack->font(), 0);
  });
}

const TOrder* TTraderScreen::LiveOrder(uint32_t orderId) {
  // An id of 0 stands for a side without an order. The pointer returned belongs to the client's
  // list: use it at once, and look it up again after anything that lets the list change, such as a
  // message box.
  if (orderId == 0 || BC == nullptr) return nullptr;
  const TOrder* order = BC->GetOrderDList()->FindElem(orderId);
  return order != nullptr && order->IsLive ? order : nullptr;
}

void TTraderScreen::lbStackMouseDown(Qt::MouseButton button, int x, int y) {
  Guarded("lbStackMouseDown", [&] {
    if (button != Qt::LeftButton || BC == nullptr) return;
    const TUserInfo* user = BC->LocalUserInfo();
    // Cancelling asks for both rights, the same two that make the order entry visible.
    if (user == nullptr || !user->CanExecuteTrades || !user->IsBroker) return;
    const int height = kListItemHeight;
    const int width = lbStack->viewport()->width();
    // The cancel zones are as wide as a row is high, 16 pixels at either end. In a viewport 220
    // wide, x from 0 to 15 is the bid's zone and from 205 the offer's; a press between them does
    // nothing.
    if (x >= height && x <= width - height) return;
    const QModelIndex at = lbStack->indexAt(QPoint(x, y));
    if (!at.isValid() || at.row() < 1 || at.row() > static_cast<int>(panelStack_.size())) return;
    const TStackLevel& row = panelStack_[static_cast<size_t>(at.row() - 1)];
    uint32_t orderId = 0;
    if (x < height && LiveOrder(row.BidOrderId) != nullptr) {
      orderId = row.BidOrderId;
    } else if (x > width - height && LiveOrder(row.OfferOrderId) != nullptr) {
      orderId = row.OfferOrderId;
    }
    if (orderId == 0) return;
    if (user->ConfirmOffAll) {
      // This reference serves for the text of the question alone. It must not be used once the box
      // has been shown.
      const TOrder& order = *LiveOrder(orderId);
      TMessageBoxRequest box;
      box.Kind = TMessageBoxKind::Confirm;
      box.Caption = "Confirm";
      box.Text = "Cancel\r" + order.OrderCurrentAmount + " @ " + order.OrderPrice;
      box.Buttons = TMessageBoxButtons::YesNo;
      if (ShowMessageBox(box).Answer == TMessageBoxAnswer::No) return;
    }
    // Found again: the box let the list change.
    if (BC != nullptr) {
      // The order may have been filled or cancelled while the question stood, so it is fetched by
      // id and tested for being live once more.
      if (TOrder* order = BC->GetOrderDList()->FindElem(orderId); order != nullptr && order->IsLive) {
        BC->CancelOrder(order);
      }
    }
  });
}

void TTraderScreen::FillHistoryListBox(const TSecurityDefinition* def) {
  Guarded("FillHistoryListBox", [&] {
    // Clearing comes before the null test, so a cell without a security shows an empty history
    // rather than the last one.
    lbHistory->clear();
    if (def == nullptr) return;
    AddHistoryItems(*lbHistory, *BC, def->SecurityId);
  });
}

void TTraderScreen::lbHistoryDrawItem(QPainter& painter, int index, const QRect& rect) {
  Guarded("lbHistoryDrawItem", [&] {
    std::optional<THistoryLine> line;
    if (BC != nullptr) line = HistoryLineAt(*lbHistory, index, *BC, {});
    DrawHistoryItem(painter, rect, index, line, lbHistory->font());
  });
}

void TTraderScreen::lbHistoryDblClick() {
  Guarded("lbHistoryDblClick", [&] {
    // The double click goes by the grid's current cell, not by the history row under the mouse. A
    // cell with no market view opens nothing.
    const QModelIndex current = sg->currentIndex();
    if (BC == nullptr || !current.isValid()) return;
    const TMatrixCell& cell = matrix_.At(current.column(), current.row());
    if (!cell.Info) return;
    if (const TSecurityMarketView* view = CellMarketView(*BC, *cell.Info)) {
      TAssetHistoryForm::Execute(view->SecurityId, this);
    }
  });
}

void TTraderScreen::cmbAcctsChange() {
  {
    // Without the blocker each step of the refill would run OnEntryChange; it is called once at
    // the end instead.
    const QSignalBlocker blocker(cmbTraders);
    cmbTraders->clear();
    // With no account chosen the trader list stays empty, and OnEntryChange then turns Bid and
    // Offer off.
    if (cmbAccts->currentIndex() >= 0 && BC != nullptr) {
      const uint32_t accountId = cmbAccts->currentData().toUInt();
      std::vector<const TUserInfo*> users;
      TUserInfoClientDList& list = *BC->GetUserInfoDList();
      for (int i = 0; i < list.Count(); ++i) {
        // A trader is offered under one account, the user's default one, so changing the account
        // replaces the whole list and moves the choice to the first name.
        if (list.Item(i)->DefaultAccountId == accountId) users.push_back(list.Item(i));
      }
      std::stable_sort(users.begin(), users.end(), [](auto* a, auto* b) {
        return CompareText(a->UserName, b->UserName) < 0;
      });
      for (const TUserInfo* user : users) {
        AddItemLine(*cmbTraders, FromCp1252(user->UserName), user->DLSUserId);
      }
      if (cmbTraders->count() > 0) cmbTraders->setCurrentIndex(0);
    }
  }
  OnEntryChange();
}

void TTraderScreen::OnEntryChange() {
  // Without a shown group or a client the buttons keep their state.
  if (tcSubInsts->currentIndex() < 0 || BC == nullptr) return;
  // An emptied amount turns back into "1" at once. The blocker stops this handler from being
  // entered again by its own change.
  if (edtAmt->text().isEmpty()) {
    const QSignalBlocker blocker(edtAmt);
    edtAmt->setText("1");
  }
  const QModelIndex current = sg->currentIndex();
  bool enabled = false;
  // Holds has to be asked before At. The buttons then need a market or an indicative in the cell,
  // an account, a trader, and a rate and amount that read as numbers.
  if (current.isValid() && matrix_.Holds(current.column(), current.row())) {
    const TMatrixCell& cell = matrix_.At(current.column(), current.row());
    enabled = cell.Info &&
              (CellMarketView(*BC, *cell.Info) != nullptr ||
               CellIndicative(*BC, *cell.Info) != nullptr) &&
              cmbAccts->currentIndex() >= 0 && cmbTraders->currentIndex() >= 0 &&
              TryStrToFloat(ToCp1252(edtRate->text())) && TryStrToFloat(ToCp1252(edtAmt->text()));
  }
  const TInstrumentGroup* group = ShownGroup();
  if (group != nullptr) {
    // Groups with either word anywhere in the description take no orders here, whatever the entry
    // holds. "Fixing USD" becomes "FIXING USD", which contains "FIX", so both buttons go off.
    const std::string description = UpperCase(group->Description);
    if (description.find("FIX") != std::string::npos ||
        description.find("VOL") != std::string::npos) {
      enabled = false;
    }
  }
  btnBid->setEnabled(enabled);
  btnOfr->setEnabled(enabled);
}

void TTraderScreen::OnBidOffer(QPushButton* button) {
  const QModelIndex current = sg->currentIndex();
  // There are two ways through this method. A cell with a market view sends the order now. A cell
  // with an indicative alone asks for the security and returns, and CompletePendingCreation calls
  // this method again once the market is in the matrix.
  if (BC == nullptr || !current.isValid()) return;
  if (edtAmt->text().isEmpty()) edtAmt->setText("1");
  const TMatrixCell& cell = matrix_.At(current.column(), current.row());
  if (!cell.Info) return;
  const bool isBid = button == btnBid;
  const TSecurityMarketView* view = CellMarketView(*BC, *cell.Info);
  if (view == nullptr) {
    const TIndicative* indicative = CellIndicative(*BC, *cell.Info);
    if (indicative == nullptr) return;
    // Market creation: the security is made on the server, the order follows its market view.
    pendingCreation_ = TPendingCreation{indicative->InstrumentGroupId, indicative->BoardLabel, isBid};
    lblGrpID->setText(QString::number(indicative->InstrumentGroupId));
    lblBoardLabel->setText(FromCp1252(indicative->BoardLabel));
    lblIsBid->setText(isBid ? "T" : "F");
    // The new security's id is not known yet, so the group and board label sent here are what
    // CompletePendingCreation later recognises it by. Altering one of them here would leave the
    // creation waiting until the timer ends it.
    TSecurityDefinition def;
    def.InstrumentGroupId = indicative->InstrumentGroupId;
    def.BoardLabel = indicative->BoardLabel;
    def.Description = indicative->BoardLabel;
    def.DefaultAmount = "1";
    // pendingCreation_ is set before this call, so a market view that answers it finds the
    // creation already waiting.
    BC->GetSecurityDefinitionDList()->AddElem(def);
    // The wait panel covers the entry fields and buttons, so the mouse cannot change them or start
    // a second creation. It is sized here because the entry may have been resized since the last
    // time.
    pnlWait->setGeometry(PanelTrading->rect());
    pnlWait->raise();
    pnlWait->show();
    creationTimer_->start(MarketCreationTimeoutMs);
    // Nothing has been confirmed yet. The question, if the user has it switched on, comes on the
    // second pass, when there is a market to trade in.
    return;
  }
  // From here on the ids and texts are copies. The message box lets the lists change, so view and
  // cell must not be used after it, and the order carries the very rate and amount that the
  // question named.
  const uint32_t securityId = view->SecurityId;
  if (cmbAccts->currentIndex() < 0 || cmbTraders->currentIndex() < 0) return;
  const uint32_t accountId = cmbAccts->currentData().toUInt();
  const uint32_t traderId = cmbTraders->currentData().toUInt();
  const std::string rate = ToCp1252(edtRate->text());
  const std::string amount = ToCp1252(edtAmt->text());
  const TUserInfo* user = BC->LocalUserInfo();
  if (user != nullptr && user->ConfirmBidOffer) {
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Confirm;
    box.Caption = "Confirm";
    // The security is named from the panel's labels, which is why they must follow the current
    // cell. A bid of 5 at 1.25 with the labels "SWAP USD" and "10Y" asks: Bid 5 @ 1.25 for SWAP
    // USD 10Y?
    box.Text = ToCp1252(button->text()) + " " + amount + " @ " + rate + " for " +
               ToCp1252(Label1->text()) + " " + ToCp1252(Label2->text()) + "?";
    box.Buttons = TMessageBoxButtons::YesNo;
    if (ShowMessageBox(box).Answer == TMessageBoxAnswer::No) return;
  }
  // Found again after the box.
  if (BC == nullptr) return;
  const TSecurityDefinition* def = BC->GetSecurityDefinitionDList()->FindElem(securityId);
  const TTradingAccount* account = BC->GetTradingAccountDList()->FindElem(accountId);
  const TUserInfo* trader = BC->GetUserInfoDList()->FindElem(traderId);
  if (def == nullptr) return;
  std::string error;
  BC->CreateNewOrder(def, isBid, false, false, account, trader, rate, amount, error, true);
  // Clearing the rate runs OnEntryChange, which turns both buttons off because an empty rate is no
  // number. A second click therefore cannot repeat the order.
  edtRate->clear();
}

void TTraderScreen::CompletePendingCreation(uint32_t securityId) {
  // Called for each market view that arrived, after the matrix was rebuilt. Views of other
  // securities fail the tests below and leave the creation waiting for the next arrival or for the
  // timer.
  if (!pendingCreation_ || BC == nullptr) return;
  const TSecurityDefinition* def = BC->GetSecurityDefinitionDList()->FindElem(securityId);
  if (def == nullptr || def->InstrumentGroupId != pendingCreation_->GroupId ||
      def->BoardLabel != pendingCreation_->BoardLabel) {
    return;
  }
  const auto [col, row] = matrix_.FindSecurityCell(securityId);
  // A column below 0 means that the matrix does not hold the security, so there is no cell to make
  // current and nothing to trade on yet.
  if (col < 0 || CellMarketView(*BC, *matrix_.At(col, row).Info) == nullptr) return;
  const bool isBid = pendingCreation_->IsBid;
  // Cleared, and the timer stopped, before OnBidOffer runs: its message box lets events through,
  // and neither another arrival nor the timeout may then act on this creation again.
  pendingCreation_.reset();
  creationTimer_->stop();
  sg->setCurrentIndex(matrixModel_->index(row, col));
  // Setting the current index signals a change of cell alone. The new market often lies in the
  // cell that is already current, so the panel is refilled by hand.
  sgClick();
  pnlWait->hide();
  // The cell has a market view now, so this pass takes the ordering path, reading the account,
  // trader, rate and amount from the entry fields as they stand.
  OnBidOffer(isBid ? btnBid : btnOfr);
}

void TTraderScreen::CancelPendingCreation() {
  // The timer may run out with nothing pending, and then there is nothing to report.
  if (!pendingCreation_) return;
  Log("Creating the market " + pendingCreation_->BoardLabel + " timed out; nothing was sent");
  // Dropping the request means no order follows. If the security still arrives later, it appears
  // in the matrix as an ordinary cell.
  pendingCreation_.reset();
  pnlWait->hide();
}

void TTraderScreen::btnOffAllClick() {
  // A failure here is logged under btnOffClick, not under this method's own name, which matters
  // when searching the log.
  Guarded("btnOffClick", [&] {
    const TUserInfo* user = BC != nullptr ? BC->LocalUserInfo() : nullptr;
    if (user != nullptr && user->CanExecuteTrades) TOffForm::Execute(0, -1, this);
  });
}

void TTraderScreen::btnResubmitClick() {
  Guarded("btnResubmitClick", [&] {
    const TUserInfo* user = BC != nullptr ? BC->LocalUserInfo() : nullptr;
    if (user != nullptr && user->CanExecuteTrades) OpenResubmitOrders();
  });
}

// ---- Views -------------------------------------------------------------------------------------

void TTraderScreen::OnIndicativeChange(const TIndicative& indicative) {
  // A change in a group that is not shown needs no work on the grid, since choosing its tab builds
  // the matrix from the current records. Its HTML page is queued in either case.
  const TInstrumentGroup* shown = ShownGroup();
  if (shown != nullptr && indicative.InstrumentGroupId == shown->GroupId) RequestMatrixRebuild();
  QueueHtmlGroup(indicative.InstrumentGroupId);
}

void TTraderScreen::OnExtGroupChange(const TExtendedInstrumentGroup& ext) {
  const TInstrumentGroup* shown = ShownGroup();
  if (shown != nullptr && ext.GroupId == shown->GroupId) RequestMatrixRebuild();
  QueueHtmlGroup(ext.GroupId);
}

void TTraderScreen::OnMarketViewAdded(const TSecurityMarketView& view) {
  const TSecurityDefinition* def = BC->GetSecurityDefinitionDList()->FindElem(view.SecurityId);
  if (def != nullptr) QueueHtmlGroup(def->InstrumentGroupId);
  // With no group shown tcSubInstsChange returns before it takes up arrivedViews_, so ids
  // collected now would just pile up.
  if (ShownGroup() == nullptr) return;
  // The id is kept until the rebuild has run, because a new security has no cell to be found in
  // before that. Whether it answers a pending creation is decided then.
  arrivedViews_.push_back(view.SecurityId);
  RequestMatrixRebuild();
}

const TSecurityDefinition* TTraderScreen::ShownSecurityChanged(uint32_t securityId) {
  // Shared by the market and order handlers. It returns the definition when the security is in use
  // and belongs to the shown group; null tells the caller that nothing is left to do. On the way
  // it queues the group's HTML page, even for a group that is not shown.
  const TSecurityDefinition* def = BC->GetSecurityDefinitionDList()->FindElem(securityId);
  if (def == nullptr) return nullptr;
  QueueHtmlGroup(def->InstrumentGroupId);
  const TInstrumentGroup* shown = ShownGroup();
  if (shown == nullptr || def->InstrumentGroupId != shown->GroupId) return nullptr;
  // A security that went out of use gives up its cell, and repainting the cell cannot do that; the
  // matrix has to be rebuilt.
  if (def->IsDeleted || def->Inactive) {
    RequestMatrixRebuild();
    return nullptr;
  }
  return def;
}

void TTraderScreen::OnMarketViewChange(const TSecurityMarketView& view) {
  if (ShownSecurityChanged(view.SecurityId) == nullptr) return;
  // A new price leaves the layout as it is, so the one cell is widened if needed and repainted,
  // without a rebuild that would reset the whole grid.
  const auto [col, row] = matrix_.FindSecurityCell(view.SecurityId);
  if (col < 0) return;
  GrowMatrixColumn(col, row);
  sg->update(matrixModel_->index(row, col));
  const QModelIndex current = sg->currentIndex();
  // The panel shows this security's stack and history as well, so it is refilled when the changed
  // cell is the current one.
  if (current.isValid() && current.column() == col && current.row() == row) sgClick();
}

void TTraderScreen::OnOrderChange(const TOrder& order) {
  if (ShownSecurityChanged(order.SecurityId) == nullptr) return;
  const auto [col, row] = matrix_.FindSecurityCell(order.SecurityId);
  const QModelIndex current = sg->currentIndex();
  // An order change on its own redraws no grid cell. It refreshes the panel when the order's
  // security is in the current cell.
  if (col >= 0 && current.isValid() && current.column() == col && current.row() == row) sgClick();
}

void TTraderScreen::OnSecurityChange(const TSecurityDefinition& def) {
  QueueHtmlGroup(def.InstrumentGroupId);
  const TInstrumentGroup* shown = ShownGroup();
  // A changed definition may carry a new board label or a mark that takes it out of use, either of
  // which can alter the layout, so the matrix is rebuilt and not just the cell.
  if (shown != nullptr && def.InstrumentGroupId == shown->GroupId) RequestMatrixRebuild();
}

void TTraderScreen::OpenResubmitOrders() { TResubmitOrdersForm::Execute(-1, this); }
