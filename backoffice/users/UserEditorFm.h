#pragma once

// TUserEditorForm ("User Editor"): the administrators' window over trading accounts and their
// users. A tree lists the accounts (by Description, without regard to case) with their users (by
// UserName) under each user's DefaultAccountId; users of an account the client does not hold are
// not shown. Beside it the selected node's details, read-only, and the buttons that add and edit
// accounts and users, reset a password, copy one user's screen settings to another and open the
// confirmation set-up.
//
// A user exists twice, as the list server's TDLSUserInfo and the broker's TUserInfo, keyed by the
// same DLSUserId. Adding one takes two steps: the server user goes first; when the server's new
// user with exactly the typed name arrives, the rest (the first password, then the TUserInfo in
// the account selected when "Add User" was clicked) is posted to the event loop, never run inside
// the list's dispatch. A second "Add User" before that replaces the pending one.
//
// A user keeps a name no other server user has (TAddUser checks it on Save, the editor again before
// sending); an edit sends copies, so the lists show the change only once the server has taken
// it, and a change it refuses is said (desktop/RecordEdits.h).
//
// Tree nodes hold the kind and key of their record and look it up when used; additions and
// updates of the three lists are followed, deletions are not. GUI thread only; the client is
// MainClient(), which must exist while the window does.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ItemKeys.h"

class TDListView;
class TDLSUserInfo;
class TTradingAccount;
class TUserInfo;

class TUserEditorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TUserEditorForm(QWidget* parent = nullptr);
  ~TUserEditorForm() override;

  // Builds the editor, shows it modally and frees it.
  static void Execute();

  // The views on the three lists and the tree, sorted; the first node selected.
  void BuildTree();

  // What a tree node stands for.
  enum class TNodeKind { Account, User };
  static constexpr int kKindRole = kItemKindRole;
  static constexpr int kKeyRole = kItemKeyRole;

  void TVClick();
  void btnAddAccountClick();
  void btnAddUserClick();
  void btnEditClick();
  void btnResetPasswordClick();
  void btnCopySettingsClick();
  void btnConfirmationsClick();
  void edtFindNameChange();
  void btnSearchNextClick();
  void btnSearchPreviousClick();

  // Asks for a first or new password of the server user dlsUserId and sends its digest, with the
  // expiry on the broker user when passwords expire and that user exists.
  void ResetPassword(uint32_t dlsUserId);
  // Sends the broker user of a new server user from the pending add, which it ends.
  void AddUserInfo(uint32_t dlsUserId);
  // A new server user has been sent and has not arrived yet.
  bool WaitingForNewUser() const { return waiting_; }

  void OnAccountAdded(const TTradingAccount& account);
  void OnAccountUpdated(const TTradingAccount& account);
  void OnUserAdded(const TUserInfo& user);
  void OnUserUpdated(const TUserInfo& user);
  void OnDLSUserAdded(const TDLSUserInfo& user);

  QTreeWidget* TV;
  QMenu* pmTree;
  QWidget* pnlAcct;
  QLabel* lblAcctID;
  QLineEdit* edtAcctName;
  QLineEdit* edtAcctShortName;
  QCheckBox* cbAcctDeleted;
  QWidget* pnlUser;
  QLabel* lblUserID;
  QLineEdit* edtUserName;
  QCheckBox* cbCanExecute;
  QCheckBox* cbAdministrator;
  QCheckBox* cbUserDeleted;
  QCheckBox* cbIsBroker;
  QPushButton* btnResetPassword;
  QPushButton* btnCopySettings;
  QPushButton* btnAddAccount;
  QPushButton* btnAddUser;
  QPushButton* btnEdit;
  QPushButton* btnConfirmations;
  QLineEdit* edtFindName;
  QPushButton* btnSearchNext;
  QPushButton* btnSearchPrevious;

 protected:
  // Enter in the tree edits, as a double click does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What "Add User" was given, kept until the server's new user arrives.
  struct TPendingUser {
    std::string UserName;
    bool CanExecuteTrades = false;
    bool IsBroker = false;
    bool Administrator = false;
    bool IsDeleted = false;
    uint32_t AccountId = 0;
  };

  void SendUserInfo(uint32_t dlsUserId, const TPendingUser& pending);
  QTreeWidgetItem* NewNode(TNodeKind kind, uint32_t key, const std::string& text);
  QTreeWidgetItem* AccountNode(uint32_t accountId) const;
  static TNodeKind KindOf(const QTreeWidgetItem& node);
  static uint32_t KeyOf(const QTreeWidgetItem& node);
  // The account of the selected node (itself, or a user's parent); 0 without one.
  uint32_t SelectedAccountId() const;
  // Selects the first user node from start on whose text begins with the find text.
  void EditUser(uint32_t dlsUserId);
  void EditAccount(uint32_t accountId);

  std::unique_ptr<TDListView> accountView_;
  std::unique_ptr<TDListView> userView_;
  std::unique_ptr<TDListView> dlsUserView_;
  std::optional<TPendingUser> pending_;
  bool waiting_ = false;
};
