#include "trader/traderwindow/TraderClientFm.h"

// The layout of a trader window: its panels, grid, tabs, menus and timer made and wired, the
// list observers it attaches, the logo's click, the "Macro" button's trade-script window, and the
// account and trader boxes. The other concerns have files of their own: TraderClientGrid.cpp,
// TraderClientTabs.cpp, TraderClientReport.cpp, TraderClientDetail.cpp, TraderClientEntry.cpp.

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "backoffice/links/MacroFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/client/Wait.h"
#include "desktop/TraderServices.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"
#include "trader/preferences/CustomzeViewFm.h"

namespace {

// The tab strip, each tab painted by the window.
class TOwnerDrawnTabBar : public QTabBar {
 public:
  explicit TOwnerDrawnTabBar(TTraderClientForm& form) : QTabBar(&form), form_(form) {}

 protected:
  // A tab added or removed while the window is hidden changes the strip's height all the same.
  void tabInserted(int) override { updateGeometry(); }
  void tabRemoved(int) override { updateGeometry(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
      painter.save();
      form_.TabControl1DrawTab(painter, i, tabRect(i), i == currentIndex());
      painter.restore();
    }
  }

 private:
  TTraderClientForm& form_;
};

// Calls the window's Image1MouseUp when the logo is clicked: a label has no click signal.
class TLogoClick : public QObject {
 public:
  TLogoClick(TTraderClientForm& form) : QObject(&form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) form_.Image1MouseUp();
    return QObject::eventFilter(watched, event);
  }

 private:
  TTraderClientForm& form_;
};

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

TTraderClientForm::TTraderClientForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  ExecuteCustomizeView = [](TClientTabSettings& settings, QWidget* parent) {
    return TCusomizeViewForm::Execute(settings, parent);
  };
  setObjectName("TraderClientForm");
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(1164, 734);

  CreateTopPanel();
  // The grid, its model and its look (TraderClientGrid.cpp).
  CreateGrid();
  CreateTabBar();
  CreateDetailPanel();
  LayOutPanels();
  CreatePopupMenus();
  PaintTimer = new QTimer(this);
  PaintTimer->setObjectName("PaintTimer");
  PaintTimer->setInterval(100);
  ConnectCommands();
  // Order entry: the cell editor and speed buttons; the grid's selection, its fills, typing.
  CreateEntryControls();
  ConnectEntry();
  FirstFill();
  PaintTimer->start();
}

// The panel above the grid: "OFF ALL", "Resubmit", the three view boxes, "TEST" and the logo.
void TTraderClientForm::CreateTopPanel() {
  TopPanel = new QWidget(this);
  TopPanel->setObjectName("TopPanel");
  TopPanel->setFixedHeight(41);
  auto* top = new QHBoxLayout(TopPanel);
  top->setContentsMargins(6, 4, 6, 4);
  btnOffAll = new QPushButton("OFF ALL", TopPanel);
  btnOffAll->setObjectName("btnOffAll");
  btnResubmit = new QPushButton("Resubmit", TopPanel);
  btnResubmit->setObjectName("btnResubmit");
  cbShowBlotter = new QCheckBox("Show Blotter", TopPanel);
  cbShowBlotter->setObjectName("cbShowBlotter");
  cbShowAmount = new QCheckBox("Show Amount", TopPanel);
  cbShowAmount->setObjectName("cbShowAmount");
  cbShowMarket = new QCheckBox("Show Market", TopPanel);
  cbShowMarket->setObjectName("cbShowMarket");
  lblTest = new QLabel("TEST", TopPanel);
  lblTest->setObjectName("lblTest");
  lblTest->setStyleSheet("color: red; font-weight: bold;");
  lblTest->hide();
  Image1 = new QLabel(TopPanel);
  Image1->setObjectName("Image1");
  for (QWidget* w : std::initializer_list<QWidget*>{btnOffAll, btnResubmit, cbShowBlotter,
                                                    cbShowAmount, cbShowMarket, lblTest}) {
    top->addWidget(w);
  }
  top->addStretch(1);
  top->addWidget(Image1);
}

