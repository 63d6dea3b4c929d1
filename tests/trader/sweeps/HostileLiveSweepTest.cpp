// What the window sweep over hostile records (HostileRecordsSweepTest.cpp) does not reach: records
// that change while the windows are open, and the windows no menu opens. A trader logs on against
// the list server over the hostile data folder (tests/trader/sweeps/HostileRecords.h) with the
// trader window, the deal blotter and the event list or the curve matrix open; another session
// adds, updates and deletes hostile records of every shown class through the server, as another
// user's client would. New flashes whose amount is no whole number must still ask the trader,
// showing "??" for the amount, and take his "None"; events at times that are no date must still pop
// up, showing "??" for the time; a booked flash that left him short must still offer the balance.
// Then the windows a user reaches only from another window are opened over the hostile records: the
// asset history (and its comment prompt), the order resubmission over a history answer with hostile
// rows, the orders-off dialog, the event filter editor, the cell format dialog, and the deal
// blotter's history of hostile deals. No handler may raise: an "Exception in" line of the client's
// log is a finding, named after the window or the change it came from; nor may what a visited
// window's owner-drawn views and labels paint be a text a user would misread (PaintedTextFaults).
// Every modal window is handled from a timer, so no step waits on one.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backoffice/deals/DealBlotterFm.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/matrix/MatrixPanelControls.h"
#include "tests/trader/sweeps/HostileRecords.h"
#include "tests/trader/sweeps/SweepSupport.h"
#include "tools/listserver/data/ListStore.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/PopUpFm.h"
#include "trader/mainwindow/TradeConfirmationFm.h"
#include "trader/mainwindow/WorkMissedFm.h"
#include "trader/matrix/CurveMatrixPanel.h"
#include "trader/orders/AssetHistoryFm.h"
#include "trader/orders/ResubmitOrdersFm.h"
#include "trader/preferences/CustomzeViewFm.h"
#include "trader/preferences/EventFilterFm.h"
#include "trader/traderwindow/DrawnList.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The demo trader's DLS user and account, and the demo's first security.
constexpr uint32_t kDemoTraderId = 1;
constexpr uint32_t kDemoOther = 2;
constexpr uint32_t kDemoSecurity = 1;
// Keys of the records this sweep adds while the windows are open.
constexpr uint32_t kFirstLiveKey = kFirstHostileKey + 10000;
constexpr uint32_t kLiveFlash = kFirstLiveKey + 9000;
constexpr uint32_t kLiveEvent = kFirstLiveKey + 9100;
constexpr uint32_t kLiveFilter = kFirstLiveKey + 9200;
// Rows and columns of each grid or list that are selected.
constexpr int kLiveRows = 6;
constexpr int kLiveColumns = 10;
// How long a step waits for what a change brings about over loopback, on a machine loaded with
// sanitized tests: a prompt or pop-up, a session's end, a history's answer; and the server's log
// line of an answer already sent.
constexpr std::chrono::milliseconds kShownWait{10000};
constexpr std::chrono::milliseconds kLogWait{5000};

// Amounts of a flash that are no whole number.
const char* const kOddAmounts[] = {"2.5", "inf", "1e308", "-0", "4.9e-324", "="};
// Event times that are no date, of events that pass a filter (not before today).
const double kOddTimes[] = {2958466, 1e10, std::numeric_limits<double>::quiet_NaN()};

// The classes of the records the windows show, changed while they are open.
const TSerializableClass* const kShownClasses[] = {&TSecurityDefinition::StaticClass(),
                                                   &TSecurityMarketView::StaticClass(),
                                                   &TInstrumentGroup::StaticClass(),
                                                   &TExtendedInstrumentGroup::StaticClass(),
                                                   &TOrder::StaticClass(),
                                                   &TTradeEvent::StaticClass(),
                                                   &TMatchedDealRecord::StaticClass(),
                                                   &TCDSConfirmation::StaticClass(),
                                                   &TConfirmationOverRide::StaticClass(),
                                                   &TTradingAccount::StaticClass(),
                                                   &TIndicative::StaticClass(),
                                                   &TYieldCurve::StaticClass(),
                                                   &TEventFilter::StaticClass(),
                                                   &TClientTabSettings::StaticClass(),
                                                   &TUserInfo::StaticClass(),
                                                   &TSystemParameter::StaticClass()};

