// The flash prompts of the main window against the list server: a hit on the user's bid opens
// the upsize window, whose answer reaches the server; a booked flash that left the user's side
// short offers to enter it again, and Yes withdraws that side's live order and activates the
// balance. Flashes come from the server's trading rules (a real hit) or from its data folder,
// answered by a broker's client. Every prompt is answered by a script polling for it, so no test
// waits on a modal window; what was sent is read from the server's log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/mainwindow/TradeConfirmationFm.h"
#include "trader/mainwindow/WorkMissedFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

constexpr uint32_t kAlice = 1;  // the user of the main window
constexpr uint32_t kBob = 2;    // trades against her
constexpr uint32_t kCarol = 3;  // a broker, who may answer either side of a flash
constexpr uint32_t kEve = 4;    // a trader without a default account
constexpr uint32_t kAliceAccount = 11;
constexpr uint32_t kBobAccount = 12;
constexpr uint32_t kFiveYear = 21;
constexpr uint32_t kAliceBid = 101;   // 15 at 99.5, the best bid
constexpr uint32_t kOtherBid = 102;   // Bob's account, 10 at 99
constexpr uint32_t kSelfOffer = 103;  // 10 at 100.5 for Bob's account, entered by Alice

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Answers every flash prompt that opens, as the trader would: by the test's action, or with No
// and "None" when it has none. Each prompt is kept with its text and place.
class TFlashPromptScript {
 public:
  struct TShown {
    std::string Text;  // the question, or the upsize window's "Bought 5 @ 99.5"
    QPoint Place;
  };

  TFlashPromptScript() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  std::function<void(TWorkMissedForm&)> OnBalance;
  std::function<void(TTradeConfirmationForm&)> OnUpsize;
  std::vector<TShown> Balance;
  std::vector<TShown> Upsize;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool()) return;
    if (auto* prompt = qobject_cast<TWorkMissedForm*>(modal)) {
      prompt->setProperty("answered", true);
      Balance.push_back({ToCp1252(prompt->Memo1->toPlainText()), prompt->pos()});
      if (OnBalance) {
        OnBalance(*prompt);
      } else {
        prompt->btnNo->click();
      }
    } else if (auto* window = qobject_cast<TTradeConfirmationForm*>(modal)) {
      window->setProperty("answered", true);
      Upsize.push_back({ToCp1252(window->Label2->text()), window->pos()});
      if (OnUpsize) {
        OnUpsize(*window);
      } else {
        window->btnClose->click();
      }
    }
  }

  QTimer timer_;
};

// A flash as the server opens it after a trade of amount at 99.5, both sides still to answer and
// far from its expiry, so that only the answers book it.
std::unique_ptr<TFlash> OpenFlash(uint32_t id, uint32_t buyer, uint32_t seller,
                                  const std::string& amount) {
  auto flash = std::make_unique<TFlash>();
  flash->FlashID = id;
  flash->IsActive = true;
  flash->SecurityId = kFiveYear;
  flash->BuyOperatorDLSUserId = flash->BuyTraderId = buyer;
  flash->SellOperatorDLSUserId = flash->SellTraderId = seller;
  flash->Price = "99.5";
  flash->Amount = amount;
  flash->FlashExpireTime = EncodeDateTime({2100, 1, 1});
  flash->BuyActive = flash->SellActive = true;
  return flash;
}

class FlashPrompts : public TraderScreenTest {
 protected:
  void TearDown() override {
    script_.reset();
    for (auto& client : clients_) {
      client->AutoReconnect = false;
      client->SessionTimer().stop();
    }
    TraderScreenTest::TearDown();
    for (auto& client : clients_) EXPECT_TRUE(WaitFor([&] { return !client->IsConnected; }));
    clients_.clear();
  }

