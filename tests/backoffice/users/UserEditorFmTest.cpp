// The user editor: the tree and its find, the account checks, adding a user end to end (the
// server's new id, the first password, the broker user in the account of the click) until the
// new user logs on, the refused duplicate, copying screen settings, and accounts and users
// deleted while the editor is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/deals/ConfirmSetupFm.h"
#include "backoffice/users/AddAccountFm.h"
#include "backoffice/users/AddUserFm.h"
#include "backoffice/users/ChangePasswordFm.h"
#include "backoffice/users/ListSelectFm.h"
#include "backoffice/users/UserEditorFm.h"
#include "desktop/RecordEdits.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/backoffice/AdminFixture.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

std::unique_ptr<TTradingAccount> NamedAccount(uint32_t id, const std::string& description,
                                              const std::string& shortName) {
  auto a = Account(id);
  a->Description = description;
  a->ShortName = shortName;
  a->ScreenSystemId = "SS" + std::to_string(id);
  return a;
}

std::unique_ptr<TUserInfo> NamedUser(uint32_t id, const std::string& name, uint32_t account) {
  auto u = UserRecord(id, true, false, account);
  u->UserName = name;
  return u;
}

// The tree as text: accounts, and their users indented by two blanks.
std::vector<std::string> TreeText(const QTreeWidget& tree) {
  std::vector<std::string> lines;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* root = tree.topLevelItem(i);
    lines.push_back(ToCp1252(root->text(0)));
    for (int k = 0; k < root->childCount(); ++k) {
      lines.push_back("  " + ToCp1252(root->child(k)->text(0)));
    }
  }
  return lines;
}

std::string Selected(const QTreeWidget& tree) {
  return tree.currentItem() != nullptr ? ToCp1252(tree.currentItem()->text(0)) : "";
}

QTreeWidgetItem* NodeNamed(QTreeWidget& tree, const std::string& text) {
  QTreeWidgetItemIterator it(&tree);
  for (; *it != nullptr; ++it) {
    if (ToCp1252((*it)->text(0)) == text) return *it;
  }
  return nullptr;
}

class UserEditorFm : public TLocalAdmin {
 protected:
  void SetUp() override {
    TLocalAdmin::SetUp();
    client_.GetTradingAccountDList()->SetLoaded(1);
    client_.GetUserInfoDList()->SetLoaded(1);
    client_.GetDLSUserInfoDList()->SetLoaded(1);
    // clang-format off
    for (const auto& a : {NamedAccount(1, "zeta Bank", "ZETA"), NamedAccount(2, "Alpha Capital", "ALPHA"),
                          NamedAccount(3, "beta Fund", "BETA")}) {
      client_.Put(*client_.GetTradingAccountDList(), *a);
    }
    for (const auto& u : {NamedUser(10, "mary", 2), NamedUser(11, "John", 2), NamedUser(12, "Bob", 1),
                          NamedUser(13, "orphan", 9), NamedUser(14, "alice", 2)}) {
      client_.Put(*client_.GetUserInfoDList(), *u);
      TDLSUserInfo server;
      server.DLSUserId = u->DLSUserId;
      server.UserName = u->UserName;
      client_.Put(*client_.GetDLSUserInfoDList(), server);
    }
    // clang-format on
  }
};

TEST_F(UserEditorFm, AccountsAndTheirUsersSortedWithoutCase) {
  TUserEditorForm form;
  form.BuildTree();
  // The user of an account the client does not hold is not shown; an account without users
  // stands alone.
  EXPECT_EQ(TreeText(*form.TV),
            (std::vector<std::string>{"Alpha Capital", "  alice", "  John", "  mary", "beta Fund",
                                      "zeta Bank", "  Bob"}));
  EXPECT_EQ(Selected(*form.TV), "Alpha Capital");
  EXPECT_TRUE(form.pnlAcct->isVisibleTo(&form));
  EXPECT_FALSE(form.pnlUser->isVisibleTo(&form));
  EXPECT_EQ(form.lblAcctID->text(), "2");
  EXPECT_EQ(form.edtAcctShortName->text(), "ALPHA");
  form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
  EXPECT_TRUE(form.pnlUser->isVisibleTo(&form));
  EXPECT_FALSE(form.pnlAcct->isVisibleTo(&form));
  EXPECT_EQ(form.lblUserID->text(), "11");
  EXPECT_TRUE(form.cbCanExecute->isChecked());
  form.resize(640, 420);
  form.show();
  SaveScreenshot(form, QStringLiteral("UserEditorForm"));
}