std::string Text(const QString& text) { return ToCp1252(text); }

// The key of a record of the shown classes (each keyed by its first member, a ULONG).
uint32_t KeyOf(const TSerializable& record) {
  return record.Members()->Rows().front().Of<uint32_t>(record);
}

class HostileLiveSweep : public TraderScreenTest {
 protected:
  void SetUp() override {
    TraderScreenTest::SetUp();
    sweep_ = this;
    previousHandler_ = qInstallMessageHandler(&HostileLiveSweep::OnQtMessage);
    watchdog_.setInterval(20);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] { HandleModal(); });
  }
  void TearDown() override {
    watchdog_.stop();
    for (auto& client : clients_) {
      client->AutoReconnect = false;
      client->SessionTimer().stop();
    }
    boxes_.reset();
    TraderScreenTest::TearDown();
    for (auto& client : clients_) {
      EXPECT_TRUE(WaitFor([&] { return !client->IsConnected; }, kShownWait))
          << "the changing session did not end";
    }
    clients_.clear();
    qInstallMessageHandler(previousHandler_);
    sweep_ = nullptr;
  }

  // The hostile folder, the server, and user's main window through its start-up, with the curve
  // matrix in place of the event list when matrix is set; then the modal watch.
  TTraderScreen& Start(const char* user, bool matrix,
                       std::map<std::string, std::string> parameters = {}) {
    if (matrix) parameters["Show Curve On Main Screen"] = "TRUE";
    WriteHostileRecords(DataFolder(), parameters);
    StartServerOnData();
    boxes_ = std::make_unique<TMessageBoxScript>();
    where_ = "start-up";
    AgreeAndLogOn(user, kSweepPassword);
    TTraderScreen& screen = RunStartup({ServerParameter(), "/LOG"});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    Collect();
    watchdog_.start();
    return screen;
  }

  // The session that changes the records: the demo's second trader, every list downloaded.
  TTestBrokerClient& Changer() {
    if (!clients_.empty()) return *clients_.front();
    clients_.push_back(std::make_unique<TTestBrokerClient>());
    TTestBrokerClient& client = *clients_.back();
    Prepare(client, *server_, "demo2", kSweepPassword);
    client.PrimaryConnectionMethod = 1;
    client.CAFile = ca_.CaFile();
    EXPECT_TRUE(LogOnAndDownload(client, *server_));
    return client;
  }

  // Waits until the server has told the main window's client everything the changer sent, then
  // lets what that queued run.
  void Delivered() {
    EXPECT_TRUE(RoundTrip(Changer())) << where_ << ": the changing session got no answer";
    EXPECT_TRUE(RoundTrip(*screen_->BC)) << where_ << ": the main window's session got no answer";
    Settle();
    Collect();
  }

  TClientDList& ChangerList(const TSerializableClass& cls) {
    TTestBrokerClient& client = Changer();
    for (int k = 0; k < kBrokerDListCount; ++k) {
      TClientDList* list = client.GetBrokerDList(k);
      if (TBrokerAppClientBase::BrokerDListRecordClass(k).ClassId == cls.ClassId) return *list;
    }
    throw Exception(std::string("No list of ") + cls.ClassName);
  }

  // Opens a window from the main window's menu; the window that opened.
  QWidget* OpenFromMenu(QAction& entry) {
    const QWidgetList before = QApplication::topLevelWidgets();
    where_ = "menu " + entry.objectName().toStdString();
    entry.trigger();
    Settle();
    Collect();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!before.contains(window) && window->isVisible() && window != screen_.get()) {
        opened_.insert(WindowName(*window));
        return window;
      }
    }
    return nullptr;
  }

  // The windows a trader keeps open while the records change: a trader window and the deal
  // blotter.
  void OpenWatchedWindows(TTraderScreen& screen) {
    watched_.clear();
    const TMainWindowControls controls = MainWindow(screen);
    for (QAction* entry : {controls.MarketWindow1, controls.DealBlotter1}) {
      if (QWidget* window = OpenFromMenu(*entry)) watched_.push_back(window);
    }
    EXPECT_EQ(watched_.size(), 2u) << "the trader window or the deal blotter did not open";
    watched_.push_back(&screen);
  }

  // Repaints every watched window and selects cells in its grids.
  void VisitWatched(const std::string what) {
    for (QPointer<QWidget> window : watched_) {
      if (!window) continue;
      where_ = what + " > " + WindowName(*window);
      Visit(*window);
    }
    where_ = what;
  }

  // The flashes and events whose outcome is checked: each new flash asks the trader, each event
  // pops up, and the booked flash that left him short offers the balance.
  void PushPromptedChanges() {
    where_ = "live flashes";
    TClientDList& flashes = ChangerList(TFlash::StaticClass());
    for (size_t i = 0; i < std::size(kOddAmounts); ++i) {
      TFlash flash;
      flash.FlashID = kLiveFlash + static_cast<uint32_t>(i);
      flash.IsActive = flash.BuyActive = flash.SellActive = true;
      flash.SecurityId = kDemoSecurity;
      flash.BuyOperatorDLSUserId = flash.BuyTraderId = kDemoTraderId;
      flash.SellOperatorDLSUserId = flash.SellTraderId = kDemoOther;
      flash.Price = "99.5";
      flash.Amount = kOddAmounts[i];
      flash.FlashExpireTime = 1e6;
      flashes.AddElem(flash);
    }
    // A booked flash of a security that is not there, with a price that is no number, that
    // left the trader short.
    TFlash booked;
    booked.FlashID = kLiveFlash + 50;
    booked.SecurityId = kFirstHostileKey + 999;
    booked.BuyOperatorDLSUserId = booked.BuyTraderId = kDemoTraderId;
    booked.SellOperatorDLSUserId = booked.SellTraderId = kDemoOther;
    booked.Price = "nan";
    booked.Amount = "2.5";
    booked.NewBuyAmount = "20";
    booked.NewSellAmount = "8";
    booked.FlashExpireTime = std::numeric_limits<double>::infinity();
    flashes.AddElem(booked);
    Delivered();
    booked.Yield = "1e400";
    flashes.AddOrUpdateElem(booked);
    Delivered();

    where_ = "live events";
    TEventFilter filter;
    filter.EventFilterID = kLiveFilter;
    filter.Name = "Hostile live";
    filter.DLSUserId = kDemoTraderId;
    filter.Any = filter.BidOffer = filter.Bettered = filter.Trade = filter.PopUp = true;
    filter.TabDisplay = "Hostile live";
    ChangerList(TEventFilter::StaticClass()).AddElem(filter);
    Delivered();
    TClientDList& events = ChangerList(TTradeEvent::StaticClass());
    for (size_t i = 0; i < std::size(kOddTimes); ++i) {
      TTradeEvent event;
      event.EventID = kLiveEvent + static_cast<uint32_t>(i);
      event.SecurityId = kDemoSecurity;
      event.BidOffer = event.IsNew = event.IsBid = true;
      event.EventTime = kOddTimes[i];
      event.Description = "Hostile live event " + std::to_string(i);
      event.Amount = kOddAmounts[i];
      event.Price = "nan";
      event.TraderDLSUserId = kDemoOther;
      events.AddElem(event);
    }
    Delivered();
  }

  // Waits until every new flash has asked and been declined, and the balance offered.
  void CheckPrompts() {
    const bool asking = WaitFor(
        [&] { return upsizes_.size() > std::size(kOddAmounts) && !balances_.empty(); }, kShownWait);
    EXPECT_TRUE(asking) << "not every prompt came: " << upsizes_.size() << " of "
                        << std::size(kOddAmounts) + 1 << " upsize prompts, " << balances_.size()
                        << " of 1 balance prompt";
    // The booked flash is new to the trader too, and asks as well.
    std::multiset<std::string> asked(upsizes_.begin(), upsizes_.end());
    std::multiset<std::string> expected;
    for (size_t i = 0; i < std::size(kOddAmounts); ++i) expected.insert("Bought ?? @ 99.5");
    expected.insert("Bought ?? @ ??");
    EXPECT_EQ(asked, expected);
    // The answers went with the prompts' closing: the server has logged them, or soon will.
    for (size_t i = 0; asking && i < std::size(kOddAmounts); ++i) {
      const std::string declined =
          "flash " + std::to_string(kLiveFlash + i) + ": buy side answered no";
      EXPECT_TRUE(server_->WaitForLog(declined, kLogWait)) << "the server did not log " << declined;
    }
    ASSERT_EQ(balances_.size(), 1u);
    EXPECT_EQ(balances_.front(), "You bought 8 of ?? at ??.  Resubmit bid for 10 at ???");

    ASSERT_TRUE(WaitFor(
        [&] {
          const TPopUpForm* popUp = TPopUpForm::Instance();
          return popUp != nullptr && popUp->lbEvents->count() >= int(std::size(kOddTimes));
        },
        kShownWait))
        << "no pop-up with the " << std::size(kOddTimes) << " events";
    std::set<std::string> popped;
    const TPopUpForm& popUp = *TPopUpForm::Instance();
    for (int i = 0; i < popUp.lbEvents->count(); ++i) {
      popped.insert(Text(popUp.lbEvents->item(i)->text()));
    }
    for (size_t i = 0; i < std::size(kOddTimes); ++i) {
      const std::string entry = "??    Hostile live event " + std::to_string(i);
      EXPECT_EQ(popped.count(entry), 1u) << entry;
    }
    EXPECT_TRUE(popUp.isVisible());
    // Each event's text as the pop-up shows it: the price that is no number reads "??".
    where_ = "pop-up";
    for (int i = 0; i < popUp.lbEvents->count(); ++i) {
      popUp.lbEvents->setCurrentRow(i);
      Visit(*TPopUpForm::Instance());
    }
  }

  // Adds hostile records of the shown classes from first up to (not including) last, changes the
  // demo's records into hostile ones and deletes records, each step told to the open windows.
  void PushHostileChanges(size_t first = 0, size_t last = std::size(kShownClasses)) {
    constexpr uint32_t kVariants = 4;
    for (size_t block = first; block < last && block < std::size(kShownClasses); ++block) {
      const TSerializableClass* cls = kShownClasses[block];
      const uint32_t firstKey = kFirstLiveKey + 100 * static_cast<uint32_t>(block);
      TClientDList& list = ChangerList(*cls);
      std::vector<std::unique_ptr<TSerializable>> models;
      for (int i = 0; i < list.Count() && models.size() < kVariants; ++i) {
        // The demo's records, not the hostile ones already there.
        if (KeyOf(*list.Items(i)) < kFirstHostileKey) models.push_back(list.Items(i)->Clone());
      }
      if (models.empty()) continue;
      where_ = std::string("live adds of ") + cls->ClassName;
      for (uint32_t v = 0; v < kVariants; ++v) {
        list.AddElem(*HostileVariant(*models[v % models.size()], v, firstKey));
      }
      Delivered();
      VisitWatched(where_);
      where_ = std::string("live updates of ") + cls->ClassName;
      for (uint32_t v = 0; v < models.size(); ++v) {
        auto changed = HostileVariant(*models[v], v + 1, firstKey);
        SetRecordKey(*changed, KeyOf(*models[v]));
        list.AddOrUpdateElem(*changed);
      }
      Delivered();
      VisitWatched(where_);
      where_ = std::string("live deletes of ") + cls->ClassName;
      for (uint32_t v = 0; v < kVariants; v += 2) {
        auto gone = HostileVariant(*models[v % models.size()], v, firstKey);
        list.DeleteElem(*gone);
      }
      // A demo record goes too: what pointed at it now points nowhere.
      list.DeleteElem(*models.back());
      Delivered();
      VisitWatched(where_);
    }
  }

  // From the matrix's panel: the asset history of each cell of the hostile groups, the
  // orders-off dialog and the order resubmission (asking for the history, hostile rows in its
  // answer); and the asset history of the security the hostile events are of, as a double click
  // on a trader window's history opens it.
  void OpenPanelWindows(TTraderScreen& screen) {
    inside_["ResubmitOrdersForm"] = [this](QWidget& window) {
      auto& resubmit = static_cast<TResubmitOrdersForm&>(window);
      resubmit.btnHistory->click();
      // The history's answer comes before the round trip's.
      EXPECT_TRUE(RoundTrip(*screen_->BC)) << "the history's round trip got no answer";
      Settle();
      Visit(resubmit);
    };
    where_ = "Off All";
    MatrixPanel(screen).btnOffAll->click();
    where_ = "Resubmit";
    MatrixPanel(screen).btnResubmit->click();
    for (int family = 0; family < MatrixPanel(screen).tcInstGroups->count(); ++family) {
      if (!Text(MatrixPanel(screen).tcInstGroups->tabText(family)).starts_with("Hostile")) continue;
      MatrixPanel(screen).tcInstGroups->setCurrentIndex(family);
      for (int group = 0; group < MatrixPanel(screen).tcSubInsts->count(); ++group) {
        MatrixPanel(screen).tcSubInsts->setCurrentIndex(group);
        Settle();
        QAbstractItemModel* cells = MatrixPanel(screen).sg->model();
        for (int row = 0; row < cells->rowCount() && row < kLiveRows; ++row) {
          for (int col = 0; col < cells->columnCount() && col < kLiveColumns; ++col) {
            where_ = "matrix cell " + std::to_string(col) + "," + std::to_string(row) + " of " +
                     Text(MatrixPanel(screen).tcSubInsts->tabText(group));
            MatrixPanel(screen).sg->setCurrentIndex(cells->index(row, col));
            // What a double click on the history list runs.
            dynamic_cast<TDrawnList&>(*MatrixPanel(screen).lbHistory).OnDoubleClick();
            Collect();
          }
        }
      }
    }
    where_ = "asset history";
    TAssetHistoryForm::Execute(kDemoSecurity, &screen);
    Collect();
  }

  // Looks at the modal window that is open, if any, and answers or closes it.
  void HandleModal() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || handling_.count(modal) != 0) return;
    handling_.insert(modal);
    QPointer<QWidget> alive(modal);
    const std::string name = WindowName(*modal);
    const std::string outer = where_;
    where_ = outer + " > " + name;
    opened_.insert(name);
    // A timer's handler is not run again while it runs: a window opened from this one is
    // handled by a timer of its own.
    QTimer nested;
    nested.setInterval(20);
    QObject::connect(&nested, &QTimer::timeout, [this] { HandleModal(); });
    nested.start();
    Visit(*modal);
    if (auto* upsize = qobject_cast<TTradeConfirmationForm*>(modal)) {
      upsizes_.push_back(Text(upsize->Label2->text()));
      upsize->btnClose->click();
    } else if (auto* balance = qobject_cast<TWorkMissedForm*>(modal)) {
      balances_.push_back(Text(balance->Memo1->toPlainText()));
      balance->btnNo->click();
    } else {
      const auto inside = inside_.find(name);
      if (inside != inside_.end() && alive) inside->second(*modal);
      if (auto* dialog = qobject_cast<QDialog*>(alive.data())) {
        dialog->reject();
      } else if (alive) {
        alive->close();
      }
    }
    Collect();
    where_ = outer;
    handling_.erase(modal);
  }

  // Repaints window, switches through its tabs and selects the first cells of its grids and
  // lists, repainting each.
  void Visit(QWidget& window) {
    QPointer<QWidget> alive(&window);
    window.repaint();
    (void)window.grab();
    Collect();
    // What it shows, its owner-drawn views and labels as they paint, must not be misread, and
    // the window must lie on its screen.
    for (const std::string& fault : ShownTextFaults(window)) {
      if (noted_.insert(fault).second) misread_.push_back(where_ + ": " + fault);
    }
    if (const std::string fault = OffScreenFault(window);
        !fault.empty() && noted_.insert(fault).second) {
      offScreen_.push_back(where_ + ": " + fault);
    }
    for (QTabBar* tabs : window.findChildren<QTabBar*>()) {
      const int current = tabs->currentIndex();
      for (int i = 0; alive && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        Collect();
      }
      if (alive && current >= 0) tabs->setCurrentIndex(current);
    }
    // Each cell selected runs the window's selection handlers; a row's repaint shows them all.
    for (QPointer<QAbstractItemView> view : window.findChildren<QAbstractItemView*>()) {
      for (int row = 0; row < kLiveRows; ++row) {
        for (int col = 0; col < kLiveColumns; ++col) {
          if (!alive || !view || view->model() == nullptr) return;
          const QModelIndex index = view->model()->index(row, col);
          if (index.isValid()) view->setCurrentIndex(index);
        }
        if (alive && view) view->viewport()->repaint();
      }
      Collect();
    }
    if (alive) (void)window.grab();
    Collect();
  }

  // Runs what a command queued; a few passes, as handling one event may queue the next.
  static void Settle() {
    for (int pass = 0; pass < 3; ++pass) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  void Collect() {
    for (const std::string& found : exceptions_.New()) findings_.push_back(where_ + ": " + found);
  }

  static void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (sweep_ != nullptr && text.contains("exception", Qt::CaseInsensitive)) {
      sweep_->findings_.push_back(sweep_->where_ + ": Qt: " + text.toStdString());
    }
    if (sweep_ != nullptr && sweep_->previousHandler_ != nullptr) {
      sweep_->previousHandler_(type, context, text);
    }
  }

  std::string Missing(const std::set<std::string>& expected) const {
    std::string missing;
    for (const std::string& window : expected) {
      if (opened_.count(window) == 0) missing += " " + window;
    }
    return missing;
  }

  void ExpectNoFindings() {
    Collect();
    EXPECT_TRUE(findings_.empty())
        << "exceptions in handlers (where: log line):" << FindingsText(findings_);
    EXPECT_TRUE(misread_.empty()) << "texts a user would misread:" << FindingsText(misread_);
    EXPECT_TRUE(offScreen_.empty()) << "windows not on their screen:" << FindingsText(offScreen_);
    EXPECT_TRUE(screen_->isVisible()) << "the main window is gone";
  }

  static inline HostileLiveSweep* sweep_ = nullptr;
  QtMessageHandler previousHandler_ = nullptr;
  std::unique_ptr<TMessageBoxScript> boxes_;
  QTimer watchdog_;
  // Every modal window is looked at and closed by HandleModal, however long the look takes.
  TModalDriverScope modalDriver_;
  std::set<QWidget*> handling_;
  // What to do in a modal window, by its name, before it is closed.
  std::map<std::string, std::function<void(QWidget&)>> inside_;
  std::vector<QPointer<QWidget>> watched_;
  std::vector<std::unique_ptr<TTestBrokerClient>> clients_;
  std::vector<std::string> upsizes_;
  std::vector<std::string> balances_;
  std::string where_;
  std::set<std::string> opened_;
  TExceptionLines exceptions_;
  std::vector<std::string> findings_;
  // Misread texts, each told once (a window is visited after every change).
  std::set<std::string> noted_;
  std::vector<std::string> misread_;
  std::vector<std::string> offScreen_;
};

