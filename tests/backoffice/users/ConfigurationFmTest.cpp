// The configuration dialog: what each value shows, what OK writes (nothing for a control left
// alone, whatever it could not show exactly; one update for a control changed; a missing
// parameter created with its description cut), the parameters followed while it is open, "Reconnect
// GS", and the real modal dialog against the list server.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/users/ConfigurationFm.h"
#include "desktop/KeptValues.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/backoffice/AdminFixture.h"
#include "tests/backoffice/SaveOutcome.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

// The name of the parameter a change carries, of either list; empty for a deletion.
std::string NameOf(const TSentChange& change) {
  // Each cast yields null when the record is of the other list or there is no record at all, so a
  // deletion falls through both tests to the empty string.
  if (const auto* p = dynamic_cast<const TSystemParameter*>(change.Record.get())) return p->Name;
  if (const auto* p = dynamic_cast<const TDLSSystemParameter*>(change.Record.get())) return p->Name;
  return {};
}

// Fixture for the tests that need no server: records are put straight into the client's lists, a
// form is built on them, and what the form sends is read back through Changes(). Tests that loop
// over rows empty the parameter lists themselves, because SetUp runs once per test and not once
// per row.
class ConfigurationFm : public TLocalAdmin {
 protected:
  void SetUp() override {
    TLocalAdmin::SetUp();
    TSystemParameterClientDList& list = *client_.GetSystemParameterDList();
    // All four lists the dialog draws on are marked loaded while still empty, so a test that puts
    // nothing in one of them sees a list that is loaded but has no records.
    list.SetLoaded(1);
    client_.GetDLSSystemParameterDList()->SetLoaded(1);
    client_.GetDealTypesDList()->SetLoaded(1);
    client_.GetCurrenciesDList()->SetLoaded(1);
  }
  // The counter goes up before use, so the first record gets id 1. Putting the same name twice
  // passes a second record with a new id and does not alter the first; to change a value in place,
  // use Stored.
  void Put(const std::string& name, const std::string& value) {
    client_.Put(*client_.GetSystemParameterDList(), *Parameter(++nextId_, name, value));
  }
  // Ids come from the same counter as those of Put, so within one test a list server parameter and
  // a broker parameter do not share an id.
  void PutListServer(const std::string& name, const std::string& value) {
    client_.Put(*client_.GetDLSSystemParameterDList(),
                *Parameter<TDLSSystemParameter>(++nextId_, name, value));
  }
  void PutDealTypes() {
    // Ids 1 and 2 serve both lists. Tests rely on the difference between key and position: the
    // second currency sits at index 1 but has key 2, and the key is what gets stored.
    for (uint32_t id : {1u, 2u}) {
      TDealTypes d;
      d.DealTypeID = id;
      d.Description = "Type " + std::to_string(id);
      client_.Put(*client_.GetDealTypesDList(), d);
      TCurrencies c;
      c.CcyID = id;
      c.Abbreviation = id == 1 ? "USD" : "EUR";
      client_.Put(*client_.GetCurrenciesDList(), c);
    }
  }
  // Every parameter of the dialog, each with a value its control shows as it is unless given.
  void PutEveryParameter() {
    // The items come first, because the values below refer to them: deal type 2 and currency 1
    // must exist for their boxes to show something.
    PutDealTypes();
    // clang-format off
    const std::pair<const char*, const char*> values[] = {
      {"Default Deal Type", "2"}, {"Default Currency", "1"}, {"Upsize Time", "10"},
      {"Highlight Time", "5"}, {"Work Balance Time", "30"}, {"Market Open", "08:00:00"},
      {"Market Close", "17:30:00"}, {"Events Per Asset", "50"}, {"Password Expiration", "90"},
      {"Deal Extract Path", "/srv/deals"}, {"Application Title", "Vantric"},
      {"Bloomberg Address", "bb.local"}, {"Test System", "TRUE"},
      {"Show Curve On Main Screen", "FALSE"}, {"User Specified Amount", "FALSE"},
      {"Allow Locked", "FALSE"}, {"Allow Trading", "TRUE"}, {"Allow Auto Trading", "TRUE"},
      {"Work Balance", "TRUE"}, {"Trade Thru Stack", "FALSE"},
      {"Keep Prices Alive On Disconnect", "FALSE"}, {"Client Stale", "20"}, {"Server Stale", "20"},
      {"Client Disconnect", "60"}, {"Server Disconnect", "60"}, {"Client Reconnect", "TRUE"},
      {"Server Reconnect", "FALSE"}, {"LogAllGScrnMsgs", "FALSE"},
      {"GScrnServerAddress", "10.0.0.1"}, {"GScrnServerPort", "7000"},
      {"Next End Of Day", "46000.75"}, {"Market State", "1"}, {"GScrnServerConnected", "TRUE"},
    };
    // clang-format on
    for (const auto& [name, value] : values) Put(name, value);
    // These three belong to the list server's own parameter list, so clearing only the broker's
    // list leaves them in place.
    PutListServer("DBDMailServerName", "mail.local");
    PutListServer("DBDMailServerPort", "25");
    PutListServer("DBDErrorEMailList", "ops@local");
  }
  // Gives the live record in the client's list, so assigning to its Value changes the data without
  // any update or notice. The name must already have been put: the search returns null for a
  // missing one and the result is dereferenced unchecked.
  TSystemParameter& Stored(const std::string& name) {
    return *TConfigurationForm::FindSystemParameter(name);
  }

