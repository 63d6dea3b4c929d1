// The deal blotter's history against the list server: the three queries of the clicked deal in
// their order with their exact texts, the versions of the deal, its CDS confirmation and its
// overrides merged in time order into one box, the query hook left to the main window, and the
// chain's end when no deal is selected any more.
#include <QTest>

#include "framework/protocol/DListDefsQuery.h"
#include "platform/MessageBox.h"
#include "tests/backoffice/DealBlotterFixture.h"
#include "tests/testsupport/QueryDatabase.h"

namespace {

class DealBlotterHistory : public DealBlotterTest {
 protected:
  void SetUp() override {
    DealBlotterTest::SetUp();
    deals_.clear();
    deals_.push_back(Deal(42, "3", kBet, kGam));
    deals_.push_back(Deal(43, "4", kAlp, kGam));
    WriteListFile(Folder(), deals_);
    TForeignKeyInformation account;
    account.ID = 1;
    account.Key = "[bs]AccountId";
    account.Description = "[bs] Account";
    account.ForeignList = "TradingAccount";
    account.ForeignVal = "Description";
    WriteListFile(Folder(), {&account});
    // Three versions of the deal, two of them in one second; the CDS terms once changed; an
    // override set and removed.
    WriteQueryDatabase(
        Folder(),
        "create table a_matcheddealrecord (DealRecordId integer, Rate text, ConfirmAmount text,"
        "  BuyerAccountId integer, DealTime text collate DATETEXT,"
        "  SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer);"
        "insert into a_matcheddealrecord values"
        "  (42, '2', 'a', 1, '2023-07-16 12:00:00', '2026-12-01 10:00:00', 3),"
        "  (42, '3', 'b', 1, '2023-07-16 12:00:00', '2026-12-01 10:05:00.100', 3),"
        "  (42, '3', 'b', 2, '2023-07-17 09:30:00', '2026-12-01 10:05:00.200', 11),"
        "  (43, '9', 'c', 1, '2023-07-16 12:00:00', '2026-12-01 09:00:00', 3);"
        "create table a_CDSConfirmation (DealRecordId integer, BuyInCap integer,"
        "  SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer);"
        "insert into a_CDSConfirmation values (42, 0, '2026-12-01 10:02:00', 3),"
        "  (42, 1, '2026-12-01 10:03:00', 3);"
        "create table a_ConfirmationOverRide (ConfirmationOverRideID integer,"
        "  DealRecordId integer, FieldName text, Value text,"
        "  SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer,"
        "  SYSTEM_IsDeleted integer);"
        "insert into a_ConfirmationOverRide values"
        "  (1, 42, 'Rate', '2.05', '2026-12-01 10:04:00', 3, 0),"
        "  (1, 42, 'Rate', '2.05', '2026-12-01 10:06:00', 3, 1);");
  }

  std::vector<std::string> SentQueries() const {
    std::vector<std::string> texts;
    for (const auto& s : c_.sent) {
      if (s.msgId == kMsgQueryDBToServer) {
        texts.push_back(dynamic_cast<const TQueryDB&>(*s.msg).QuerySQL);
      }
    }
    return texts;
  }
};

TEST_F(DealBlotterHistory, TheClickedDealsVersionsComeInTimeOrderInOneBox) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(42);
  int mainWindowAnswers = 0;
  c_.OnQueryResults = [&](TQueryResultsFromDB&) { ++mainWindowAnswers; };

  TMessageBoxScript boxes;
  QTest::mouseClick(b.btnHistory, Qt::LeftButton);
  EXPECT_FALSE(b.btnHistory->isEnabled());
  // Another deal selected while the chain runs: it goes on for the deal clicked.
  Select(43);
  ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1 && b.btnHistory->isEnabled(); }));
  EXPECT_EQ(SentQueries(),
            (std::vector<std::string>{
                "select * from [a_matcheddealrecord] where dealrecordid = 42 order by "
                "system_datetime",
                "select * from [a_CDSConfirmation] where dealrecordid = 42 order by "
                "system_datetime",
                "select * from [a_ConfirmationOverRide] where dealrecordid = 42 order by "
                "system_datetime"}));

  const TMessageBoxRequest& box = boxes.Shown()[0];
  EXPECT_EQ(box.Caption, "History");
  EXPECT_EQ(box.Buttons, TMessageBoxButtons::Ok);
  EXPECT_EQ(box.Kind, TMessageBoxKind::Notice);
  const std::string& text = box.Text;
  const char* const inOrder[] = {
      "2026-12-01 10:00:00 BROKER Created",
      "2026-12-01 10:03:00 BROKER Changed:",
      "Buy In Cap from \"False\" to \"True\"",
      "2026-12-01 10:04:00 BROKER",
      "Set override for Rate to \"2.05\"",
      "2026-12-01 10:05:00 BROKER Changed:",
      "Rate from \"2\" to \"3\"",
      "2026-12-01 10:05:00 TRADER11 Changed:",
      // Members in their declaration order.
      "Deal Time from \"16-Jul-23 12:00:00\" to \"17-Jul-23 09:30:00\"",
      "Buyer Account from \"Alpha Partners\" to \"Beta Capital\"",
      "2026-12-01 10:06:00 BROKER",
      "Removed override for Rate",
  };
  size_t at = 0;
  for (const char* part : inOrder) {
    SCOPED_TRACE(part);
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found + 1;
  }
  EXPECT_EQ(text.find("Confirm"), std::string::npos) << text;
  EXPECT_EQ(text.find("SYSTEM"), std::string::npos) << text;

  // The main window's hook is where it was: its next answer reaches it.
  EXPECT_EQ(mainWindowAnswers, 0);
  TQueryDB later;
  later.QuerySQL = "select 1";
  later.LocalClassID = THistoricalOrder::kClassId;
  c_.SendQueryDB(later);
  EXPECT_TRUE(WaitFor([&] { return mainWindowAnswers == 1; }));
}

