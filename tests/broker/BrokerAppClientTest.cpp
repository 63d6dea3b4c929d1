// The broker client object: its log switch, the system parameters read into its fields, the four
// internal views made once, the own user record, the security index as definitions and market
// views come and go, the yield curves fed to the FRN maths, and the refused new order's box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "broker/BrokerAppClient.h"
#include "platform/MessageBox.h"
#include "tests/broker/BrokerTestClient.h"

namespace {

// Points an environment variable elsewhere for one test.
class TScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer getenv returns
  // may become invalid once the environment changes. The name is kept as a bare pointer, so it
  // must outlive this object; a literal does.
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was not set before is removed, not set to an empty text, since code reading
  // the environment can tell the two apart.
  ~TScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable did not exist, which differs from a variable holding an empty text.
  std::optional<std::string> old_;
};

// The state the later tests build on: the market is closed, trading is off, and 20 seconds is also
// where an unusable "Client Stale" value ends up.
TEST(BrokerClientCreation, StartsClosedForTheTreasuryDomainWithDefaultLimits) {
  TTestBrokerClient client;
  EXPECT_EQ(client.DomainName, "US Treasuries");
  EXPECT_EQ(client.MarketState, 0);
  EXPECT_FALSE(client.AllowTrading);
  EXPECT_EQ(client.StaleTimeoutInSeconds, 20);
  EXPECT_EQ(client.ReconnectTimeoutInSeconds, 60);
  EXPECT_TRUE(client.SecuritiesDirty);
  // A logger exists although no log switch was given; the switch decides whether a file is
  // written.
  ASSERT_NE(client.Logger, nullptr);
  EXPECT_EQ(client.Logger->MaxLines(), 10000);
  EXPECT_TRUE(client.Logger->KeepOldFiles());
}

