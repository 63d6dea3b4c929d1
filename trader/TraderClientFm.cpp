/*
 * Builds the trader window's widgets in code and keeps its title and grid calls in step with the
 * selected tab. The constructor creates the widgets first and only then makes the first sizing and
 * filling calls. TabControl1Change is where a tab index becomes a record: it sets TabSettings,
 * which the grid calls after it rely on. Client may return null, so its callers here test the
 * result. Closing hides the window instead of destroying it.
 */
#include "trader/TraderClientFm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "framework/XLogger.h"
#include "platform/WinText.h"
#include "trader/BrokerAppClientMainFm.h"

// ---- Creation ----------------------------------------------------------------------------------

TTraderClientForm::TTraderClientForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TraderClientForm");
  // closeEvent hides the window and the object lives on, so Qt must not delete it on close.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(1164, 734);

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
  // Shown further down only when a client is there and reports a test system.
  lblTest->hide();
  Image1 = new QLabel(TopPanel);
  Image1->setObjectName("Image1");
  // The order of this list is the order on the panel. Image1 is added after the stretch, which
  // pushes it to the right edge.
  for (QWidget* w : std::initializer_list<QWidget*>{btnOffAll, btnResubmit, cbShowBlotter,
                                                    cbShowAmount, cbShowMarket, lblTest}) {
    top->addWidget(w);
  }
  top->addStretch(1);
  top->addWidget(Image1);

  sg = new QTableView(this);
  sg->setObjectName("sg");
  sg->horizontalHeader()->hide();
  sg->verticalHeader()->hide();
  sg->setShowGrid(false);
  sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  TabControl1 = new QTabBar(this);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setShape(QTabBar::RoundedSouth);
  TabControl1->setExpanding(false);

  DetailPanel = new QWidget(this);
  DetailPanel->setObjectName("DetailPanel");
  auto* detail = new QHBoxLayout(DetailPanel);
  cmbAccounts = new QComboBox(DetailPanel);
  cmbAccounts->setObjectName("cmbAccounts");
  cmbTrader = new QComboBox(DetailPanel);
  cmbTrader->setObjectName("cmbTrader");
  btnMacro = new QPushButton("Macro", DetailPanel);
  btnMacro->setObjectName("btnMacro");
  btnMacro->hide();
  detail->addWidget(cmbAccounts);
  detail->addWidget(cmbTrader);
  detail->addStretch(1);
  detail->addWidget(btnMacro);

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
  // Only the grid area gets a stretch factor, so extra height goes to the grid and the detail
  // panel keeps its own.
  splitter->setStretchFactor(0, 1);
  // The window's height of 734 less 41 for TopPanel and 146 for the details leaves 547 for the
  // grid.
  splitter->setSizes({734 - 41 - 146, 146});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(TopPanel);
  layout->addWidget(splitter, 1);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  TabPopupMenu = new QMenu(this);
  TabPopupMenu->setObjectName("TabPopupMenu");

  PaintTimer = new QTimer(this);
  PaintTimer->setObjectName("PaintTimer");
  PaintTimer->setInterval(100);

  // QTabBar also emits currentChanged when tabs are added or removed, so code that edits the bar
  // and tabs_ together blocks its signals first.
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });

  // Comes last because the calls inside use widgets created above, TabControl1 among them.
  Guarded("FormCreate", [&] {
    if (TBrokerAppClient* bc = Client()) {
      setWindowTitle(FromCp1252(bc->ApplicationTitle));
      lblTest->setVisible(bc->TestSystem);
    }
    SizeTheGrid();
    FillGrid(true);
    TabControl1Change();
    cmbTraderChange();
  });
}

TTraderClientForm::~TTraderClientForm() = default;

TBrokerAppClient* TTraderClientForm::Client() const {
  // Looked up on each call rather than kept, so a null result means there are no services or no
  // client at this moment.
  TMainServices* services = MainServices();
  return services != nullptr ? services->Client() : nullptr;
}

// The leading :: reaches the free function, which this member's name hides. The services are
// looked up when a line is logged, and the line is dropped when there are none.
void TTraderClientForm::Guarded(const char* name, const std::function<void()>& body) {
  ::Guarded(name, body, [](std::string_view line) {
    if (TMainServices* services = MainServices()) services->Log(std::string(line));
  });
}

void TTraderClientForm::closeEvent(QCloseEvent* event) {
  Guarded("FormClose", [&] {
    // Given up by hand, since closing only hides the window and does not run its destructor.
    marketViewObserver_.reset();
    if (TraderScreen != nullptr) TraderScreen->RemoveTraderClientFm(this);
  });
  // Runs after RemoveTraderClientFm, so that call must leave this object alive until the event is
  // finished.
  hide();
  // Ignoring the event keeps Qt from closing the window itself; it is already hidden.
  event->ignore();
}

// ---- Tabs --------------------------------------------------------------------------------------

void TTraderClientForm::TabControl1Change() {
  Guarded("TabControl1Change", [&] {
    // A bar with tabs but none selected has index -1 and falls back to the first tab. The blocker
    // keeps setCurrentIndex from calling this method again.
    if (TabControl1->currentIndex() < 0 && TabControl1->count() > 0) {
      const QSignalBlocker block(TabControl1);
      TabControl1->setCurrentIndex(0);
    }
    // A failed lookup leaves TabSettings as it was, so code that deletes a record must set the
    // pointer to null beforehand.
    if (TClientTabSettings* selected = GetClientTabSettings(TabControl1->currentIndex())) {
      TabSettings = selected;
    }
    // Neither call is told which tab is meant, so TabSettings has to be switched before them.
    SizeTheGrid();
    FillGrid(false);
    // Without a record the title set in the constructor stays.
    if (TabSettings != nullptr) {
      setWindowTitle("Orvo Trader Client - " + FromCp1252(TabSettings->Name));
    }
  });
}

// ---- Grid --------------------------------------------------------------------------------------

void TTraderClientForm::FillGrid(bool) {}
void TTraderClientForm::SizeTheGrid() {}

const TOrder* TTraderClientForm::FindMyOrder(uint32_t securityId, bool isBid,
                                             uint32_t accountId) {
  TBrokerAppClient* bc = Client();
  // A missing client gives the same null as a missing order, so callers cannot tell the two apart.
  return bc != nullptr ? ::FindMyOrder(*bc, securityId, isBid, accountId) : nullptr;
}

void TTraderClientForm::UpdateCell(uint32_t, bool, bool) {}
void TTraderClientForm::RefreshVal(int, int) {}
TGridCellDescriptor TTraderClientForm::Descriptor(int, int) const { return {}; }
void TTraderClientForm::ClearFontsList() {}
void TTraderClientForm::CustomizeViewClick() {}

// ---- Accounts and traders ----------------------------------------------------------------------

uint32_t TTraderClientForm::GetActiveAccountID() { return 0; }
const TTradingAccount* TTraderClientForm::GetActiveAccount() { return nullptr; }
const TUserInfo* TTraderClientForm::GetActiveTrader() { return nullptr; }
void TTraderClientForm::cmbAccountsChange() {}
void TTraderClientForm::cmbTraderChange() {}

