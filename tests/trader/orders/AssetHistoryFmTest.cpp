// The asset history over a broker client with lists filled locally: the action and the account
// and trader texts, what a broker and other users see of each event (on screen and copied), the
// pop-up menu's delete and undelete sent as one update each and drawn struck out, the comment
// asked for and kept after the first "|", and the real modal window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/MainServices.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/testsupport/gui/ServerTakesNothing.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/orders/AssetHistoryFm.h"
#include "trader/orders/GetTextFm.h"

namespace {

// The flags an event's action is read from; a trade when not bidOffer.
struct TEventFlags {
  bool bidOffer, isBid, isNew, isUpdate, isActivated, isCancel;
};
std::unique_ptr<TTradeEvent> EventWith(const TEventFlags& flags) {
  auto event = std::make_unique<TTradeEvent>();
  event->BidOffer = flags.bidOffer;
  event->BuySell = !flags.bidOffer;
  event->IsBid = flags.isBid;
  event->IsNew = flags.isNew;
  event->IsUpdate = flags.isUpdate;
  event->IsActivated = flags.isActivated;
  event->IsCancel = flags.isCancel;
  return event;
}

TEST(AssetHistoryTexts, EventActionTextNamesWhatTheEventDid) {
  // clang-format off
  const struct {
    const char* name; TEventFlags flags; const char* text;
  } rows[] = {
    //                      bidOffer isBid  isNew  isUpdate isActivated isCancel
    {"new bid",             {true,  true,  true,  true,  true,  true},  "New Bid "},
    {"update offer",        {true,  false, false, true,  true,  true},  "Update Offer "},
    {"activated bid",       {true,  true,  false, false, true,  true},  "Activated Bid "},
    {"cancel offer",        {true,  false, false, false, false, true},  "Cancel Offer "},
    {"side only",           {true,  true,  false, false, false, false}, " Bid "},
    {"trade start",         {false, true,  true,  true,  false, false}, "Start"},
    {"trade complete",      {false, false, false, true,  true,  true},  "Complete"},
    {"trade, nothing else", {false, true,  false, false, true,  true},  ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EventActionText(*EventWith(row.flags)), row.text);
  }
}

TEST(AssetHistoryTexts, AccountTraderTextNamesTheAccountWhenThereIsOne) {
  TUserInfo bob;
  bob.UserName = "bob";
  TTradingAccount account;
  account.ShortName = "ACME";
  EXPECT_EQ(AccountTraderText(&bob, &account), "ACME: bob");
  EXPECT_EQ(AccountTraderText(&bob, nullptr), "bob");
  EXPECT_EQ(AccountTraderText(nullptr, &account), "");
}

// Users: 5 (the own, account 7), 6 "bob" (account 8 "A8"), 7 "carol" (account 7 "A7"), 9 "brk"
// (no account) and 20 "dan" (account 0). Security 1 "2Y" ("Two Year") has four events, security
// 2 one (event 3); the list holds them oldest first, the window shows them newest first. The
// broker of each is brk:
//   1  bid new, trader bob, operator bob, "Bid 5Y"
//   2  offer cancel, trader carol, operator carol, "Bid 5Y| late"
//   4  trade complete, buyer bob, seller carol, operator brk
//   5  trade start, buyer bob, seller dan, operator bob, deleted
class AssetHistoryFm : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainServices(&services_);
    c_.DLSUserId = kLogOnUserId;
    c_.IsLoggedOn = true;
    const struct {
      uint32_t id;
      const char* name;
      uint32_t account;
    } users[] = {
        {kLogOnUserId, "me", 7}, {6, "bob", 8}, {7, "carol", 7}, {9, "brk", 0}, {20, "dan", 0}};
    for (const auto& u : users) {
      auto user = UserRecord(u.id, true, false, u.account);
      user->UserName = u.name;
      c_.Put(*c_.GetUserInfoDList(), *user);
    }
    c_.Put(*c_.GetTradingAccountDList(), *Account(7));
    c_.Put(*c_.GetTradingAccountDList(), *Account(8));
    auto definition = Definition(1, "2Y");
    definition->Description = "Two Year";
    c_.Put(*c_.GetSecurityDefinitionDList(), *definition);
    c_.Put(*c_.GetSecurityDefinitionDList(), *Definition(2, "5Y"));
    // clang-format off
    const struct {
      uint32_t id, security; bool bidOffer, isBid, isNew, isUpdate, isCancel, deleted;
      uint32_t trader, buyer, seller, op; const char* description;
    } events[] = {
      {1, 1, true,  true,  true,  false, false, false, 6, 0, 0, 6, "Bid 5Y"},
      {2, 1, true,  false, false, false, true,  false, 7, 0, 0, 7, "Bid 5Y| late"},
      {3, 2, true,  true,  true,  false, false, false, 6, 0, 0, 6, ""},
      {4, 1, false, false, false, true,  false, false, 0, 6, 7, 9, ""},
      {5, 1, false, false, true,  false, false, true,  0, 6, 20, 6, ""},
    };
    // clang-format on
    for (const auto& e : events) {
      auto event = EventWith({e.bidOffer, e.isBid, e.isNew, e.isUpdate, false, e.isCancel});
      event->EventID = e.id;
      event->EventTime = EncodeDateTime({2024, 3, 4, 9, 30, static_cast<int>(e.id)});
      event->SecurityId = e.security;
      event->IsDeleted = e.deleted;
      event->TraderDLSUserId = e.trader;
      event->BuyerTraderDLSUserId = e.buyer;
      event->SellerTraderDLSUserId = e.seller;
      event->BrokerDLSUserId = 9;
      event->OperatorDLSUserId = e.op;
      event->Price = "99.5";
      event->Yield = "4.25";
      event->Amount = std::to_string(e.id * 5);
      event->Description = e.description;
      c_.Put(*c_.GetTradeEventDList(), *event);
    }
  }
  void TearDown() override { SetMainServices(nullptr); }

  TUserInfo& Own() { return *c_.GetUserInfoDList()->FindElem(kLogOnUserId); }
  TTradeEvent& Event(uint32_t id) { return *c_.GetTradeEventDList()->FindElem(id); }

  // One line per entry: its seven texts joined by "|", or "-" for a gone event.
  static std::vector<std::string> Lines(TAssetHistoryForm& form) {
    std::vector<std::string> lines;
    for (int row = 0; row < form.lbEvents->count(); ++row) {
      const auto texts = form.RowTexts(row);
      lines.push_back(!texts ? "-"
                             : texts->Time + "|" + texts->Action + "|" + texts->Asset + "|" +
                                   texts->AmountRate + "|" + texts->AccountTrader + "|" +
                                   texts->Inputter + "|" + texts->Comment);
    }
    return lines;
  }

  // The trade events sent as updates, as the server gets them.
  std::vector<std::unique_ptr<TTradeEvent>> SentEvents() const {
    std::vector<std::unique_ptr<TTradeEvent>> events;
    for (const auto& s : c_.sent) {
      if (s.msgId != kMsgUpdateDListElems) continue;
      auto wrapper = dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).Elem.Get()->Clone();
      auto record = dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      events.emplace_back(dynamic_cast<TTradeEvent*>(record.release()));
    }
    return events;
  }

  TTestBrokerClient c_;
  TTestMainServices services_{&c_};
};

