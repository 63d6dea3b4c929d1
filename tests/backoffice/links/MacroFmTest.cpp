/*
 * Plays short scripts in the macro window and checks the orders they send, then tests the line
 * composer, the script files and the time pulse. Play hands the lines to the form, presses the
 * button and runs the event loop until Timer1 rests, because lines are played from timer ticks and
 * not inside the click. Orders then reads the new orders back from the client.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "backoffice/links/MacroFm.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/BackOfficeWindowTest.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

constexpr uint32_t kMacroAccount = 7;
constexpr uint32_t kSecurity = 11;

// Offers one usable account and one usable security, plus one of each that the composer must leave
// out of its lists.
class MacroFm : public BackOfficeWindowTest {
 protected:
  void SetUp() override {
    BackOfficeWindowTest::SetUp();
    c_.MarketState = 1;
    c_.AllowTrading = true;
    c_.Added(*UserRecord(kLogOnUserId, true, false, kMacroAccount));
    c_.Added(*Account(kMacroAccount));
    auto blank = Account(8);
    blank->ShortName = " ";
    c_.Added(*blank);
    TInstrumentGroup group;
    group.GroupId = 1;
    group.Description = "Single names";
    c_.Added(group);
    c_.Added(*Definition(kSecurity, "ACME 5Y", 0, 1));
    c_.Added(*Definition(12, "ORPHAN 5Y", 0, 99));
    auto view = MarketView(kSecurity, "90", "200");
    view->BidSizeStr = "10";
    view->OfrSizeStr = "25";
    c_.Added(*view);
    form_ = std::make_unique<TMacroForm>();
    form_->FirstTickMs = 1;
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    BackOfficeWindowTest::TearDown();
  }

  // Plays lines until the playback timer stops firing.
  void Play(const std::vector<std::string>& lines) {
    form_->SetScriptLines(lines);
    form_->btnPlayClick();
    // A failed ASSERT in a helper leaves just the helper, so the test still goes on to its own
    // checks. The wait gives up after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->Timer1->isActive(); }, 5000));
  }
  std::vector<const TBMsgNewOrder*> Orders() {
    // keep_ is replaced at each call, which frees the messages behind the pointers of the call
    // before.
    keep_ = c_.Actions();
    return c_.ActionsOf<TBMsgNewOrder>(keep_);
  }

  std::unique_ptr<TMacroForm> form_;
  std::vector<std::unique_ptr<TSerializable>> keep_;
};

// The bid carries 100 as its amount and 150 as its price. Running out of lines turns the playback
// timer off but leaves MacroRunning set, and closing the window does not clear it either.
TEST_F(MacroFm, ABidGoesOutAndPlaybackEndsWithTheMacroStillRunning) {
  Play({"DefaultWait 0.01", "SetAccount 7", "SetSecurity 11", "Bid 100 100 150 0"});
  const auto orders = Orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->OrderAmount, "100");
  EXPECT_EQ(orders[0]->OrderPrice, "150");
  EXPECT_EQ(orders[0]->OnBehalfOfAccountId, kMacroAccount);
  EXPECT_TRUE(orders[0]->IsBid);
  EXPECT_FALSE(form_->PlaybackTimerOn());
  EXPECT_EQ(form_->lblAcct->text(), "7");
  EXPECT_EQ(form_->lblSec->text(), "11");
  // Only Stop clears it.
  EXPECT_TRUE(c_.MacroRunning);
  form_->close();
  EXPECT_TRUE(c_.MacroRunning);
  form_->btnStopClick();
  EXPECT_FALSE(c_.MacroRunning);
}

// Three rounds of the loop give three bids, and the trade is the fourth order: a counter at the
// market view's offer, 200 for 25. The count in the list still reads 3 after playback, though the
// keyword shows in capitals.
TEST_F(MacroFm, ALoopLeavesItsLineAsWrittenAndTradeLiftsTheOffer) {
  Play({"DefaultWait 0.01", "SetSecurity 11", "Loop 3 A", "Bid 1 1 150 0", "LoopEnd A",
        "Trade BUY"});
  const auto orders = Orders();
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(form_->ListBox1->item(2)->text(), "LOOP 3 A");
  EXPECT_TRUE(orders[3]->IsCounter);
  EXPECT_TRUE(orders[3]->IsBid);
  EXPECT_EQ(orders[3]->OrderPrice, "200");
  EXPECT_EQ(orders[3]->OrderAmount, "25");
}

// With no DefaultWait the interval becomes 0: playback still counts as on while Timer1 rests, so
// the bid on the second line is not sent, before or after Resume.
TEST_F(MacroFm, WithoutADefaultWaitPlaybackHaltsAndResumeDoesNotRestartIt) {
  form_->SetScriptLines({"SetSecurity 11", "Bid 1 1 150 0"});
  form_->btnPlayClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PlaybackInterval() == 0; }, 5000));
  EXPECT_TRUE(form_->PlaybackTimerOn());
  EXPECT_FALSE(form_->Timer1->isActive());
  form_->btnPauseClick();
  EXPECT_EQ(form_->btnPause->text(), "Resume");
  form_->btnPauseClick();
  EXPECT_TRUE(HoldsFor([&] { return !form_->Timer1->isActive() && Orders().empty(); }));
}

TEST_F(MacroFm, EachBadLineIsNamedInABoxThatPlaybackWaitsFor) {
  std::vector<std::string> texts;
  // The handler captures local variables by reference, so the previous one has to be put back
  // before the test returns.
  const TMessageBoxHandler previous = SetMessageBoxHandler([&](const TMessageBoxRequest& box) {
    texts.push_back(box.Text);
    // While the box is open, time passes and no line plays.
    EXPECT_FALSE(form_->Timer1->isActive());
    const size_t before = Orders().size();
    EXPECT_TRUE(HoldsFor([&] { return Orders().size() == before; }));
    return SafeAnswer(box);
  });
  Play({"DefaultWait 0.01", "SetAccount 7", "SetSecurity", "SetSecurity 11",
        "Bid 1 99999999999 150 0", "Bid 1 1 150 0"});
  SetMessageBoxHandler(previous);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Line 3: SetSecurity: '' is not a valid integer value",
                                      "Line 5: Bid: '99999999999' is not a valid integer value"}));
  // Playback went on after each box.
  EXPECT_EQ(Orders().size(), 1u);
}

// Each line goes full circle: the click on the list picks the page and fills its fields, and
// GetCommandString builds the text from them again.
TEST_F(MacroFm, TheComposerWritesAndReadsEachStatement) {
  // clang-format off
  const struct { int page; const char* line; } rows[] = {
    {0, "DefaultWait 0.5"},
    {1, "Delay 2"},
    {2, "Loop 3 Outer"},
    {3, "LoopEnd Outer"},
    {4, "SetAccount 7"},
    {5, "SetSecurity 11"},
    {6, "Bid 5 10 100 4"},
    {7, "Offer 1 2 3 4"},
    {8, "Trade BUY or SELL"},
  };
  // clang-format on
  EXPECT_EQ(form_->lbAccts->count(), 1);  // the blank short name is left out
  EXPECT_EQ(form_->lbSecs->count(), 1);   // the security without its group too
  EXPECT_EQ(form_->lbSecs->item(0)->text(), "Single names - ACME 5Y");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    form_->SetScriptLines({row.line});
    form_->ListBox1->setCurrentRow(0);
    form_->ListBox1Click();
    EXPECT_EQ(form_->PageControl1->currentIndex(), row.page);
    EXPECT_EQ(form_->GetCommandString(), row.line);
  }
  form_->SetScriptLines({"DefaultWait 1"});
  form_->ListBox1->setCurrentRow(0);
  // Page 6 still holds 5, 10, 100 and 4 from the loop above, so Insert puts that bid in front of
  // the selected line.
  form_->PageControl1->setCurrentIndex(6);
  form_->btnInsertClick();
  EXPECT_EQ(form_->ScriptLines(), (std::vector<std::string>{"Bid 5 10 100 4", "DefaultWait 1"}));
  SaveScreenshot(*form_, "Macros");
}

// Leading blanks and an empty line are part of the script and have to survive. The list is emptied
// before loading, so the second file can't be written from lines left over.
TEST_F(MacroFm, ASavedScriptLoadsBackByteForByte) {
  QTemporaryDir dir;
  const std::string first = (dir.path() + "/first.txt").toStdString();
  const std::string second = (dir.path() + "/second.txt").toStdString();
  form_->SetScriptLines({"DefaultWait 0.01", "Loop 3 A", "  Bid 5 10 100 10", "", "LoopEnd A"});
  form_->SaveScript(first);
  form_->SetScriptLines({});
  form_->LoadScript(first);
  form_->SaveScript(second);
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ(bytes(second), bytes(first));
  EXPECT_EQ(form_->ScriptLines().size(), 5u);
  EXPECT_THROW(form_->LoadScript((dir.path() + "/missing.txt").toStdString()), Exception);
}

// The first click sends an addition for the parameter and starts the timer; a tick writes nothing
// until the record has arrived. The caption takes its time from the server's update, and a second
// click stops the timer.
TEST_F(MacroFm, ThePulseWritesTheTimeAndShowsWhatComesBack) {
  form_->btnPulseClick();
  EXPECT_EQ(c_.Count(kMsgAddDListElem), 1u);
  EXPECT_TRUE(form_->PulseTimer->isActive());
  // Nothing to write until the server has the parameter.
  form_->PulseTimerTimer();
  EXPECT_EQ(c_.Count(kMsgUpdateDListElems), 0u);
  c_.Added(*Parameter(40, "Pulse", ""));
  form_->PulseTimerTimer();
  EXPECT_EQ(c_.Count(kMsgUpdateDListElems), 1u);
  c_.Updated(*Parameter(40, "Pulse", "10:15:02.250"));
  EXPECT_EQ(form_->btnPulse->text(), "10:15:02.250");
  form_->btnPulseClick();
  EXPECT_FALSE(form_->PulseTimer->isActive());
}

}  // namespace