  // Not reset when a test empties the lists, so ids keep rising from row to row. Tests therefore
  // look up a parameter's id by its name and do not assume a number.
  uint32_t nextId_ = 0;
};

// Two boxes stand for the two ways a stored text can count as true. Client Reconnect needs the
// whole word in either case, while Test System is also ticked by a bare "t". Neither takes "yes",
// "1" or an empty text.
TEST_F(ConfigurationFm, EachBooleanShowsUnderItsOwnTest) {
  // clang-format off
  const struct { const char* value; bool tTest; bool trueTest; } rows[] = {
    {"yes",  false, false},
    {"t",    true,  false},
    {"true", true,  true},
    {"TRUE", true,  true},
    {"1",    false, false},
    {"",     false, false},
  };
  // clang-format on
  Put("Test System", "");
  // Both parameters are put once; each row then overwrites their values in place before a new form
  // loads them.
  Put("Client Reconnect", "");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    Stored("Test System").Value = row.value;
    Stored("Client Reconnect").Value = row.value;
    // A new form for each row, so that no tick is left over from the row before.
    TConfigurationForm form;
    form.LoadParameters();
    EXPECT_EQ(form.cbTestSystem->isChecked(), row.tTest);
    EXPECT_EQ(form.cbClientReconnect->isChecked(), row.trueTest);
  }
}

// These two have labels instead of controls, so the form may show them but has nothing to write
// for them. On loading, a market state other than 1 or 2 gives "Unknown"; the test of followed
// parameters shows that a later update to "3" behaves differently and leaves the label alone.
TEST_F(ConfigurationFm, TheTwoReadOnlyParametersShowTheirWords) {
  // clang-format off
  const struct { const char* name; const char* value; const char* shown; bool red; } rows[] = {
    {"Market State",         "1",    "Open",    false},
    {"Market State",         "2",    "Closed",  false},
    {"Market State",         "3",    "Unknown", false},
    {"GScrnServerConnected", "true", "YES",     false},
    {"GScrnServerConnected", "no",   "NO",      true},
  };
  // clang-format on
  Put("Market State", "");
  Put("GScrnServerConnected", "");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.value);
    Stored(row.name).Value = row.value;
    TConfigurationForm form;
    form.LoadParameters();
    QLabel* label = std::string(row.name) == "Market State" ? form.lblMktState : form.lblYesNo;
    EXPECT_EQ(label->text().toStdString(), row.shown);
    // Only the connection label changes colour, red for "NO", so the red column says nothing for
    // the market state rows.
    if (label == form.lblYesNo) {
      EXPECT_EQ(label->palette().color(QPalette::WindowText) == QColor(Qt::red), row.red);
    }
    // Even a direct write after loading must not mention the read-only parameter. Other names are
    // not checked here, since the data holds just these two.
    form.WriteParameters();
    for (const TSentChange& change : Changes()) EXPECT_NE(NameOf(change), row.name);
    client_.sent.clear();
  }
}