  // Alice, Bob, Carol and Eve; "5Y" in an open market with Alice's bid best; the work-the-balance
  // prompt on, with 30 seconds to answer; flashes offering their upsize for upsizeSeconds.
  void WriteMarket(int upsizeSeconds, const std::vector<const TFlash*>& flashes) {
    const std::string folder = DataFolder();
    const struct {
      uint32_t id;
      const char* name;
      bool broker;
      uint32_t account;
    } people[] = {{kAlice, "alice", false, kAliceAccount},
                  {kBob, "bob", false, kBobAccount},
                  {kCarol, "carol", true, 13},
                  {kEve, "eve", false, 0}};
    std::vector<std::unique_ptr<TDLSUserInfo>> logons;
    std::vector<std::unique_ptr<TUserInfo>> users;
    for (const auto& person : people) {
      auto logon = std::make_unique<TDLSUserInfo>();
      logon->DLSUserId = person.id;
      logon->UserName = person.name;
      logon->Password = PasswordDigest(std::string(person.name) + "1");
      logons.push_back(std::move(logon));
      users.push_back(UserRecord(person.id, true, person.broker, person.account));
      users.back()->UserName = person.name;
    }
    WriteListFile(folder, logons);
    WriteListFile(folder, users);
    WriteListFile(folder,
                  {Account(kAliceAccount).get(), Account(kBobAccount).get(), Account(13).get()});
    const auto open = Parameter(1, "Market State", "1");
    const auto upsize = Parameter(2, "Upsize Time", std::to_string(upsizeSeconds));
    const auto balance = Parameter(3, "Work Balance", "TRUE");
    const auto balanceTime = Parameter(4, "Work Balance Time", "30");
    WriteListFile(folder, {open.get(), upsize.get(), balance.get(), balanceTime.get()});
    TInstrumentGroup group;
    group.GroupId = 1;
    group.Description = "Index CDS";
    WriteListFile(folder, {&group});
    WriteListFile(folder, {Definition(kFiveYear, "5Y", 0, 1).get()});
    auto view = MarketView(kFiveYear, "99.5", "100.5");
    view->BoardLabel = "5Y";
    WriteListFile(folder, {view.get()});
    const auto order = [](uint32_t id, bool isBid, uint32_t account, const std::string& price,
                          const std::string& amount) {
      auto o = LiveOrder(id, kFiveYear, isBid, account);
      o->OrderPrice = price;
      o->OrderInitialAmount = o->OrderCurrentAmount = amount;
      o->OperatorDLSUserId = o->TraderDLSUserId = account == kAliceAccount ? kAlice : kBob;
      return o;
    };
    auto aliceBid = order(kAliceBid, true, kAliceAccount, "99.5", "15");
    auto otherBid = order(kOtherBid, true, kBobAccount, "99", "10");
    auto selfOffer = order(kSelfOffer, false, kBobAccount, "100.5", "10");
    selfOffer->OperatorDLSUserId = selfOffer->TraderDLSUserId = kAlice;
    WriteListFile(folder, {aliceBid.get(), otherBid.get(), selfOffer.get()});
    WriteListFile(folder, TFlash::StaticClass(),
                  std::vector<const TSerializable*>(flashes.begin(), flashes.end()));
  }

  // The server on the market written, on port (0: a free one).
  void StartServer(uint16_t port) {
    server_ = std::make_unique<TListServerProcess>(std::vector<std::string>{
        "--data", DataFolder(), "--port", std::to_string(port), "--tls-cert", cert_.certFile,
        "--tls-key", cert_.keyFile, "--flash-scan", "10", "--flash-delete-delay", "60000"});
  }
  // The market written, the server started and Alice's main window through its start-up.
  TTraderScreen& Start(int upsizeSeconds, const std::vector<const TFlash*>& flashes = {}) {
    WriteMarket(upsizeSeconds, flashes);
    StartServer(0);
    AgreeAndLogOn("alice", "alice1");
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran) << server_->StderrText();
    script_ = std::make_unique<TFlashPromptScript>();
    return screen;
  }

  // Another user's client, logged on over TLS with every broker list.
  TTestBrokerClient& LogOn(const std::string& name) {
    clients_.push_back(std::make_unique<TTestBrokerClient>());
    TTestBrokerClient& client = *clients_.back();
    Prepare(client, *server_, name, name + "1");
    client.PrimaryConnectionMethod = 1;
    client.CAFile = ca_.CaFile();
    EXPECT_TRUE(LogOnAndDownload(client, *server_));
    return client;
  }

  // Sells amount to Alice's bid at 99.5: the server trades and opens a flash.
  void Hit(TTestBrokerClient& client, const std::string& amount) {
    std::string error;
    client.CreateNewOrder(client.GetSecurityDefinitionDList()->FindElem(kFiveYear), false, false,
                          true, client.GetTradingAccountDList()->FindElem(kBobAccount), nullptr,
                          "99.5", amount, error, false);
    EXPECT_EQ(error, "");
  }

  // Once the server has answered a query from the main window's client, it has handled
  // everything that client sent before.
  void ScreenRoundTrip() { EXPECT_TRUE(RoundTrip(*screen_->BC)) << server_->StderrText(); }
  int Logged(const std::string& part) const { return Occurrences(server_->StderrText(), part); }
  // Waits for part to appear in the server's log, the main window's events running meanwhile.
  bool LogShows(const std::string& part) const {
    return WaitFor([&] { return Logged(part) > 0; });
  }

  // The flash as the main window's client holds it, or nullptr.
  const TFlash* ScreenFlash(uint32_t id) { return screen_->BC->GetFlashDList()->FindElem(id); }
  // Waits until the main window's client holds flash id booked, then lets its queued prompt run.
  void WaitForBooked(uint32_t id) {
    ASSERT_TRUE(WaitFor([&] {
      const TFlash* flash = ScreenFlash(id);
      return flash != nullptr && !flash->IsActive;
    })) << server_->StderrText();
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // A broker's answers for both sides of flash id; an empty amount declines.
  static void AnswerBoth(TTestBrokerClient& broker, uint32_t id, const std::string& buy,
                         const std::string& sell) {
    broker.UpdateFlash(id, true, buy);
    broker.UpdateFlash(id, false, sell);
  }

  std::unique_ptr<TFlashPromptScript> script_;
  std::vector<std::unique_ptr<TTestBrokerClient>> clients_;
};

