// A trader window's tab commands, copy and report, offscreen over a client whose lists the test
// fills: tabs added, renamed, moved, deleted and split into a new window; the menus' items and
// their enabling; "Copy" lines; the report's lines, escaping and file; FormatPrice6 and the
// lines of "Edit and Copy All".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "platform/gui/OpenDocument.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "trader/traderwindow/MultiLineEditFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The main window's services over a client of the test's own.
struct TTestServices : TTestMainServices {
  // The qualified name reaches the base's pointer, which this struct's own member of the same name
  // hides. The member is constructed only after the base, so its address is merely stored here and
  // not used.
  TTestServices() { TTestMainServices::client = &client; }
  TTestBrokerClient client;
};

// A tab of the plain looks, showing every side.
std::unique_ptr<TClientTabSettings> PlainTab(const std::string& name,
                                             const std::string& groups = "-10") {
  auto tab = std::make_unique<TClientTabSettings>();
  tab->Name = name;
  // A minus before a group's number means the group is expanded, so "-10" shows group 10 with its
  // securities, while "10" would show its group row alone.
  tab->GroupIDString = groups;
  tab->Filter = 0;
  tab->Order1 = "Board Label";
  tab->ShowMarket = true;
  tab->ShowBlotter = true;
  tab->ShowAmounts = true;
  return tab;
}

// Reads the texts off the tab bar, not the names in the settings records, so that a test can
// compare the two and notice when they drift apart.
std::vector<std::string> TabTexts(const TTraderClientForm& form) {
  std::vector<std::string> texts;
  for (int i = 0; i < form.TabControl1->count(); ++i) {
    texts.push_back(ToCp1252(form.TabControl1->tabText(i)));
  }
  return texts;
}

// The trader windows other than those given.
std::vector<TTraderClientForm*> OtherWindows(std::initializer_list<const QWidget*> known) {
  // The found windows are not owned by the result. A test that makes the program open a window has
  // to take it over and delete it, or it stays among the top-level widgets and is found again by
  // the next search.
  std::vector<TTraderClientForm*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* form = dynamic_cast<TTraderClientForm*>(w);
    if (form != nullptr && std::find(known.begin(), known.end(), form) == known.end()) {
      found.push_back(form);
    }
  }
  return found;
}

// The character ends a part; it does not separate two. "a\rb\r" gives "a" and "b" with no empty
// third part, an empty text gives no parts, and a rest without its end character still counts as
// one.
std::vector<std::string> Split(const std::string& text, char end) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// The market: group 10 "Europe" holds "2Y" (bid 99.5 x 10 / offer 100.5 x 20; account 7's live
// bid of 10 and offer of 5) and "5Y" (no prices, no orders); group 20 "Asia" holds "7Y"; "3Y" of
// group 10 has no market view and is left out everywhere.
class TraderClientTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainServices(&services_);
    TTestBrokerClient& c = services_.client;
    // The groups go in before the securities that name them by number. Group 20 is what the tests
    // use to show a group that is collapsed or not listed by a tab.
    for (const auto& [id, description] : {std::pair{10u, "Europe"}, std::pair{20u, "Asia"}}) {
      TInstrumentGroup group;
      group.GroupId = id;
      group.Description = description;
      c.Put(*c.GetInstrumentGroupDList(), group);
    }
    auto two = Definition(1, "2Y", 0, 10);
    two->Description = "Two years";
    c.Put(*c.GetSecurityDefinitionDList(), *two);
    auto five = Definition(2, "5Y", 0, 10);
    five->Description = "Five years";
    c.Put(*c.GetSecurityDefinitionDList(), *five);
    auto seven = Definition(3, "7Y", 0, 20);
    seven->Description = "Seven years";
    c.Put(*c.GetSecurityDefinitionDList(), *seven);
    // This definition is put in without a market view, unlike the three above it. A copied line or
    // report row for "3Y" would therefore make the expected texts and line counts fail.
    c.Put(*c.GetSecurityDefinitionDList(), *Definition(4, "3Y", 0, 10));
    auto view = MarketView(1, "99.5", "100.5");
    view->BoardLabel = "2Y";
    view->BidSizeStr = "10";
    view->OfrSizeStr = "20";
    c.Put(*c.GetSecurityMarketViewDList(), *view);
    // The views exist but hold blank prices. That keeps "5Y" and "7Y" listed, with empty items,
    // instead of dropping them as "3Y" is dropped.
    for (const uint32_t id : {2u, 3u}) {
      auto empty = MarketView(id, "", "");
      empty->BoardLabel = id == 2 ? "5Y" : "7Y";
      c.Put(*c.GetSecurityMarketViewDList(), *empty);
    }
    c.Put(*c.GetTradingAccountDList(), *Account(7));
    // The arguments are the order's key, the security, whether it is a bid, and the account. The
    // own prices, 99.75 and 100.25, differ from the market's 99.5 and 100.5, so a text that mixes
    // up the two sources is noticed.
    auto bid = LiveOrder(100, 1, true, 7);
    bid->OrderPrice = "99.75";
    bid->OrderCurrentAmount = "10";
    c.Put(*c.GetOrderDList(), *bid);
    auto offer = LiveOrder(101, 1, false, 7);
    offer->OrderPrice = "100.25";
    offer->OrderCurrentAmount = "5";
    c.Put(*c.GetOrderDList(), *offer);
  }
  // The services are a member of the fixture and are destroyed after this call. The global pointer
  // has to be cleared first, or it would point to a dead object between tests.
  void TearDown() override { SetMainServices(nullptr); }

  // A window holding tabs of these names, the last selected.
  std::unique_ptr<TTraderClientForm> Window(const std::vector<std::string>& names) {
    auto form = std::make_unique<TTraderClientForm>();
    // Each settings record is handed over to the form, which owns it from then on. The pointers a
    // test gets from GetClientTabSettings are borrowed.
    for (const std::string& name : names) form->AddTab(PlainTab(name));
    return form;
  }

  TTestServices services_;
};