// Values a control cannot show as stored ("1" in a box, "9:00" in a picker, a day finer than
// the pickers) stay as they are when the user changes nothing.
TEST_F(ConfigurationFm, OKWithNothingChangedSendsNothing) {
  // clang-format off
  const struct { const char* name; const char* value; } rows[] = {
    {"nothing odd",    nullptr},
    {"Allow Trading",  "1"},
    {"Market Open",    "9:00"},
    {"Next End Of Day", "46000.123456789012"},
    {"Market Close",   "late"},
    {"Next End Of Day", "soon"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts again from the full set, so the odd value of one row cannot remain in the
    // next. The deal types and currencies are left in their lists.
    client_.GetSystemParameterDList()->FreeAll();
    client_.GetDLSSystemParameterDList()->FreeAll();
    PutEveryParameter();
    // The first row has no value and is the plain case in which each control can show what is
    // stored. In the others one value would change if written back from its control: "9:00" would
    // become "09:00:00", and 46000.123456789012 has a time of about 02:57:46.667, finer than whole
    // seconds.
    if (row.value != nullptr) Stored(row.name).Value = row.value;
    client_.sent.clear();
    TConfigurationForm form;
    form.LoadParameters();
    form.WriteParameters();
    EXPECT_TRUE(Changes().empty());
  }
}

TEST_F(ConfigurationFm, AChangedControlSendsOneUpdateOfItsParameter) {
  // clang-format off
  const struct {
    // The change is made on the loaded form and "sent" is the exact text expected. A stored "1"
    // leaves the box unticked, so ticking it is a change and gives "TRUE". "15 " keeps its
    // trailing space. 20:00 is 20/24 of a day, hence 46000.8333333333.
    const char* name; const char* stored; std::function<void(TConfigurationForm&)> change;
    const char* sent;
  } rows[] = {
    {"Allow Trading",     "1",        [](TConfigurationForm& f) { f.cbAllowTrading->setChecked(true); },  "TRUE"},
    {"Allow Trading",     "TRUE",     [](TConfigurationForm& f) { f.cbAllowTrading->setChecked(false); }, "FALSE"},
    {"Client Reconnect",  "true",     [](TConfigurationForm& f) { f.cbClientReconnect->setChecked(false); }, "FALSE"},
    {"Upsize Time",       "10",       [](TConfigurationForm& f) { f.edtUpsize->setText("15 "); },         "15 "},
    {"Market Open",       "9:00",     [](TConfigurationForm& f) { f.tpMktOpen->setTime(QTime(9, 30)); },  "09:30:00"},
    {"Default Currency",  "1",        [](TConfigurationForm& f) { f.cbDefaultCurrency->setCurrentIndex(1); }, "2"},
    {"Next End Of Day",   "46000.75", [](TConfigurationForm& f) { f.dtNextEODTime->setTime(QTime(20, 0)); }, "46000.8333333333"},
    {"DBDMailServerPort", "25",       [](TConfigurationForm& f) { f.edtMSPort->setText("2525"); },        "2525"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.stored);
    client_.GetSystemParameterDList()->FreeAll();
    client_.GetDLSSystemParameterDList()->FreeAll();
    PutEveryParameter();
    // The mail server port is not in the broker's list, so the search finds nothing and the row
    // runs with the "25" that PutEveryParameter gave it. A new list server row must likewise name
    // the value put there.
    if (TSystemParameter* p = TConfigurationForm::FindSystemParameter(row.name)) {
      p->Value = row.stored;
    }
    // Emptied after the data is set up, so that what is counted below comes from the form alone.
    client_.sent.clear();
    TConfigurationForm form;
    form.LoadParameters();
    row.change(form);
    form.WriteParameters();
    const std::vector<TSentChange> changes = Changes();
    // An assertion and not an expectation, because the lines below read the first element. One
    // change also proves that the untouched parameters, more than thirty of them, stayed unsent.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].MsgId, kMsgUpdateDListElems);
    // The record's type tells which list was addressed; exactly one of the two casts can succeed.
    const auto* broker = dynamic_cast<const TSystemParameter*>(changes[0].Record.get());
    const auto* server = dynamic_cast<const TDLSSystemParameter*>(changes[0].Record.get());
    ASSERT_TRUE(broker != nullptr || server != nullptr);
    EXPECT_EQ(broker ? broker->Name : server->Name, row.name);
    EXPECT_EQ(broker ? broker->Value : server->Value, row.sent);
  }
}

// A setting that the server or the client reads as a number takes only such a number; the dialog
// stays open on the setting at fault. Texts stay free, and an untouched value is never judged.
TEST_F(ConfigurationFm, OKRefusesANumberSettingThatReadsAsNoNumber) {
  // clang-format off
  const struct { const char* control; const char* typed; const char* refusal; } rows[] = {
    {"edtUpsize",          "abc",    "Upsize Time (Seconds) must be a whole number (0 or more)"},
    {"edtHighlight",       "-5",     "Highlight Time (Seconds) must be a whole number (0 or more)"},
    {"edtWorkBalanceTime", "",       "Work Balance Time (Seconds) must be a whole number (0 or more)"},
    {"edtEventsPerAsset",  "1.5",    "Stored Events Per Asset must be a whole number (0 or more)"},
    {"edtPWExpiration",    "90 d",   "Password Expiration (days) must be a whole number (0 or more)"},
    {"edtClientStale",     "20s",    "Client Stale must be a whole number (0 or more)"},
    {"edtServerDisconnect", "1e3",   "Server Disconnect must be a whole number (0 or more)"},
    {"edtUpsize",          "99999999999", "Upsize Time (Seconds) is too large (at most 2147483647)"},
    {"edtClientStale",     "2147483648",  "Client Stale is too large (at most 2147483647)"},
    {"edtClientStale",     "2147483647",  nullptr},
    {"edtGSTCPPort",       "70000",  "GS TCP Port must be a port number (1 to 65535)"},
    {"edtMSPort",          "0",      "Mail Server Port must be a port number (1 to 65535)"},
    {"edtUpsize",          " 15 ",   nullptr},
    {"edtHighlight",       "$1F",    nullptr},
    {"edtMSPort",          "2525",   nullptr},
    {"edtDealExtractPath", "abc",    nullptr},
    {"edtAppTitle",        "",       nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " \"" + row.typed + "\"");
    client_.GetSystemParameterDList()->FreeAll();
    client_.GetDLSSystemParameterDList()->FreeAll();
    PutEveryParameter();
    // A row without a refusal is one that OK must accept. The limits are tried from both sides:
    // 2147483647 passes and 2147483648 is too large, while ports must lie between 1 and 65535.
    // Spaces around a number and the "$1F" form are accepted.
    TMessageBoxScript boxes;
    TConfigurationForm form;
    form.LoadParameters();
    // Shown without a modal loop, so OKClick can be called directly and the form examined
    // afterwards, whether it closed or stayed open.
    form.show();
    // The control is found by its object name, so the first column must match the names set in the
    // form. A misspelt one gives null and stops the test here.
    auto* edit = form.findChild<QLineEdit*>(row.control);
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(row.typed));
    form.OKClick();
    EXPECT_TRUE(SaveOutcome(boxes, form, row.refusal, edit));
    // Neither a refusal nor an acceptance may tidy the user's text: " 15 " keeps both its spaces.
    EXPECT_EQ(edit->text().toStdString(), row.typed);
    if (edit == form.edtUpsize && row.refusal != nullptr) {
      SaveScreenshot(form, QStringLiteral("ConfigurationForm-refused"));
    }
  }
  // A stored value that reads as no number, left alone, does not stop OK.
  client_.GetSystemParameterDList()->FreeAll();
  PutEveryParameter();
  // The same "abc" is refused when typed into this box in the first row above. Here it was loaded
  // and not edited, and that is the only difference that lets OK pass.
  Stored("Upsize Time").Value = "abc";
  TMessageBoxScript boxes;
  TConfigurationForm form;
  form.LoadParameters();
  form.OKClick();
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// The data lacks most parameters: OK without an edit adds none of them with what the window shows
// for want of a value; one the user sets is added with its kind and its description cut.
TEST_F(ConfigurationFm, MissingParametersAreAddedOnlyWhenTheUserSetsThem) {
  PutDealTypes();
  // The one broker parameter that exists. Its value is loaded and unchanged, so it must not turn
  // up among the changes either.
  Put("Upsize Time", "30");
  TConfigurationForm form;
  form.LoadParameters();
  form.WriteParameters();
  EXPECT_TRUE(Changes().empty()) << Changes().size() << " changes sent without an edit";

  // All three parameters are missing from the data, one each of a number, a boolean and a plain
  // text, so the kind flags can be checked in every combination used here.
  form.edtWorkBalanceTime->setText(QStringLiteral("45"));
  form.cbAllowTrading->setChecked(true);
  form.tpMktOpen->setTime(QTime(9, 30));
  // The same form writes a second time. The first write sent nothing, so every change read below
  // comes from the three edits.
  form.WriteParameters();
  std::vector<std::string> names;
  for (const TSentChange& change : Changes()) {
    EXPECT_EQ(change.MsgId, kMsgAddDListElem);
    // A new record has no key yet, so the change carries 0.
    EXPECT_EQ(change.Key, 0u);
    const auto* p = dynamic_cast<const TSystemParameter*>(change.Record.get());
    ASSERT_NE(p, nullptr) << NameOf(change);
    names.push_back(p->Name);
    EXPECT_LE(p->Description.size(), 45u);
    if (p->Name == "Work Balance Time") {
      // Exactly 45 characters, the longest description allowed; the cut falls in the middle of a
      // word.
      EXPECT_EQ(p->Description, "Time (in seconds) that an order can be resubm");
      EXPECT_TRUE(p->IsNumber);
      EXPECT_FALSE(p->IsBoolean);
      EXPECT_EQ(p->Value, "45");
    }
    if (p->Name == "Allow Trading") {
      EXPECT_TRUE(p->IsBoolean);
      EXPECT_EQ(p->Value, "TRUE");
    }
    if (p->Name == "Market Open") {
      // A time is stored as plain text, so neither flag is set.
      EXPECT_FALSE(p->IsNumber || p->IsBoolean);
      EXPECT_EQ(p->Value, "09:30:00");
    }
  }
  // The changes follow the order in which the form writes its parameters, not the order of the
  // edits: Market Open was set last but comes before Allow Trading.
  EXPECT_EQ(names, (std::vector<std::string>{"Work Balance Time", "Market Open", "Allow Trading"}));
}

// SetUp marks the deal types and currencies as loaded but nothing is put in them, so neither box
// has an item to offer. The stored deal type, which is no key at all, must survive the write.
TEST_F(ConfigurationFm, WithoutDealTypesTheirBoxIsDisabledAndWritesNothing) {
  Put("Default Deal Type", "not a number");
  TConfigurationForm form;
  form.LoadParameters();
  EXPECT_FALSE(form.cbDefaultDealType->isEnabled());
  EXPECT_FALSE(form.cbDefaultCurrency->isEnabled());
  form.WriteParameters();
  for (const TSentChange& change : Changes()) {
    EXPECT_NE(NameOf(change), "Default Deal Type");
    EXPECT_NE(NameOf(change), "Default Currency");
  }
}

// Values the controls cannot show read "??" (a key that is no integer or no item's, a text its
// box cannot hold, a time or day its pickers cannot read); OK without an edit writes none of them
// back and names them; an edited one is written.
TEST_F(ConfigurationFm, ValuesTheControlsCannotShowAreKeptAndNamed) {
  PutDealTypes();
  // Both too long for a line edit's default limit of 32767 characters and ended by a line break,
  // which a single-line box cannot keep.
  const std::string lines = std::string(65000, 't') + "\r\n";
  // clang-format off
  const struct { const char* name; std::string value; const char* control; const char* shown; } rows[] = {
    {"Default Deal Type",  "2x",         "cbDefaultDealType", "??"},
    {"Default Currency",   "99",         "cbDefaultCurrency", "??"},
    {"Market Open",        "25:00",      "tpMktOpen",         "??"},
    {"Application Title",  lines,        "edtAppTitle",       "??"},
    {"Client Stale",       "a\rb",       "edtClientStale",    "??"},
    {"GScrnServerPort",    "1234567",    "edtGSTCPPort",      "??"},
    {"Next End Of Day",    "1e10",       "dtNextEODDate",     "??"},
    {"Upsize Time",        "nan",        "edtUpsize",         "??"},
    {"Highlight Time",     " -inf",      "edtHighlight",      "??"},
    {"Events Per Asset",   "-0",         "edtEventsPerAsset", "-0"},
    {"Bloomberg Address",  "\x01\x8D",   "edtBBAddress",      "??"},
  };
  // clang-format on
  for (const auto& row : rows) Put(row.name, row.value);
  // Both passes use the same stored values. The pass without an edit comes first and sends
  // nothing, so the second opens on unchanged data.
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "the title edited" : "no edit");
    TMessageBoxScript boxes;
    // Set up before Execute, which does not return until the dialog closes. The checks therefore
    // run inside the dialog's own loop, and the click on OK at the end lets Execute go on.
    WhenDialogOpens<TConfigurationForm>([&](TConfigurationForm& form) {
      for (const auto& row : rows) {
        const QWidget* control = form.findChild<QWidget*>(row.control);
        ASSERT_NE(control, nullptr) << row.control;
        const auto* box = qobject_cast<const QComboBox*>(control);
        const auto* picker = qobject_cast<const QAbstractSpinBox*>(control);
        const QString text =
            box != nullptr ? (box->currentIndex() < 0 ? box->placeholderText() : box->currentText())
            : picker != nullptr ? picker->text()
                                : qobject_cast<const QLineEdit*>(control)->text();
        EXPECT_EQ(text, row.shown) << row.name;
      }
      // The day's time goes with its date.
      EXPECT_EQ(form.dtNextEODTime->text(), "??");
      EXPECT_EQ(form.tpMktClose->text(), "00:00:00");
      if (!edit) SaveScreenshot(form, QStringLiteral("ConfigurationUnreadable"));
      if (edit) form.edtAppTitle->setText("Vantric");
      QTest::mouseClick(form.OK, Qt::LeftButton);
    });
    client_.sent.clear();
    TConfigurationForm::Execute();
    std::vector<std::string> written;
    for (const TSentChange& change : Changes()) {
      // Only updates are collected, as every parameter that could be written here already exists.
      if (change.MsgId == kMsgUpdateDListElems) written.push_back(NameOf(change));
    }
    // The title the user wrote goes and is no longer named kept.
    EXPECT_EQ(written,
              edit ? std::vector<std::string>{"Application Title"} : std::vector<std::string>{});
    // The names come in the dialog's order, not that of the rows. Events Per Asset is absent
    // because "-0" could be shown as it is, and Application Title drops out once the user has
    // replaced it.
    EXPECT_TRUE(KeptNotice(
        boxes, std::string("Default Deal Type, Default Currency, Upsize Time, ") +
                   "Highlight Time, Market Open, " + (edit ? "" : "Application Title, ") +
                   "Bloomberg Address, Next End Of Day, Client Stale, GScrnServerPort"));
  }
}

