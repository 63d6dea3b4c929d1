// The connection set-up: the six values read with their defaults (and written back), method
// numbers the lists do not hold kept as they were, OK rewriting all six, bad host names and
// ports refused before anything is written, and the real modal dialog cancelled and confirmed.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "framework/transport/CommControl.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/mainwindow/ConnectionSetupFm.h"

namespace {

using TValues = std::map<std::string, std::string>;

// Stored() compares only these names, so a value left out here could be missing or wrong without a
// test noticing.
const char* const kNames[] = {"PrimaryHostName", "PrimaryHostPort", "PrimaryConnectionMethod",
                              "BackupHostName",  "BackupHostPort",  "BackupConnectionMethod"};

// A client on its own registry (a private XDG_CONFIG_HOME); message boxes are scripted.
class ConnectionSetupFmTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so client_ already exists when the variable
  // changes. The private registry therefore depends on its place being looked up at first use, not
  // when the client is constructed.
  ConnectionSetupFmTest() {
    // Copied into a string before setenv, because the pointer from getenv may no longer hold the
    // old text once the variable is replaced.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().toStdString().c_str(), 1);
    client_.RegistryKey = "Vantric\\SetupTest";
  }
  // An unset variable and one set to an empty text are different states, so the optional decides
  // between removing it and putting the old text back. The members, and with them the temporary
  // folder, go only after this body.
  ~ConnectionSetupFmTest() override {
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The six values as stored; a missing one is absent from the map.
  TValues Stored() {
    TValues values;
    for (const char* name : kNames) {
      // Asked first, so that a missing value can be told from one stored as an empty text.
      if (client_.GetRegistry().ValueExists(name)) {
        values[name] = client_.GetRegistry().ReadString(name);
      }
    }
    return values;
  }
  // Writes only the names in the map and leaves the others as they are; a full reset needs a map
  // with all six, such as kCustom.
  void Store(const TValues& values) {
    for (const auto& [name, value] : values) client_.WriteRegistryString(name, value);
  }

  QTemporaryDir config_;
  std::optional<std::string> oldConfig_;
  TClient client_;
  TMessageBoxScript boxes_;
};

// Host names and ports differ from the defaults and between primary and backup, so a mix-up of the
// two sides or a fall back to a default shows in the comparison.
const TValues kCustom = {
    {"PrimaryHostName", "prime.example"}, {"PrimaryHostPort", "6000"},
    {"PrimaryConnectionMethod", "0"},     {"BackupHostName", "spare.example"},
    {"BackupHostPort", "6001"},           {"BackupConnectionMethod", "1"},
};

TEST_F(ConnectionSetupFmTest, AnEmptyRegistryReadsTheDefaultsAndKeepsThem) {
  TConnectionSetupForm form(client_);
  EXPECT_EQ(form.PageControl1->count(), 2);
  EXPECT_EQ(form.PageControl1->tabText(0), "Connection Setup");
  EXPECT_EQ(form.PageControl1->tabText(1), "Test Connection");
  form.LoadSettings();
  EXPECT_EQ(form.PrimaryHostNameEdit->text(), kDefaultServerAddress);
  EXPECT_EQ(form.PrimaryHostPortEdit->text(), "52000");
  EXPECT_EQ(form.BackupHostNameEdit->text(), kDefaultServerAddress);
  EXPECT_EQ(form.BackupHostPortEdit->text(), "52001");
  for (QComboBox* list : {form.PrimaryConnectionMethod, form.BackupConnectionMethod}) {
    SCOPED_TRACE(list->objectName().toStdString());
    EXPECT_FALSE(list->isEnabled());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "A");
    EXPECT_EQ(list->itemText(1), "B");
    EXPECT_EQ(list->currentIndex(), 1);
  }
  // OK is not clicked in this test, so LoadSettings alone has stored these. The address is spelled
  // out, so a change of kDefaultServerAddress fails here.
  const TValues defaults = {
      {"PrimaryHostName", "127.0.0.1"}, {"PrimaryHostPort", "52000"},
      {"PrimaryConnectionMethod", "1"}, {"BackupHostName", "127.0.0.1"},
      {"BackupHostPort", "52001"},      {"BackupConnectionMethod", "1"},
  };
  EXPECT_EQ(Stored(), defaults);
}