TEST_F(AssetHistoryFm, ABrokerSeesEveryoneAndOthersOnlyTheirOwnAccount) {
  const std::string heading =
      "Date / Time|Action|Asset|Amount @ Rate|Account : Trader|Inputter|Description";
  // clang-format off
  const struct {
    const char* name; bool broker; uint32_t ownAccount;
    std::vector<std::string> lines; std::string copied;
  } rows[] = {
    {"broker", true, 7,
     {heading,
      "04-Mar-24 09:30:05|Start|2Y|25M @ 99.5  4.25|A8: bob / dan|brk|",
      "04-Mar-24 09:30:04|Complete|2Y|20M @ 99.5  4.25|A8: bob / A7: carol|brk|",
      "04-Mar-24 09:30:02|Cancel Offer |2Y|10M @ 99.5  4.25|A7: carol|brk| late",
      "04-Mar-24 09:30:01|New Bid |2Y|5M @ 99.5  4.25|A8: bob|brk|"},
     "04-Mar-24 09:30:05\tStart\t2Y\t25 @ 99.5\t4.25\tA8: bob / dan\tA8: bob\t\r"
     "04-Mar-24 09:30:04\tComplete\t2Y\t20 @ 99.5\t4.25\tA8: bob / A7: carol\tbrk\t\r"
     "04-Mar-24 09:30:02\tCancel Offer \t2Y\t10 @ 99.5\t4.25\tA7: carol\tA7: carol\t late\r"
     "04-Mar-24 09:30:01\tNew Bid \t2Y\t5 @ 99.5\t4.25\tA8: bob\tA8: bob\t\r"},
    {"trader of account 7", false, 7,
     {heading,
      "04-Mar-24 09:30:05|Start|2Y|25M @ 99.5  4.25|||",
      "04-Mar-24 09:30:04|Complete|2Y|20M @ 99.5  4.25|A8: bob / A7: carol||",
      "04-Mar-24 09:30:02|Cancel Offer |2Y|10M @ 99.5  4.25|A7: carol||",
      "04-Mar-24 09:30:01|New Bid |2Y|5M @ 99.5  4.25|||"},
     "04-Mar-24 09:30:05\tStart\t2Y\t25 @ 99.5\t4.25\t\r"
     "04-Mar-24 09:30:04\tComplete\t2Y\t20 @ 99.5\t4.25\tA8: bob / A7: carol\t\r"
     "04-Mar-24 09:30:02\tCancel Offer \t2Y\t10 @ 99.5\t4.25\tA7: carol\t\r"
     "04-Mar-24 09:30:01\tNew Bid \t2Y\t5 @ 99.5\t4.25\t\r"},
    // dan has no account either, but sharing no account is no shared account.
    {"trader without account", false, 0,
     {heading,
      "04-Mar-24 09:30:05|Start|2Y|25M @ 99.5  4.25|||",
      "04-Mar-24 09:30:04|Complete|2Y|20M @ 99.5  4.25|||",
      "04-Mar-24 09:30:02|Cancel Offer |2Y|10M @ 99.5  4.25|||",
      "04-Mar-24 09:30:01|New Bid |2Y|5M @ 99.5  4.25|||"},
     "04-Mar-24 09:30:05\tStart\t2Y\t25 @ 99.5\t4.25\t\r"
     "04-Mar-24 09:30:04\tComplete\t2Y\t20 @ 99.5\t4.25\t\r"
     "04-Mar-24 09:30:02\tCancel Offer \t2Y\t10 @ 99.5\t4.25\t\r"
     "04-Mar-24 09:30:01\tNew Bid \t2Y\t5 @ 99.5\t4.25\t\r"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Own().IsBroker = row.broker;
    Own().DefaultAccountId = row.ownAccount;
    TAssetHistoryForm form;
    ASSERT_TRUE(form.Load(1));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("History of Two Year"));
    EXPECT_EQ(Lines(form), row.lines);
    EXPECT_EQ(form.CopyText(), row.copied);
    EXPECT_EQ(form.lbEvents->contextMenuPolicy(),
              row.broker ? Qt::CustomContextMenu : Qt::NoContextMenu);
  }
}