// The tabs under the grid, drawn by the window, with their own pop-up.
void TTraderClientForm::CreateTabBar() {
  TabControl1 = new TOwnerDrawnTabBar(*this);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setShape(QTabBar::RoundedSouth);
  TabControl1->setExpanding(false);
  TabControl1->setDrawBase(false);
  TabControl1->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The detail panel under the grid: the account and trader boxes, "Macro", and the detail area.
void TTraderClientForm::CreateDetailPanel() {
  DetailPanel = new QWidget(this);
  DetailPanel->setObjectName("DetailPanel");
  cmbAccounts = new QComboBox(DetailPanel);
  cmbAccounts->setObjectName("cmbAccounts");
  cmbTrader = new QComboBox(DetailPanel);
  cmbTrader->setObjectName("cmbTrader");
  // Account and user names are records' texts: the boxes never widen the window for them.
  HoldComboWidth(*cmbAccounts, 24);
  HoldComboWidth(*cmbTrader, 24);
  btnMacro = new QPushButton("Macro", DetailPanel);
  btnMacro->setObjectName("btnMacro");
  btnMacro->hide();
  // Detail area and clock: the detail panel's lists and labels, laid out with the boxes above,
  // and the clock at the top panel's left (TraderClientDetail.cpp).
  CreateDetailArea();
  btnMacro->setVisible(ShowMacroButton);
  connect(btnMacro, &QPushButton::clicked, this, [this] { btnMacroClick(); });
}

// The top panel over a splitter of the grid with its tabs and the detail panel.
void TTraderClientForm::LayOutPanels() {
  auto* gridArea = new QWidget(this);
  auto* gridLayout = new QVBoxLayout(gridArea);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  gridLayout->setSpacing(0);
  gridLayout->addWidget(sg, 1);
  gridLayout->addWidget(TabControl1);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("Splitter1");
  splitter->addWidget(gridArea);
  splitter->addWidget(DetailPanel);
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({734 - 41 - 146, 146});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(TopPanel);
  layout->addWidget(splitter, 1);
}

// The grid's pop-up and the tabs' pop-up.
void TTraderClientForm::CreatePopupMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  History1 = PopupMenu1->addAction("History...");
  History1->setObjectName("History1");
  History1->setVisible(false);
  CustomizeView1 = PopupMenu1->addAction("Customize View...");
  CustomizeView1->setObjectName("CustomizeView1");
  Copy1 = PopupMenu1->addMenu("Copy");
  Copy1->setObjectName("Copy1");
  All1 = Copy1->addAction("All");
  All1->setObjectName("All1");
  Blotter1 = Copy1->addAction("Blotter");
  Blotter1->setObjectName("Blotter1");
  EditandCopyAll = Copy1->addAction("Edit and Copy All");
  EditandCopyAll->setObjectName("EditandCopyAll");
  Report1 = PopupMenu1->addAction("Report");
  Report1->setObjectName("Report1");
  TabPopupMenu = new QMenu(this);
  TabPopupMenu->setObjectName("TabPopupMenu");
  RenameTab1 = TabPopupMenu->addAction("R&ename Tab");
  RenameTab1->setObjectName("RenameTab1");
  AddTab1 = TabPopupMenu->addAction("&Add Tab");
  AddTab1->setObjectName("AddTab1");
  DeleteTab1 = TabPopupMenu->addAction("&Delete Tab");
  DeleteTab1->setObjectName("DeleteTab1");
  MoveLeft1 = TabPopupMenu->addAction("Move &Left");
  MoveLeft1->setObjectName("MoveLeft1");
  MoveRight1 = TabPopupMenu->addAction("Move &Right");
  MoveRight1->setObjectName("MoveRight1");
  NewWindow1 = TabPopupMenu->addAction("New Window");
  NewWindow1->setObjectName("NewWindow1");
}