// Each row gives the stored text, the list index it leads to and the text OK writes. " 1" is read
// as the number 1, selects "B" and comes back as "1"; "abc" counts as 0. 7 has no entry, so the
// index is -1, yet 7 is written back and not -1.
TEST_F(ConnectionSetupFmTest, OKWritesEveryValueAndAMethodTheListLacksStaysAsRead) {
  // clang-format off
  const struct { const char* stored; int index; const char* written; } rows[] = {
    {"0",   0,  "0"},
    {"1",   1,  "1"},
    {" 1",  1,  "1"},  // as the client reads it when it connects
    {"+1",  1,  "1"},
    {"abc", 0,  "0"},
    {"7",   -1, "7"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    // The same map is first the input and, with the two methods replaced below, the expected
    // result; the hosts and ports must come back unchanged.
    TValues values = kCustom;
    values["PrimaryConnectionMethod"] = row.stored;
    values["BackupConnectionMethod"] = row.stored;
    Store(values);
    TConnectionSetupForm form(client_);
    form.LoadSettings();
    EXPECT_EQ(form.PrimaryHostNameEdit->text(), "prime.example");
    EXPECT_EQ(form.BackupHostPortEdit->text(), "6001");
    EXPECT_EQ(form.PrimaryConnectionMethod->currentIndex(), row.index);
    EXPECT_EQ(form.BackupConnectionMethod->currentIndex(), row.index);
    // Whatever the registry holds by now, OK writes what the dialog shows, edited or not.
    for (const char* name : kNames) client_.GetRegistry().DeleteValue(name);
    form.OKBtnClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    values["PrimaryConnectionMethod"] = row.written;
    values["BackupConnectionMethod"] = row.written;
    EXPECT_EQ(Stored(), values);
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

// An empty message marks a row that must be accepted. The two such rows, 1 and 65535, are the ends
// of the port range, next to the refused 0 and 65536.
TEST_F(ConnectionSetupFmTest, ABadHostOrPortIsRefusedAndNothingIsWritten) {
  // clang-format off
  const struct { const char* edit; const char* text; const char* message; } rows[] = {
    {"PrimaryHostNameEdit", "",       "Primary Host Name must not be empty."},
    {"BackupHostNameEdit",  "   ",    "Backup Host Name must not be empty."},
    {"PrimaryHostPortEdit", "",       "Primary Host Port must be a whole number from 1 to 65535."},
    {"PrimaryHostPortEdit", "0",      "Primary Host Port must be a whole number from 1 to 65535."},
    {"PrimaryHostPortEdit", "65536",  "Primary Host Port must be a whole number from 1 to 65535."},
    {"PrimaryHostPortEdit", "52 000", "Primary Host Port must be a whole number from 1 to 65535."},
    {"BackupHostPortEdit",  "-1",     "Backup Host Port must be a whole number from 1 to 65535."},
    {"BackupHostPortEdit",  "x1",     "Backup Host Port must be a whole number from 1 to 65535."},
    {"PrimaryHostPortEdit", "1",      ""},
    {"BackupHostPortEdit",  "65535",  ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.edit) + " '" + row.text + "'");
    // Reset for each row, since an accepted row leaves its edits in the registry: after port "1"
    // the primary host is "prime.examplex".
    Store(kCustom);
    TConnectionSetupForm form(client_);
    form.LoadSettings();
    auto* edit = form.findChild<QLineEdit*>(row.edit);
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(row.text));
    // Every other value edited too: nothing of them may be written when one is refused.
    form.PrimaryHostNameEdit->setText(form.PrimaryHostNameEdit->text() + "x");
    // Picks whichever port the box does not show, so the text always changes: "6001" becomes
    // "6002", and the refused "-1" becomes "6001" until the row's text is set again.
    form.BackupHostPortEdit->setText(form.BackupHostPortEdit->text() == "6001" ? "6002" : "6001");
    // Set a second time because the two edits above may have hit the same box: an empty primary
    // host name would have become "x", which is not empty.
    edit->setText(QString::fromLatin1(row.text));
    // The script counts over all rows, so each row looks at the difference. Validate() and the OK
    // click together may add one box at most, which means that Validate() only returns its
    // message.
    const size_t before = boxes_.Count();
    EXPECT_EQ(form.Validate(), row.message);
    form.OKBtnClick();
    if (*row.message != '\0') {
      ASSERT_EQ(boxes_.Count(), before + 1);
      EXPECT_EQ(boxes_.Shown().back().Kind, TMessageBoxKind::Error);
      EXPECT_EQ(boxes_.Shown().back().Text, row.message);
      // The form is not shown, but focusWidget() still names the child that was last given the
      // focus within it.
      EXPECT_EQ(form.focusWidget(), edit);
      EXPECT_NE(form.result(), QDialog::Accepted);
      EXPECT_EQ(Stored(), kCustom);
    } else {
      EXPECT_EQ(boxes_.Count(), before);
      EXPECT_EQ(form.result(), QDialog::Accepted);
      EXPECT_EQ(Stored().at(std::string(row.edit) == "PrimaryHostPortEdit" ? "PrimaryHostPort"
                                                                           : "BackupHostPort"),
                row.text);
    }
  }
}

TEST_F(ConnectionSetupFmTest, TheAutoConfigureAndTestButtonsDoNothing) {
  Store(kCustom);
  TConnectionSetupForm form(client_);
  form.LoadSettings();
  for (QPushButton* button : {form.AutoConfigurePrimaryBtn, form.AutoConfigureBackupBtn,
                              form.TestPrimaryBtn, form.TestBackupBtn}) {
    SCOPED_TRACE(button->objectName().toStdString());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_TRUE(form.TestMemo->toPlainText().isEmpty());
  EXPECT_EQ(Stored(), kCustom);
  EXPECT_EQ(boxes_.Count(), 0u);
  // 0 is the result a dialog starts with and equals QDialog::Rejected, so no button has accepted
  // the form.
  EXPECT_EQ(form.result(), 0);
}

TEST_F(ConnectionSetupFmTest, TheModalDialogCancelledWritesNothingAndConfirmedWritesTheEdits) {
  Store(kCustom);
  // Cancel comes first: it must leave kCustom untouched, which the OK pass then starts from
  // without another Store().
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "OK" : "Cancel");
    // Set before Execute(), which does not return until the dialog is closed; the handler runs
    // while it waits.
    WhenModalOpens([confirm](QDialog& dialog) {
      auto* form = qobject_cast<TConnectionSetupForm*>(&dialog);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->PrimaryHostNameEdit->text(), "prime.example");
      // Selected first, so the typed keys replace the old text instead of adding to it.
      form->BackupHostNameEdit->selectAll();
      QTest::keyClicks(form->BackupHostNameEdit, QStringLiteral("other.example"));
      form->PrimaryHostPortEdit->selectAll();
      QTest::keyClicks(form->PrimaryHostPortEdit, QStringLiteral("7000"));
      if (confirm) {
        SaveScreenshot(dialog, QStringLiteral("ConnectionSetupForm"));
      }
      QTest::mouseClick(confirm ? form->OKBtn : form->CancelBtn, Qt::LeftButton);
    });
    // Execute() answers false for OK as well as for Cancel, so the two are told apart by what the
    // registry holds.
    EXPECT_FALSE(TConnectionSetupForm::Execute(client_));
    TValues expected = kCustom;
    if (confirm) {
      expected["BackupHostName"] = "other.example";
      expected["PrimaryHostPort"] = "7000";
    }
    EXPECT_EQ(Stored(), expected);
  }
  EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