// ---- Work the balance ---------------------------------------------------------------------------

TEST_F(FlashPrompts, TheShortSideIsOfferedItsBalanceOnce) {
  struct TRow {
    const char* name;
    uint32_t buyer;
    uint32_t seller;
    const char* amount;
    const char* buyAnswer;
    const char* sellAnswer;
    bool workBalance;
    bool macro;
    const char* asked;  // the question, or "" when none is asked
  };
  const char* const kBoughtEight = "You bought 8 of 5Y at 99.5.  Resubmit bid for 10 at 99.5?";
  // clang-format off
  const TRow rows[] = {
      {"5/20/8: the buyer is short",         kAlice, kBob,   "5",  "20", "8",  true,  false, kBoughtEight},
      {"5/20/8: the seller is not asked",    kBob,   kAlice, "5",  "20", "8",  true,  false, ""},
      {"5/-/7: the seller is short",         kBob,   kAlice, "5",  "",   "7",  true,  false,
       "You sold 5 of 5Y at 99.5.  Resubmit offer for 5 at 99.5?"},
      {"5/-/7: the buyer is not asked",      kAlice, kBob,   "5",  "",   "7",  true,  false, ""},
      {"equal answers ask nobody",           kAlice, kBob,   "5",  "10", "10", true,  false, ""},
      {"both sides: asked once",             kAlice, kAlice, "5",  "20", "8",  true,  false, kBoughtEight},
      {"Work Balance off",                   kAlice, kBob,   "5",  "20", "8",  false, false, ""},
      {"a trade script plays",               kAlice, kBob,   "5",  "20", "8",  true,  true,  ""},
  };
  // clang-format on
  std::vector<std::unique_ptr<TFlash>> flashes;
  std::vector<const TFlash*> written;
  for (size_t i = 0; i < std::size(rows); ++i) {
    flashes.push_back(
        OpenFlash(static_cast<uint32_t>(i + 1), rows[i].buyer, rows[i].seller, rows[i].amount));
    written.push_back(flashes.back().get());
  }
  TTraderScreen& screen = Start(30, written);
  TTestBrokerClient& carol = LogOn("carol");
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const uint32_t id = static_cast<uint32_t>(i + 1);
    screen.BC->WorkBalance = row.workBalance;
    screen.BC->MacroRunning = row.macro;
    script_->Balance.clear();
    AnswerBoth(carol, id, row.buyAnswer, row.sellAnswer);
    WaitForBooked(id);
    std::vector<std::string> expected;
    if (*row.asked != '\0') expected.push_back(row.asked);
    std::vector<std::string> asked;
    for (const auto& shown : script_->Balance) asked.push_back(shown.Text);
    EXPECT_EQ(asked, expected);
  }
  EXPECT_TRUE(script_->Upsize.empty());
}

TEST_F(FlashPrompts, ATraderWithoutDefaultAccountIsNotAsked) {
  auto flash = OpenFlash(1, kAlice, kBob, "5");
  flash->BuyTraderId = kEve;
  TTraderScreen& screen = Start(30, {flash.get()});
  AnswerBoth(LogOn("carol"), 1, "20", "8");
  WaitForBooked(1);
  EXPECT_TRUE(script_->Balance.empty());
  EXPECT_EQ(screen.LastError,
            "Work the balance not offered: trader 4 has no user record or no default account");
}

