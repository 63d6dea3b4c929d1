// The speed-key editor over a broker client with lists filled locally: the key captions, the
// panel opening on a key's user or asset, its lists, choosing one side after the other, the real
// modal dialog; and File > Speed Keys against the list server, adding the own record once and
// then changing it (requests read from the server's log).
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/testsupport/gui/ServerTakesNothing.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/preferences/KeypadEditorFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// Entries are turned back into CP1252 bytes so that a whole list can be compared with plain
// literals, order included.
std::vector<std::string> Texts(const QComboBox& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(ToCp1252(list.itemText(i)));
  return texts;
}

// Chooses the entry showing text, as the user would, and runs the list's handler.
void Choose(QComboBox& list, const char* text) {
  // The match is exact and minds case, so a cut entry must be given as shown, dots included. The
  // fatal check leaves only this helper: a text not found fails the test, but the caller goes on
  // with its next line.
  const int index = list.findText(QString::fromLatin1(text));
  ASSERT_GE(index, 0) << text;
  list.setCurrentIndex(index);
  // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
  // sent by hand to reach the form's handler.
  emit list.activated(index);
}

// Each test gets a fresh client whose four lists hold good, deleted and dangling records. The
// forms take no client as argument; they find it through the main services set here.
class KeypadEditorFm : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before a form is made. TearDown takes the pointer back before services_ is
    // destroyed.
    SetMainServices(&services_);
    client_.IsLoggedOn = true;
    // clang-format off
    const struct { uint32_t id; const char* shortName; const char* description; bool deleted; } accounts[] = {
      {70, "ALPHA", "Alpha Bank",    false},
      {71, "BETA",  "beta Partners", false},
      {72, "GONE",  "Gone Bank",     true},
    };
    // tina stands before anna so that a list in order of arrival would show. zed is deleted, and
    // orphan names account 99, which does not exist.
    const struct { uint32_t id; const char* name; uint32_t account; bool deleted; } users[] = {
      {7, "tina", 70, false}, {6, "anna", 70, false}, {10, "zed", 70, true},
      {8, "orphan", 99, false}, {11, "bert", 71, false},
    };
    // The small a of asia checks that case is ignored: by byte value it would come after Europe.
    const struct { uint32_t id; const char* description; bool deleted; } groups[] = {
      {3, "Europe", false}, {4, "asia", false}, {5, "Old", true},
    };
    // ITRX 10Y belongs before ITRX 5Y because the order is that of text, not of numbers. Security
    // 15 is deleted, and 13 names group 77, which does not exist.
    const struct { uint32_t id; const char* board; uint32_t group; bool deleted; } securities[] = {
      {12, "ITRX 5Y", 3, false}, {14, "ITRX 10Y", 3, false}, {15, "ITRX 1Y", 3, true},
      {13, "LOST 5Y", 77, false}, {20, "JPN 5Y", 4, false},
    };
    // clang-format on
    for (const auto& a : accounts) {
      auto account = Account(a.id);
      account->ShortName = a.shortName;
      account->Description = a.description;
      account->IsDeleted = a.deleted;
      // Put fills the client's list locally; no server takes part in this fixture's tests.
      client_.Put(*client_.GetTradingAccountDList(), *account);
    }
    for (const auto& u : users) {
      auto user = UserRecord(u.id, true, false, u.account);
      user->UserName = u.name;
      user->IsDeleted = u.deleted;
      client_.Put(*client_.GetUserInfoDList(), *user);
    }
    for (const auto& g : groups) {
      TInstrumentGroup group;
      group.GroupId = g.id;
      group.Description = g.description;
      group.IsDeleted = g.deleted;
      client_.Put(*client_.GetInstrumentGroupDList(), group);
    }
    for (const auto& s : securities) {
      auto security = Definition(s.id, s.board, 0, s.group);
      security->IsDeleted = s.deleted;
      client_.Put(*client_.GetSecurityDefinitionDList(), *security);
    }
  }
  void TearDown() override { SetMainServices(nullptr); }

  // The form loaded with value on the first key.
  static void LoadFirstKey(TKeypadEditorForm& form, const std::string& value) {
    // The other keys stay empty, so whatever the form shows comes from the first key alone.
    TSpeedKeys keys;
    keys.Key1 = value;
    form.Load(keys);
  }

  // client_ must stay declared before services_, which is built with its address and, being
  // destroyed first, never outlives it.
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