TEST_F(TraderClientTabs, NewWindowSplitsTheSelectedTabOff) {
  auto form = Window({"A", "B", "C"});
  form->TabControl1->setCurrentIndex(1);
  // Kept only as an address to compare with. The tab leaves this window in the next call, so the
  // record must not be read through this pointer afterwards.
  const TClientTabSettings* split = form->GetClientTabSettings(1);
  form->NewWindow1Click();

  EXPECT_EQ(TabTexts(*form), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(form->GetTabCount(), 2);
  const std::vector<TTraderClientForm*> others = OtherWindows({form.get()});
  ASSERT_EQ(others.size(), 1u);
  // The test takes the new window over here. That fits only because the window does not delete
  // itself on closing, which is checked two lines below; otherwise it could be deleted twice.
  std::unique_ptr<TTraderClientForm> made(others.front());
  EXPECT_TRUE(made->isVisible());
  EXPECT_FALSE(made->testAttribute(Qt::WA_DeleteOnClose));
  ASSERT_EQ(made->GetTabCount(), 1);
  EXPECT_EQ(TabTexts(*made), std::vector<std::string>{"B"});
  EXPECT_EQ(made->TabSettings, made->GetClientTabSettings(0));
  // The new window holds a record of its own with the same contents, as the group string in the
  // next check shows, and not the one the first window held.
  EXPECT_NE(made->TabSettings, split);
  EXPECT_EQ(made->TabSettings->GroupIDString, "-10");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list of lines.
  EXPECT_TRUE(services_.lines.empty()) << services_.lines.front();

  // With a single tab nothing splits: the item is disabled, and the command does nothing.
  EXPECT_FALSE(made->NewWindow1->isEnabled());
  made->NewWindow1Click();
  EXPECT_EQ(made->GetTabCount(), 1);
  EXPECT_EQ(OtherWindows({form.get(), made.get()}).size(), 0u);
}

TEST_F(TraderClientTabs, TabsMoveDeleteAndEnableTheirItems) {
  auto form = Window({"A", "B", "C"});
  const TClientTabSettings* a = form->GetClientTabSettings(0);
  // The rows build on one another: each starts with the tabs the row before it left. "delete the
  // middle" turns A, B, C into A, C with A selected, and "delete the last" then picks index 1,
  // which is C. Reordering the rows changes what they test.
  struct Row {
    const char* name;
    int select;
    void (TTraderClientForm::*command)();
    std::vector<std::string> tabs;
    int selected;
  };
  // clang-format off
  const Row rows[] = {
    {"last right: nothing",   2, &TTraderClientForm::MoveRight1Click, {"A", "B", "C"}, 2},
    {"first left: nothing",   0, &TTraderClientForm::MoveLeft1Click,  {"A", "B", "C"}, 0},
    {"first right",           0, &TTraderClientForm::MoveRight1Click, {"B", "A", "C"}, 1},
    {"then left again",       1, &TTraderClientForm::MoveLeft1Click,  {"A", "B", "C"}, 0},
    {"delete the middle",     1, &TTraderClientForm::DeleteTab1Click, {"A", "C"},      0},
    {"delete the last",       1, &TTraderClientForm::DeleteTab1Click, {"A"},           0},
    {"the only one stays",    0, &TTraderClientForm::DeleteTab1Click, {"A"},           0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The selection is set anew for each row, since the commands act on the selected tab and the
    // previous command may have moved the selection.
    form->TabControl1->setCurrentIndex(row.select);
    (form.get()->*row.command)();
    EXPECT_EQ(TabTexts(*form), row.tabs);
    EXPECT_EQ(form->TabControl1->currentIndex(), row.selected);
    // Records travel with their texts; the shown one is the selected tab's.
    for (int i = 0; i < form->GetTabCount(); ++i) {
      EXPECT_EQ(form->GetClientTabSettings(i)->Name, row.tabs[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(form->TabSettings, form->GetClientTabSettings(row.selected));
  }
  // The same record object is still there after the moves and deletions, so moving a tab carries
  // its record along and does not replace it by a copy.
  EXPECT_EQ(form->GetClientTabSettings(0), a);
  EXPECT_TRUE(services_.lines.empty());

  // The tab menu and what is enabled, by tab count and selection.
  auto three = Window({"A", "B", "C"});
  QMenu* menu = three->TabPopupMenu;
  std::vector<std::string> captions;
  for (QAction* action : menu->actions()) captions.push_back(ToCp1252(action->text()));
  EXPECT_EQ(captions, (std::vector<std::string>{"R&ename Tab", "&Add Tab", "&Delete Tab",
                                                "Move &Left", "Move &Right", "New Window"}));
  // The flags follow from count and position: deleting and splitting need more than one tab,
  // moving left needs a tab before the selected one, moving right one after it. The last row uses
  // the first form, which the commands above have reduced to tab "A".
  struct Enabled {
    const char* name;
    TTraderClientForm* form;
    int select;
    bool remove, split, left, right;
  };
  const Enabled states[] = {
      {"first of three", three.get(), 0, true, true, false, true},
      {"middle of three", three.get(), 1, true, true, true, true},
      {"last of three", three.get(), 2, true, true, true, false},
      {"the only one", form.get(), 0, false, false, false, false},
  };
  for (const Enabled& state : states) {
    SCOPED_TRACE(state.name);
    state.form->TabControl1->setCurrentIndex(state.select);
    // Called directly, so the items can be checked without opening the menu, which would block on
    // a popup.
    state.form->EnableTabCommands();
    EXPECT_EQ(state.form->DeleteTab1->isEnabled(), state.remove);
    EXPECT_EQ(state.form->NewWindow1->isEnabled(), state.split);
    EXPECT_EQ(state.form->MoveLeft1->isEnabled(), state.left);
    EXPECT_EQ(state.form->MoveRight1->isEnabled(), state.right);
  }
}

TEST_F(TraderClientTabs, ANewTabCopiesTheSelectedOneWithEveryGroupExpandedAndAsksForAName) {
  auto form = Window({"Mine"});
  // Each of these values differs from what PlainTab sets. The checks below can thus tell a copied
  // field, such as the filter 2, from one that is set anew, such as ShowMarket, which goes back to
  // true.
  form->TabSettings->Filter = 2;
  form->TabSettings->ShowMarket = false;
  form->TabSettings->ShowBlotter = false;
  form->TabSettings->Order1 = "Term";
  struct Row {
    const char* name;
    bool answer;
    const char* typed;
    const char* tab;
  };
  const Row rows[] = {
      {"cancelled", false, "", ""},
      {"typed", true, "Credit", "Credit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row left its new tab selected. Going back to the first tab makes "Mine" the
    // source of each copy.
    form->TabControl1->setCurrentIndex(0);
    const int before = form->GetTabCount();
    // A script per row, so the count of boxes shown starts at zero. Without an answer the box
    // counts as cancelled.
    TMessageBoxScript script;
    if (row.answer) script.AnswerText(row.typed);
    form->AddTab1Click();
    // The tab stays even when the box is cancelled, then with an empty name. Only the name depends
    // on the answer, so the count grows by one in both rows.
    ASSERT_EQ(form->GetTabCount(), before + 1);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(CaptionOf(script.Shown()[0]), "Rename Tab");
    EXPECT_EQ(script.Shown()[0].Text, "New Name");
    EXPECT_EQ(script.Shown()[0].Value, "");
    const TClientTabSettings* added = form->GetClientTabSettings(before);
    EXPECT_EQ(form->TabSettings, added);
    EXPECT_EQ(form->TabControl1->currentIndex(), before);
    EXPECT_EQ(added->Name, row.tab);
    EXPECT_EQ(ToCp1252(form->TabControl1->tabText(before)), row.tab);
    // Both groups of the client are listed and expanded, although the source tab names only "-10".
    EXPECT_EQ(added->GroupIDString, "-10,-20");
    EXPECT_TRUE(added->ShowMarket);
    EXPECT_TRUE(added->ShowBlotter);
    // The rest is the selected tab's.
    EXPECT_EQ(added->Filter, 2);
    EXPECT_EQ(added->Order1, "Term");
    EXPECT_TRUE(added->ShowAmounts);
  }
  // Renaming to the same name changes nothing; the box starts with the name.
  {
    TMessageBoxScript script;
    script.AnswerText("Renamed");
    form->TabControl1->setCurrentIndex(0);
    form->RenameTab1Click();
    ASSERT_EQ(script.Shown().size(), 1u);
    // The box keeps the value it was opened with, so it still says "Mine" here, while the record
    // and the tab text already have the new name.
    EXPECT_EQ(script.Shown()[0].Value, "Mine");
    EXPECT_EQ(form->GetClientTabSettings(0)->Name, "Renamed");
    EXPECT_EQ(ToCp1252(form->TabControl1->tabText(0)), "Renamed");
  }
  EXPECT_TRUE(services_.lines.empty());

  // Without a selected tab nothing is added, and the failure is logged.
  auto bare = std::make_unique<TTraderClientForm>();
  TMessageBoxScript script;
  bare->AddTab1Click();
  EXPECT_EQ(bare->GetTabCount(), 0);
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_TRUE(services_.LoggedStartingWith("Exception in AddTab1Click "));
}

TEST_F(TraderClientTabs, CopyGivesOneLineOfTabEndedItemsPerSecurityOfTheExpandedGroups) {
  auto form = Window({"Mine"});
  // Group 10 is expanded and gives lines, 20 is collapsed and gives none, so "Seven years" is
  // missing below. No group 99 exists, and its entry is passed over without a log line.
  form->TabSettings->GroupIDString = "-10,20,-99";
  // The first flag is the command's own choice and the other three are the tab's settings. With
  // "all" false the market items are left out even though the tab shows the market. The star on
  // 100.25 marks the own offer's size of 5; the own bid of 10 has none.
  struct Row {
    const char* name;
    bool all, market, blotter, amounts;
    const char* text;
  };
  // clang-format off
  const Row rows[] = {
    {"all shown",      true,  true,  true,  true,
     "Europe\tTwo years\t10\t99.5\t100.5\t20\t10\t99.75\t100.25*\t5\t\r"
     "Europe\tFive years\t\t\t\t\t\t\t\t\t\r"},
    {"blotter item",   false, true,  true,  true,
     "Europe\tTwo years\t10\t99.75\t100.25*\t5\t\rEurope\tFive years\t\t\t\t\t\r"},
    {"no amounts",     true,  true,  true,  false,
     "Europe\tTwo years\t99.5\t100.5\t99.75\t100.25*\t\rEurope\tFive years\t\t\t\t\t\r"},
    {"market only",    true,  true,  false, true,
     "Europe\tTwo years\t10\t99.5\t100.5\t20\t\rEurope\tFive years\t\t\t\t\t\r"},
    {"names only",     true,  false, false, false,
     "Europe\tTwo years\t\rEurope\tFive years\t\r"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->TabSettings->ShowMarket = row.market;
    form->TabSettings->ShowBlotter = row.blotter;
    form->TabSettings->ShowAmounts = row.amounts;
    // Empty values keep their TAB, so the columns line up: without amounts a line has six items,
    // and "Five years" is followed by five TABs, its own and one for each of four blanks.
    EXPECT_EQ(form->CopyText(row.all, 7), row.text);
  }

  // Through the menu: every line ten items, each ended by a TAB, lines ended by CR alone. The
  // blotter is the active account's, whichever that is.
  form->TabSettings->ShowMarket = form->TabSettings->ShowBlotter = true;
  form->TabSettings->ShowAmounts = true;
  // A known old text, so that a command that leaves the clipboard alone fails the checks instead
  // of passing on what an earlier test copied.
  QApplication::clipboard()->setText("old");
  ASSERT_NE(form->All1, nullptr);
  form->All1->trigger();
  const std::string copied = ToCp1252(QApplication::clipboard()->text());
  EXPECT_EQ(copied.find('\n'), std::string::npos);
  ASSERT_EQ(copied.back(), '\r');
  const std::vector<std::string> lines = Split(copied, '\r');
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 10);
    EXPECT_EQ(line.back(), '\t');
  }
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. It stops after the market items because the rest depends on the active account.
  EXPECT_EQ(lines[0].rfind("Europe\tTwo years\t10\t99.5\t100.5\t20\t", 0), 0u);
  EXPECT_TRUE(services_.lines.empty());
}

TEST_F(TraderClientTabs, TheReportHoldsEveryGroupAndTheSecuritiesOfTheExpandedOnes) {
  auto form = Window({"Mine"});
  const std::string opening =
      "<html><table style=\"font-family:arial; font-size:12px\" BORDER=\"1\" cellspacing=0 "
      "BORDERCOLOR=\"lightgrey\">";
  const std::string header =
      "<tr><td width=25>&nbsp;</td><td width=100><b>INSTRUMENT</b></td><td width=300><b>bid</b>"
      "</td><td width=300><b>offer</b></td><td width=100><b>bid</b></td><td width=100><b>offer"
      "</b></td><td width=100><b>last bid</b></td><td width=100><b>last offer</b></td></tr>";
  // Counts exact matches of whole lines, since the report is a list of lines and not one text.
  const auto count = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  };

  // A collapsed group still gets its table opening, its name row and the column header, but no
  // security rows.
  form->TabSettings->GroupIDString = "10";
  EXPECT_EQ(form->ReportLines(),
            (std::vector<std::string>{opening, "<tr><td colspan=\"10\"><b>Europe</b></td></tr>",
                                      header, "</table></html>"}));

  form->TabSettings->GroupIDString = "-10,20,-99";
  const std::vector<std::string> two = form->ReportLines();
  EXPECT_EQ(count(two, opening), 2);
  EXPECT_EQ(count(two, "</table></html>"), 1);
  EXPECT_EQ(two.back(), "</table></html>");
  // Three lines for each of the two groups (opening, name, header), two securities of the expanded
  // group and one closing line make nine. Europe takes 0 to 4, Asia 5 to 7, and the closing line
  // is 8. The entry -99 adds nothing.
  ASSERT_EQ(two.size(), 2 * 3 + 2 + 1u);
  // The live quote of 99.5 and 100.5 does not appear in the row. With no last bid or offer on
  // record, the six cells after the name are blanks.
  EXPECT_EQ(two[3],
            "<tr><td>1</td><td nowrap><b> 2Y</b></td><td nowrap>&nbsp;</td><td nowrap>&nbsp;</td>"
            "<td nowrap align=\"right\">&nbsp;</td><td nowrap align=\"right\">&nbsp;</td>"
            "<td nowrap>&nbsp;</td><td nowrap>&nbsp;</td>");
  EXPECT_EQ(two[4].rfind("<tr><td>2</td><td nowrap><b> 5Y</b></td>", 0), 0u);
  EXPECT_EQ(two[6], "<tr><td colspan=\"10\"><b>Asia</b></td></tr>");

  // The last bid and offer: bold when recent, the account and the day; record texts escaped.
  TTestBrokerClient& c = services_.client;
  // The records are changed in place and without a notice. That is enough here, because
  // ReportLines reads them anew at each call.
  c.GetInstrumentGroupDList()->FindElem(10)->Description = "<Europe & \"Co\">";
  c.GetTradingAccountDList()->FindElem(7)->ShortName = "A&B";
  TSecurityMarketView* view = c.GetSecurityMarketViewDList()->FindElem(1);
  view->BoardLabel = "2Y <b>";
  // One day old still counts as recent and makes the price bold. The offer's date in 2020 is long
  // past, so its price stays plain.
  view->LastBidDate = Now() - 1;
  // The blanks around the price are dropped: the cell reads "99", two spaces and then the yield in
  // parentheses, with its "<" escaped.
  view->LastBidPrice = " 99 ";
  view->LastBidYield = "4<5";
  view->BidAcctID = 7;
  view->LastOfrDate = EncodeDateTime({2020, 3, 4, 10, 0, 0});
  view->LastOfrPrice = "101";
  view->OfrAcctID = 7;
  form->TabSettings->GroupIDString = "-10";
  const std::vector<std::string> escaped = form->ReportLines();
  ASSERT_GE(escaped.size(), 4u);
  EXPECT_EQ(escaped[1],
            "<tr><td colspan=\"10\"><b>&lt;Europe &amp; &quot;Co&quot;&gt;</b></td></tr>");
  // The expected date is formatted from the record itself and not from the clock, so the check
  // also holds when midnight passes during the test.
  EXPECT_EQ(escaped[3],
            "<tr><td>1</td><td nowrap><b> 2Y &lt;b&gt;</b></td><td nowrap>&nbsp;</td>"
            "<td nowrap>&nbsp;</td><td nowrap align=\"right\"><b>99  (4&lt;5)</b></td>"
            "<td nowrap align=\"right\">101</td><td nowrap>A&amp;B  " +
                FormatDateTime("yyyy-mm-dd", view->LastBidDate) +
                "</td><td nowrap>A&amp;B  2020-03-04</td>");
  // A zero date is none: the account alone, not 1899-12-30.
  view->LastOfrDate = 0;
  const std::string line = form->ReportLines().at(3);
  const std::string last = "</td><td nowrap>A&amp;B</td>";
  // Compares the end of the line. Taking the smaller of the two lengths keeps the unsigned
  // subtraction from wrapping if the line is shorter than the expected ending.
  EXPECT_EQ(line.substr(line.size() - std::min(line.size(), last.size())), last) << line;
  EXPECT_EQ(line.find("1899"), std::string::npos) << line;
  EXPECT_TRUE(services_.lines.empty());
}

TEST_F(TraderClientTabs, TheReportIsWrittenWholeAndOpenedOrLoggedAndNotOpened) {
  QTemporaryDir xdg;
  TScopedEnv env;
  // The data folder is moved into the temporary one, so the test does not write into the user's
  // own. The environment object is declared after the folder and so is destroyed before it.
  env.Set("XDG_DATA_HOME", xdg.path().toStdString());
  TOpenDocumentRecorder opened;
  auto form = Window({"Mine"});
  const std::string file = xdg.path().toStdString() + "/vantric/tmp.html";
  ASSERT_NE(form->Report1, nullptr);
  form->Report1->trigger();
  ASSERT_EQ(opened.Opened(), std::vector<std::filesystem::path>{file});
  // Opened without text mode, in which Qt would turn CR LF into LF on reading. The comparison can
  // then see that each line ends in both characters.
  QFile written(QString::fromStdString(file));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  std::string expected;
  for (const std::string& line : form->ReportLines()) expected += line + "\r\n";
  EXPECT_EQ(written.readAll().toStdString(), expected);
  written.close();
  EXPECT_TRUE(services_.lines.empty());

  // A report the desktop does not take: a box tells where it was written, so that the user can
  // open it.
  opened.Answer = false;
  {
    TMessageBoxScript boxes;
    form->Report1Click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Warning);
    EXPECT_NE(boxes.Shown()[0].Text.find(file), std::string::npos) << boxes.Shown()[0].Text;
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
  EXPECT_TRUE(services_.lines.empty());
  // Accepting again, so that in the next part an unopened report can only come from the failed
  // writing and not from the refusal above.
  opened.Answer = true;

  // A data folder that cannot be made: logged, and the old report is not opened.
  const size_t openedBefore = opened.Opened().size();
  const std::string blocked = xdg.path().toStdString() + "/blocked";
  // A plain file now stands where the folder should be, so no folder can be made below it. The
  // temporary stream closes the file at the end of the statement.
  std::ofstream(blocked) << "a file";
  env.Set("XDG_DATA_HOME", blocked);
  form->Report1Click();
  EXPECT_EQ(opened.Opened().size(), openedBefore);
  EXPECT_TRUE(services_.LoggedStartingWith("Exception in Report1Click "));
}

TEST(TraderClientCopy, FormatPrice6) {
  // The result has six characters in each row. "99.5" becomes "99.50" and is filled on the left;
  // "1234.5" becomes "1234.50" and loses its last digit; a text that is no number gives six
  // blanks. In "-0.5" the "#" prints no leading zero, hence "-.50" after two blanks.
  struct Row {
    const char* text;
    const char* format;
    const char* six;
  };
  // clang-format off
  const Row rows[] = {
    {"99.5",       "###.00", " 99.50"},
    {"",           "###.00", "      "},
    {"n/a",        "###.00", "      "},
    {" 7 ",        "###.00", "  7.00"},
    {"1234.5",     "###.00", "1234.5"},
    {"123456789",  "###.00", "123456"},
    {"4.25",       "##.000", " 4.250"},
    {"-0.5",       "###.00", "  -.50"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatPrice6(row.text, row.format), row.six);
  }
}

TEST_F(TraderClientTabs, EditAndCopyAllLinesAndTheLogo) {
  TSecurityMarketView view;
  view.BoardLabel = "A very long board label";
  view.BidPriceStr = "99.5";
  // The label is cut or filled to 20 characters and each price takes six, a missing one as blanks,
  // so the columns line up in a font of fixed width.
  EXPECT_EQ(TTraderClientForm::EditLine(view),
            std::string("A very long board la") + " 99.50" + " / " + "      " + "  ");
  view.BoardLabel = "2Y";
  view.OfrYieldStr = "4.25";
  // One yield is enough to add the part in parentheses, with the missing bid yield as six blanks.
  // Yields have three decimals and prices two: "4.25" becomes " 4.250".
  EXPECT_EQ(TTraderClientForm::EditLine(view), "2Y" + std::string(18, ' ') + " 99.50" + " / " +
                                                   "      " + "  " + "  ( " + "      " + " / " +
                                                   " 4.250" + " )");
  // A price of blanks counts as none. With no bid and no offer price the line is empty, although
  // the offer yield is still set.
  view.BidPriceStr = " ";
  EXPECT_EQ(TTraderClientForm::EditLine(view), "");

  // The menu item reaches the command, which hands the grid's lines to the editor.
  auto form = Window({"Mine"});
  ASSERT_NE(form->EditandCopyAll, nullptr);
  EXPECT_EQ(ToCp1252(form->EditandCopyAll->text()), "Edit and Copy All");
  QString shown;
  // Registered before the trigger, because the modal dialog holds up the trigger call until it is
  // closed. The click on the button closes it, and the text is taken out first, since the editor
  // may be gone afterwards.
  WhenDialogOpens<TMultiLineEditForm>([&](TMultiLineEditForm& editor) {
    shown = editor.Memo1->toPlainText();
    QTest::mouseClick(editor.Button1, Qt::LeftButton);
  });
  form->EditandCopyAll->trigger();
  // "5Y" has no prices, so the text begins with the line of "2Y", the one security of the expanded
  // group that is quoted.
  EXPECT_TRUE(shown.startsWith("2Y")) << shown.toStdString();

  // Without a main window the logo has no About to open: nothing happens, nothing is logged.
  QTest::mouseClick(form->Image1, Qt::LeftButton);
  EXPECT_TRUE(services_.lines.empty());
}

}  // namespace