// Yes withdraws the short side's live order of the trader's account (not another account's) and
// activates the balance; No and the countdown send nothing; a later update of an answered flash
// never asks again.
TEST_F(FlashPrompts, TheAnswerDecidesWhatIsSent) {
  struct TRow {
    const char* name;
    std::function<void(TWorkMissedForm&)> answer;
    int cancels;
    int activations;
  };
  std::vector<int> countdown;
  const TRow rows[] = {
      {"the countdown answers No",
       [&](TWorkMissedForm& prompt) {
         prompt.Timer1->stop();
         countdown.push_back(prompt.Remaining());
         while (prompt.isVisible()) {
           prompt.Timer1Timer();
           countdown.push_back(prompt.Remaining());
         }
       },
       0, 0},
      {"No", [](TWorkMissedForm& prompt) { prompt.btnNo->click(); }, 0, 0},
      {"Yes", [](TWorkMissedForm& prompt) { prompt.btnYes->click(); }, 1, 1},
  };
  std::vector<std::unique_ptr<TFlash>> flashes;
  std::vector<const TFlash*> written;
  for (uint32_t id = 1; id <= std::size(rows); ++id) {
    flashes.push_back(OpenFlash(id, kAlice, kBob, "5"));
    written.push_back(flashes.back().get());
  }
  TTraderScreen& screen = Start(30, written);
  screen.BC->WorkBalanceTime = 3;
  TTestBrokerClient& carol = LogOn("carol");
  for (uint32_t id = 1; id <= std::size(rows); ++id) {
    const TRow& row = rows[id - 1];
    SCOPED_TRACE(row.name);
    script_->OnBalance = row.answer;
    AnswerBoth(carol, id, "20", "8");
    WaitForBooked(id);
    EXPECT_EQ(script_->Balance.size(), id);
    ScreenRoundTrip();
    EXPECT_EQ(Logged("TBMsgCancelOrder handled"), row.cancels);
    EXPECT_EQ(Logged("TBMsgActivateOrder handled"), row.activations);
  }
  EXPECT_EQ(countdown, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(Logged("order " + std::to_string(kAliceBid) + " cancelled"), 1);
  EXPECT_EQ(Logged("order " + std::to_string(kOtherBid) + " cancelled"), 0);
  EXPECT_TRUE(LogShows("activated: Bid 5Y 10 @ 99.5 for account 11")) << server_->StderrText();

  // The answered flash changes again: nothing is asked, nothing sent a second time.
  ASSERT_TRUE(WaitFor([&] { return !carol.GetFlashDList()->FindElem(3)->IsActive; }));
  TFlash changed;
  changed.AssignFrom(*carol.GetFlashDList()->FindElem(3));
  changed.Yield = "4.25";
  carol.GetFlashDList()->AddOrUpdateElem(changed);
  ASSERT_TRUE(WaitFor([&] { return ScreenFlash(3)->Yield == "4.25"; })) << server_->StderrText();
  Settle();
  EXPECT_EQ(script_->Balance.size(), std::size(rows));
  ScreenRoundTrip();
  EXPECT_EQ(Logged("TBMsgCancelOrder handled"), 1);
  EXPECT_EQ(Logged("TBMsgActivateOrder handled"), 1);
}

// The account is deleted while the prompt waits: Yes then withdraws and enters nothing.
TEST_F(FlashPrompts, AnAccountGoneWhileThePromptWaitsSendsNothing) {
  auto flash = OpenFlash(1, kAlice, kBob, "5");
  TTraderScreen& screen = Start(30, {flash.get()});
  TTestBrokerClient& carol = LogOn("carol");
  script_->OnBalance = [&](TWorkMissedForm& prompt) {
    carol.GetTradingAccountDList()->DeleteElem(*Account(kAliceAccount));
    EXPECT_TRUE(WaitFor([&] {
      return screen.BC->GetTradingAccountDList()->FindElem(kAliceAccount) == nullptr;
    })) << server_->StderrText();
    prompt.btnYes->click();
  };
  AnswerBoth(carol, 1, "20", "8");
  WaitForBooked(1);
  ASSERT_EQ(script_->Balance.size(), 1u);
  ScreenRoundTrip();
  EXPECT_EQ(Logged("TBMsgCancelOrder handled"), 0);
  EXPECT_EQ(Logged("TBMsgActivateOrder handled"), 0);
  EXPECT_EQ(screen.LastError,
            "Work the balance not sent: the security, trader or account of trader 1 has gone");
}

// The booking is told, then the flash deleted before the queued prompt runs: nothing is asked.
TEST_F(FlashPrompts, AFlashDeletedWhileItsPromptIsQueuedAsksNothing) {
  auto flash = OpenFlash(1, kAlice, kBob, "5");
  TTraderScreen& screen = Start(30, {flash.get()});
  TBrokerAppClient& client = *screen.BC;
  // Told after the main window's view, within the same message: the deletion arrives before
  // control is back in the event loop.
  std::unique_ptr<TDListView> deleter = client.GetFlashDList()->CreateView();
  deleter->OnElemUpdated = [&client](TDListView*, TSerializable* elem) {
    const auto& booked = dynamic_cast<const TFlash&>(*elem);
    if (booked.IsActive) return;
    TDLSMsgDListElemDeleted deleted;
    deleted.ListId = TDListElemWrapper::kClassId;
    deleted.WrappedList = true;
    deleted.WrappedDomainId = client.GetFlashDList()->DomainId;
    deleted.WrappedLocalListId = TFlash::kClassId;
    deleted.WrappedElemId = booked.FlashID;
    client.OnDLSMsgDListElemDeleted(deleted);
  };
  AnswerBoth(LogOn("carol"), 1, "20", "8");
  ASSERT_TRUE(LogShows("flash 1 booked")) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return ScreenFlash(1) == nullptr; }));
  Settle();
  EXPECT_TRUE(script_->Balance.empty());
}