void TTraderClientForm::ConnectCommands() {
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(cbShowMarket, &QCheckBox::clicked, this, [this] { cbShowMarketClick(); });
  connect(cbShowBlotter, &QCheckBox::clicked, this, [this] { cbShowBltrClick(); });
  connect(cbShowAmount, &QCheckBox::clicked, this, [this] { cbShowAmtClick(); });
  connect(cmbAccounts, &QComboBox::activated, this, [this] { cmbAccountsChange(); });
  connect(cmbTrader, &QComboBox::activated, this, [this] { cmbTraderChange(); });
  connect(PaintTimer, &QTimer::timeout, this, [this] { PaintTimerTimer(); });
  connect(sg, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(sg->viewport()->mapToGlobal(at)); });
  connect(TabControl1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    EnableTabCommands();
    TabPopupMenu->popup(TabControl1->mapToGlobal(at));
  });
  InstallLogoClick();
  InstallHistoryEntries();
  connect(CustomizeView1, &QAction::triggered, this, [this] { CustomizeViewClick(); });
  connect(All1, &QAction::triggered, this, [this] { Copy1Click(true); });
  connect(Blotter1, &QAction::triggered, this, [this] { Copy1Click(false); });
  connect(EditandCopyAll, &QAction::triggered, this, [this] { EditandCopyAllClick(); });
  connect(Report1, &QAction::triggered, this, [this] { Report1Click(); });
  connect(RenameTab1, &QAction::triggered, this, [this] { RenameTab1Click(); });
  connect(AddTab1, &QAction::triggered, this, [this] { AddTab1Click(); });
  connect(DeleteTab1, &QAction::triggered, this, [this] { DeleteTab1Click(); });
  connect(MoveLeft1, &QAction::triggered, this, [this] { MoveLeft1Click(); });
  connect(MoveRight1, &QAction::triggered, this, [this] { MoveRight1Click(); });
  connect(NewWindow1, &QAction::triggered, this, [this] { NewWindow1Click(); });
}

// The order entry's signals: the grid's current cell, typing in the cell editor and "OFF ALL".
void TTraderClientForm::ConnectEntry() {
  connect(sg->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) sgSelectCell(current.column(), current.row());
          });
  connect(sgEditor, &QLineEdit::textEdited, this, [this] { EditPending = true; });
  connect(btnOffAll, &QPushButton::clicked, this, [this] { btnOffClick(); });
}

// FormCreate's fill: the title, the account and trader boxes, the observers, the grid and the
// tabs, each read from the client's lists as they are now.
void TTraderClientForm::FirstFill() {
  LoggingToClient("FormCreate", [&] {
    if (TBrokerAppClient* bc = Client()) SetTitleLine(*this, FromCp1252(bc->ApplicationTitle));
    FillAccountBoxes();
    AttachObservers();
    TabSettings = nullptr;
    SizeTheGrid();
    FillGrid(true);
    TabControl1Change();
    if (TBrokerAppClient* bc = Client()) lblTest->setVisible(bc->TestSystem);
    cmbTraderChange();
  });
}

TTraderClientForm::~TTraderClientForm() = default;

TBrokerAppClient* TTraderClientForm::Client() const { return MainClient(); }

void TTraderClientForm::closeEvent(QCloseEvent* event) {
  LoggingToClient("FormClose", [&] {
    marketViewObserver_.reset();
    if (TTraderServices* trader = TraderServices()) trader->RemoveTraderClientFm(this);
  });
  // The window is kept hidden for the rest of the run; only while the program ends does it close,
  // since a window that refuses to close makes the application refuse to quit.
  if (ProgramTerminating()) {
    event->accept();
    return;
  }
  hide();
  event->ignore();
}

bool TTraderClientForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sg->viewport() && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    // Only the height decides the rows; the grid scrolls sideways.
    if (resize->oldSize().height() != resize->size().height()) TabControl1Resize();
  }
  return QWidget::eventFilter(watched, event);
}