TEST_F(UserEditorFm, FindSelectsUsersByTheStartOfTheirNameOnly) {
  // clang-format off
  const struct { const char* name; const char* start; const char* typed; const char* found; } rows[] = {
    {"prefix without case",      "Alpha Capital", "jo",   "John"},
    {"accounts never match",     "Alpha Capital", "ze",   "Alpha Capital"},
    {"from the selected node on", "mary",         "b",    "Bob"},
    {"not in the middle",        "Alpha Capital", "ohn",  "Alpha Capital"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TUserEditorForm form;
    form.BuildTree();
    form.TV->setCurrentItem(NodeNamed(*form.TV, row.start));
    QTest::keyClicks(form.edtFindName, QString::fromLatin1(row.typed));
    EXPECT_EQ(Selected(*form.TV), row.found);
  }
  // Next and Previous go from account to account and find from there.
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
  form.edtFindName->setText("");
  form.btnSearchNextClick();
  EXPECT_EQ(Selected(*form.TV), "Bob");
  form.btnSearchNextClick();
  EXPECT_EQ(Selected(*form.TV), "Bob");
  form.btnSearchPreviousClick();
  EXPECT_EQ(Selected(*form.TV), "Bob");
  form.TV->setCurrentItem(NodeNamed(*form.TV, "beta Fund"));
  form.btnSearchPreviousClick();
  EXPECT_EQ(Selected(*form.TV), "alice");
}

TEST_F(UserEditorFm, TheAccountChecksInTheirOrder) {
  // clang-format off
  const struct {
    const char* name; const char* caption; uint32_t tag; const char* acct; const char* shortName;
    const char* ss; const char* refusal; const char* focus;
  } rows[] = {
    {"all there",           "Add Account",       0, "Gamma",         "G", "1", nullptr,                  nullptr},
    {"a blank is content",  "Add Account",       0, " ",             " ", " ", nullptr,                  nullptr},
    {"no name",             "Add Account",       0, "",              "",  "",  "Missing Name",           "edtAcctName"},
    {"no short name",       "Add Account",       0, "Gamma",         "",  "",  "Missing Short Name",     "edtAcctShortName"},
    {"no SS number",        "Add Account",       0, "Gamma",         "G", "",  "Missing SS Cust #",      "edtSSCustNum"},
    {"name of another",     "Add Account",       0, "ALPHA capital", "G", "1", "Name is already in use", "edtAcctName"},
    {"another, on edit",    "Edit Account zeta", 1, "beta fund",     "G", "1", "Name is already in use", "edtAcctName"},
    {"own name, on edit",   "Edit Account zeta", 1, "ZETA BANK",     "G", "1", nullptr,                  nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    TAddAccount dialog;
    dialog.setWindowTitle(QString::fromLatin1(row.caption));
    dialog.Tag = row.tag;
    dialog.edtAcctName->setText(QString::fromLatin1(row.acct));
    dialog.edtAcctShortName->setText(QString::fromLatin1(row.shortName));
    dialog.edtSSCustNum->setText(QString::fromLatin1(row.ss));
    dialog.show();
    dialog.btnSaveClick();
    if (row.refusal == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.refusal);
    EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_NE(dialog.focusWidget(), nullptr);
    EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), row.focus);
  }
}

// A name taken on the server, in any case and with blanks around, is refused on Save; the dialog
// stays open with everything typed, and a free name then goes.
TEST_F(UserEditorFm, ANameTakenOnTheServerKeepsTheAddUserDialogOpenWithWhatWasTyped) {
  TDLSUserInfo smith;
  smith.DLSUserId = 20;
  smith.UserName = "SMITH ";
  client_.Put(*client_.GetDLSUserInfoDList(), smith);
  TMessageBoxScript boxes;
  TUserEditorForm form;
  form.BuildTree();
  bool checked = false;
  WhenDialogOpens<TAddUser>([&](TAddUser& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Add User");
    QTest::keyClicks(dialog.edtUserName, QStringLiteral("Smith"));
    dialog.cbIsBroker->click();
    SaveScreenshot(dialog, QStringLiteral("AddUser"));
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, "User name already exists");
    EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.edtUserName->text(), "Smith");
    EXPECT_TRUE(dialog.cbIsBroker->isChecked());
    EXPECT_EQ(dialog.focusWidget(), dialog.edtUserName);
    EXPECT_TRUE(Changes().empty());
    SaveScreenshot(dialog, QStringLiteral("AddUser-name-in-use"));
    checked = true;
    dialog.edtUserName->setText("Smithers");
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnAddUserClick();
  EXPECT_TRUE(checked);
  const std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].MsgId, kMsgAddDListElem);
  EXPECT_EQ(changes[0].As<TDLSUserInfo>().UserName, "Smithers");
  EXPECT_TRUE(form.WaitingForNewUser());
}

// Renaming onto another user's name would leave two users one logon name and lock one out: it is
// refused as adding is. The user's own name, in another case, is no other user's.
TEST_F(UserEditorFm, RenamingAUserOntoANameInUseIsRefused) {
  // clang-format off
  const struct { const char* name; const char* typed; bool refused; } rows[] = {
    {"another user's name",        "mary",   true},
    {"in another case with blanks", " MARY ", true},
    {"a user of another account",  "bob",    true},
    {"its own name",               "John",   false},
    {"its own name in capitals",   "JOHN",   false},
    {"a free name",                "Johnny", false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.sent.clear();
    TMessageBoxScript boxes;
    TUserEditorForm form;
    form.BuildTree();
    form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
    WhenDialogOpens<TAddUser>([&](TAddUser& dialog) {
      dialog.edtUserName->setText(QString::fromLatin1(row.typed));
      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
      if (!row.refused) return;
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, "User name already exists");
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.edtUserName->text(), row.typed);
      if (std::string(row.typed) == "mary") {
        SaveScreenshot(dialog, QStringLiteral("EditUser-name-in-use"));
      }
      QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    });
    form.btnEditClick();
    const std::vector<TSentChange> changes = Changes();
    if (row.refused) {
      EXPECT_TRUE(changes.empty());
      continue;
    }
    EXPECT_EQ(boxes.Count(), 0u);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].As<TDLSUserInfo>().UserName, row.typed);
    EXPECT_EQ(changes[1].As<TUserInfo>().UserName, row.typed);
    // Copies went: the lists keep what the server last told until its notice comes.
    EXPECT_EQ(client_.GetDLSUserInfoDList()->FindElem(11)->UserName, "John");
    EXPECT_EQ(client_.GetUserInfoDList()->FindElem(11)->UserName, "John");
  }
}