// Each is a suite of its own, so that they run side by side.
// The live changes of the first quarter of the shown classes run with the prompts, the others a
// quarter at a time in tests of their own (HostileLiveSweepOfRecords): each runs in a process of
// its own, so the quarters run side by side and each keeps far within the time a loaded machine
// gives a test.
constexpr size_t kQuarterOfTheClasses = std::size(kShownClasses) / 4;

class HostileLiveSweepOfTheEventList : public HostileLiveSweep {};
class HostileLiveSweepOfTheCurveMatrix : public HostileLiveSweep {};
class HostileLiveSweepOfABroker : public HostileLiveSweep {};
class HostileLiveSweepOfTheAdministrator : public HostileLiveSweep {};

// Shown classes first to last (past the end) changed live under the event list, or under the
// matrix.
struct TLiveClasses {
  bool matrix;
  size_t first;
  size_t last;
};
class HostileLiveSweepOfRecords : public HostileLiveSweep,
                                  public testing::WithParamInterface<TLiveClasses> {};

// The event list shown; the filter and cell-format editors and the deal blotter's history too.
TEST_F(HostileLiveSweepOfTheEventList, EveryChangeShowsAndEveryPromptAsks) {
  TTraderScreen& screen = Start(kSweepTrader, false);
  OpenWatchedWindows(screen);
  PushPromptedChanges();
  CheckPrompts();
  PushHostileChanges(0, kQuarterOfTheClasses);

  // The event filter editor over every filter of the trader's, hostile ones among them.
  inside_["EventFilterForm"] = [this](QWidget& window) {
    auto& filters = static_cast<TEventFilterForm&>(window);
    QListWidget* list = filters.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < list->count() && row < 2 * kLiveRows; ++row) {
      list->setCurrentRow(row);
      filters.btnEdit->click();
    }
  };
  where_ = "event rules";
  MainWindow(screen).EditEventRules1->trigger();
  Settle();
  // The cell format dialog from the customise-view window over hostile palettes.
  inside_["CusomizeViewForm"] = [this](QWidget& window) {
    auto& view = static_cast<TCusomizeViewForm&>(window);
    for (int row = 0; row < view.sg->rowCount() && row < kLiveRows; ++row) {
      for (int col = 0; col < view.sg->columnCount() && col < 3; ++col) view.sgClick(row, col);
    }
  };
  if (QPointer<QWidget> trader = watched_.front()) {
    if (QAction* customize = trader->findChild<QAction*>("CustomizeView1")) {
      where_ = "customise view";
      customize->trigger();
      Settle();
    }
  }
  // The deal blotter's history of the first deals, hostile ones among them.
  if (auto* blotter = qobject_cast<TDealBlotterForm*>(watched_[1].data())) {
    for (int row = 0; row < blotter->sg->rowCount() && row < kLiveRows; ++row) {
      where_ = "deal blotter history of row " + std::to_string(row);
      blotter->sg->setCurrentCell(row, 0);
      if (blotter->CurrentDeal() == nullptr) continue;
      blotter->btnHistory->click();
      EXPECT_TRUE(WaitFor([&] { return blotter->HistoryDeal() == 0; }, kShownWait))
          << where_ << ": the history did not come";
      Collect();
    }
  }
  ExpectNoFindings();
  EXPECT_EQ(Missing({"TradeConfirmationForm", "WorkMissedForm", "EventFilterForm",
                     "EditEventFilterForm", "CusomizeViewForm", "CellFormatForm"}),
            "");
}