void TTraderClientForm::AttachObservers() {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return;
  const auto asView = [](TSerializable* elem) { return dynamic_cast<TSecurityMarketView*>(elem); };
  const auto asOrder = [](TSerializable* elem) { return dynamic_cast<TOrder*>(elem); };

  marketViewObserver_ = bc->GetSecurityMarketViewDList()->CreateView();
  marketViewObserver_->OnElemAdded = [this](TDListView*, TSerializable*) { OnSecChange(); };
  marketViewObserver_->OnElemUpdated = [this, asView](TDListView*, TSerializable* elem) {
    OnSecMktChange(asView(elem));
  };
  // The security leaves the grid: a fill once the view has left its list, and the detail area
  // without its prices.
  marketViewObserver_->OnElemDeleted = [this, asView](TDListView*, TSerializable* elem) {
    OnSecMktChange(asView(elem));
    RequestFill();
    RequestDetailRefresh();
  };

  std::unique_ptr<TDListView> definitions = bc->GetSecurityDefinitionDList()->CreateView();
  definitions->OnElemAdded = [this](TDListView*, TSerializable*) { OnSecChange(); };
  definitions->OnElemUpdated = [this](TDListView*, TSerializable*) { OnSecChange(); };
  definitions->OnElemDeleted = [this](TDListView*, TSerializable*) {
    RequestFill();
    RequestDetailRefresh();
  };
  views_.push_back(std::move(definitions));

  std::unique_ptr<TDListView> orders = bc->GetOrderDList()->CreateView();
  orders->OnElemAdded = [this, asOrder](TDListView*, TSerializable* elem) {
    OnOrdersChange(asOrder(elem));
  };
  orders->OnElemUpdated = [this, asOrder](TDListView*, TSerializable* elem) {
    OnOrdersChange(asOrder(elem));
  };
  orders->OnElemDeleted = [this, asOrder](TDListView*, TSerializable* elem) {
    OnOrdersDelete(asOrder(elem));
  };
  // The answer of a new session may have given an order's key to an order of another security,
  // and no change names the cells of the old one: everything is filled again from the lists.
  orders->OnLoaded = [this](TDListView*) {
    RequestFill();
    RequestDetailRefresh();
  };
  views_.push_back(std::move(orders));

  // A group's row shows its description; a deleted group leaves the grid.
  std::unique_ptr<TDListView> groups = bc->GetInstrumentGroupDList()->CreateView();
  groups->OnElemAdded = [this](TDListView*, TSerializable*) { RequestFill(); };
  groups->OnElemUpdated = [this](TDListView*, TSerializable*) { RequestFill(); };
  groups->OnElemDeleted = [this](TDListView*, TSerializable*) { RequestFill(); };
  views_.push_back(std::move(groups));

  // The selected security's history and the day's trades follow the trade events.
  std::unique_ptr<TDListView> events = bc->GetTradeEventDList()->CreateView();
  events->OnElemAdded = [this](TDListView*, TSerializable* elem) {
    OnNewTradeEvent(dynamic_cast<TTradeEvent*>(elem), false);
  };
  events->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    OnNewTradeEvent(dynamic_cast<TTradeEvent*>(elem), true);
  };
  // Likewise an event's key may now name another trade.
  events->OnLoaded = [this](TDListView*) { RequestDetailRefresh(); };
  views_.push_back(std::move(events));
  AttachEntryObservers();
}

// ---- Logo --------------------------------------------------------------------------------------

void TTraderClientForm::InstallLogoClick() { Image1->installEventFilter(new TLogoClick(*this)); }

void TTraderClientForm::Image1MouseUp() {
  LoggingToClient("Image1MouseUp", [&] {
    if (TTraderServices* trader = TraderServices()) trader->A1Click();
  });
}

// ---- Macro -------------------------------------------------------------------------------------

void TTraderClientForm::btnMacroClick() {
  LoggingToClient("btnMacroClick", [&] {
    // A window of its own, freed with this one at the end of the run; closing only hides it.
    auto* macros = new TMacroForm(this);
    macros->show();
  });
}

// ---- Accounts and traders ----------------------------------------------------------------------

namespace {

// Inserts text with data into a box kept in text order, compared without case.
void AddSorted(QComboBox& box, const std::string& text, uint32_t data) {
  int at = 0;
  while (at < box.count() && CompareText(ToCp1252(box.itemText(at)), text) <= 0) ++at;
  box.insertItem(at, ShortLine(FromCp1252(text)), data);
}

int IndexOfData(const QComboBox& box, uint32_t data) { return box.findData(data); }

}  // namespace