TEST_F(UserEditorFm, CopySettingsDeletesTheTargetsThenCopiesTheSourcesWithKeyZero) {
  // A deleted user and a user of a deleted account are offered as sources by nobody.
  auto gone = NamedUser(15, "gone", 2);
  gone->IsDeleted = true;
  client_.Put(*client_.GetUserInfoDList(), *gone);
  auto closed = NamedAccount(4, "Closed Ltd", "CLOSED");
  closed->IsDeleted = true;
  client_.Put(*client_.GetTradingAccountDList(), *closed);
  client_.Put(*client_.GetUserInfoDList(), *NamedUser(16, "leaver", 4));
  uint32_t next = 100;
  for (uint32_t user : {10u, 11u, 12u}) {
    TClientWindowSettings window;
    window.ID = ++next;
    window.DLSUserId = user;
    window.Left = static_cast<int32_t>(user);
    client_.Put(*client_.GetClientWindowSettingsDList(), window);
    TClientTabSettings tab;
    tab.ID = ++next;
    tab.DLSUserId = user;
    tab.Name = "tab of " + std::to_string(user);
    client_.Put(*client_.GetClientTabSettingsDList(), tab);
    TEventFilter filter;
    filter.EventFilterID = ++next;
    filter.DLSUserId = user;
    filter.Name = "filter of " + std::to_string(user);
    client_.Put(*client_.GetEventFilterDList(), filter);
  }
  // clang-format off
  const struct { const char* name; const char* target; const char* source; } rows[] = {
    {"mary's onto John",  "John", "ALPHA: mary"},
    {"onto the same user", "John", "ALPHA: John"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.sent.clear();
    TMessageBoxScript boxes;
    boxes.AnswerYes();
    TUserEditorForm form;
    form.BuildTree();
    form.TV->setCurrentItem(NodeNamed(*form.TV, row.target));
    WhenDialogOpens<TListSelectForm>([&row](TListSelectForm& pick) {
      EXPECT_EQ(pick.windowTitle(), "Select a user");
      std::vector<std::string> items;
      for (int i = 0; i < pick.ListBox1->count(); ++i) {
        items.push_back(ToCp1252(pick.ListBox1->item(i)->text()));
        if (items.back() == row.source) pick.ListBox1->setCurrentRow(i);
      }
      EXPECT_EQ(items, (std::vector<std::string>{"ALPHA: alice", "ALPHA: John", "ALPHA: mary",
                                                 "ZETA: Bob"}));
      SaveScreenshot(pick, QStringLiteral("ListSelectForm"));
      QTest::mouseClick(pick.OKBtn, Qt::LeftButton);
    });
    form.btnCopySettingsClick();
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string sourceName = std::string(row.source).substr(7);
    EXPECT_EQ(boxes.Shown()[0].Text,
              "Are you sure you want to replace John's screen settings with " + sourceName + "'s");
    EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Confirm");
    const std::vector<TSentChange> changes = Changes();
    const uint32_t sourceId = sourceName == "mary" ? 10 : 11;
    // John's (11) window, tab and filter are 104 to 106.
    ASSERT_EQ(changes.size(), 6u);
    const uint32_t deletedClasses[] = {TClientWindowSettings::kClassId,
                                       TClientTabSettings::kClassId, TEventFilter::kClassId};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(changes[i].MsgId, kMsgDelDListElem);
      EXPECT_EQ(changes[i].ClassId, deletedClasses[i]);
      EXPECT_EQ(changes[i].Key, 104 + i);
    }
    for (size_t i = 3; i < 6; ++i) {
      EXPECT_EQ(changes[i].MsgId, kMsgAddDListElem);
      EXPECT_EQ(changes[i].ClassId, deletedClasses[i - 3]);
      EXPECT_EQ(changes[i].Key, 0u);
    }
    EXPECT_EQ(changes[3].As<TClientWindowSettings>().DLSUserId, 11u);
    EXPECT_EQ(changes[3].As<TClientWindowSettings>().Left, static_cast<int32_t>(sourceId));
    EXPECT_EQ(changes[4].As<TClientTabSettings>().Name, "tab of " + std::to_string(sourceId));
    EXPECT_EQ(changes[5].As<TEventFilter>().Name, "filter of " + std::to_string(sourceId));
    EXPECT_EQ(changes[5].As<TEventFilter>().DLSUserId, 11u);
  }
  // No answers "No": nothing is sent.
  client_.sent.clear();
  TMessageBoxScript boxes;
  boxes.AnswerNo();
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
  WhenDialogOpens<TListSelectForm>([](TListSelectForm& pick) {
    pick.ListBox1->setCurrentRow(0);
    QTest::mouseClick(pick.OKBtn, Qt::LeftButton);
  });
  form.btnCopySettingsClick();
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_TRUE(Changes().empty());
}

