// The main window's frame: its construction, the client's and the trader windows' lifetime, the
// status bar with its one-second timer, the window-position store, the log, a trader's default
// account and the run's order history. The start-up, the menu bar, the saved screen and the event
// list each have a file of their own beside this one.
#include "trader/mainwindow/BrokerAppClientMainFm.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMetaObject>
#include <QStatusBar>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "desktop/FormPositions.h"
#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "desktop/WaitForDListFm.h"
#include "framework/client/Wait.h"
#include "framework/protocol/DListDefsQuery.h"
#include "framework/text/DateTime.h"
#include "framework/text/ShownValue.h"
#include "platform/MessageBox.h"
#include "trader/matrix/CurveMatrixPanel.h"
#include "trader/orders/ResubmitOrders.h"
#include "trader/orders/ResubmitOrdersFm.h"
#include "trader/traderwindow/TraderClientFm.h"

// ---- Window ------------------------------------------------------------------------------------

TTraderScreen::TTraderScreen(std::vector<std::string> parameters, QWidget* parent)
    : QMainWindow(parent), Parameters(std::move(parameters)) {
  setObjectName("TraderScreen");
  setWindowTitle("Orvo Trader");
  resize(800, 500);
  setCentralWidget(new QWidget(this));
  BuildMenus();
  BuildEventList();
  BuildCurveMatrix();

  // Panels of 100 and 150 pixels; the last takes the rest of the bar, its text to the right.
  const auto panel = [this](const char* name, int width, Qt::Alignment alignment) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    statusBar()->addWidget(label, width > 0 ? 0 : 1);
    return label;
  };
  statusBar()->setObjectName("StatusBar1");
  StatusPanel0 = panel("StatusPanel0", 100, Qt::AlignLeft);
  StatusPanel1 = panel("StatusPanel1", 150, Qt::AlignLeft);
  StatusPanel2 = panel("StatusPanel2", 0, Qt::AlignRight);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  SetMainServices(this);
  SetTraderServices(this);
  TWaitForDListForm::MainForm = this;
  // The start-up runs once the event loop is running and every window of the program exists.
  Timer1->start();
  QMetaObject::invokeMethod(
      this, [this] { QMWMInitialize(); }, Qt::QueuedConnection);
}

TTraderScreen::~TTraderScreen() {
  // The trader windows observe the client's lists, and the client's handlers point here: the
  // windows go first, then the client.
  eventView_.reset();
  flashView_.reset();
  CurveMatrixPanel->DetachViews();
  TraderWindows.clear();
  ownedTraderWindows_.clear();
  BC.reset();
  if (TraderServices() == this) SetTraderServices(nullptr);
  if (MainServices() == this) SetMainServices(nullptr);
}

void TTraderScreen::BuildCurveMatrix() {
  CurveMatrixPanel = new TCurveMatrixPanel(centralWidget());
  centralWidget()->layout()->addWidget(CurveMatrixPanel);
  CurveMatrixPanel->OnGroupTouched = [this](uint32_t groupId) { QueueHtmlGroup(groupId); };
}

std::unique_ptr<TBrokerAppClient> TTraderScreen::CreateClient() {
  return std::make_unique<TBrokerAppClient>(ConfigParams(), Parameters);
}

// ---- Frame -------------------------------------------------------------------------------------

void TTraderScreen::ConnectionStatusChanged(TClient*, TConnectionStatus status) {
  switch (status) {
    case csConnectedLive:
      StatusPanel0->setText("Connected");
      break;
    case csConnectedStale:
      StatusPanel0->setText("Stale");
      break;
    case csDisconnected:
      StatusPanel0->setText("Disconnected");
      break;
    default:
      break;
  }
}

void TTraderScreen::Timer1Timer() {
  LoggingToClient("Timer1Timer", [&] {
    if (BC && BC->ServerTime > 0) {
      const std::string state = BC->MarketState == 1 ? "Open " : "Closed ";
      StatusPanel2->setText(QString::fromStdString(
          state + FormatDateTimeOr("hh:nn:ss", BC->ServerTime, kUnshown) + "     "));
    } else {
      StatusPanel2->clear();
    }
    // Events drawn red turn black once they are 5 seconds old.
    lbEvents->viewport()->update();
    WriteQueuedGroupPages();
  });
}

void TTraderScreen::SetFormPos(QWidget& form, const std::string& name) {
  LoggingToClient("SetFormPos", [&] {
    if (BC) RestoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::SaveFormPos(QWidget& form, const std::string& name) {
  LoggingToClient("SaveFormPos", [&] {
    if (BC) StoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::Log(const std::string& text) {
  LastError = text;
  if (!BC) return;
  try {
    BC->Log(text);
  } catch (const std::exception&) {
    // The log is the last resort of every handler; a failing one must not end them.
  }
}

uint32_t TTraderScreen::AccountIDFromUserID(uint32_t userId) {
  uint32_t account = 0;
  LoggingToClient("AccountIDFromUserID", [&] {
    if (!BC) return;
    if (const TUserInfo* user = BC->GetUserInfoDList()->FindElem(userId)) {
      account = user->DefaultAccountId;
    }
  });
  return account;
}

void TTraderScreen::RemoveTraderClientFm(TTraderClientForm* window) {
  std::erase(TraderWindows, window);
}

void TTraderScreen::AddTraderWindow(TTraderClientForm& window) { TraderWindows.push_back(&window); }

TTraderClientForm& TTraderScreen::NewTraderClientFm() {
  ownedTraderWindows_.push_back(std::make_unique<TTraderClientForm>());
  return *ownedTraderWindows_.back();
}

void TTraderScreen::Exit1Click() { TerminateProgram(); }

void TTraderScreen::closeEvent(QCloseEvent* event) {
  TerminateProgram();
  event->accept();
}

// ---- Order history: the data set every history answer of the run is kept in --------------------

void TTraderScreen::OnQueryResults(TQueryResultsFromDB& results) {
  const std::vector<std::string> skipped = AppendHistoryAnswer(HistoricalOrders, results);
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& name : skipped) names += (names.empty() ? "" : ", ") + name;
    Log("Order history: no field for " + names + "; left out of the rows");
  }
  TResubmitOrdersForm::HistoryLoaded();
  // The window that waited shows what it holds; no answer will add to it.
  if (results.StatusCode == kQueryUnansweredStatus && TResubmitOrdersForm::OpenForm() != nullptr) {
    Log("Order history: " + results.StatusDescription);
    ShowErrorBox("History", "The order history could not be read: " + results.StatusDescription);
  }
}