// A real trade: Bob sells 5 to Alice's bid; she upsizes to 20 in the upsize window, Bob only to 8,
// and Alice is offered the 10 she missed and takes it.
TEST_F(FlashPrompts, AHitBringsTheUpsizeWindowAndThenTheBalance) {
  Start(30);
  TTestBrokerClient& bob = LogOn("bob");
  script_->OnUpsize = [](TTradeConfirmationForm& window) {
    EXPECT_EQ(window.windowTitle(), "Trade Confirmation: Bought  5Y ");
    EXPECT_EQ(window.lblDesc->text(), "5Y ");
    SaveScreenshot(window, "TradeConfirmationForm");
    window.AmountButtons[2]->click();
  };
  script_->OnBalance = [](TWorkMissedForm& prompt) {
    EXPECT_EQ(prompt.windowTitle(), "Trade Confirmation");
    EXPECT_EQ(prompt.pos(), QPoint(TWorkMissedForm::kDesignLeft, TWorkMissedForm::kDesignTop));
    EXPECT_EQ(prompt.lblCtr->text(), "30");
    SaveScreenshot(prompt, "WorkMissedForm");
    prompt.btnYes->click();
  };
  Hit(bob, "5");
  ASSERT_TRUE(LogShows("flash 1: buy side answered 20")) << server_->StderrText();
  ASSERT_EQ(script_->Upsize.size(), 1u);
  EXPECT_EQ(script_->Upsize[0].Text, "Bought 5 @ 99.5");
  bob.UpdateFlash(1, false, "8");
  ASSERT_TRUE(LogShows("activated: Bid 5Y 10 @ 99.5 for account 11")) << server_->StderrText();
  ASSERT_EQ(script_->Balance.size(), 1u);
  EXPECT_EQ(script_->Balance[0].Text, "You bought 8 of 5Y at 99.5.  Resubmit bid for 10 at 99.5?");
  EXPECT_EQ(Logged("order " + std::to_string(kAliceBid) + " cancelled"), 1);
  EXPECT_EQ(Logged("TBMsgCancelOrder handled"), 1);
  EXPECT_EQ(TWorkMissedForm::Cascade.Top, 0);
  EXPECT_EQ(TTradeConfirmationForm::Cascade.Top, 0);
}

TEST_F(FlashPrompts, ATradeScriptKeepsBothWindowsAway) {
  TTraderScreen& screen = Start(30);
  screen.BC->MacroRunning = true;
  Hit(LogOn("bob"), "5");
  ASSERT_TRUE(WaitFor([&] { return ScreenFlash(1) != nullptr; })) << server_->StderrText();
  AnswerBoth(LogOn("carol"), 1, "20", "8");
  WaitForBooked(1);
  EXPECT_TRUE(script_->Upsize.empty());
  EXPECT_TRUE(script_->Balance.empty());
}

// A restarted server numbers its flashes from 1 again. Its flash 1 is a trade of its own: the
// upsize window opens for it although the earlier server's flash 1 had one, and every restart
// in a row does the same.
TEST_F(FlashPrompts, AFlashNumberAnEarlierServerUsedPromptsAfterTheRestart) {
  TTraderScreen& screen = Start(30);
  screen.BC->AutoReconnect = true;
  constexpr int kRestarts = 3;
  for (int run = 0; run <= kRestarts; ++run) {
    SCOPED_TRACE(run);
    if (run > 0) {
      for (auto& client : clients_) client->AutoReconnect = false;
      const uint16_t port = server_->Port();
      ASSERT_EQ(server_->Stop(), 0);
      StartServer(port);
      // The new server's lists hold no flash: the earlier one's is gone from the client's.
      ASSERT_TRUE(WaitFor([&] {
        return screen.BC->IsLoggedOn && screen.BC->ConnectionStatus == csConnectedLive &&
               screen.BC->GetFlashDList()->Count() == 0;
      })) << server_->StderrText();
    }
    Hit(LogOn("bob"), "5");
    ASSERT_TRUE(LogShows(", flash 1\n")) << server_->StderrText();
    ASSERT_TRUE(WaitFor([&] { return script_->Upsize.size() == static_cast<size_t>(run + 1); }))
        << "no upsize window for the new server's flash 1";
    EXPECT_EQ(script_->Upsize.back().Text, "Bought 5 @ 99.5");
  }
}

// ---- The upsize window --------------------------------------------------------------------------