TEST_F(UserEditorFm, AnAccountOrUserDeletedWhileOpenIsShownAsGone) {
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
  client_.Deleted(*NamedUser(11, "John", 2));
  client_.Deleted(*NamedAccount(3, "beta Fund", "BETA"));
  // Deletions are not followed: the nodes stay, and show nothing once clicked.
  form.TVClick();
  EXPECT_FALSE(form.pnlUser->isVisibleTo(&form));
  form.btnEditClick();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "beta Fund"));
  EXPECT_FALSE(form.pnlAcct->isVisibleTo(&form));
  form.btnEditClick();
  EXPECT_TRUE(Changes().empty());
  // Renaming an account that is still there renames its node.
  auto renamed = NamedAccount(1, "Zeta Bank plc", "ZETA");
  client_.Updated(*renamed);
  EXPECT_NE(NodeNamed(*form.TV, "Zeta Bank plc"), nullptr);
}

TEST_F(UserEditorFm, EditingAnAccountSendsAnEditedCopy) {
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "zeta Bank"));
  WhenDialogOpens<TAddAccount>([](TAddAccount& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Edit Account zeta Bank");
    EXPECT_EQ(dialog.edtSSCustNum->text(), "SS1");
    dialog.edtAcctName->setText("Zeta Bank");
    SaveScreenshot(dialog, QStringLiteral("AddAccount"));
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnEditClick();
  const std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].MsgId, kMsgUpdateDListElems);
  EXPECT_EQ(changes[0].As<TTradingAccount>().Description, "Zeta Bank");
  EXPECT_EQ(changes[0].As<TTradingAccount>().ScreenSystemId, "SS1");
  // A copy went: the list keeps what the server last told until its notice comes.
  EXPECT_EQ(client_.GetTradingAccountDList()->FindElem(1)->Description, "zeta Bank");
}

TEST_F(UserEditorFm, EditingAUserSendsTheServerUserFirst) {
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "John"));
  WhenDialogOpens<TAddUser>([](TAddUser& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Edit User John");
    EXPECT_TRUE(dialog.cbCanExecute->isChecked());
    dialog.edtUserName->setText("Johnny");
    dialog.cbAdministrator->setChecked(true);
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  // Enter in the tree edits.
  QTest::keyClick(form.TV, Qt::Key_Return);
  const std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].MsgId, kMsgUpdateDListElems);
  EXPECT_EQ(changes[0].As<TDLSUserInfo>().UserName, "Johnny");
  EXPECT_EQ(changes[1].MsgId, kMsgUpdateDListElems);
  EXPECT_EQ(changes[1].As<TUserInfo>().UserName, "Johnny");
  EXPECT_TRUE(changes[1].As<TUserInfo>().CanPerformAdminFunctions);
  EXPECT_EQ(changes[1].As<TUserInfo>().DLSUserId, 11u);
}

// Accounts and users whose texts the dialogs cannot hold, or that the checks of a new entry would
// refuse, saved without an edit: every record goes back as it came, each user record with its
// own name, and the notice names the fields kept unshown; an ordinary record says nothing.
TEST_F(UserEditorFm, ASaveWithoutAnEditKeepsAccountsAndUsersAsStored) {
  const std::string big = std::string(65000, 'n') + "\r\n";
  std::vector<std::unique_ptr<TSerializable>> records;
  const auto account = [&](uint32_t id, const std::string& name, const std::string& shortName,
                           const std::string& number) {
    auto a = NamedAccount(id, name, shortName);
    a->ScreenSystemId = number;
    a->SYSTEM_UserID = 4294967295u;
    client_.Put(*client_.GetTradingAccountDList(), *a);
    records.push_back(std::move(a));
    return std::vector<const TSerializable*>{records.back().get()};
  };
  const auto user = [&](uint32_t id, const std::string& serverName, const std::string& name) {
    TDLSUserInfo server;
    server.DLSUserId = id;
    server.UserName = serverName;
    server.Password = 4294967295u;
    client_.Put(*client_.GetDLSUserInfoDList(), server);
    records.push_back(server.Clone());
    auto u = NamedUser(id, name, 2);
    u->PasswordExpiration = std::numeric_limits<double>::quiet_NaN();
    client_.Put(*client_.GetUserInfoDList(), *u);
    records.push_back(std::move(u));
    return std::vector<const TSerializable*>{records[records.size() - 2].get(),
                                             records.back().get()};
  };
  struct Row {
    const char* name;
    const char* node;  // the start of the node's text
    std::vector<const TSerializable*> sent;
    const char* kept;
  };
  // clang-format off
  const Row rows[] = {
    {"an ordinary account",       "H1",     account(21, "H1 Bank", "H1", "SS21"),              nullptr},
    {"a 64 KiB account name",     "H2",     account(22, "H2" + big, "H2", "SS22"),             "Name"},
    {"texts of lines",            "H3",     account(23, "H3 Bank", "a\rb", "x\ny"),            "Short Name, SS Cust #"},
    {"empty texts",               "H4",     account(24, "H4 Bank", "", ""),                    nullptr},
    {"undefined bytes",           "H5",     account(25, "H5 Bank", "\x81\x8D\x8F", "\x90\x9D"), "Short Name, SS Cust #"},
    {"a name another account has", "ZETA",  account(26, "ZETA BANK", "Z2", "SS26"),            nullptr},
    {"a user name of two lines",  "U1",     user(31, "U1\r\nsecond", "U1 broker"),             "Name"},
    {"a user of two names",       "U2",     user(32, "U2", "U2 broker"),                       nullptr},
    {"a name another user has",   "U3",     user(33, "mary", "U3"),                            nullptr},
  };
  // clang-format on
  TUserEditorForm form;
  form.BuildTree();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItemIterator it(form.TV); *it != nullptr; ++it) {
      const bool isAccount = (*it)->parent() == nullptr;
      if (isAccount == (row.sent.size() == 1) &&
          (*it)->text(0).startsWith(QString::fromLatin1(row.node))) {
        node = *it;
      }
    }
    ASSERT_NE(node, nullptr);
    form.TV->setCurrentItem(node);
    client_.sent.clear();
    TMessageBoxScript boxes;
    if (row.sent.size() == 1) {
      WhenDialogOpens<TAddAccount>(
          [](TAddAccount& dialog) { QTest::mouseClick(dialog.btnSave, Qt::LeftButton); });
    } else {
      WhenDialogOpens<TAddUser>(
          [](TAddUser& dialog) { QTest::mouseClick(dialog.btnSave, Qt::LeftButton); });
    }
    form.btnEditClick();
    const std::vector<TSentChange> changes = Changes();
    ASSERT_EQ(changes.size(), row.sent.size());
    for (size_t k = 0; k < changes.size(); ++k) {
      EXPECT_EQ(changes[k].MsgId, kMsgUpdateDListElems);
      EXPECT_TRUE(changes[k].Record->SerializedEquals(row.sent[k])) << k;
    }
    EXPECT_TRUE(KeptNotice(boxes, row.kept));
  }
}