TEST_F(AssetHistoryFm, ASecurityWithoutEventsShowsTheHeadingAndCopiesNothing) {
  c_.Put(*c_.GetSecurityDefinitionDList(), *Definition(3, "10Y"));
  TAssetHistoryForm form;
  ASSERT_TRUE(form.Load(3));
  EXPECT_EQ(form.lbEvents->count(), 1);
  QApplication::clipboard()->setText(QStringLiteral("before"));
  form.btnCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), QString());

  // An event gone from the list is neither drawn nor copied.
  TAssetHistoryForm other;
  ASSERT_TRUE(other.Load(1));
  TTradeEventClientDList& events = *c_.GetTradeEventDList();
  TSerializable* gone = events.FindElem(4);
  events.RemoveElem(gone);
  delete gone;
  EXPECT_EQ(Lines(other)[2], "-");
  const std::string copied = other.CopyText();
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\r'), 3);
  EXPECT_EQ(copied.find("Complete"), std::string::npos);
}

// Event times a faulty server could send: the window opens and paints, each such time shows as
// "??", and nothing is raised, logged or shown in a box, however often the list repaints.
TEST_F(AssetHistoryFm, EventTimesThatAreNoDateShowAsUnknownAndTheWindowPaints) {
  Own().IsBroker = true;
  const std::pair<uint32_t, double> times[] = {{1, 1e10},
                                               {2, -1e10},
                                               {4, std::numeric_limits<double>::quiet_NaN()},
                                               {5, std::numeric_limits<double>::infinity()}};
  for (const auto& [id, time] : times) Event(id).EventTime = time;
  TMessageBoxScript boxes;
  TAssetHistoryForm form;
  ASSERT_TRUE(form.Load(1));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (int i = 0; i < 3; ++i) form.lbEvents->viewport()->repaint();
  const QImage picture = form.grab().toImage();
  EXPECT_FALSE(picture.isNull());
  const std::vector<std::string> lines = Lines(form);
  ASSERT_EQ(lines.size(), 5u);
  for (size_t row = 1; row < lines.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(lines[row].starts_with("??|")) << lines[row];
  }
  const QStringList copied =
      QString::fromStdString(form.CopyText()).split('\r', Qt::SkipEmptyParts);
  ASSERT_EQ(copied.size(), 4);
  for (const QString& line : copied) EXPECT_TRUE(line.startsWith("??\t")) << line.toStdString();
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_TRUE(services_.lines.empty()) << services_.lines.front();
  form.hide();
}