TEST_F(DealBlotterHistory, TheChainEndsWithoutABoxWhenNoDealIsSelectedAnyMore) {
  deals_.resize(1);
  WriteListFile(Folder(), deals_);
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(42);
  TMessageBoxScript boxes;
  b.btnHistoryClick();
  c_.GetMatchedDealRecordDList()->DeleteElem(*ClientDeal(42));
  // The server answers the first query before it deletes the deal: the second query goes out,
  // and its answer finds no deal.
  ASSERT_TRUE(WaitFor([&] { return b.btnHistory->isEnabled(); }));
  EXPECT_EQ(SentQueries().size(), 2u);
  ASSERT_TRUE(RoundTrip(c_));
  EXPECT_EQ(boxes.Count(), 0u);

  // Without a deal the button does nothing.
  b.btnHistoryClick();
  EXPECT_TRUE(b.btnHistory->isEnabled());
  EXPECT_EQ(SentQueries().size(), 3u);  // the round trip's
}

// A table the server cannot read (a version stamped with no date): its reason is shown after the
// entries, in an error box, and written to the client's log, and the chain goes on.
TEST_F(DealBlotterHistory, AFailedQueryShowsAndLogsTheServersReason) {
  WriteQueryDatabase(Folder(),
                     "create table a_matcheddealrecord (DealRecordId integer, Rate text,"
                     "  SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer);"
                     "insert into a_matcheddealrecord values (42, '2', '2026-12-01 10:00:00', 3);"
                     "create table a_CDSConfirmation (DealRecordId integer,"
                     "  SYSTEM_DateTime text collate DATETEXT);"
                     "insert into a_CDSConfirmation values (42, '2026-12-01 10:02:00'),"
                     "  (42, 'garbage');"
                     "create table a_ConfirmationOverRide (DealRecordId integer,"
                     "  SYSTEM_DateTime text collate DATETEXT);");
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(42);
  TMessageBoxScript boxes;
  b.btnHistoryClick();
  ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1 && b.btnHistory->isEnabled(); }));
  const std::string failure = "The CDS confirmation's history could not be read: ";
  const std::string& text = boxes.Shown()[0].Text;
  EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(boxes.Shown()[0].Caption, "History");
  EXPECT_TRUE(text.starts_with("2026-12-01 10:00:00 BROKER Created\r\n\r\n" + failure)) << text;
  EXPECT_NE(text.find("'garbage' is not a date"), std::string::npos) << text;
  EXPECT_TRUE(services_.LoggedStartingWith("History of deal 42: " + failure));
  EXPECT_EQ(SentQueries().size(), 3u);
}

// A query no answer reaches (the server muted, or the connection cut while it waits) ends the
// chain with an error box that says why, and gives the button back.
TEST_F(DealBlotterHistory, AnUnansweredQuerySaysWhyAndGivesTheButtonBack) {
  const int timeout = TDListClient::QueryAnswerTimeoutMs;
  TDListClient::QueryAnswerTimeoutMs = 300;
  // clang-format off
  const struct { const char* name; bool cut; const char* why; } rows[] = {
    {"muted", false, "no answer came within 300 ms"},
    {"cut",   true,  "the connection was lost before the answer came"},
  };
  // clang-format on
  StartAsBroker();
  c_.AutoReconnect = false;
  TDealBlotterForm& b = Open();
  // The server's log lines holding text: signals sent close together may arrive as one, so each
  // toggle of the muting waits for its line.
  const auto lines = [&](const std::string& text) {
    const std::string log = server_->StderrText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  };
  const auto toggleMuting = [&](const char* line) {
    const size_t before = lines(line);
    server_->Signal(SIGUSR1);
    return WaitFor([&] { return lines(line) > before; });
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Select(42);
    const size_t sentBefore = SentQueries().size();
    TMessageBoxScript boxes;
    ASSERT_TRUE(toggleMuting("listserver: muted"));
    const size_t dropped = lines("TQueryDB dropped: muted");
    b.btnHistoryClick();
    EXPECT_FALSE(b.btnHistory->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return lines("TQueryDB dropped: muted") > dropped; }));
    if (row.cut) server_->Signal(SIGUSR2);
    ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1 && b.btnHistory->isEnabled(); }));
    const TMessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.Kind, TMessageBoxKind::Error);
    EXPECT_EQ(box.Caption, "History");
    EXPECT_EQ(box.Text,
              std::string("The deal's history could not be read: ") + row.why + "\r\n");
    EXPECT_EQ(SentQueries().size(), sentBefore + 1) << "the chain stops at the unanswered query";
    ASSERT_TRUE(toggleMuting("listserver: unmuted"));
  }
  TDListClient::QueryAnswerTimeoutMs = timeout;
}

// A deal that no table holds a version of says so rather than showing an empty box.
TEST_F(DealBlotterHistory, ADealWithoutVersionsSaysNoHistory) {
  deals_.push_back(Deal(44, "5", kAlp, kBet));
  WriteListFile(Folder(), deals_);
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(44);
  TMessageBoxScript boxes;
  b.btnHistoryClick();
  ASSERT_TRUE(WaitFor([&] { return boxes.Count() == 1 && b.btnHistory->isEnabled(); }));
  EXPECT_EQ(boxes.Shown()[0].Text, "No history of this deal");
  EXPECT_EQ(boxes.Shown()[0].Caption, "History");
  EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Notice);
}

}  // namespace