TEST_F(FlashPrompts, TheUpsizeWindowOffersLargerTotalsInStepsOfFive) {
  Start(30);
  TTestBrokerClient& bob = LogOn("bob");
  bool checked = false;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    std::vector<std::string> captions;
    for (QPushButton* button : window.AmountButtons) captions.push_back(ToCp1252(button->text()));
    EXPECT_EQ(captions, (std::vector<std::string>{"15", "20", "25", "30", "35", "40", "45", "50"}));
    EXPECT_EQ(window.Label2->text(), "Bought 10 @ 99.5");
    struct TTyped {
      const char* text;
      bool offered;
    };
    // clang-format off
    const TTyped typed[] = {
        {"15", false},  // no more than the first button
        {"22", false},  // not a multiple of 5
        {"abc", false},
        {"+25", false},
        {" 25", false},
        {"",    false},
        {"20", true},
        {"55", true},
        {"25", true},
    };
    // clang-format on
    for (const TTyped& row : typed) {
      SCOPED_TRACE(row.text);
      window.edtAmt->setText(row.text);
      EXPECT_EQ(window.btnOther->isEnabled(), row.offered);
      EXPECT_EQ(window.btnOther->text(), row.offered ? QString(row.text) : QString());
      if (!row.offered) {
        // Enter acts only through the enabled default button.
        QTest::keyClick(window.edtAmt, Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
      }
    }
    checked = true;
    QTest::keyClick(window.edtAmt, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
  };
  Hit(bob, "10");
  ASSERT_TRUE(LogShows("flash 1: buy side answered 25")) << server_->StderrText();
  EXPECT_TRUE(checked);
  ScreenRoundTrip();
  EXPECT_EQ(Logged("TBMsgUpdateFlash handled"), 1);
}

// A flash whose amount is no whole number still reaches the trader: the window shows "??" for the
// amount, says it cannot be read, offers no larger amount, and "None" declines it.
TEST_F(FlashPrompts, AFlashWhoseAmountCannotBeReadStillAsksAndCanBeDeclined) {
  TTraderScreen& screen = Start(30);
  TTestBrokerClient& carol = LogOn("carol");
  std::vector<std::string> notes;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    for (QPushButton* button : window.AmountButtons) EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(window.edtAmt->isHidden());
    EXPECT_TRUE(window.btnOther->isHidden());
    notes.push_back(ToCp1252(window.Label3->isHidden() ? QString() : window.Label3->text()));
    if (notes.size() == 1) SaveScreenshot(window, QStringLiteral("TradeConfirmationUnreadable"));
    window.btnClose->click();
  };
  const char* const amounts[] = {"2.5", "inf", "1e308", "-0", "4.9e-324", "="};
  uint32_t id = 50;
  for (const char* amount : amounts) {
    SCOPED_TRACE(amount);
    const size_t before = script_->Upsize.size();
    carol.GetFlashDList()->AddElem(*OpenFlash(++id, kAlice, kBob, amount));
    ASSERT_TRUE(WaitFor([&] { return script_->Upsize.size() > before; }))
        << server_->StderrText() << screen.LastError;
    EXPECT_EQ(script_->Upsize.back().Text, "Bought ?? @ 99.5");
    ASSERT_TRUE(LogShows("flash " + std::to_string(id) + ": buy side answer"))
        << server_->StderrText();
  }
  EXPECT_EQ(notes, std::vector<std::string>(std::size(amounts), "The amount cannot be read"));
}

// ---- A security the list does not hold ---------------------------------------------------------

// A flash may name a security the trader's list does not hold (deleted, or never sent to him);
// he traded all the same, so each prompt still asks, showing "??" for the security.
constexpr uint32_t kMissingSecurity = 99;

// The upsize window over a new flash of that security: "??" as its description, and "None"
// declines it.
TEST_F(FlashPrompts, TheUpsizeWindowOverAnUnknownSecurityShowsQuestionMarksAndDeclines) {
  TTraderScreen& screen = Start(30);
  TTestBrokerClient& carol = LogOn("carol");
  std::string description;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    description = ToCp1252(window.lblDesc->text());
    window.btnClose->click();
  };
  auto flash = OpenFlash(60, kAlice, kBob, "5");
  flash->SecurityId = kMissingSecurity;
  carol.GetFlashDList()->AddElem(*flash);
  ASSERT_TRUE(WaitFor([&] { return !script_->Upsize.empty(); }))
      << "no upsize window came; " << screen.LastError;
  EXPECT_EQ(script_->Upsize[0].Text, "Bought 5 @ 99.5");
  EXPECT_EQ(description, "?? ");
  ASSERT_TRUE(LogShows("flash 60: buy side answered no")) << server_->StderrText();
  ScreenRoundTrip();
  EXPECT_EQ(Logged("flash 60: buy side answered"), 1);
  EXPECT_EQ(Logged("TBMsgUpdateFlash handled"), 1);
  EXPECT_EQ(screen.LastError.find("Exception"), std::string::npos) << screen.LastError;
}

// The balance prompt over a booked flash of that security: asked with "??"; No sends nothing,
// and Yes sends nothing either, as there is no security to enter the order in.
TEST_F(FlashPrompts, TheBalancePromptOverAnUnknownSecurityShowsQuestionMarksAndSendsNothing) {
  struct TRow {
    const char* name;
    bool yes;
    const char* error;  // what the main window logs after the answer, or "" for nothing
  };
  const TRow rows[] = {
      {"No", false, ""},
      {"Yes", true,
       "Work the balance not sent: the security, trader or account of trader 1 has gone"},
  };
  std::vector<std::unique_ptr<TFlash>> flashes;
  std::vector<const TFlash*> written;
  for (uint32_t id = 1; id <= std::size(rows); ++id) {
    flashes.push_back(OpenFlash(id, kAlice, kBob, "5"));
    flashes.back()->SecurityId = kMissingSecurity;
    written.push_back(flashes.back().get());
  }
  TTraderScreen& screen = Start(30, written);
  TTestBrokerClient& carol = LogOn("carol");
  for (uint32_t id = 1; id <= std::size(rows); ++id) {
    const TRow& row = rows[id - 1];
    SCOPED_TRACE(row.name);
    script_->OnBalance = [&row](TWorkMissedForm& prompt) {
      (row.yes ? prompt.btnYes : prompt.btnNo)->click();
    };
    const std::string logged = screen.LastError;
    AnswerBoth(carol, id, "20", "8");
    WaitForBooked(id);
    ASSERT_EQ(script_->Balance.size(), id) << "no balance prompt came; " << screen.LastError;
    EXPECT_EQ(script_->Balance.back().Text,
              "You bought 8 of ?? at 99.5.  Resubmit bid for 10 at 99.5?");
    ScreenRoundTrip();
    EXPECT_EQ(Logged("TBMsgCancelOrder handled"), 0);
    EXPECT_EQ(Logged("TBMsgActivateOrder handled"), 0);
    EXPECT_EQ(screen.LastError, *row.error != '\0' ? std::string(row.error) : logged);
  }
  EXPECT_TRUE(script_->Upsize.empty());
}