// A picker that read "??" writes what the user sets in it, and only that; the date and time of the
// next end of day go together, so setting one of them shows today or midnight in the other.
TEST_F(ConfigurationFm, APickerThatReadUnreadableWritesWhatTheUserSets) {
  // Stored days are counted from this date, with the time as a fraction: 2026-01-02 is day 46024,
  // and 18:00 adds .75.
  const QDate dayZero(1899, 12, 30);
  // clang-format off
  const struct {
    // The expected text is a function because the last row depends on the current day. Setting
    // only the date leaves midnight, so "46024" has no fraction; setting only the time brings in
    // today's date.
    const char* name; const char* stored; std::function<void(TConfigurationForm&)> change;
    std::function<std::string(const TConfigurationForm&)> sent;
  } rows[] = {
    {"Market Open",     "25:00", [](TConfigurationForm& f) { f.tpMktOpen->setTime(QTime(9, 30)); },
                                 [](const TConfigurationForm&) { return "09:30:00"; }},
    {"Market Close",    "nan",   [](TConfigurationForm& f) { f.tpMktClose->setTime(QTime(0, 0, 1)); },
                                 [](const TConfigurationForm&) { return "00:00:01"; }},
    {"Next End Of Day", "1e10",  [](TConfigurationForm& f) { f.dtNextEODDate->setDate(QDate(2026, 1, 2)); },
                                 [](const TConfigurationForm&) { return "46024"; }},
    {"Next End Of Day", "-inf",  [](TConfigurationForm& f) { f.dtNextEODTime->setTime(QTime(18, 0)); },
                                 [&](const TConfigurationForm& f) {
                                   // The day is read from the form's own picker, so the expected
                                   // number matches whatever date the form filled in.
                                   return std::to_string(dayZero.daysTo(f.dtNextEODDate->date())) + ".75"; }},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.stored);
    client_.GetSystemParameterDList()->FreeAll();
    PutEveryParameter();
    Stored(row.name).Value = row.stored;
    client_.sent.clear();
    TConfigurationForm form;
    form.LoadParameters();
    row.change(form);
    // Setting one picker is enough to take the parameter off the kept list, even where date and
    // time share it.
    EXPECT_EQ(KeptFields(form), QStringList());
    for (const QAbstractSpinBox* picker : std::initializer_list<const QAbstractSpinBox*>{
             form.tpMktOpen, form.tpMktClose, form.dtNextEODDate, form.dtNextEODTime}) {
      EXPECT_NE(picker->text(), "??") << picker->objectName().toStdString();
    }
    // Comparing with a std::string compares the characters; two plain pointers would compare
    // addresses.
    if (row.stored == std::string("-inf")) {
      const TDateTimeParts today = DecodeDateTime(Now());
      EXPECT_EQ(form.dtNextEODDate->date(), QDate(today.Year, today.Month, today.Day));
    }
    form.WriteParameters();
    const std::vector<TSentChange> changes = Changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(NameOf(changes[0]), row.name);
    const auto* sent = dynamic_cast<const TSystemParameter*>(changes[0].Record.get());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->Value, row.sent(form));
  }
}