// The curve matrix shown over hostile groups; the orders-off dialog, the order resubmission and
// the asset history from its panel.
TEST_F(HostileLiveSweepOfTheCurveMatrix, EveryChangeShowsAndEveryPromptAsks) {
  TTraderScreen& screen = Start(kSweepTrader, true);
  OpenWatchedWindows(screen);
  PushPromptedChanges();
  CheckPrompts();
  OpenPanelWindows(screen);
  PushHostileChanges(0, kQuarterOfTheClasses);
  ExpectNoFindings();
  EXPECT_EQ(Missing({"TradeConfirmationForm", "WorkMissedForm", "OffForm", "ResubmitOrdersForm",
                     "AssetHistoryForm"}),
            "");
}

TEST_P(HostileLiveSweepOfRecords, EveryChangeShows) {
  TTraderScreen& screen = Start(kSweepTrader, GetParam().matrix);
  OpenWatchedWindows(screen);
  PushHostileChanges(GetParam().first, GetParam().last);
  ExpectNoFindings();
}

std::vector<TLiveClasses> LaterQuarters() {
  std::vector<TLiveClasses> quarters;
  for (const bool matrix : {false, true}) {
    for (size_t first = kQuarterOfTheClasses; first < std::size(kShownClasses);
         first += kQuarterOfTheClasses) {
      quarters.push_back(
          {matrix, first, std::min(first + kQuarterOfTheClasses, std::size(kShownClasses))});
    }
  }
  return quarters;
}