// A key is stored as text: a positive number is a user's id, a negative one the id of a security
// with its sign turned, so 7 is tina and -12 is ITRX 5Y. The value 4294967303 is 2^32 + 7; cut to
// 32 bits it would wrongly name tina.
TEST_F(KeypadEditorFm, AKeyShowsItsUserOrAssetWhenBothHalvesAreKnown) {
  // clang-format off
  const struct { const char* name; const char* value; const char* caption; } rows[] = {
    {"user",                       "7",    "ALPHA: tina"},
    {"asset",                      "-12",  "Europe: ITRX 5Y"},
    {"unknown security",           "-57",  ""},
    {"user without his account",   "8",    ""},
    {"unknown user",               "99",   ""},
    {"security without its group", "-13",  ""},
    {"zero names security 0",      "0",    ""},
    {"empty",                      "",     ""},
    {"not a whole number",         "7.5",  ""},
    {"text",                       "tina", ""},
    {"beyond 32 bits",             "4294967303", ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TKeypadEditorForm form;
    LoadFirstKey(form, row.value);
    EXPECT_EQ(ToCp1252(form.KeyCaption(0)), row.caption);
    // The value is kept as it came even where no caption can be made from it.
    EXPECT_EQ(form.KeyValue(0), row.value);
    // The value stays unless the key is edited.
    TSpeedKeys stored;
    // The x makes sure that Store really writes: without it, the row with an empty value would
    // pass even if Store did nothing.
    stored.Key1 = "x";
    form.Store(stored);
    EXPECT_EQ(stored.Key1, row.value);
  }
}

// Each side is found on its own from the key. For -15 the group Europe is still chosen, but the
// asset stays empty because the deleted security is not in the list.
TEST_F(KeypadEditorFm, ThePanelOpensOnTheKeysUserOrAsset) {
  // clang-format off
  const struct {
    const char* name; const char* value; const char* account; const char* user;
    const char* group; const char* asset;
  } rows[] = {
    {"user",                     "7",   "Alpha Bank", "tina", " - None -", ""},
    {"asset",                    "-14", " - None -",  "",     "Europe",    "ITRX 10Y"},
    {"unknown security",         "-57", " - None -",  "",     " - None -", ""},
    {"user without his account", "8",   " - None -",  "",     " - None -", ""},
    {"no key",                   "",    " - None -",  "",     " - None -", ""},
    {"deleted security",         "-15", " - None -",  "",     "Europe",    ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TKeypadEditorForm form;
    LoadFirstKey(form, row.value);
    // EditedKey is empty until a button is pressed. An empty optional never equals 0, so the check
    // after the click tells the first key from no key.
    EXPECT_FALSE(form.EditedKey());
    form.ButtonClick(0);
    EXPECT_EQ(form.EditedKey(), 0);
    // The form is never shown, so isVisible would be false in any case. isVisibleTo asks whether
    // the panel would appear if the form did.
    EXPECT_TRUE(form.Panel->isVisibleTo(&form));
    EXPECT_EQ(ToCp1252(form.cbAcct->currentText()), row.account);
    EXPECT_EQ(ToCp1252(form.cbUser->currentText()), row.user);
    EXPECT_EQ(ToCp1252(form.cbGroups->currentText()), row.group);
    EXPECT_EQ(ToCp1252(form.cbAsset->currentText()), row.asset);
  }
}

TEST_F(KeypadEditorFm, ListsHoldWhatIsNotDeletedInTextOrder) {
  TKeypadEditorForm form;
  form.Load(TSpeedKeys());
  // The entry for no choice comes first, ahead of the sorted names. The deleted Gone Bank is left
  // out.
  EXPECT_EQ(Texts(*form.cbAcct),
            (std::vector<std::string>{" - None -", "Alpha Bank", "beta Partners"}));
  EXPECT_EQ(Texts(*form.cbGroups), (std::vector<std::string>{" - None -", "asia", "Europe"}));
  // Users and assets depend on the account and group, so both lists are empty until one of those
  // is chosen.
  EXPECT_EQ(form.cbUser->count(), 0);
  EXPECT_EQ(form.cbAsset->count(), 0);
  form.ButtonClick(0);
  Choose(*form.cbAcct, "Alpha Bank");
  // Only the users of account 70 appear: bert belongs to another account and zed is deleted.
  EXPECT_EQ(Texts(*form.cbUser), (std::vector<std::string>{"anna", "tina"}));
  // Filling the list also chooses its first entry, so picking an account alone is enough to name a
  // user.
  EXPECT_EQ(form.cbUser->currentIndex(), 0);
  Choose(*form.cbGroups, "Europe");
  EXPECT_EQ(Texts(*form.cbAsset), (std::vector<std::string>{"ITRX 10Y", "ITRX 5Y"}));
  EXPECT_EQ(form.cbAsset->currentIndex(), 0);
  // Choosing " - None -" empties its own side only.
  Choose(*form.cbGroups, " - None -");
  EXPECT_EQ(form.cbAsset->count(), 0);
  // The account went back to its first entry, " - None -", when Europe was chosen. Emptying the
  // asset side must not bring Alpha Bank back.
  EXPECT_EQ(form.cbAcct->currentIndex(), 0);
}

// The panel's OK makes the key what its side shows; choosing a side resets the other.
TEST_F(KeypadEditorFm, ThePanelsOKTakesTheSideChosenLast) {
  // One choice in the panel. The steps of a row are run in order, since it is the last side chosen
  // that counts.
  struct TStep {
    const char* list;  // "acct", "user", "groups" or "asset"
    const char* text;
  };
  // clang-format off
  const struct { const char* name; const char* value; std::vector<TStep> steps; const char* result; const char* caption; } rows[] = {
    {"asset then account",  "",    {{"groups", "Europe"}, {"asset", "ITRX 5Y"}, {"acct", "Alpha Bank"}},
                                   "6",   "ALPHA: anna"},
    {"account then asset",  "7",   {{"acct", "beta Partners"}, {"groups", "asia"}}, "-20", "asia: JPN 5Y"},
    {"another user",        "7",   {{"user", "anna"}},                             "6",   "ALPHA: anna"},
    {"none on both sides",  "-12", {{"groups", " - None -"}},                      "",    ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    // In the first row ITRX 5Y is chosen and then Alpha Bank, which clears the asset side and
    // picks anna as first user, so the key becomes 6. In the second, beta Partners gives way to
    // asia, whose only asset JPN 5Y is security 20, so the key becomes -20.
    SCOPED_TRACE(row.name);
    TKeypadEditorForm form;
    LoadFirstKey(form, row.value);
    form.ButtonClick(0);
    for (const TStep& step : row.steps) {
      const std::string list = step.list;
      // Any name other than the first three means the asset list, so a misspelt one would quietly
      // choose there.
      QComboBox* box = list == "acct"     ? form.cbAcct
                       : list == "user"   ? form.cbUser
                       : list == "groups" ? form.cbGroups
                                          : form.cbAsset;
      Choose(*box, step.text);
    }
    form.Button15->click();
    EXPECT_EQ(form.KeyValue(0), row.result);
    EXPECT_EQ(ToCp1252(form.KeyCaption(0)), row.caption);
    EXPECT_FALSE(form.Panel->isVisibleTo(&form));
    // The panel's OK ends the editing of the key as well as hiding the panel.
    EXPECT_FALSE(form.EditedKey());
  }

  // The panel's Cancel leaves the key.
  TKeypadEditorForm form;
  LoadFirstKey(form, "7");
  form.ButtonClick(0);
  // A choice is made before the Cancel so that there is something to discard; it would have made
  // the key -20.
  Choose(*form.cbGroups, "asia");
  form.Button16Click();
  EXPECT_EQ(form.KeyValue(0), "7");
  EXPECT_FALSE(form.Panel->isVisibleTo(&form));
}

// A key whose security is gone opens with nothing chosen, whatever the panel showed before:
// its OK empties that key and leaves the other as it was.
TEST_F(KeypadEditorFm, AKeyOfAGoneSecurityNeverTakesThePreviousKeysUser) {
  TKeypadEditorForm form;
  TSpeedKeys keys;
  keys.Key1 = "7";
  keys.Key2 = "-57";
  form.Load(keys);
  form.ButtonClick(0);
  // This makes sure that the panel really held tina before the second key is opened. Without it
  // the test could pass with nothing left over to clear.
  EXPECT_EQ(form.cbUser->currentText(), "tina");
  form.ButtonClick(1);
  EXPECT_EQ(form.EditedKey(), 1);
  EXPECT_EQ(form.cbUser->count(), 0);
  // OK with neither side chosen stores an empty key, so the -57 is lost here and not kept as
  // unknown.
  form.Button15Click();
  EXPECT_EQ(form.KeyValue(0), "7");
  EXPECT_EQ(form.KeyValue(1), "");
}

TEST_F(KeypadEditorFm, TheModalDialogWritesTheKeysOnOKOnly) {
  TSpeedKeys keys;
  // The owner's id and Key3 are not edited. They are set to show that Execute carries the rest of
  // the record through unchanged.
  keys.DLSUserID = 5;
  keys.Key3 = "7";
  keys.Key12 = "-12";
  // The handler must be set up before Execute, which does not return until the dialog is closed.
  WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "KeypadEditorForm");
    // Captions and buttons count from 0 while the fields count from 1: index 2 is Key3 and
    // Buttons[11] is Key12.
    EXPECT_EQ(dialog.KeyCaption(2), "ALPHA: tina");
    QTest::mouseClick(dialog.Buttons[11], Qt::LeftButton);
    Choose(*dialog.cbAcct, "beta Partners");
    SaveScreenshot(dialog, "KeypadEditorForm");
    // The panel's OK changes the key only inside the dialog. The dialog's Cancel after it drops
    // that change, so Key12 is still -12 afterwards.
    QTest::mouseClick(dialog.Button15, Qt::LeftButton);
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(TKeypadEditorForm::Execute(keys));
  EXPECT_EQ(keys.Key12, "-12");

  WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
    QTest::mouseClick(dialog.Buttons[11], Qt::LeftButton);
    Choose(*dialog.cbAcct, "beta Partners");
    QTest::mouseClick(dialog.Button15, Qt::LeftButton);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(TKeypadEditorForm::Execute(keys));
  // Only bert, user 11, belongs to beta Partners, so choosing the account alone gives this value.
  EXPECT_EQ(keys.Key12, "11");
  EXPECT_EQ(keys.Key3, "7");
  EXPECT_EQ(keys.DLSUserID, 5u);
  // Execute only edits the record passed in; sending it to the server is left to the caller.
  EXPECT_EQ(client_.sent.size(), 0u);
}

// Names of a page's length with line breaks: each list shows their first line, cut, with the
// whole text as tooltip; the panel is as wide as with ordinary names, and a cut name still
// chooses its record.
TEST_F(KeypadEditorFm, RecordsTextsOfAPagesLengthNeitherWidenTheEditorNorLoseTheirRecord) {
  // This form is loaded and measured before the long records exist, and serves as the measure of
  // an ordinary width.
  TKeypadEditorForm plain;
  plain.Load(TSpeedKeys());
  plain.ButtonClick(0);
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  const int plainWidth = plain.width();

  // The line break after Gamma comes long before the length matters, so this entry is cut at its
  // first line and reads "Gamma...". The user name below has no early break and is cut for its
  // length.
  const std::string page = "Gamma\r\n" + std::string(65536, 'g');
  auto account = Account(73);
  account->ShortName = "GAMMA";
  account->Description = page;
  client_.Put(*client_.GetTradingAccountDList(), *account);
  auto user = UserRecord(21, true, false, 73);
  user->UserName = "Ulla" + std::string(65536, 'u') + "\n";
  client_.Put(*client_.GetUserInfoDList(), *user);
  TInstrumentGroup group;
  group.GroupId = 6;
  group.Description = "Wide\r" + std::string(65536, 'w');
  client_.Put(*client_.GetInstrumentGroupDList(), group);
  client_.Put(*client_.GetSecurityDefinitionDList(),
              *Definition(22, "LONG " + std::string(65536, 'L'), 0, 6));

  TKeypadEditorForm form;
  form.Load(TSpeedKeys());
  form.ButtonClick(0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The account is found by its cut text, and its only user is then chosen by the form.
  Choose(*form.cbAcct, "Gamma...");
  // The expected text comes from ShortLine itself, so the test does not fix the length at which a
  // name is cut.
  EXPECT_EQ(form.cbUser->itemText(0), ShortLine(FromCp1252(user->UserName)));
  EXPECT_FALSE(form.cbUser->itemData(0, Qt::ToolTipRole).toString().isEmpty());
  SaveScreenshot(form, "KeypadEditorFormLongNames");
  EXPECT_EQ(form.width(), plainWidth);
  // All four lists are held against one list of the plain form, so they must also be equally wide
  // among themselves.
  for (const QComboBox* list : {form.cbAcct, form.cbUser, form.cbGroups, form.cbAsset}) {
    EXPECT_EQ(list->sizeHint().width(), plain.cbAcct->sizeHint().width())
        << list->objectName().toStdString();
  }
  QTest::mouseClick(form.Button15, Qt::LeftButton);
  // The id comes from the record behind the entry, not from the shown text, which no longer holds
  // the whole name.
  EXPECT_EQ(form.KeyValue(0), "21");
  form.ButtonClick(0);
  Choose(*form.cbGroups, "Wide...");
  // The security's long name is a single line without a break, so it too is cut for its length
  // only.
  EXPECT_EQ(form.cbAsset->currentText(),
            ShortLine(QString::fromStdString("LONG " + std::string(65536, 'L'))));
  QTest::mouseClick(form.Button15, Qt::LeftButton);
  EXPECT_EQ(form.KeyValue(0), "-22");
  EXPECT_EQ(form.width(), plainWidth);
}

// File > Speed Keys against the list server.
class SpeedKeysCommand : public TraderScreenTest {
 protected:
  // The server must be running before the logon, and the startup is given its address. The check
  // on the result is not a fatal one because gtest allows those only in functions returning void.
  TTraderScreen& StartDemo(const std::string& user, const std::string& password) {
    StartServerOnData(SourceFolder() + "/tools/listserver/demo");
    AgreeAndLogOn(user, password);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    return screen;
  }
  // Counts how often a text stands in all the server has logged so far, so a request made twice
  // can be told from one made once. Wait for the log line first, since the server writes it in its
  // own time.
  size_t LogCount(const std::string& text) const {
    const std::string log = server_->StderrText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
};

TEST_F(SpeedKeysCommand, TheDemoTradersKeysNameHimAndSixAssets) {
  TTraderScreen& screen = StartDemo("demo", "demo1");
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_NE(screen.SpeedKeys(), nullptr);
  EXPECT_TRUE(controls.SpeedKeys1->isVisible());
  std::vector<std::string> captions;
  // The handler runs inside the trigger call below, so it can safely fill captions by reference,
  // and the comparison comes after the dialog has closed.
  WhenDialogOpens<TKeypadEditorForm>([&](TKeypadEditorForm& dialog) {
    for (int i = 0; i < TKeypadEditorForm::kKeyCount; ++i) {
      captions.push_back(ToCp1252(dialog.KeyCaption(i)));
      // Each button shows its whole caption wrapped at its words, every line inside the button.
      const auto* shown = dialog.findChild<QLabel*>(QStringLiteral("Caption%1").arg(i + 1));
      ASSERT_NE(shown, nullptr);
      const QStringList lines = shown->text().split(QLatin1Char('\n'));
      // Joining the lines with a blank must give back the caption exactly, which proves that
      // breaks only replace blanks and that no letter is dropped or split off.
      EXPECT_EQ(lines.join(QLatin1Char(' ')), dialog.KeyCaption(i)) << i;
      for (const QString& line : lines) {
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(line), shown->contentsRect().width())
            << line.toStdString();
      }
    }
    QTest::mouseClick(dialog.Buttons[7], Qt::LeftButton);
    SaveScreenshot(dialog, "DemoSpeedKeys");
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  controls.SpeedKeys1->trigger();
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "ALDER: demo", "", "", "", "", "", "Industrials USD: NWRAIL 5Y",
                          "Industrials USD: QNTMIN 5Y", "Consumer & Telecom USD: PELLFD 5Y",
                          "Consumer & Telecom USD: VELTEL 5Y", "Sovereigns USD: ARVAND 5Y",
                          "Sovereigns USD: VELLOR 5Y"}));
}

// A user without speed keys adds his record once; until the server tells of it the added record
// is his, then the list's, which the next OK changes once the server has taken the change.
TEST_F(SpeedKeysCommand, TheFirstOKAddsTheOwnRecordAndTheNextChangesIt) {
  TTraderScreen& screen = StartDemo("demo2", "demo2");
  const TMainWindowControls controls = MainWindow(screen);
  TSpeedKeysClientDList& list = *screen.BC->GetSpeedKeysDList();
  ASSERT_EQ(screen.SpeedKeys(), nullptr);
  // A market window is opened now so that the letter keys can be tried in it later, in the short
  // time before the server answers.
  screen.MarketWindow1Click();
  ASSERT_FALSE(screen.TraderWindows.empty());
  TTraderClientForm& market = *screen.TraderWindows.back();

  // Cancel on no record sends nothing and keeps none.
  WhenDialogOpens<TKeypadEditorForm>(
      [](TKeypadEditorForm& dialog) { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
  // The trigger returns once the handler has closed the dialog.
  controls.SpeedKeys1->trigger();
  EXPECT_EQ(screen.SpeedKeys(), nullptr);

  WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
    EXPECT_EQ(dialog.KeyCaption(0), "");
    QTest::mouseClick(dialog.Buttons[0], Qt::LeftButton);
    Choose(*dialog.cbGroups, "Industrials USD");
    Choose(*dialog.cbAsset, "NWRAIL 5Y");
    QTest::mouseClick(dialog.Button15, Qt::LeftButton);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  controls.SpeedKeys1->trigger();
  // The record added is kept on the client's side until the server's notice arrives, so that the
  // keys work at once. The pointer is read only before events run again, as the list's record
  // takes its place then.
  const TSpeedKeys* added = screen.SpeedKeys();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->DLSUserID, 2u);
  // The key names security 2, NWRAIL 5Y, with its sign turned.
  EXPECT_EQ(added->Key1, "-2");
  // Before the server's echo (no event has run since), the market window's letter A already
  // runs the new first key: it goes to NWRAIL 5Y.
  ASSERT_EQ(list.FindElem(2), nullptr);
  const TGridCellPos nwrail = market.Layout().FindSecurityRow(2);
  ASSERT_TRUE(nwrail.Valid());
  const int lastRow = market.sg->model()->rowCount() - 1;
  // The cursor has to start on another row, or finding it on NWRAIL 5Y after the key press would
  // prove nothing.
  ASSERT_NE(lastRow, nwrail.Row);
  market.sg->setCurrentIndex(market.sg->model()->index(lastRow, nwrail.Col));
  EXPECT_TRUE(market.sgKeyDown(Qt::Key_A, Qt::NoModifier));
  EXPECT_EQ(market.sg->currentIndex().row(), nwrail.Row);
  EXPECT_EQ(market.sg->currentIndex().column(), nwrail.Col);
  ASSERT_TRUE(server_->WaitForLog("class 14024: key 2 added"));
  // The log line only says what the server did. Waiting here runs the event loop, in which the
  // client takes in the notice and fills its list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.FindElem(2) != nullptr; }, kServerWaitMs));
  // The addresses are compared: from now on the keys are the list's own record and no longer the
  // one kept meanwhile.
  EXPECT_EQ(screen.SpeedKeys(), list.FindElem(2));
  EXPECT_EQ(list.FindElem(2)->Key1, "-2");

  WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
    EXPECT_EQ(dialog.KeyCaption(0), "Industrials USD: NWRAIL 5Y");
    QTest::mouseClick(dialog.Buttons[1], Qt::LeftButton);
    Choose(*dialog.cbAcct, "Briskwater Partners");
    QTest::mouseClick(dialog.Button15, Qt::LeftButton);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  controls.SpeedKeys1->trigger();
  // Sent as a copy: the list's record changes with the server's notice.
  EXPECT_EQ(list.FindElem(2)->Key2, "");
  ASSERT_TRUE(server_->WaitForLog("class 14024: key 2 updated"));
  // The second OK was sent as a change. Had the editor still believed there was no record, the add
  // would stand in the log twice.
  EXPECT_EQ(LogCount("class 14024: key 2 added"), 1u);
  // Briskwater Partners gives user 2 as its first user, so the second key holds 2 without a sign.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.FindElem(2)->Key2 == "2"; }, kServerWaitMs));
  EXPECT_EQ(list.FindElem(2)->Key1, "-2");
  EXPECT_EQ(list.FindElem(2)->DLSUserID, 2u);
}

// The keys go as a copy: the list's record, which the keypad runs, keeps what the server holds
// until its notice, so a change the server does not take is said and leaves the keys as they were.
TEST_F(SpeedKeysCommand, AChangeShowsOnceTheServerTakesItAndOneNotTakenIsSaid) {
  TTraderScreen& screen = StartDemo("demo", "demo1");
  TSpeedKeysClientDList& list = *screen.BC->GetSpeedKeysDList();
  ASSERT_NE(list.FindElem(1), nullptr);
  // Both rows rely on the second key being empty at first, as that is the value to keep when the
  // change is not taken.
  ASSERT_EQ(list.FindElem(1)->Key2, "");
  // clang-format off
  const struct { const char* name; bool taken; const char* held; const char* box; } rows[] = {
    {"not taken", false, "",  "The server did not take the change of the speed keys; the list shows what the server holds."},
    {"taken",     true,  "2", nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new script for each row starts its count of boxes at zero, so the row that is taken can
    // ask for none.
    TMessageBoxScript boxes;
    std::optional<TServerTakesNothing> refusing;
    // Set up before the dialog opens, so it is in force when the OK sends the change.
    if (!row.taken) refusing.emplace(*server_);
    WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
      QTest::mouseClick(dialog.Buttons[1], Qt::LeftButton);
      Choose(*dialog.cbAcct, "Briskwater Partners");
      QTest::mouseClick(dialog.Button15, Qt::LeftButton);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    MainWindow(screen).SpeedKeys1->trigger();
    // No event has run since the OK, so neither outcome can show yet: the list's record is not
    // touched by sending.
    EXPECT_EQ(list.FindElem(1)->Key2, "");
    if (refusing) {
      ASSERT_TRUE(refusing->Refused());
      // The refusal is ended before the wait and not at the end of the row, so the server is no
      // longer held back while the client settles. The next row needs it to take the same change.
      refusing.reset();
    } else {
      ASSERT_TRUE(server_->WaitForLog("class 14024: key 1 updated"));
    }
    // For the change not taken the held value is the empty one the key already has, so that row
    // rests on the box checked below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.FindElem(1)->Key2 == row.held; }, kServerWaitMs));
    EXPECT_EQ(screen.SpeedKeys(), list.FindElem(1));
    if (row.box == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.box);
  }
  // Counted over both rows: the change not taken must have left no update in the log.
  EXPECT_EQ(LogCount("class 14024: key 1 updated"), 1u);
}

// Deletes on the server while the editor is open: a key naming what went shows no caption, a
// deleted asset leaves the panel's list unless the panel has it chosen, which the editor then
// says while the panel's OK refuses; the speed-keys record deleted stops the editor's OK.
TEST_F(SpeedKeysCommand, TheEditorFollowsDeletesOnTheServer) {
  TTraderScreen& screen = StartDemo("demo", "demo1");
  TMessageBoxScript boxes;
  // Sends the delete as a request and then waits until the notice has removed the record from the
  // client's list. The key must still be in the list when this is called, as the found record is
  // dereferenced.
  const auto deleteOnServer = [&](TClientDList& list, uint32_t key) {
    list.DeleteElem(*list.FindByKey(key));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.FindByKey(key) == nullptr; }, kServerWaitMs));
  };
  WhenDialogOpens<TKeypadEditorForm>([&](TKeypadEditorForm& dialog) {
    TSecurityDefinitionClientDList& securities = *screen.BC->GetSecurityDefinitionDList();
    // Key 7 names NWRAIL 5Y (security 2), key 8 QNTMIN 5Y (security 6).
    QTest::mouseClick(dialog.Buttons[6], Qt::LeftButton);
    // Checked first because the rest depends on it: security 2 is the one chosen in the panel, and
    // 6 is only another entry of the same list.
    ASSERT_EQ(dialog.cbAsset->currentText(), "NWRAIL 5Y");
    deleteOnServer(securities, 6);
    EXPECT_EQ(dialog.KeyCaption(7), "");
    EXPECT_EQ(dialog.cbAsset->findText("QNTMIN 5Y"), -1);
    // The deleted asset is not the one being edited, so the panel can simply drop it and there is
    // nothing to warn about.
    EXPECT_EQ(DeletedMark(dialog), "");

    // This one is chosen in the panel. Dropping it would quietly move the choice to another asset,
    // so its entry stays and a mark is shown instead.
    deleteOnServer(securities, 2);
    EXPECT_EQ(dialog.KeyCaption(6), "");
    EXPECT_EQ(dialog.cbAsset->currentText(), "NWRAIL 5Y");
    EXPECT_EQ(DeletedMark(dialog), "The asset was deleted on the server");
    SaveScreenshot(dialog, "KeypadEditorAssetDeleted");
    EXPECT_TRUE(SaveSaysDeleted(*dialog.Button15, boxes, "The asset was deleted on the server"));
    // The refused OK leaves the key open for editing, so the user can choose something else or
    // cancel.
    EXPECT_EQ(dialog.EditedKey(), 6);
    QTest::mouseClick(dialog.Button16, Qt::LeftButton);
    // The mark belongs to the panel's choice and goes when the panel closes.
    EXPECT_EQ(DeletedMark(dialog), "");
    // The caption is gone but the stored value is not: a delete on the server never edits a key by
    // itself.
    EXPECT_EQ(dialog.KeyValue(6), "-2");

    // Now the record being edited goes, so the mark speaks of the speed keys and it is the
    // dialog's own OK that refuses.
    deleteOnServer(*screen.BC->GetSpeedKeysDList(), 1);
    EXPECT_EQ(DeletedMark(dialog), "The speed keys were deleted on the server");
    EXPECT_TRUE(SaveSaysDeleted(*dialog.OKBtn, boxes, "The speed keys were deleted on the server"));
    // The refusal must not close the editor; Cancel is the way out.
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  MainWindow(screen).SpeedKeys1->trigger();
  // Nothing was added in the record's place.
  EXPECT_EQ(screen.SpeedKeys(), nullptr);
}

TEST_F(SpeedKeysCommand, NotConnectedSaysSoAndSendsNothing) {
  TTraderScreen& screen = StartDemo("demo2", "demo2");
  ASSERT_EQ(server_->Stop(), 0);
  // The client learns of the lost connection only while events run, and the command has to see it
  // as logged off.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.BC->IsLoggedOn; }, kServerWaitMs));
  TMessageBoxScript boxes;
  WhenDialogOpens<TKeypadEditorForm>([](TKeypadEditorForm& dialog) {
    QTest::mouseClick(dialog.Buttons[0], Qt::LeftButton);
    // Choosing the group is enough, since its first asset is chosen along with it. There is thus a
    // real change that could have been sent.
    Choose(*dialog.cbGroups, "Industrials USD");
    QTest::mouseClick(dialog.Button15, Qt::LeftButton);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  // The command's handler is called directly here and not through the menu entry.
  screen.SpeedKeys1Click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text, "Not connected to the server: the speed keys were not saved.");
  // The record is not kept locally either: without a server the keys must not look saved.
  EXPECT_EQ(screen.SpeedKeys(), nullptr);
}

}  // namespace