// The counter starts one second short of the upsize time and counts down on the clock; at the
// end the window refuses once, takes no amount any more, and "None" sends nothing further.
TEST_F(FlashPrompts, TheCountdownRefusesOnceAndThenOnlyCloses) {
  Start(10);
  TTestBrokerClient& bob = LogOn("bob");
  TFakeClock clock(Now());
  std::vector<std::string> counter;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    window.Timer1->stop();
    for (int second = 0; second < 10; ++second) {
      clock.Advance(kFakeClockSecond);
      window.Timer1Timer();
      counter.push_back(ToCp1252(window.lblCtr->text()));
    }
    EXPECT_FALSE(window.edtAmt->isEnabled());
    EXPECT_FALSE(window.AmountButtons[0]->isEnabled());
    EXPECT_FALSE(window.btnOther->isEnabled());
    window.btnClose->click();
  };
  Hit(bob, "5");
  ASSERT_TRUE(LogShows("flash 1: buy side answer")) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return !script_->Upsize.empty(); }));
  Settle();
  ScreenRoundTrip();
  EXPECT_EQ(counter, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", ""}));
  EXPECT_EQ(Logged("TBMsgUpdateFlash handled"), 1);
}

// Without an upsize time the flash is booked at once: the window shows only its texts and "None",
// and its first tick sends the one refusal.
TEST_F(FlashPrompts, AFlashWithoutExpiryIsRefusedAtTheFirstTick) {
  Start(0);
  script_->OnUpsize = [](TTradeConfirmationForm& window) {
    for (QPushButton* button : window.AmountButtons) EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(window.edtAmt->isHidden());
    EXPECT_TRUE(window.btnOther->isHidden());
    EXPECT_FALSE(window.btnClose->isHidden());
    window.Timer1->stop();
    window.Timer1Timer();
    EXPECT_EQ(window.lblCtr->text(), "");
    window.btnClose->click();
  };
  Hit(LogOn("bob"), "5");
  ASSERT_TRUE(WaitFor([&] { return !script_->Upsize.empty(); })) << server_->StderrText();
  Settle();
  ScreenRoundTrip();
  EXPECT_EQ(Logged("TBMsgUpdateFlash handled"), 1);
}

// Alice lifts an offer she entered for Bob's account: both sides are hers. An answer goes for
// both; the time-out refuses only her window's own side.
TEST_F(FlashPrompts, ASelfTradeIsAnsweredForBothSidesButTimesOutForOne) {
  TTraderScreen& screen = Start(30);
  TFakeClock clock(Now());
  int windows = 0;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    ++windows;
    EXPECT_EQ(window.Label2->text(), "Trade 5 @ 100.5");
    EXPECT_TRUE(window.SelfTrade());
    if (windows == 1) {
      window.AmountButtons[0]->click();
      return;
    }
    window.Timer1->stop();
    clock.Advance(kFakeClockSecond * 31);
    window.Timer1Timer();
    window.btnClose->click();
  };
  const auto lift = [&] {
    std::string error;
    TBrokerAppClient& client = *screen.BC;
    client.CreateNewOrder(client.GetSecurityDefinitionDList()->FindElem(kFiveYear), true, false,
                          true, client.GetTradingAccountDList()->FindElem(kAliceAccount), nullptr,
                          "100.5", "5", error, false);
    EXPECT_EQ(error, "");
  };
  lift();
  ASSERT_TRUE(LogShows("flash 1: sell side answered 10")) << server_->StderrText();
  ASSERT_TRUE(LogShows("flash 1: buy side answered 10"));
  lift();
  ASSERT_TRUE(WaitFor([&] { return windows == 2 && QApplication::activeModalWidget() == nullptr; }))
      << server_->StderrText();
  ScreenRoundTrip();
  EXPECT_EQ(Logged("flash 2: buy side answered no"), 1);
  EXPECT_EQ(Logged("flash 2: sell side"), 0);
  EXPECT_EQ(Logged("TBMsgUpdateFlash handled"), 3);
}