INSTANTIATE_TEST_SUITE_P(Quarters, HostileLiveSweepOfRecords, testing::ValuesIn(LaterQuarters()),
                         [](const testing::TestParamInfo<TLiveClasses>& info) {
                           return std::string(info.param.matrix ? "UnderTheCurveMatrix"
                                                                : "UnderTheEventList") +
                                  "From" + std::to_string(info.param.first);
                         });

// The system administrator's list viewer of the security definitions and the configuration
// dialog, each open while hostile records of what it shows arrive.
TEST_F(HostileLiveSweepOfTheAdministrator, TheListViewerAndConfigurationShowEveryChange) {
  // A title of control characters and lines, which the window manager shows beside every title.
  TTraderScreen& screen = Start("sysadmin", false,
                                {{"Application Title",
                                  "Vantric\t\x01"
                                  "Demo\x81\r\n=IF(\t\n"}});
  EXPECT_EQ(Text(screen.windowTitle()),
            "Vantric\x85"
            "Demo...");
  where_ = "list viewer";
  QWidget* viewer = OpenFromMenu(*MainWindow(screen).DListViewer1);
  ASSERT_NE(viewer, nullptr) << "the list viewer did not open";
  auto* lists = viewer->findChild<QComboBox*>("cbList");
  ASSERT_NE(lists, nullptr);
  lists->setCurrentIndex(lists->findText("TSecurityDefinition"));
  ASSERT_GE(lists->currentIndex(), 0);
  watched_ = {viewer, &screen};
  PushHostileChanges(0, 1);
  // The viewer shows each change on a line of its own.
  if (QPointer<QWidget> alive = viewer) {
    const auto* lines = alive->findChild<QListWidget*>();
    ASSERT_NE(lines, nullptr);
    EXPECT_GE(lines->count(), 4);
    for (int i = 0; i < lines->count(); ++i) {
      const QRect line = lines->visualItemRect(lines->item(i));
      EXPECT_LE(line.height(), 3 * lines->fontMetrics().height()) << "line " << i;
    }
  }

  // The configuration dialog, open while the parameters it shows change.
  inside_["ConfigurationForm"] = [this](QWidget& window) {
    QPointer<QWidget> alive(&window);
    watched_ = {&window};
    // A number the dialog shows becomes one that is no finite number.
    TClientDList& parameters = ChangerList(TSystemParameter::StaticClass());
    for (int i = 0; i < parameters.Count(); ++i) {
      auto* upsize = dynamic_cast<TSystemParameter*>(parameters.Items(i));
      if (upsize == nullptr || upsize->Name != "Upsize Time") continue;
      auto changed = upsize->Clone();
      static_cast<TSystemParameter&>(*changed).Value = "-inf";
      parameters.AddOrUpdateElem(*changed);
      Delivered();
      break;
    }
    if (!alive) return;
    const auto* upsizeBox = alive->findChild<QLineEdit*>("edtUpsize");
    ASSERT_NE(upsizeBox, nullptr);
    EXPECT_EQ(Text(upsizeBox->text()), "??");
    PushHostileChanges(std::size(kShownClasses) - 1);
    if (alive && alive->isVisible()) Visit(*alive);
  };
  where_ = "configuration";
  MainWindow(screen).Settings1->trigger();
  Settle();
  ExpectNoFindings();
  EXPECT_EQ(Missing({"DListViewForm", "ConfigurationForm"}), "");
}

// A broker's asset history: the comment prompt over hostile descriptions, and marking hostile
// events deleted.
TEST_F(HostileLiveSweepOfABroker, TheAssetHistoryEditsHostileEvents) {
  TTraderScreen& screen = Start(kSweepBroker, true);
  inside_["AssetHistoryForm"] = [this](QWidget& window) {
    auto& history = static_cast<TAssetHistoryForm&>(window);
    for (int row = 1; row < history.lbEvents->count() && row < 4 * kLiveRows; ++row) {
      history.lbEvents->setCurrentRow(row);
      history.ChangeDescription1->trigger();
      history.Delete1->trigger();
      Collect();
    }
  };
  where_ = "asset history";
  TAssetHistoryForm::Execute(kDemoSecurity, &screen);
  Delivered();
  where_ = "asset history again";
  TAssetHistoryForm::Execute(kDemoSecurity, &screen);
  ExpectNoFindings();
  EXPECT_EQ(Missing({"AssetHistoryForm", "GetTextForm"}), "");
}

}  // namespace