TEST_F(ConfigurationFm, FollowedParametersReloadAndTheOthersAreNotPutBack) {
  PutEveryParameter();
  client_.sent.clear();
  TConfigurationForm form;
  form.LoadParameters();
  // Following begins here, after the first load. From now on an update that reaches the client can
  // alter the open form.
  form.CreateViews();
  // Carries the stored parameter's id, so the client takes it as a change to that record and not
  // as a new one. The same object is used again for the next value.
  auto state = Parameter(Stored("Market State").ParameterId, "Market State", "2");
  client_.Updated(*state);
  EXPECT_EQ(form.lblMktState->text(), "Closed");
  // "3" leaves the label as it was.
  state->Value = "3";
  client_.Updated(*state);
  EXPECT_EQ(form.lblMktState->text(), "Closed");
  // A followed edit shows the new value, overwriting what was typed.
  form.edtUpsize->setText("99");
  // The name arrives in lower case and must still find the Upsize Time box.
  client_.Updated(*Parameter(Stored("Upsize Time").ParameterId, "upsize time", "12"));
  EXPECT_EQ(form.edtUpsize->text(), "12");
  // Changed elsewhere and not followed: the box still shows the old value, and OK leaves the
  // new one alone.
  client_.Updated(*Parameter(Stored("Allow Trading").ParameterId, "Allow Trading", "FALSE"));
  EXPECT_TRUE(form.cbAllowTrading->isChecked());
  // For the list server's list the notice is built by hand and passed in as a received message. It
  // carries the id of the stored record and a clone, not the local variable itself.
  TDLSSystemParameter mail;
  mail.ParameterId = TConfigurationForm::FindDLSSystemParameter("DBDMailServerName")->ParameterId;
  mail.Name = "DBDMailServerName";
  mail.Value = "mail2.local";
  TDLSMsgDListElemUpdated notice;
  notice.ListId = TDLSSystemParameter::kClassId;
  notice.Elem.Reset(mail.Clone());
  client_.MessageReceived(kMsgDListElemUpdated, &notice);
  EXPECT_EQ(form.edtMSAddress->text(), "mail2.local");
  // Nothing counts as edited any more: the typed "99" gave way to the "12" that arrived. The
  // ticked Allow Trading box differs from the stored "FALSE", but the user did not touch it, so
  // the newer value stays.
  form.WriteParameters();
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(Stored("Allow Trading").Value, "FALSE");
}