// A second flash while the first window is open: its window opens over the first, 25 pixels
// lower and further right; once both close the cascade starts again.
TEST_F(FlashPrompts, ASecondUpsizeWindowCascades) {
  Start(30);
  TTestBrokerClient& bob = LogOn("bob");
  TTradeConfirmationForm* first = nullptr;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    if (first == nullptr) {
      first = &window;
      Hit(bob, "5");
      return;
    }
    window.btnClose->click();
    first->btnClose->click();
  };
  Hit(bob, "5");
  ASSERT_TRUE(WaitFor([&] { return script_->Upsize.size() == 2; })) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
  const QPoint design(TTradeConfirmationForm::kDesignLeft, TTradeConfirmationForm::kDesignTop);
  EXPECT_EQ(script_->Upsize[0].Place, design);
  EXPECT_EQ(script_->Upsize[1].Place, design + QPoint(25, 25));
  EXPECT_EQ(TTradeConfirmationForm::Cascade.Top, 0);
}

// ---- Input elsewhere while a prompt waits -------------------------------------------------------

// Counts the presses and keys that reach a widget.
class TInputCounter : public QObject {
 public:
  explicit TInputCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) ++Count;
    return false;
  }
};

// While the upsize window counts down, after its time-out and while the balance prompt waits, the
// trader window's grid takes no click and no key (the prompts are modal): each one brings the
// waiting prompt forward, saying what it waits for, and reaches nothing behind it.
TEST_F(FlashPrompts, AClickOnTheGridBringsTheWaitingPromptForwardWithAWord) {
  TTraderScreen& screen = Start(30);
  screen.MarketWindow1Click();
  ASSERT_FALSE(screen.TraderWindows.empty());
  TTraderClientForm& trader = *screen.TraderWindows.back();
  trader.show();
  QWidget& cells = *trader.sg->viewport();
  TInputCounter reached(cells);
  TTestBrokerClient& bob = LogOn("bob");
  TFakeClock clock(Now());
  // A click and a key on the grid; the notice the prompt shows then.
  const auto poke = [&](QDialog& prompt, QLabel& notice) {
    notice.clear();
    QTest::mouseClick(&cells, Qt::LeftButton, {}, QPoint(10, 10));
    const QString afterClick = notice.text();
    EXPECT_FALSE(notice.isHidden());
    notice.clear();
    QTest::keyClick(&cells, Qt::Key_Delete);
    EXPECT_EQ(notice.text(), afterClick);
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(reached.Count, 0);
    return ToCp1252(afterClick);
  };
  int windows = 0;
  script_->OnUpsize = [&](TTradeConfirmationForm& window) {
    if (++windows == 2) {
      window.AmountButtons[2]->click();
      return;
    }
    EXPECT_TRUE(window.lblWaiting->isHidden());
    EXPECT_EQ(poke(window, *window.lblWaiting), "Choose an upsize or press None first.");
    SaveScreenshot(window, "TradeConfirmationFormWaiting");
    window.Timer1->stop();
    clock.Advance(kFakeClockSecond * 31);
    window.Timer1Timer();
    EXPECT_EQ(poke(window, *window.lblWaiting),
              "The upsize is over: press None to close this window.");
    // Its own controls still take input.
    QTest::mouseClick(window.btnClose, Qt::LeftButton);
  };
  script_->OnBalance = [&](TWorkMissedForm& prompt) {
    EXPECT_EQ(poke(prompt, *prompt.lblWaiting), "Answer Yes or No.");
    SaveScreenshot(prompt, "WorkMissedFormWaiting");
    QTest::mouseClick(prompt.btnNo, Qt::LeftButton);
  };
  // The first upsize times out; the second leaves Alice short, which asks for the balance.
  Hit(bob, "5");
  ASSERT_TRUE(LogShows("flash 1: buy side answered no")) << server_->StderrText();
  Hit(bob, "5");
  ASSERT_TRUE(LogShows("flash 2: buy side answered 20")) << server_->StderrText();
  bob.UpdateFlash(2, false, "8");
  ASSERT_TRUE(WaitFor([&] { return script_->Balance.size() == 1; })) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
  // With no prompt waiting the grid takes its clicks again.
  QTest::mouseClick(&cells, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(reached.Count, 1);
}

// ---- The cascade's place ------------------------------------------------------------------------

TEST(PromptCascade, StepsDownAndRightButStaysInsideTheWorkArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize size(300, 200);
  struct TRow {
    const char* name;
    QPoint open;  // the cascade's place before; (0, 0): no prompt open
    QPoint own;   // the form's own place
    QPoint expected;
  };
  const QPoint corner = area.bottomRight() + QPoint(1, 1);
  // clang-format off
  const TRow rows[] = {
      {"the first keeps its place", {0, 0},                        {40, 30}, {40, 30}},
      {"the next steps 25",         {40, 30},                      {40, 30}, {65, 55}},
      {"past the bottom",           {50, corner.y() - 210},        {40, 30}, {75, corner.y() - 200}},
      {"past the right",            {corner.x() - 310, 60},        {40, 30}, {corner.x() - 300, 85}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget form;
    form.resize(size);
    form.move(row.own);
    TPromptCascade cascade{row.open.y(), row.open.x()};
    cascade.Place(form);
    EXPECT_EQ(form.pos(), row.expected);
    EXPECT_EQ(cascade.Top, row.open.y() == 0 ? row.own.y() : row.open.y() + 25);
  }
}

}  // namespace