TEST_F(AssetHistoryFm, DeleteFlipsTheMarkSendsOneUpdateAndStrikesTheEventOut) {
  Own().IsBroker = true;
  TAssetHistoryForm form;
  ASSERT_TRUE(form.Load(1));
  const auto struckOut = [&](int row) {
    QImage image(400, TAssetHistoryForm::kRowHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    form.lbEventsDrawItem(painter, image.rect(), row);
    return painter.font().strikeOut();
  };
  const auto caption = [&] {
    form.PopupMenu1Popup();
    return form.Delete1->text().toStdString();
  };
  EXPECT_EQ(caption(), " ");
  form.lbEvents->setCurrentRow(1);
  EXPECT_EQ(caption(), "Undelete");
  EXPECT_TRUE(struckOut(1));
  form.lbEvents->setCurrentRow(4);
  EXPECT_EQ(caption(), "Delete");
  EXPECT_FALSE(struckOut(4));

  form.Delete1->trigger();
  auto sent = SentEvents();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->EventID, 1u);
  EXPECT_TRUE(sent[0]->IsDeleted);
  EXPECT_EQ(sent[0]->Description, "Bid 5Y");
  // A copy went: the list's own record shows the mark with the server's answer.
  EXPECT_FALSE(Event(1).IsDeleted);
  EXPECT_FALSE(struckOut(4));
  c_.Updated(*sent[0]);
  EXPECT_TRUE(Event(1).IsDeleted);
  EXPECT_TRUE(struckOut(4));
  EXPECT_EQ(caption(), "Undelete");

  form.Delete1->trigger();
  sent = SentEvents();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1]->IsDeleted);
  EXPECT_TRUE(struckOut(4));
  c_.Updated(*sent[1]);
  EXPECT_FALSE(struckOut(4));

  // The heading selected: nothing is sent.
  form.lbEvents->setCurrentRow(0);
  form.Delete1->trigger();
  form.ChangeDescription1->trigger();
  EXPECT_EQ(SentEvents().size(), 2u);
}