TEST_F(UserEditorFm, ConfirmationsOpenTheSetUpForTheAccountOrTheUser) {
  // clang-format off
  const struct { const char* node; const char* account; const char* trader; bool traderFixed; } rows[] = {
    {"zeta Bank", "ZETA",  " ",    false},
    {"John",      "ALPHA", "John", true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.node);
    TUserEditorForm form;
    form.BuildTree();
    form.TV->setCurrentItem(NodeNamed(*form.TV, row.node));
    bool shown = false;
    WhenDialogOpens<TConfirmSetupForm>([&](TConfirmSetupForm& setup) {
      shown = true;
      EXPECT_EQ(ToCp1252(setup.cbAcct->currentText()), row.account);
      EXPECT_FALSE(setup.cbAcct->isEnabled());
      EXPECT_EQ(ToCp1252(setup.cbTrader->currentText()), row.trader);
      EXPECT_EQ(setup.cbTrader->isEnabled(), !row.traderFixed);
      setup.reject();
    });
    form.btnConfirmationsClick();
    EXPECT_TRUE(shown);
  }
}

// ---- Against the list server --------------------------------------------------------------------

class UserEditorOverServer : public TServedAdmin {
 protected:
  void WriteFolder() {
    TDLSUserInfo mary;
    mary.DLSUserId = 2;
    mary.UserName = "mary";
    mary.Password = PasswordDigest("mary1");
    WriteAdmin({&mary});
    auto alpha = NamedAccount(1, "Alpha Capital", "ALPHA");
    auto beta = NamedAccount(2, "Beta Fund", "BETA");
    WriteListFile(Folder(), {alpha.get(), beta.get()});
    auto maryUser = NamedUser(2, "mary", 1);
    WriteListFile(Folder(), {maryUser.get()});
    const auto expiry = Parameter(1, "Password Expiration", "30");
    WriteListFile(Folder(), {expiry.get()});
  }
  // Adds "newbie" from mary's node, moves the selection to the other account while the server
  // answers, and answers the password prompt with password (or cancels it).
  void AddNewbie(TUserEditorForm& form, const char* password) {
    form.TV->setCurrentItem(NodeNamed(*form.TV, "mary"));
    WhenDialogOpens<TAddUser>([](TAddUser& dialog) {
      QTest::keyClicks(dialog.edtUserName, QStringLiteral("newbie"));
      QTest::mouseClick(dialog.cbCanExecute, Qt::LeftButton);
      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    });
    WhenDialogOpens<TChangePasswordForm>([password](TChangePasswordForm& dialog) {
      if (password == nullptr) {
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
        return;
      }
      QTest::keyClicks(dialog.NewPwdEdit1, QString::fromLatin1(password));
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    form.btnAddUserClick();
    EXPECT_TRUE(form.WaitingForNewUser());
    form.TV->setCurrentItem(NodeNamed(*form.TV, "Beta Fund"));
  }
  const TUserInfo* UserNamed(const std::string& name) {
    TUserInfoClientDList& users = *client_.GetUserInfoDList();
    for (int i = 0; i < users.Count(); ++i) {
      if (users.Item(i)->UserName == name) return users.Item(i);
    }
    return nullptr;
  }
};

TEST_F(UserEditorOverServer, ANewUserGetsThePasswordGivenAndLogsOnWithIt) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  TUserEditorForm form;
  form.BuildTree();
  AddNewbie(form, "Fresh5");
  ASSERT_TRUE(WaitFor([&] { return UserNamed("newbie") != nullptr; }));
  EXPECT_FALSE(form.WaitingForNewUser());
  const TUserInfo& added = *UserNamed("newbie");
  // The server's new id, in the account of the click although the selection moved.
  EXPECT_EQ(added.DLSUserId, 3u);
  EXPECT_EQ(added.DefaultAccountId, 1u);
  EXPECT_TRUE(added.CanExecuteTrades);
  EXPECT_FALSE(added.IsBroker);
  EXPECT_TRUE(added.ConfirmBuySell && added.ConfirmBidOffer && added.ConfirmOffAll);
  // The broker user did not exist when the password was set: no expiry.
  EXPECT_EQ(added.PasswordExpiration, 0.0);
  EXPECT_TRUE(server_->WaitForLog("list 12000: key 3 added"));
  EXPECT_TRUE(server_->WaitForLog("list 12000: key 3 updated"));
  EXPECT_TRUE(server_->WaitForLog(ChangeLine(TUserInfo::kClassId, 3, "added")));
  ASSERT_NE(NodeNamed(*form.TV, "newbie"), nullptr);
  EXPECT_EQ(ToCp1252(NodeNamed(*form.TV, "newbie")->parent()->text(0)), "Alpha Capital");

  TTestBrokerClient newbie;
  Prepare(newbie, *server_, "newbie", "Fresh5");
  newbie.Connect();
  EXPECT_TRUE(WaitFor([&] { return newbie.IsLoggedOn; })) << server_->StderrText();
  EXPECT_EQ(newbie.DLSUserId, 3u);
  Stop(*server_, {&client_, &newbie});
  server_.reset();
}

TEST_F(UserEditorOverServer, ACancelledPasswordStillAddsTheBrokerUser) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  TUserEditorForm form;
  form.BuildTree();
  AddNewbie(form, nullptr);
  ASSERT_TRUE(WaitFor([&] { return UserNamed("newbie") != nullptr; }));
  EXPECT_EQ(UserNamed("newbie")->DefaultAccountId, 1u);
  ASSERT_TRUE(RoundTrip(client_));
  EXPECT_EQ(server_->StderrText().find("list 12000: key 3 updated"), std::string::npos);
}