void TTraderClientForm::FillAccountBoxes() {
  TBrokerAppClient* bc = Client();
  if (bc == nullptr) return;
  const TUserInfo* user = bc->LocalUserInfo();
  if (user == nullptr) return;
  TTradingAccountClientDList& accounts = *bc->GetTradingAccountDList();
  const uint32_t ownId = user->DLSUserId;
  const uint32_t defaultAccount = user->DefaultAccountId;
  const std::string userName = user->UserName;
  if (user->IsBroker) {
    for (int i = 0; i < accounts.Count(); ++i) {
      const TTradingAccount* account = accounts.Item(i);
      if (account == nullptr || account->IsDeleted) continue;
      const std::string name = Trim(account->ShortName);
      // Accounts named by a number are the system's own, not a desk's.
      if (name.empty() || ReadInteger(name).Whole().has_value()) continue;
      AddSorted(*cmbAccounts, account->ShortName, account->AccountId);
    }
    cmbAccounts->setCurrentIndex(IndexOfData(*cmbAccounts, defaultAccount));
    if (cmbAccounts->count() > 0) cmbAccountsChange();
    const int own = IndexOfData(*cmbTrader, ownId);
    if (own >= 0) cmbTrader->setCurrentIndex(own);
    return;
  }
  const TTradingAccount* account = accounts.FindElem(defaultAccount);
  if (account == nullptr) return;
  AddItemLine(*cmbAccounts, FromCp1252(account->ShortName), account->AccountId);
  cmbAccounts->setCurrentIndex(0);
  cmbAccounts->setEnabled(false);
  AddItemLine(*cmbTrader, FromCp1252(userName), ownId);
  cmbTrader->setCurrentIndex(0);
  cmbTrader->setEnabled(false);
}

uint32_t TTraderClientForm::GetActiveAccountID() {
  uint32_t id = 0;
  LoggingToClient("GetActiveAccountID", [&] {
    if (cmbAccounts->currentIndex() >= 0) id = cmbAccounts->currentData().toUInt();
  });
  return id;
}

const TTradingAccount* TTraderClientForm::GetActiveAccount() {
  const TTradingAccount* account = nullptr;
  LoggingToClient("GetActiveAccount", [&] {
    TBrokerAppClient* bc = Client();
    const uint32_t id = GetActiveAccountID();
    if (bc != nullptr && id != 0) account = bc->GetTradingAccountDList()->FindElem(id);
  });
  return account;
}

const TUserInfo* TTraderClientForm::GetActiveTrader() {
  const TUserInfo* trader = nullptr;
  LoggingToClient("GetActiveTrader", [&] {
    TBrokerAppClient* bc = Client();
    if (bc == nullptr || cmbTrader->currentIndex() < 0) return;
    trader = bc->GetUserInfoDList()->FindElem(cmbTrader->currentData().toUInt());
  });
  return trader;
}

void TTraderClientForm::cmbAccountsChange() {
  LoggingToClient("cmbAccountsChange", [&] {
    cmbTrader->clear();
    TBrokerAppClient* bc = Client();
    const uint32_t account = GetActiveAccountID();
    if (bc != nullptr && account != 0) {
      TUserInfoClientDList& users = *bc->GetUserInfoDList();
      for (int i = 0; i < users.Count(); ++i) {
        const TUserInfo* user = users.Item(i);
        if (user == nullptr || user->IsDeleted || user->DefaultAccountId != account) continue;
        AddItemLine(*cmbTrader, FromCp1252(user->UserName), user->DLSUserId);
      }
      if (cmbTrader->count() > 0) cmbTrader->setCurrentIndex(0);
    }
    FillGrid(true);
    SetTradesTabs();
  });
}

void TTraderClientForm::cmbTraderChange() {
  LoggingToClient("cmbTraderChange", [&] {
    FillGrid(true);
    SetTradesTabs();
  });
}