TEST_F(ConfigurationFm, ReconnectGSSendsTheAddressBlankThenBack) {
  // The pause between the two sends is static and so shared by all forms. Zero keeps the test from
  // waiting; the last line sets it to 500 again for tests that run later in the same process.
  TConfigurationForm::ReconnectPauseMs = 0;
  // clang-format off
  const struct { const char* name; const char* stored; uint16_t msgId; const char* second; } rows[] = {
    {"address kept",       "10.0.0.1", kMsgUpdateDListElems, "10.0.0.1"},
    {"no such parameter",  nullptr,    kMsgAddDListElem,     ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.GetSystemParameterDList()->FreeAll();
    if (row.stored != nullptr) Put("GScrnServerAddress", row.stored);
    client_.sent.clear();
    TConfigurationForm form;
    form.LoadParameters();
    form.btnReconnectClick();
    const std::vector<TSentChange> changes = Changes();
    ASSERT_EQ(changes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(changes[i].MsgId, row.msgId);
      EXPECT_EQ(changes[i].As<TSystemParameter>().Name, "GScrnServerAddress");
      // An update keeps the parameter's own description.
      if (row.msgId == kMsgAddDListElem) {
        EXPECT_EQ(changes[i].As<TSystemParameter>().Description, "Green Screen Server IP Address");
      }
    }
    EXPECT_EQ(changes[0].As<TSystemParameter>().Value, "");
    EXPECT_EQ(changes[1].As<TSystemParameter>().Value, row.second);
    // The blank goes only into the message; the box must still show the address afterwards.
    EXPECT_EQ(form.edtGSTCPAddress->text().toStdString(), row.stored ? row.stored : "");
  }
  TConfigurationForm::ReconnectPauseMs = 500;
}

// ---- Against the list server --------------------------------------------------------------------

class ConfigurationOverServer : public TServedAdmin {};

// The same rules through the real modal dialog, with the data read from list files and the change
// confirmed by the server's log and by the client's own copy.
TEST_F(ConfigurationOverServer, OKSendsOnlyWhatTheUserChanged) {
  WriteAdmin();
  // clang-format off
  const auto trading = Parameter(1, "Allow Trading", "1");
  const auto open    = Parameter(2, "Market Open", "9:00");
  const auto state   = Parameter(3, "Market State", "1");
  const auto work    = Parameter(4, "Work Balance", "TRUE");
  // clang-format on
  WriteListFile(Folder(), {trading.get(), open.get(), state.get(), work.get()});
  // Each list numbers its own records, so this id 1 does not clash with Allow Trading's. The files
  // are all written before the server is started.
  const auto mail = Parameter<TDLSSystemParameter>(1, "DBDMailServerName", "mail.local");
  WriteListFile(Folder(), {mail.get()});
  ASSERT_TRUE(StartAndLogOn());
  // The order matters: both passes expect to find the box unticked, which holds only while the
  // stored value is still "1". The second pass turns it into "TRUE".
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "Allow Trading ticked" : "nothing changed");
    // Set inside the callback. Without it, a dialog that failed to open would skip all the checks
    // in there and the test would still pass.
    bool shown = false;
    WhenDialogOpens<TConfigurationForm>([&](TConfigurationForm& form) {
      EXPECT_FALSE(form.cbAllowTrading->isChecked());
      EXPECT_EQ(form.tpMktOpen->time(), QTime(9, 0));
      EXPECT_EQ(form.lblMktState->text(), "Open");
      EXPECT_EQ(form.edtMSAddress->text(), "mail.local");
      if (change) {
        form.cbAllowTrading->click();
        SaveScreenshot(form, QStringLiteral("ConfigurationForm"));
      }
      shown = true;
      QTest::mouseClick(form.OK, Qt::LeftButton);
    });
    client_.sent.clear();
    TConfigurationForm::Execute();
    EXPECT_TRUE(shown);
    // The data lacks most parameters: none is added for want of a value.
    ASSERT_TRUE(RoundTrip(client_));
    std::vector<std::string> names;
    for (const TSentChange& c : Changes()) names.push_back(NameOf(c));
    if (!change) {
      EXPECT_TRUE(names.empty());
      continue;
    }
    EXPECT_EQ(names, std::vector<std::string>{"Allow Trading"});
    EXPECT_TRUE(server_->WaitForLog(ChangeLine(TSystemParameter::kClassId, 1, "updated")));
    EXPECT_EQ(TConfigurationForm::FindSystemParameter("allow trading")->Value, "TRUE");
    // Still the stored form; writing it from the picker would have made it "09:00:00".
    EXPECT_EQ(TConfigurationForm::FindSystemParameter("Market Open")->Value, "9:00");
  }
  EXPECT_EQ(TConfigurationForm::FindSystemParameter("Upsize Time"), nullptr);
}