TEST_F(AssetHistoryFm, ChangeDescriptionKeepsTheTextBeforeTheFirstBarAndAsksForTheComment) {
  Own().IsBroker = true;
  TAssetHistoryForm form;
  ASSERT_TRUE(form.Load(1));
  form.lbEvents->setCurrentRow(4);
  const auto answer = [](const std::string& offered, const QString& typed) {
    WhenDialogOpens<TGetTextForm>([=](TGetTextForm& prompt) {
      EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Comment"));
      EXPECT_EQ(prompt.Text(), offered);
      prompt.TextEdit->setText(typed);
      QTest::mouseClick(prompt.OKBtn, Qt::LeftButton);
    });
  };
  // Each change shows with the server's answer to the copy sent.
  answer("", QStringLiteral("late"));
  form.ChangeDescription1Click();
  EXPECT_EQ(Event(1).Description, "Bid 5Y");
  c_.Updated(*SentEvents().back());
  EXPECT_EQ(Event(1).Description, "Bid 5Y | late");
  answer(" late", QStringLiteral("ok"));
  form.ChangeDescription1Click();
  c_.Updated(*SentEvents().back());
  EXPECT_EQ(Event(1).Description, "Bid 5Y  | ok");
  const auto sent = SentEvents();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->Description, "Bid 5Y | late");
  EXPECT_EQ(sent[1]->Description, "Bid 5Y  | ok");

  // Cancelled: nothing changes. Gone while asked: nothing is sent.
  WhenDialogOpens<TGetTextForm>([](TGetTextForm& prompt) { prompt.reject(); });
  form.ChangeDescription1Click();
  WhenDialogOpens<TGetTextForm>([&](TGetTextForm& prompt) {
    TTradeEventClientDList& events = *c_.GetTradeEventDList();
    TSerializable* gone = events.FindElem(1);
    events.RemoveElem(gone);
    delete gone;
    QTest::mouseClick(prompt.OKBtn, Qt::LeftButton);
  });
  form.ChangeDescription1Click();
  EXPECT_EQ(SentEvents().size(), 2u);
}

TEST_F(AssetHistoryFm, TheModalWindowOpensOnlyForAKnownSecurity) {
  Own().IsBroker = true;
  TFakeClock clock(EncodeDateTime({2024, 3, 4, 17, 45, 0}));
  // An unknown security fills nothing, and Execute then shows nothing.
  EXPECT_FALSE(TAssetHistoryForm().Load(44));

  bool opened = false;
  WhenDialogOpens<TAssetHistoryForm>([&](TAssetHistoryForm& form) {
    opened = true;
    EXPECT_EQ(form.lbEvents->count(), 5);
    form.lbEvents->setCurrentRow(3);
    SaveScreenshot(form, "AssetHistoryForm");
    QTest::mouseClick(form.btnCopy, Qt::LeftButton);
    QTest::mouseClick(form.btnClose, Qt::LeftButton);
  });
  TAssetHistoryForm::Execute(1);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("04-Mar-24 09:30:05\t")));
}

// ---- Against the list server --------------------------------------------------------------------

class AssetHistoryOverServer : public TraderScreenTest {};

// Delete goes as a copy of the event: the entry keeps what the server holds until its notice, so
// a change the server does not take leaves it so and is said, and one it takes strikes it out.
TEST_F(AssetHistoryOverServer, DeleteShowsOnceTheServerTakesItAndOneNotTakenIsSaid) {
  StartServerOnData(SourceFolder() + "/tools/listserver/demo");
  AgreeAndLogOn("broker", "broker1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  TTradeEventClientDList& events = *screen.BC->GetTradeEventDList();
  ASSERT_NE(events.FindElem(1), nullptr);
  ASSERT_FALSE(events.FindElem(1)->IsDeleted);
  TAssetHistoryForm form;
  ASSERT_TRUE(form.Load(1));
  int row = -1;
  for (int r = 0; r < form.lbEvents->count(); ++r) {
    if (form.RowEvent(r) == std::optional<uint32_t>(1)) row = r;
  }
  ASSERT_GT(row, 0);
  // clang-format off
  const struct { const char* name; bool taken; bool deleted; const char* box; } rows[] = {
    {"not taken", false, false, "The server did not take the change of trade event 1; the list shows what the server holds."},
    {"taken",     true,  true,  nullptr},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TMessageBoxScript boxes;
    std::optional<TServerTakesNothing> refusing;
    if (!r.taken) refusing.emplace(*server_);
    form.lbEvents->setCurrentRow(row);
    form.Delete1->trigger();
    EXPECT_FALSE(events.FindElem(1)->IsDeleted);
    EXPECT_FALSE(form.RowDeleted(row));
    if (refusing) {
      ASSERT_TRUE(refusing->Refused());
      refusing.reset();
    } else {
      ASSERT_TRUE(server_->WaitForLog("class 14020: key 1 updated"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.RowDeleted(row) == r.deleted; }, kServerWaitMs));
    EXPECT_EQ(events.FindElem(1)->IsDeleted, r.deleted);
    if (r.box == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, r.box);
  }
}

}  // namespace