// The server refuses a rename onto a name in use (two administrators at once): the edit went as a
// copy, so the lists keep what the server holds, and the refusal is said. A change it takes shows
// once its notice arrives, with nothing said.
TEST_F(UserEditorOverServer, AnEditTheServerRefusesLeavesTheListsAsTheServerHoldsThem) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  const int timeout = TEditWatch::AnswerTimeoutMs;
  TEditWatch::AnswerTimeoutMs = 300;
  TDLSUserInfoClientDList& users = *client_.GetDLSUserInfoDList();
  // clang-format off
  const struct { const char* name; const char* rename; const char* held; const char* box; } rows[] = {
    {"refused",  "ADMIN", "mary",  "The server did not take the change of user ADMIN; the list shows what the server holds."},
    {"taken",    "marie", "marie", nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    TDLSUserInfo edited;
    edited.AssignFrom(*users.FindElem(2));
    edited.UserName = row.rename;
    SendEdit(users, edited, std::string("user ") + row.rename);
    EXPECT_EQ(users.FindElem(2)->UserName, "mary");
    ASSERT_TRUE(WaitFor([&] { return TEditWatch::Pending() == 0; }));
    ASSERT_TRUE(RoundTrip(client_));
    QCoreApplication::processEvents();
    EXPECT_EQ(users.FindElem(2)->UserName, row.held);
    if (row.box == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    EXPECT_TRUE(server_->WaitForLog("refused: user 1 has the name already"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.box);
    EXPECT_TRUE(services_.Logged(row.box));
  }
  TEditWatch::AnswerTimeoutMs = timeout;
}

TEST_F(UserEditorOverServer, ResetPasswordSetsTheDigestAndTheExpiry) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  TUserEditorForm form;
  form.BuildTree();
  form.TV->setCurrentItem(NodeNamed(*form.TV, "mary"));
  WhenDialogOpens<TChangePasswordForm>([](TChangePasswordForm& dialog) {
    QTest::keyClicks(dialog.NewPwdEdit1, QStringLiteral("Newer7"));
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  form.btnResetPasswordClick();
  EXPECT_TRUE(server_->WaitForLog("list 12000: key 2 updated"));
  EXPECT_TRUE(server_->WaitForLog(ChangeLine(TUserInfo::kClassId, 2, "updated")));
  ASSERT_TRUE(RoundTrip(client_));
  EXPECT_EQ(UserNamed("mary")->PasswordExpiration, std::floor(Now()) + 30);
  TTestBrokerClient mary;
  Prepare(mary, *server_, "mary", "Newer7");
  mary.Connect();
  EXPECT_TRUE(WaitFor([&] { return mary.IsLoggedOn; })) << server_->StderrText();
  Stop(*server_, {&client_, &mary});
  server_.reset();
}

// The digest a reconnect logs on with follows what the server holds of the user logged on: a
// new password of one's own is kept once the server takes it and given up when it does not (here
// a name in use makes the server refuse the edit); another user's reset leaves it alone.
TEST_F(UserEditorOverServer, OnesOwnNewPasswordIsWhatAReconnectSendsOnlyOnceTheServerTakesIt) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  const int timeout = TEditWatch::AnswerTimeoutMs;
  TEditWatch::AnswerTimeoutMs = 300;
  TDLSUserInfoClientDList& users = *client_.GetDLSUserInfoDList();
  // clang-format off
  const struct { const char* name; uint32_t user; const char* rename; const char* password; const char* held; } rows[] = {
    {"own, refused",   kAdminId, "mary",  "Lost55",  "admin1"},
    {"own, taken",     kAdminId, nullptr, "Admin22", "Admin22"},
    {"another user's", 2,        nullptr, "Mary333", "Admin22"},
  };
  // clang-format on
  TTestBrokerClient again[std::size(rows)];
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    std::unique_ptr<TDLSUserInfo> user = EditCopy(*users.FindElem(row.user));
    if (row.rename != nullptr) user->UserName = row.rename;
    SendNewPassword(client_, *user, PasswordDigest(row.password), "the password");
    ASSERT_TRUE(WaitFor([&] { return TEditWatch::Pending() == 0; }));
    EXPECT_EQ(client_.Password, PasswordDigest(row.held));
    // A logon with the digest the client keeps is accepted.
    Prepare(again[i], *server_, "admin", row.held);
    again[i].Connect();
    EXPECT_TRUE(WaitFor([&] { return again[i].IsLoggedOn; })) << server_->StderrText();
  }
  TEditWatch::AnswerTimeoutMs = timeout;
  Stop(*server_, {&client_, &again[0], &again[1], &again[2]});
  server_.reset();
}

// Answers are matched to edits by what they carry, not by the order the edits went. Each row sends
// edits A and B in a script (A, B: send; m, u: mute and unmute the server, the unmute once the
// server has dropped what it was sent muted; p, r: pause and resume the server, so that its answers
// come late; S: subscribe the user list again, so that the notices that come after its answer,
// of that list or another, wait behind it, and a view hears of the answer before any of them; o:
// the next error box stays open while the rest of the script runs; b: wait for the next box; '.':
// wait until every edit is answered or said refused; ',': wait until no late answer is awaited).
// Then: which edits were said refused, which were said taken late, whose undo and redo ran, the
// boxes shown in order (E: a modal error box, N: a modal notice, n: a notice that blocks no
// window), the digest a reconnect would send (a new password of one's own goes through the password
// change, whose undo and redo show only there) and the name user 2 holds.
TEST_F(UserEditorOverServer, EditAnswersByContent) {
  WriteFolder();
  ASSERT_TRUE(StartAndLogOn());
  const int timeout = TEditWatch::AnswerTimeoutMs;
  TEditWatch::AnswerTimeoutMs = 300;
  TDLSUserInfoClientDList& users = *client_.GetDLSUserInfoDList();
  TUserInfoClientDList& infos = *client_.GetUserInfoDList();
  enum class TKind { None, Password, Rename, Add, Clock };
  struct TUserEdit {
    TKind kind;
    uint32_t user;
    // The password, the new name, the added name, or the broker user's clock minutes.
    const char* text;
    // A password change may rename too: "mary" is taken, so the server refuses it.
    const char* rename;
  };
  const char* const updateDropped = "msg 8 TDLSMsgUpdateDListElems dropped: muted";
  const char* const addDropped = "msg 6 TDLSMsgAddDListElem dropped: muted";
  constexpr TUserEdit kNone{TKind::None, 0, nullptr, nullptr};
  // clang-format off
  const struct {
    const char* name; TUserEdit a; TUserEdit b; const char* script; const char* dropped;
    const char* refused; const char* late; const char* undone; const char* redone;
    const char* boxes; const char* password; const char* user2;
  } rows[] = {
    {"A refused then B taken",
     {TKind::Password, kAdminId, "Alpha11", "mary"}, {TKind::Password, kAdminId, "Bravo22", nullptr},
     "AB.",      nullptr,       "A",  "",   "",   "",   "E",    "Bravo22", "mary"},
    {"B taken before A's time-out",
     {TKind::Password, kAdminId, "Charlie3", nullptr}, {TKind::Password, kAdminId, "Delta44", nullptr},
     "mAuB.",    updateDropped, "A",  "",   "",   "",   "E",    "Delta44", "mary"},
    {"a notice after the time-out",
     {TKind::Password, kAdminId, "Late333", nullptr}, kNone,
     "pA.br,",   nullptr,       "A",  "A",  "",   "",   "En",   "Late333", "mary"},
    {"a notice while the refusal's box is open",
     {TKind::Password, kAdminId, "Open555", nullptr}, kNone,
     "poA.br,",  nullptr,       "A",  "A",  "",   "",   "En",   "Open555", "mary"},
    {"two windows editing one record",
     {TKind::Rename, 2, "ADMIN", nullptr}, {TKind::Password, 2, "Mary444", nullptr},
     "AB.",      nullptr,       "A",  "",   "A",  "",   "E",    "Open555", "mary"},
    {"two renames taken late, in their order",
     {TKind::Rename, 2, "hcG", nullptr}, {TKind::Rename, 2, "hcH", nullptr},
     "pA.bB.br,", nullptr,      "AB", "AB", "AB", "AB", "EEnn", "Open555", "hcH"},
    {"a late notice held behind the list's answer",
     {TKind::Rename, 2, "hcE", nullptr}, {TKind::Clock, 2, "77", nullptr},
     "pSA.bB.br,", nullptr,     "AB", "AB", "AB", "AB", "EEnn", "Open555", "hcE"},
    {"two new passwords of one's own taken late",
     {TKind::Password, kAdminId, "Echo555", nullptr}, {TKind::Password, kAdminId, "Fox6666", nullptr},
     "pA.bB.br,", nullptr,      "AB", "AB", "",   "",   "EEnn", "Fox6666", "hcE"},
    {"two adds of one name: the second refused",
     {TKind::Add, 0, "twin", nullptr}, {TKind::Add, 0, "twin", nullptr},
     "AB.",      nullptr,       "B",  "",   "B",  "",   "E",    "Fox6666", "hcE"},
    {"an add refused",
     {TKind::Add, 0, "newbie", nullptr}, kNone,
     "mA.u",     addDropped,    "A",  "",   "A",  "",   "E",    "Fox6666", "hcE"},
    {"an add taken",
     {TKind::Add, 0, "newbie", nullptr}, kNone,
     "A.",       nullptr,       "",   "",   "",   "",   "",     "Fox6666", "hcE"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string undone;
    std::string redone;
    std::string boxes;
    const auto what = [&row](char label) { return std::string(row.name) + " " + label; };
    const auto send = [&](const TUserEdit& edit, char label) {
      TEditAnswerHooks hooks;
      hooks.onRefused = [&undone, label] { undone += label; };
      hooks.onTakenLate = [&redone, label] { redone += label; };
      switch (edit.kind) {
        case TKind::None:
          return;
        case TKind::Add: {
          TDLSUserInfo added;
          added.UserName = edit.text;
          SendAdd(users, added, what(label), std::move(hooks));
          return;
        }
        case TKind::Clock: {
          std::unique_ptr<TUserInfo> info = EditCopy(*infos.FindElem(edit.user));
          info->ClockDurationMinutes = std::stoul(edit.text);
          SendEdit(infos, *info, what(label), std::move(hooks));
          return;
        }
        case TKind::Rename: {
          std::unique_ptr<TDLSUserInfo> user = EditCopy(*users.FindElem(edit.user));
          user->UserName = edit.text;
          SendEdit(users, *user, what(label), std::move(hooks));
          return;
        }
        case TKind::Password: {
          std::unique_ptr<TDLSUserInfo> user = EditCopy(*users.FindElem(edit.user));
          if (edit.rename != nullptr) user->UserName = edit.rename;
          SendNewPassword(client_, *user, PasswordDigest(edit.text), what(label));
          return;
        }
      }
    };
    // A paused server is resumed whatever the row's end.
    bool paused = false;
    struct TResume {
      const TListServerProcess& server;
      bool& paused;
      ~TResume() {
        if (paused) server.Signal(SIGCONT);
      }
    } resume{*server_, paused};
    std::unique_ptr<TDListView> answerView;
    size_t next = 0;
    size_t seen = 0;
    bool holdNextError = false;
    std::function<void()> runScript = [&] {
      while (row.script[next] != '\0') {
        switch (row.script[next++]) {
          case 'A':
            send(row.a, 'A');
            break;
          case 'B':
            send(row.b, 'B');
            break;
          case 'm':
            server_->Signal(SIGUSR1);
            break;
          case 'u':
            ASSERT_TRUE(server_->WaitForLog(row.dropped));
            server_->Signal(SIGUSR1);
            break;
          case 'p':
            server_->Signal(SIGSTOP);
            paused = true;
            break;
          case 'r':
            server_->Signal(SIGCONT);
            paused = false;
            break;
          case 'S': {
            const uint32_t minutes = std::stoul(row.b.text);
            answerView = users.CreateView();
            // Messages are handled in the order they came, whatever their list: the other list's
            // answer to B, sent after the subscription's answer, waits until it is applied.
            answerView->OnLoaded = [&infos, minutes](TDListView* view) {
              view->OnLoaded = nullptr;
              EXPECT_NE(infos.FindElem(2)->ClockDurationMinutes, minutes);
            };
            client_.Subscribe(users.Filter(), users.ListId, users.LastUpdateTime);
            break;
          }
          case 'o':
            holdNextError = true;
            break;
          case 'b':
            ASSERT_TRUE(WaitFor([&] { return boxes.size() > seen; }));
            seen = boxes.size();
            break;
          case '.':
            ASSERT_TRUE(WaitFor([] { return TEditWatch::Pending() == 0; }));
            break;
          case ',':
            ASSERT_TRUE(WaitFor([] { return TEditWatch::AwaitedLate() == 0; }));
            break;
        }
      }
    };
    // Every box is recorded; an error box held open runs the rest of the script inside it, as a
    // user who leaves it open meanwhile.
    const TMessageBoxHandler previous =
        SetMessageBoxHandler([&](const TMessageBoxRequest& request) {
          const bool error = request.Kind == TMessageBoxKind::Error;
          boxes += error ? 'E' : request.Modeless ? 'n' : 'N';
          if (error && holdNextError) {
            holdNextError = false;
            runScript();
          }
          return SafeAnswer(request);
        });
    runScript();
    ASSERT_TRUE(RoundTrip(client_));
    QCoreApplication::processEvents();
    SetMessageBoxHandler(previous);
    for (const char label : {'A', 'B'}) {
      SCOPED_TRACE(label);
      const bool refused = std::string(row.refused).find(label) != std::string::npos;
      const bool late = std::string(row.late).find(label) != std::string::npos;
      // A password shows in no list: its texts say which password holds.
      const bool password = (label == 'A' ? row.a : row.b).kind == TKind::Password;
      EXPECT_EQ(services_.Logged("The server did not take the change of " + what(label) +
                                 (password ? "; the old password still holds."
                                           : "; the list shows what the server holds.")),
                refused);
      EXPECT_EQ(services_.Logged("The server took the change of " + what(label) + " after all" +
                                 (password ? "; the new password holds." : ".")),
                late);
    }
    std::sort(undone.begin(), undone.end());
    std::sort(redone.begin(), redone.end());
    EXPECT_EQ(undone, row.undone);
    EXPECT_EQ(redone, row.redone);
    EXPECT_EQ(boxes, row.boxes);
    EXPECT_EQ(client_.Password, PasswordDigest(row.password));
    EXPECT_EQ(users.FindElem(2)->UserName, row.user2);
  }
  EXPECT_EQ(TEditWatch::AwaitedLate(), 0);
  TEditWatch::AnswerTimeoutMs = timeout;
}

}  // namespace