// Parameters deleted on the server while the dialog is open: one it does not show passes
// quietly; one it shows, of either list, is said, and OK refuses, saying why, where writing its
// changed control would add the parameter anew.
TEST_F(ConfigurationOverServer, AShownParameterDeletedWhileOpenIsSaidAndOKSendsNothing) {
  WriteAdmin();
  // In both lists id 1 is a parameter the dialog shows and id 2 one it does not, so the same two
  // deletions serve either row.
  const auto trading = Parameter(1, "Allow Trading", "FALSE");
  const auto unshown = Parameter(2, "Not Shown Here", "x");
  WriteListFile(Folder(), {trading.get(), unshown.get()});
  const auto mail = Parameter<TDLSSystemParameter>(1, "DBDMailServerName", "mail.local");
  const auto other = Parameter<TDLSSystemParameter>(2, "Not Shown Here Either", "y");
  WriteListFile(Folder(), {mail.get(), other.get()});
  ASSERT_TRUE(StartAndLogOn());
  struct Row {
    const char* name;
    TClientDList& list;
    std::function<void(TConfigurationForm&)> change;
    const char* said;
  };
  // clang-format off
  const Row rows[] = {
    {"the broker's", *client_.GetSystemParameterDList(),
     [](TConfigurationForm& form) { form.cbAllowTrading->click(); },
     "The setting \"Allow Trading\" was deleted on the server"},
    {"the list server's", *client_.GetDLSSystemParameterDList(),
     [](TConfigurationForm& form) { form.edtMSAddress->setText("mail2.local"); },
     "The setting \"DBDMailServerName\" was deleted on the server"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Deletes through the client and waits until the record has left the client's own list, by
    // which time the open form can have heard of it. The key must exist, since the search result
    // is dereferenced.
    const auto deleteOnServer = [&](uint32_t key) {
      row.list.DeleteElem(*row.list.FindByKey(key));
      ASSERT_TRUE(WaitFor([&] { return row.list.FindByKey(key) == nullptr; }));
    };
    TMessageBoxScript boxes;
    bool shown = false;
    WhenDialogOpens<TConfigurationForm>([&](TConfigurationForm& form) {
      // The edit comes before the deletions, so OK has something to write. That is the case in
      // which writing would create the deleted parameter again.
      row.change(form);
      deleteOnServer(2);
      EXPECT_EQ(DeletedMark(form), "");
      deleteOnServer(1);
      EXPECT_EQ(DeletedMark(form), row.said);
      // The row's position in the array, 0 or 1, gives each picture its own name.
      SaveScreenshot(form, QStringLiteral("ConfigurationFormDeleted%1").arg(&row - rows));
      EXPECT_TRUE(SaveSaysDeleted(*form.OK, boxes, row.said));
      EXPECT_TRUE(form.isVisible());
      shown = true;
      // OK was refused and the dialog is still open, so Cancel is needed for Execute to return.
      QTest::mouseClick(form.Cancel, Qt::LeftButton);
    });
    client_.sent.clear();
    TConfigurationForm::Execute();
    EXPECT_TRUE(shown);
    ASSERT_TRUE(RoundTrip(client_));
    // The test's own deletions may be among the changes, so they are not expected to be empty;
    // only additions and updates are ruled out.
    for (const TSentChange& c : Changes()) {
      EXPECT_NE(c.MsgId, kMsgAddDListElem) << NameOf(c);
      EXPECT_NE(c.MsgId, kMsgUpdateDListElems) << NameOf(c);
    }
    // After the round trip the parameter is still gone, so nothing has brought it back.
    EXPECT_EQ(row.list.FindByKey(1), nullptr);
  }
}

}  // namespace