// The rows show that a parameter counts when it begins with "/LOG" in upper or lower case,
// wherever it stands among the parameters. "/Logging" therefore switches the log on, while "x/LOG"
// and "LOG" do not.
TEST(BrokerClientCreation, TheLogSwitchWritesTheLogFileInTheStateFolder) {
  // clang-format off
  const struct { const char* name; std::vector<std::string> parameters; bool writes; } rows[] = {
    {"upper case",        {"/LOG"},                     true},
    {"lower case",        {"/log"},                     true},
    {"a longer word",     {"/Logging"},                 true},
    {"after another",     {"/SERVER:h:1", "/LOG"},      true},
    {"none",              {},                           false},
    {"not at the start",  {"x/LOG"},                    false},
    {"without the slash", {"LOG"},                      false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so a file written by an earlier row cannot satisfy a later one.
    QTemporaryDir state;
    // Set before the client is made, so the folder is already redirected when the client needs it.
    // Being declared after the folder, it is also destroyed first, and the variable is restored
    // before the folder is removed.
    const TScopedEnv env("XDG_STATE_HOME", state.path().toStdString());
    const std::filesystem::path file =
        std::filesystem::path(state.path().toStdString()) / "vantric" / "BrokerAppClient.log";
    {
      // The inner block destroys the client before the file is examined, so the result does not
      // depend on what the logger still buffers.
      TTestBrokerClient client(row.parameters);
      client.Log("hello");
    }
    // Without the switch the file must not even be created, so an empty file fails the row too.
    ASSERT_EQ(std::filesystem::exists(file), row.writes);
    if (row.writes) {
      std::ifstream in(file);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      // The leading space shows that something stands before the text on its line, and the line
      // must end in CR LF on this platform as well.
      EXPECT_NE(text.find(" hello\r\n"), std::string::npos) << text;
    }
  }
}

TEST(BrokerClientCreation, ALogFileThatCannotBeWrittenNeverRaises) {
  QTemporaryDir state;
  // The state folder is a file: nothing below it can be made.
  std::ofstream(state.filePath("blocked").toStdString()) << "x";
  // A path below a regular file cannot be created even by a privileged user, so the failure does
  // not depend on the permissions the test runs under.
  const TScopedEnv env("XDG_STATE_HOME", state.filePath("blocked").toStdString());
  // Making the client must survive the blocked folder as well: an exception here would fail the
  // test before the log call.
  TTestBrokerClient client({"/LOG"});
  EXPECT_NO_THROW(client.Log("lost"));
}

// Each field as text, so one table covers numbers, flags and texts.
std::string FieldText(const TBrokerAppClient& c, const std::string& field) {
  // The lambdas refer to the client and are built anew on each call, so they read the current
  // values and do not outlive the reference. Flags pass through to_string as 0 or 1.
  const std::map<std::string, std::function<std::string()>> fields = {
      {"UpsizeTime", [&] { return std::to_string(c.UpsizeTime); }},
      {"TestSystem", [&] { return std::to_string(c.TestSystem); }},
      {"ApplicationTitle", [&] { return c.ApplicationTitle; }},
      {"ShowCurveOnMainScreen", [&] { return std::to_string(c.ShowCurveOnMainScreen); }},
      {"UserSpecifiedAmount", [&] { return std::to_string(c.UserSpecifiedAmount); }},
      {"AllowLocked", [&] { return std::to_string(c.AllowLocked); }},
      {"AllowTrading", [&] { return std::to_string(c.AllowTrading); }},
      {"WorkBalance", [&] { return std::to_string(c.WorkBalance); }},
      {"TradeThruStack", [&] { return std::to_string(c.TradeThruStack); }},
      {"AllOrNothing", [&] { return std::to_string(c.AllOrNothing); }},
      {"AllowAutoTrading", [&] { return std::to_string(c.AllowAutoTrading); }},
      {"AutoReconnect", [&] { return std::to_string(c.AutoReconnect); }},
      {"WorkBalanceTime", [&] { return std::to_string(c.WorkBalanceTime); }},
      {"PasswordExpiration", [&] { return std::to_string(c.PasswordExpiration); }},
      {"MarketState", [&] { return std::to_string(c.MarketState); }},
      {"StaleTimeoutInSeconds", [&] { return std::to_string(c.StaleTimeoutInSeconds); }},
      {"ReconnectTimeoutInSeconds", [&] { return std::to_string(c.ReconnectTimeoutInSeconds); }},
      {"BloombergAddress", [&] { return c.BloombergAddress; }},
  };
  // at() throws for a field that is not in the map, so a misspelt name in a table fails the test
  // instead of comparing an empty text.
  return fields.at(field)();
}

// Upsize Time reads leading digits, so "12a" gives 12 and "x" gives 0, while "$1E" for Work
// Balance Time is hexadecimal and gives 30. Allow Trading is set by 1, -1 or TRUE and cleared by
// False, and "yes" leaves it as it was, whether 1 or 0. Client Stale is stricter: "30s", zero,
// negative numbers and words all end at 20. Client Disconnect keeps an earlier 90 when 0 arrives.
TEST(SystemParameters, EachNameSetsItsFieldAsItsConversionReadsTheValue) {
  // before: a value applied first under the same name (nullptr: none), so "unchanged" shows.
  // clang-format off
  const struct { const char* name; const char* before; const char* value; const char* field; const char* expected; } rows[] = {
    {"Upsize Time",               nullptr, "12",       "UpsizeTime",                "12"},
    {"Upsize Time",               nullptr, "12a",      "UpsizeTime",                "12"},
    {"upsize time",               "9",     "x",        "UpsizeTime",                "0"},
    {"Test System",               nullptr, "TRUE",     "TestSystem",                "1"},
    {"Test System",               nullptr, "true",     "TestSystem",                "1"},
    {"Test System",               "1",     "maybe",    "TestSystem",                "1"},
    {"Application Title",         nullptr, " Vantric", "ApplicationTitle",          " Vantric"},
    {"Show Curve On Main Screen", nullptr, "1",        "ShowCurveOnMainScreen",     "1"},
    {"User Specified Amount",     nullptr, "-1",       "UserSpecifiedAmount",       "1"},
    {"Allow Locked",              "1",     "0",        "AllowLocked",               "0"},
    {"Allow Trading",             nullptr, "1",        "AllowTrading",              "1"},
    {"Allow Trading",             nullptr, "-1",       "AllowTrading",              "1"},
    {"Allow Trading",             nullptr, "TRUE",     "AllowTrading",              "1"},
    {"Allow Trading",             "1",     "False",    "AllowTrading",              "0"},
    {"Allow Trading",             "1",     "yes",      "AllowTrading",              "1"},
    {"Allow Trading",             "0",     "yes",      "AllowTrading",              "0"},
    {"Work Balance",              nullptr, "true",     "WorkBalance",               "1"},
    {"Trade Thru Stack",          nullptr, "1",        "TradeThruStack",            "1"},
    {"All Or Nothing",            nullptr, "1",        "AllOrNothing",              "1"},
    {"Allow Auto Trading",        nullptr, "1",        "AllowAutoTrading",          "1"},
    {"Client Reconnect",          nullptr, "TRUE",     "AutoReconnect",             "1"},
    {"Work Balance Time",         nullptr, "$1E",      "WorkBalanceTime",           "30"},
    {"Password Expiration",       nullptr, "90",       "PasswordExpiration",        "90"},
    {"market state",              nullptr, "1",        "MarketState",               "1"},
    {"MARKET STATE",              "1",     "2",        "MarketState",               "2"},
    {"Market State",              "1",     "",         "MarketState",               "0"},
    {"Client Stale",              nullptr, "30",       "StaleTimeoutInSeconds",     "30"},
    {"Client Stale",              nullptr, "0",        "StaleTimeoutInSeconds",     "20"},
    {"Client Stale",              nullptr, "-5",       "StaleTimeoutInSeconds",     "20"},
    {"Client Stale",              nullptr, "abc",      "StaleTimeoutInSeconds",     "20"},
    {"Client Stale",              nullptr, "30s",      "StaleTimeoutInSeconds",     "20"},
    {"client disconnect",         nullptr, "90",       "ReconnectTimeoutInSeconds", "90"},
    {"Client Disconnect",         "90",    "0",        "ReconnectTimeoutInSeconds", "90"},
    {"Bloomberg Address",         nullptr, "bbhost",   "BloombergAddress",          "bbhost"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " = " + row.value);
    // A new client for each row, so that no value carries over from the row before.
    TTestBrokerClient client;
    // The earlier value goes in by the same route. Without it, "Allow Locked" = 0 would pass on a
    // field that was already false, and "yes" could not show that both 1 and 0 survive.
    if (row.before != nullptr) client.SystemParameterChange(*Parameter(1, row.name, row.before));
    client.SystemParameterChange(*Parameter(1, row.name, row.value));
    EXPECT_EQ(FieldText(client, row.field), row.expected);
  }
}

TEST(SystemParameters, UnknownNamesChangeNothing) {
  TTestBrokerClient client;
  // Names the client does not read, "Pulse" among them, and near misses of known ones.
  for (const char* name : {"Pulse", "ABOUT TEXT", "MarketState", "Market State ", ""}) {
    // The value 1 would open the market or allow trading if a name matched. Matching ignores case
    // but not spaces: "MarketState" lacks one and "Market State " has one too many.
    client.SystemParameterChange(*Parameter(1, name, "1"));
  }
  EXPECT_EQ(client.MarketState, 0);
  EXPECT_FALSE(client.AllowTrading);
}

class LoggedOnClient : public ::testing::Test {
 protected:
  // Each test starts after a first logon, since that is when the client makes the views through
  // which list changes reach its fields.
  void SetUp() override { client_.LogOn(); }
  TTestBrokerClient client_;
};

TEST_F(LoggedOnClient, ParametersFollowTheListAndADeletionLeavesTheField) {
  // An empty complete answer comes first, so the records that follow are changes to an answered
  // list and not part of its download.
  client_.Answered(TSystemParameter::StaticClass(), {});
  const auto open = Parameter(1, "Market State", "1");
  client_.Added(*open);
  EXPECT_EQ(client_.MarketState, 1);
  // The same record id with a new value: an update is applied just as an addition is.
  client_.Updated(*Parameter(1, "Market State", "0"));
  EXPECT_EQ(client_.MarketState, 0);
  // Raised to 1 again before the deletion, because a field already at its starting value of 0
  // could not show whether the deletion resets it.
  client_.Updated(*open);
  client_.Deleted(*open);
  // The record has left the list, but its last value stays in force until another parameter
  // replaces it.
  EXPECT_EQ(client_.MarketState, 1);
  EXPECT_EQ(client_.GetSystemParameterDList()->Count(), 0);
}

TEST_F(LoggedOnClient, TheLoadedParameterListIsReadWhole) {
  const auto state = Parameter(1, "Market State", "1");
  const auto locked = Parameter(2, "Allow Locked", "TRUE");
  const auto stale = Parameter(3, "Client Stale", "45");
  // The records arrive together in one complete answer, with no separate addition for each, and a
  // number, a flag and a timeout must all be picked up from it.
  client_.Answered(TSystemParameter::StaticClass(), {state.get(), locked.get(), stale.get()});
  EXPECT_EQ(client_.MarketState, 1);
  EXPECT_TRUE(client_.AllowLocked);
  EXPECT_EQ(client_.StaleTimeoutInSeconds, 45);
}

TEST_F(LoggedOnClient, TheFourViewsAreMadeOnceWhateverTheNumberOfLogons) {
  // SetUp has already logged on once, so this test makes three logons with a refused one among
  // them. A client that made its views at each logon would show 3 below where 1 is expected.
  client_.LogOn();
  TDLSMsgLogonResponse refused;
  refused.Success = false;
  client_.MessageReceived(kMsgLogonResponse, &refused);
  client_.LogOn();
  EXPECT_EQ(client_.GetSecurityDefinitionDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetSecurityMarketViewDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetSystemParameterDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetYieldCurveDList()->Views().size(), 1u);
}

TEST_F(LoggedOnClient, LocalUserInfoIsLookedUpAndNeverOutlivesItsRecord) {
  // The lookup gives null while the list has no record for the logged-on user. Record 6 belongs to
  // someone else and changes nothing; record 5 is the one looked for.
  EXPECT_EQ(client_.LocalUserInfo(), nullptr);
  client_.Added(*UserRecord(6, true));
  EXPECT_EQ(client_.LocalUserInfo(), nullptr);
  client_.Added(*UserRecord(5, false));
  ASSERT_NE(client_.LocalUserInfo(), nullptr);
  EXPECT_FALSE(client_.LocalUserInfo()->CanExecuteTrades);
  // The record is looked up again after the update instead of through a pointer kept from before,
  // so the new permission is seen at once.
  client_.Updated(*UserRecord(5, true));
  EXPECT_TRUE(client_.LocalUserInfo()->CanExecuteTrades);
  client_.Deleted(*UserRecord(5, true));
  // The record is freed once the dispatch ends; the client holds no pointer to it.
  EXPECT_EQ(client_.LocalUserInfo(), nullptr);
  // A record added again under the same id is found again: the deletion leaves no lasting "not
  // found" behind.
  client_.Added(*UserRecord(5, true, true));
  ASSERT_NE(client_.LocalUserInfo(), nullptr);
  EXPECT_TRUE(client_.LocalUserInfo()->IsBroker);
}

TEST_F(LoggedOnClient, TheSecurityIndexFollowsDefinitionsAndMarketViews) {
  client_.Answered(TSecurityDefinition::StaticClass(), {});
  client_.Answered(TSecurityMarketView::StaticClass(), {});
  // The market view is sent ahead of its definition on purpose, since the two lists can be filled
  // in either order.
  client_.Added(*MarketView(1, "99", "100"));
  client_.Added(*Definition(1, "2Y"));
  client_.Added(*Definition(2, "5Y"));
  TSecurity* one = client_.FindSecurity(1);
  ASSERT_NE(one, nullptr);
  // The entry points at the records the lists hold, not at copies, so it is valid only while those
  // records remain in their lists.
  EXPECT_EQ(one->Definition, client_.GetSecurityDefinitionDList()->FindElem(1));
  // The view arrived before its definition and is found all the same.
  EXPECT_EQ(one->MarketView, client_.GetSecurityMarketViewDList()->FindElem(1));
  // A definition alone is enough for a security to be found; its MarketView is null until a view
  // with the same id arrives.
  EXPECT_EQ(client_.FindSecurity(2)->MarketView, nullptr);
  // Here the order is reversed: security 2 has already been looked up without a view and must
  // still pick up the one that arrives now.
  client_.Added(*MarketView(2, "", ""));
  EXPECT_EQ(client_.FindSecurity(2)->MarketView, client_.GetSecurityMarketViewDList()->FindElem(2));

  // Losing the view clears the pointer but keeps the security, because its definition is still
  // there.
  client_.Deleted(*MarketView(1, "", ""));
  EXPECT_EQ(client_.FindSecurity(1)->MarketView, nullptr);
  // Makes security 1 the remembered result just before its definition goes, so the next lookup
  // would return a dangling entry if the deletion did not clear it.
  client_.FindSecurity(1);  // the last hit
  client_.Deleted(*Definition(1, ""));
  EXPECT_EQ(client_.FindSecurity(1), nullptr);
  // Removing one definition leaves the other securities findable.
  EXPECT_NE(client_.FindSecurity(2), nullptr);
}

TEST_F(LoggedOnClient, AResynchronisationThatDropsRecordsLeavesNoPointerToThem) {
  // The test keeps ownership of these records and passes plain pointers, so the same definition
  // can be sent again in a later answer.
  const auto one = Definition(1, "2Y");
  const auto two = Definition(2, "5Y");
  const auto view = MarketView(2, "99", "100");
  client_.Answered(TSecurityDefinition::StaticClass(), {one.get(), two.get()});
  client_.Answered(TSecurityMarketView::StaticClass(), {view.get()});
  // These lookups are more than checks: they fill the cached entry for security 2, with its view,
  // that the following answers must invalidate.
  ASSERT_NE(client_.FindSecurity(2), nullptr);  // the last hit, cached
  ASSERT_NE(client_.FindSecurity(2)->MarketView, nullptr);
  // The server's complete answers no longer hold security 2 nor its view: both leave their
  // lists without a deletion notice.
  client_.Answered(TSecurityMarketView::StaticClass(), {});
  // Only the view has gone so far. The definition is still listed, so the security is found but
  // without a view.
  EXPECT_EQ(client_.FindSecurity(2)->MarketView, nullptr);
  client_.Answered(TSecurityDefinition::StaticClass(), {});
  EXPECT_EQ(client_.FindSecurity(2), nullptr);
  // Definition 1 returns without 2, so the index has to be built from what the list holds now and
  // not from what it held before.
  client_.Answered(TSecurityDefinition::StaticClass(), {one.get()});
  EXPECT_EQ(client_.FindSecurity(2), nullptr);
  ASSERT_NE(client_.FindSecurity(1), nullptr);
  EXPECT_EQ(client_.FindSecurity(1)->Definition->BoardLabel, "2Y");
}

TEST_F(LoggedOnClient, YieldCurvePointsReachTheFrnCurves) {
  // There is no curve until a point for it has arrived, so callers have to expect null.
  EXPECT_EQ(client_.FrnCurves.NoteCurve("USD"), nullptr);
  TYieldCurve overnight;
  overnight.YieldCurveID = 1;
  // The record names its curve "US", while the maths asks for it as "USD"; the client must
  // translate between the two.
  overnight.Curve = "US";
  overnight.DateLabel = "O/N";
  overnight.dt = 45840;
  overnight.Rate = "4.30";
  client_.Answered(TYieldCurve::StaticClass(), {&overnight});
  // This pointer is used for all the later checks, so updates and additions must change the curve
  // in place and not replace it.
  const TCurve* us = client_.FrnCurves.NoteCurve("USD");
  ASSERT_NE(us, nullptr);
  // The rate travels as text and is stored as a number. The label decides the position: "O/N"
  // fills point 0 and "1W" point 1.
  EXPECT_DOUBLE_EQ((*us)[0].Rate, 4.30);
  overnight.Rate = "4.25";
  client_.Updated(overnight);
  EXPECT_DOUBLE_EQ((*us)[0].Rate, 4.25);
  TYieldCurve week;
  // The copy comes first because it overwrites the fields; the id, label and rate are then changed
  // so that the record counts as a new point on the same curve.
  week.AssignFrom(overnight);
  week.YieldCurveID = 2;
  week.DateLabel = "1W";
  week.Rate = "4.31";
  client_.Added(week);
  EXPECT_DOUBLE_EQ((*us)[1].Rate, 4.31);
}

// An acknowledgement as the server sends it: an action added to the action-message list,
// addressed to this session by the application server's.
void ReceiveAck(TTestBrokerClient& client, bool success, const std::string& reason) {
  TBMsgNewOrderAck ack;
  ack.Success = success;
  ack.TransactionNumber = 1;
  ack.FailureReason = reason;
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->ActionID = 50;
  // The domain and target session are taken from the client, so they match the logon that SetUp
  // made.
  wrapper->DomainId = client.DomainId;
  wrapper->OriginalClientSessionId = 1;
  wrapper->TargetSessionId = client.SessionId;
  // The acknowledgement is written into the wrapper as a stream, so the client has to decode it
  // from there. This must happen before the wrapper is moved away below.
  ack.SerializeToStream(wrapper->ActionMS.As()->Stream);
  TDLSMsgDListElemAdded added;
  added.ListId = TAppServerActionMsgWrapper::kClassId;
  // Ownership passes to the message here and the local pointer is empty afterwards, so the wrapper
  // must be complete by now.
  added.Elem.Reset(std::move(wrapper));
  // The client handles the message before this call returns; afterwards the message and the
  // acknowledgement are destroyed.
  client.MessageReceived(kMsgDListElemAdded, &added);
}

TEST_F(LoggedOnClient, ARefusedOrderShowsItsReasonOnceAfterTheDispatch) {
  // The logon made the action list and the view that hands its actions on.
  ASSERT_NE(client_.AppServerActionMsgWrapperDList(), nullptr);
  // Must exist before the event loop delivers anything, as the box is then recorded here for the
  // test to read.
  TMessageBoxScript boxes;
  ReceiveAck(client_, false, "Price is outside the day's range");
  // Not inside the dispatch: the box waits for the event loop.
  EXPECT_EQ(boxes.Count(), 0u);
  // Delivers the waiting events without running the whole loop. ReceiveAck has already returned
  // and its messages are gone, so the reason shown must be text the client kept for itself.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text, "Price is outside the day's range");
  EXPECT_EQ(boxes.Shown()[0].Buttons, TMessageBoxButtons::Ok);

  // An accepted order has nothing to report.
  ReceiveAck(client_, true, "");
  // While a macro runs, a refusal must not open a box. The flag stays set until the events have
  // been delivered, so it holds both when the message arrives and when a box would open.
  client_.MacroRunning = true;
  ReceiveAck(client_, false, "Refused during the macro");
  QCoreApplication::sendPostedEvents();
  // Still the one box from the first refusal: neither the accepted order nor the refusal during
  // the macro added another.
  EXPECT_EQ(boxes.Count(), 1u);
}

}  // namespace
