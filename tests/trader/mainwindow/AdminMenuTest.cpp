// The Edit menu's administration entries on the main window of a broker administrator: each
// opens its window, and a configuration the dialog cannot read stops it before it shows, with
// the guard's log line.
#include <gtest/gtest.h>

#include "backoffice/deals/ConfirmSetupFm.h"
#include "backoffice/users/ConfigurationFm.h"
#include "backoffice/users/UserEditorFm.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

namespace {

class AdminMenu : public TraderScreenTest {
 protected:
  // A broker administrator, one deal type and a default deal type of defaultDealType.
  TTraderScreen& StartAsAdministrator(const char* defaultDealType) {
    TDLSUserInfo login;
    // The logon and the user record share id 1 and the name, so the logon finds its rights.
    login.DLSUserId = 1;
    login.UserName = "root";
    login.Password = PasswordDigest("tiger");
    WriteListFile(DataFolder(), {&login});
    TUserInfo user;
    user.DLSUserId = 1;
    user.UserName = "root";
    user.IsBroker = true;
    user.CanPerformAdminFunctions = true;
    WriteListFile(DataFolder(), {&user});
    TDealTypes dealType;
    dealType.DealTypeID = 1;
    dealType.Description = "Single Name";
    WriteListFile(DataFolder(), {&dealType});
    TSystemParameter parameter;
    parameter.ParameterId = 1;
    parameter.Name = "Default Deal Type";
    // Kept as text, so a test can store a value that is no number: "1" names the deal type above,
    // "one" names none.
    parameter.Value = defaultDealType;
    WriteListFile(DataFolder(), {&parameter});
    StartServerOnData();
    AgreeAndLogOn("root", "tiger");
    // The handlers set by AgreeAndLogOn answer the dialogs while this call waits.
    return RunStartup({ServerParameter()});
  }
};

TEST_F(AdminMenu, EachEntryOpensItsWindow) {
  TTraderScreen& screen = StartAsAdministrator("1");
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  ASSERT_TRUE(screen.EditMenuShown());
  for (QAction* entry : {controls.UserEditor, controls.Settings1, controls.ConfirmationSetup1}) {
    EXPECT_TRUE(entry->isVisible()) << entry->objectName().toStdString();
  }
  bool users = false;
  // The handler is set before the trigger, and the flag is read right after it: the dialog must
  // open and close within the trigger call. Without reject it would stay open and hold the test.
  WhenDialogOpens<TUserEditorForm>([&](TUserEditorForm& form) {
    users = true;
    form.reject();
  });
  controls.UserEditor->trigger();
  EXPECT_TRUE(users);
  bool settings = false;
  WhenDialogOpens<TConfigurationForm>([&](TConfigurationForm& form) {
    settings = true;
    // The stored "1" is matched to DealTypeID 1 and shown by its description.
    EXPECT_EQ(form.cbDefaultDealType->currentText(), "Single Name");
    form.reject();
  });
  controls.Settings1->trigger();
  EXPECT_TRUE(settings);
  bool setup = false;
  WhenDialogOpens<TConfirmSetupForm>([&](TConfirmSetupForm& form) {
    setup = true;
    EXPECT_TRUE(form.cbAcct->isEnabled());
    form.reject();
  });
  controls.ConfirmationSetup1->trigger();
  EXPECT_TRUE(setup);
}

TEST_F(AdminMenu, ADefaultDealTypeThatIsNoNumberOpensTheSettingsShowingIt) {
  TTraderScreen& screen = StartAsAdministrator("one");
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  bool opened = false;
  WhenDialogOpens<TConfigurationForm>([&](TConfigurationForm& form) {
    opened = true;
    // No entry is selected for "one"; the placeholder stands in, so the administrator sees that
    // the stored value fits no deal type.
    EXPECT_EQ(form.cbDefaultDealType->currentIndex(), -1);
    EXPECT_EQ(form.cbDefaultDealType->placeholderText(), "??");
    form.reject();
  });
  // Start-up may already have left a message here, so the test compares with this copy instead of
  // expecting an empty text.
  const std::string before = screen.LastError;
  MainWindow(screen).Settings1->trigger();
  EXPECT_TRUE(opened);
  // An unchanged text shows that opening the settings reported no new error.
  EXPECT_EQ(screen.LastError, before);
}

}  // namespace
