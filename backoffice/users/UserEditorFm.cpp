/*
 * Shows the trading accounts with their users in a two-level tree and lets an administrator add
 * and edit both, reset passwords, copy screen settings and open the confirmation setup. Tree nodes
 * hold only a kind and a key, so the records are looked up in the client's lists when needed.
 * Edits go to the server as copies, and the tree changes when the list views report the result.
 * Adding a user takes two steps: the list server's record is sent first, and its arrival starts
 * the password prompt and the sending of the broker's record under the same key. Handlers that
 * open a dialog look their records up again afterwards, because the dialog's event loop can change
 * the lists.
 */
#include "backoffice/users/UserEditorFm.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/BackOfficeParts.h"
#include "backoffice/KeyedItems.h"
#include "backoffice/TreeFind.h"
#include "backoffice/deals/ConfirmSetupFm.h"
#include "backoffice/users/AddAccountFm.h"
#include "backoffice/users/AddUserFm.h"
#include "backoffice/users/ChangePasswordFm.h"
#include "backoffice/users/ListSelectFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// What an account dialog says when the server deletes what it edits (a user's: kUserRecordDeleted).
constexpr const char* kAccountDeleted = "The account was deleted on the server";

// A QCheckBox has no read-only mode, so this one lets mouse events through and takes no focus,
// which keeps both mouse and keyboard from toggling it. Unlike a disabled box it is not greyed,
// and setChecked still works from code.
QCheckBox* ReadOnlyCheck(const char* name, const char* caption, QWidget* parent) {
  auto* box = Named(new QCheckBox(QString::fromLatin1(caption), parent), name);
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setFocusPolicy(Qt::NoFocus);
  return box;
}

QLineEdit* ReadOnlyEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = NamedEdit(name, parent);
  edit->setReadOnly(true);
  return edit;
}

// Sends for deletion every record of list whose DLSUserId is userId.
template <class TList>
void DeleteOwnedBy(TList& list, uint32_t userId) {
  // The keys are gathered before anything is deleted, because a delete that shortens the list
  // would shift the indexes under the first loop. The second loop finds each record by key again
  // and passes over one that has gone in the meantime.
  std::vector<uint32_t> keys;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i)->DLSUserId == userId) keys.push_back(list.GetElemId(*list.Item(i)));
  }
  for (uint32_t key : keys) {
    if (TSerializable* elem = list.FindByKey(key)) list.DeleteElem(*elem);
  }
}

// Copies of the records of list whose DLSUserId is userId, made over to target with key 0.
template <class TList>
std::vector<std::unique_ptr<TSerializable>> CopiesFor(TList& list, uint32_t userId,
                                                      uint32_t target) {
  std::vector<std::unique_ptr<TSerializable>> copies;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i)->DLSUserId != userId) continue;
    std::unique_ptr<TSerializable> copy = list.Item(i)->Clone();
    list.SetElemId(*copy, 0);
    // Clone answers the base type, which has no DLSUserId here; decltype takes the list's own
    // element type, so one template serves the window, tab and filter lists. With source 7 and
    // target 12, a record of user 7 yields a copy owned by user 12, and the original is not
    // touched.
    dynamic_cast<decltype(list.Item(i))>(copy.get())->DLSUserId = target;
    copies.push_back(std::move(copy));
  }
  return copies;
}

}  // namespace

TUserEditorForm::TUserEditorForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UserEditorForm"));
  setWindowTitle(QStringLiteral("User Editor"));

  TV = new QTreeWidget(this);
  TV->setObjectName(QStringLiteral("TV"));
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TV->setContextMenuPolicy(Qt::CustomContextMenu);
  // Sends the tree's events through eventFilter, where Enter opens the editor for the current
  // node.
  TV->installEventFilter(this);
  TV->setMinimumWidth(220);
  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  QAction* addAccount = pmTree->addAction(QStringLiteral("Add Account"));
  QAction* addUser = pmTree->addAction(QStringLiteral("Add User"));

  pnlAcct = new QWidget(this);
  pnlAcct->setObjectName(QStringLiteral("pnlAcct"));
  lblAcctID = NamedLabel("lblAcctID", QString(), pnlAcct);
  edtAcctName = ReadOnlyEdit("edtAcctName", pnlAcct);
  edtAcctShortName = ReadOnlyEdit("edtAcctShortName", pnlAcct);
  cbAcctDeleted = ReadOnlyCheck("cbAcctDeleted", "Deleted", pnlAcct);
  auto* acct = new QGridLayout(pnlAcct);
  acct->addWidget(new QLabel(QStringLiteral("Account ID"), pnlAcct), 0, 0);
  acct->addWidget(lblAcctID, 0, 1);
  acct->addWidget(new QLabel(QStringLiteral("Name"), pnlAcct), 1, 0);
  acct->addWidget(edtAcctName, 1, 1);
  acct->addWidget(new QLabel(QStringLiteral("Short Name"), pnlAcct), 2, 0);
  acct->addWidget(edtAcctShortName, 2, 1);
  acct->addWidget(cbAcctDeleted, 3, 1);
  acct->setRowStretch(4, 1);

  pnlUser = new QWidget(this);
  pnlUser->setObjectName(QStringLiteral("pnlUser"));
  lblUserID = NamedLabel("lblUserID", QString(), pnlUser);
  edtUserName = ReadOnlyEdit("edtUserName", pnlUser);
  cbCanExecute = ReadOnlyCheck("cbCanExecute", "Can Execute Trades", pnlUser);
  cbAdministrator = ReadOnlyCheck("cbAdministrator", "Administrator", pnlUser);
  cbUserDeleted = ReadOnlyCheck("cbUserDeleted", "Deleted", pnlUser);
  cbIsBroker = ReadOnlyCheck("cbIsBroker", "Is Broker", pnlUser);
  btnResetPassword = NamedButton("btnResetPassword", QStringLiteral("Reset Password"), pnlUser);
  btnCopySettings = NamedButton("btnCopySettings", QStringLiteral("Copy Settings..."), pnlUser);
  auto* user = new QGridLayout(pnlUser);
  user->addWidget(new QLabel(QStringLiteral("User ID"), pnlUser), 0, 0);
  user->addWidget(lblUserID, 0, 1);
  user->addWidget(new QLabel(QStringLiteral("Name"), pnlUser), 1, 0);
  user->addWidget(edtUserName, 1, 1);
  user->addWidget(cbCanExecute, 2, 1);
  user->addWidget(cbAdministrator, 3, 1);
  user->addWidget(cbUserDeleted, 4, 1);
  user->addWidget(cbIsBroker, 5, 1);
  auto* userButtons = new QHBoxLayout;
  userButtons->addWidget(btnResetPassword);
  userButtons->addWidget(btnCopySettings);
  user->addLayout(userButtons, 6, 1);
  user->setRowStretch(7, 1);
  // Both panels start hidden; TVClick later shows the one that fits the selected node, so they can
  // share the same place in the layout.
  pnlAcct->hide();
  pnlUser->hide();

  btnAddAccount = NamedButton("btnAddAccount", QStringLiteral("Add Account"), this);
  btnAddUser = NamedButton("btnAddUser", QStringLiteral("Add User"), this);
  btnEdit = NamedButton("btnEdit", QStringLiteral("Edit"), this);
  btnConfirmations = NamedButton("btnConfirmations", QStringLiteral("Confirmations"), this);
  edtFindName = NamedEdit("edtFindName", this);
  btnSearchNext = NamedButton("btnSearchNext", QStringLiteral("Search &Next"), this);
  btnSearchPrevious = NamedButton("btnSearchPrevious", QStringLiteral("Search &Previous"), this);
  // Enter belongs to the tree and the find box, never to a default button.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  // Wraps a handler so that its errors are shown to the user instead of escaping into Qt's event
  // dispatch. The handlers take no arguments, so whatever the signals carry, such as the checked
  // flag or the new text, is dropped.
  const auto run = [this](void (TUserEditorForm::*handler)()) {
    return ShowingErrorsSlot(this, handler);
  };
  connect(btnAddAccount, &QPushButton::clicked, this, run(&TUserEditorForm::btnAddAccountClick));
  connect(btnAddUser, &QPushButton::clicked, this, run(&TUserEditorForm::btnAddUserClick));
  connect(btnEdit, &QPushButton::clicked, this, run(&TUserEditorForm::btnEditClick));
  connect(btnResetPassword, &QPushButton::clicked, this,
          run(&TUserEditorForm::btnResetPasswordClick));
  connect(btnCopySettings, &QPushButton::clicked, this,
          run(&TUserEditorForm::btnCopySettingsClick));
  connect(btnConfirmations, &QPushButton::clicked, this,
          run(&TUserEditorForm::btnConfirmationsClick));
  connect(btnSearchNext, &QPushButton::clicked, this, run(&TUserEditorForm::btnSearchNextClick));
  connect(btnSearchPrevious, &QPushButton::clicked, this,
          run(&TUserEditorForm::btnSearchPreviousClick));
  connect(edtFindName, &QLineEdit::textChanged, this, run(&TUserEditorForm::edtFindNameChange));
  connect(addAccount, &QAction::triggered, this, run(&TUserEditorForm::btnAddAccountClick));
  connect(addUser, &QAction::triggered, this, run(&TUserEditorForm::btnAddUserClick));
  // Follows the selection rather than the mouse, so moving with the arrow keys refreshes the
  // details too.
  connect(TV, &QTreeWidget::itemSelectionChanged, this, run(&TUserEditorForm::TVClick));
  connect(TV, &QTreeWidget::itemDoubleClicked, this, run(&TUserEditorForm::btnEditClick));
  // The position comes in viewport coordinates, hence the mapping through the viewport and not
  // through the tree itself, whose frame would offset the menu.
  connect(TV, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmTree->popup(TV->viewport()->mapToGlobal(at)); });

  auto* details = new QVBoxLayout;
  details->addWidget(pnlAcct);
  details->addWidget(pnlUser);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(QStringLiteral("Find"), this));
  find->addWidget(edtFindName);
  find->addWidget(btnSearchNext);
  find->addWidget(btnSearchPrevious);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAddAccount, btnAddUser, btnEdit, btnConfirmations}) {
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(details, 1);
  right->addLayout(buttons);
  auto* top = new QHBoxLayout;
  top->addWidget(TV);
  top->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(find);
  layout->addLayout(top, 1);
  resize(640, 420);
}

TUserEditorForm::~TUserEditorForm() = default;

void TUserEditorForm::Execute() {
  TMainServices* services = MainServices();
  RequireClient();
  TUserEditorForm form(services->MainWindow());
  services->SetFormPos(form);
  form.BuildTree();
  form.exec();
  // The services are asked for again instead of reusing the earlier pointer, since the modal loop
  // may have outlasted them; without them the position is simply not saved.
  if (TMainServices* after = MainServices()) after->SaveFormPos(form);
}

// ---- The tree -----------------------------------------------------------------------------------

QTreeWidgetItem* TUserEditorForm::NewNode(TNodeKind kind, uint32_t key, const std::string& text) {
  auto* node = new QTreeWidgetItem;
  SetItemLine(*node, FromCp1252(text));
  node->setData(0, kKindRole, static_cast<int>(kind));
  node->setData(0, kKeyRole, QVariant::fromValue(key));
  return node;
}

TUserEditorForm::TNodeKind TUserEditorForm::KindOf(const QTreeWidgetItem& node) {
  return static_cast<TNodeKind>(node.data(0, kKindRole).toInt());
}

uint32_t TUserEditorForm::KeyOf(const QTreeWidgetItem& node) {
  return node.data(0, kKeyRole).value<uint32_t>();
}

// Scans the top level only, where the accounts are, so a user whose key equals accountId cannot be
// taken for the account. Answers nullptr when the account has no node.
QTreeWidgetItem* TUserEditorForm::AccountNode(uint32_t accountId) const {
  for (int i = 0; i < TV->topLevelItemCount(); ++i) {
    if (KeyOf(*TV->topLevelItem(i)) == accountId) return TV->topLevelItem(i);
  }
  return nullptr;
}

// Subscribes to the three lists, then fills the tree from what they hold now. The list server's
// view reports additions only, which is what the second step of adding a user waits for; the other
// two views keep the nodes and the details current.
void TUserEditorForm::BuildTree() {
  TBrokerAppClient& client = RequireClient();
  accountView_ = client.GetTradingAccountDList()->CreateView();
  accountView_->OnElemAdded = [this](TDListView*, TSerializable* e) {
    LoggingToClient("OnAccountAdded", [&] { OnAccountAdded(dynamic_cast<TTradingAccount&>(*e)); });
  };
  accountView_->OnElemUpdated = [this](TDListView*, TSerializable* e) {
    LoggingToClient("OnAccountUpdated",
                    [&] { OnAccountUpdated(dynamic_cast<TTradingAccount&>(*e)); });
  };
  userView_ = client.GetUserInfoDList()->CreateView();
  userView_->OnElemAdded = [this](TDListView*, TSerializable* e) {
    LoggingToClient("OnUserAdded", [&] { OnUserAdded(dynamic_cast<TUserInfo&>(*e)); });
  };
  userView_->OnElemUpdated = [this](TDListView*, TSerializable* e) {
    LoggingToClient("OnUserUpdated", [&] { OnUserUpdated(dynamic_cast<TUserInfo&>(*e)); });
  };
  dlsUserView_ = client.GetDLSUserInfoDList()->CreateView();
  dlsUserView_->OnElemAdded = [this](TDListView*, TSerializable* e) {
    LoggingToClient("OnDLSUserAdded", [&] { OnDLSUserAdded(dynamic_cast<TDLSUserInfo&>(*e)); });
  };

  TKeyedItems accounts;
  TTradingAccountClientDList& accountList = *client.GetTradingAccountDList();
  for (int i = 0; i < accountList.Count(); ++i) {
    accounts.emplace_back(accountList.Item(i)->Description, accountList.Item(i)->AccountId);
  }
  SortWithoutCase(accounts);
  // Holds pointers into the user list, which is sound only because they are used within this
  // method and no event loop runs before they are dropped.
  std::vector<std::pair<std::string, const TUserInfo*>> users;
  TUserInfoClientDList& userList = *client.GetUserInfoDList();
  for (int i = 0; i < userList.Count(); ++i) {
    users.emplace_back(userList.Item(i)->UserName, userList.Item(i));
  }
  SortByText(users, &decltype(users)::value_type::first);
  // Without the blocker, clearing and filling the tree could run TVClick on a half-built tree
  // through the selection signal. The signal is also held back for the setCurrentItem below, which
  // is why TVClick is called by hand at the end.
  const QSignalBlocker quiet(TV);
  TV->clear();
  for (const auto& [description, accountId] : accounts) {
    QTreeWidgetItem* root = NewNode(TNodeKind::Account, accountId, description);
    TV->addTopLevelItem(root);
    // The users are sorted once, before this pass, so the children of each account come out in
    // name order. A user whose DefaultAccountId matches no account in the list gets no node.
    for (const auto& [name, u] : users) {
      if (u->DefaultAccountId == accountId) {
        root->addChild(NewNode(TNodeKind::User, u->DLSUserId, name));
      }
    }
  }
  if (TV->topLevelItemCount() > 0) TV->setCurrentItem(TV->topLevelItem(0));
  TVClick();
}

// Brings the details in line with the current node. The selection handler, the searches and the
// list events all end here, so it must cope with being called at any time, also with nothing
// selected.
void TUserEditorForm::TVClick() {
  QTreeWidgetItem* node = TV->currentItem();
  // Qt keeps a current item even when the selection has been cleared, so both are tested;
  // otherwise the panel would go on showing a node that is no longer highlighted.
  if (node == nullptr || !node->isSelected()) {
    pnlAcct->hide();
    pnlUser->hide();
    return;
  }
  TBrokerAppClient& client = RequireClient();
  if (KindOf(*node) == TNodeKind::User) {
    pnlAcct->hide();
    const TUserInfo* u = client.GetUserInfoDList()->FindElem(KeyOf(*node));
    // The node can outlast its record, as it holds only the key. The panel is then hidden, and
    // with it the two buttons that act on the user shown in it.
    pnlUser->setVisible(u != nullptr);
    if (u == nullptr) return;
    // This label is more than display: btnResetPasswordClick and btnCopySettingsClick read the
    // user's key back from it, so its text must stay the bare decimal number.
    lblUserID->setText(QString::number(u->DLSUserId));
    ShowBoxLine(*edtUserName, FromCp1252(u->UserName));
    cbCanExecute->setChecked(u->CanExecuteTrades);
    cbAdministrator->setChecked(u->CanPerformAdminFunctions);
    cbUserDeleted->setChecked(u->IsDeleted);
    cbIsBroker->setChecked(u->IsBroker);
    return;
  }
  pnlUser->hide();
  const TTradingAccount* a = client.GetTradingAccountDList()->FindElem(KeyOf(*node));
  pnlAcct->setVisible(a != nullptr);
  if (a == nullptr) return;
  lblAcctID->setText(QString::number(a->AccountId));
  ShowBoxLine(*edtAcctName, FromCp1252(a->Description));
  ShowBoxLine(*edtAcctShortName, FromCp1252(a->ShortName));
  cbAcctDeleted->setChecked(a->IsDeleted);
}

bool TUserEditorForm::eventFilter(QObject* watched, QEvent* event) {
  if (EditOnEnter(watched, *event, *TV, [this] { btnEditClick(); })) return true;
  return QDialog::eventFilter(watched, event);
}

// Answers the account of the current node: its own key for an account, the parent's key for a
// user. Without a current node the answer is 0.
uint32_t TUserEditorForm::SelectedAccountId() const {
  QTreeWidgetItem* node = TV->currentItem();
  if (node == nullptr) return 0;
  if (KindOf(*node) == TNodeKind::User) node = node->parent();
  return node != nullptr ? KeyOf(*node) : 0;
}

// ---- Find ---------------------------------------------------------------------------------------

void TUserEditorForm::edtFindNameChange() {
  // The three searches differ only in where they start. A miss leaves the details as they are.
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::Selection)) TVClick();
}

void TUserEditorForm::btnSearchNextClick() {
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::NextGroup)) TVClick();
}

void TUserEditorForm::btnSearchPreviousClick() {
  if (FindInTree(*TV, edtFindName->text(), TFindFrom::PreviousGroup)) TVClick();
}

// ---- Accounts -----------------------------------------------------------------------------------

void TUserEditorForm::btnAddAccountClick() {
  TAddAccount dialog(this);
  dialog.setWindowTitle(QStringLiteral("Add Account"));
  if (dialog.exec() != QDialog::Accepted) return;
  // The account's key is not set here, and no node is made: the node appears through
  // OnAccountAdded once the list reports the new account.
  TTradingAccount account;
  account.Description = ToCp1252(dialog.edtAcctName->text());
  account.ShortName = ToCp1252(dialog.edtAcctShortName->text());
  account.ScreenSystemId = ToCp1252(dialog.edtSSCustNum->text());
  account.IsDeleted = dialog.cbAcctDeleted->isChecked();
  SendAdd(*RequireClient().GetTradingAccountDList(), account, "account " + account.Description);
}

void TUserEditorForm::EditAccount(uint32_t accountId) {
  // This pointer serves only to fill the dialog. After exec the record is fetched anew as stored,
  // since the one found here may have been deleted or replaced by then.
  const TTradingAccount* found = RequireClient().GetTradingAccountDList()->FindElem(accountId);
  if (found == nullptr) return;
  TAddAccount dialog(this);
  SetTitleLine(dialog, QStringLiteral("Edit Account ") + FromCp1252(found->Description));
  ShowKeptText(*dialog.edtAcctName, found->Description);
  ShowKeptText(*dialog.edtAcctShortName, found->ShortName);
  ShowKeptText(*dialog.edtSSCustNum, found->ScreenSystemId);
  dialog.cbAcctDeleted->setChecked(found->IsDeleted);
  dialog.Tag = accountId;
  {
    const TDeletionWatch gone(*RequireClient().GetTradingAccountDList(), accountId, dialog,
                              kAccountDeleted);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  // The dialog ran the event loop: the account may have gone meanwhile.
  TTradingAccountClientDList& accounts = *RequireClient().GetTradingAccountDList();
  const TTradingAccount* stored = accounts.FindElem(accountId);
  if (stored == nullptr) {
    LogToClient("Account " + std::to_string(accountId) + " is gone; nothing saved");
    return SayDeletedNotSaved(kAccountDeleted);
  }
  // A copy goes: the list shows the change when the server has taken it.
  TTradingAccount account;
  // Starting from the stored record rather than an empty one carries over the fields the dialog
  // does not show, including the key, and takes in changes the server made to them while the
  // dialog was open.
  account.AssignFrom(*stored);
  account.Description = KeptText(*dialog.edtAcctName);
  account.ShortName = KeptText(*dialog.edtAcctShortName);
  account.ScreenSystemId = KeptText(*dialog.edtSSCustNum);
  account.IsDeleted = dialog.cbAcctDeleted->isChecked();
  SendEdit(accounts, account, "account " + account.Description);
  TellKeptFields(dialog);
}

// ---- Users --------------------------------------------------------------------------------------

void TUserEditorForm::btnAddUserClick() {
  if (TV->currentItem() == nullptr) return;
  // The account is the one selected now, whatever is selected when the server answers.
  const uint32_t accountId = SelectedAccountId();
  TAddUser dialog(this);
  dialog.setWindowTitle(QStringLiteral("Add User"));
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string name = ToCp1252(dialog.edtUserName->text());
  // Save checked the name; a user of that name may have arrived since.
  if (TAddUser::NameInUse(name, 0)) return ShowErrorBox("User name already exists");
  TDLSUserInfoClientDList& serverUsers = *RequireClient().GetDLSUserInfoDList();
  // Only the name can be sent now. The broker's record needs the DLSUserId, which is known when
  // the list server's record arrives, so the other choices wait here until OnDLSUserAdded picks
  // them up.
  TPendingUser pending;
  pending.UserName = name;
  pending.CanExecuteTrades = dialog.cbCanExecute->isChecked();
  pending.IsBroker = dialog.cbIsBroker->isChecked();
  pending.Administrator = dialog.cbAdministrator->isChecked();
  pending.IsDeleted = dialog.cbUserDeleted->isChecked();
  pending.AccountId = accountId;
  // Set before SendAdd, so that the answer finds the values in place however soon it comes.
  pending_ = pending;
  waiting_ = true;
  TDLSUserInfo user;
  user.UserName = name;
  SendAdd(serverUsers, user, "user " + name);
}

void TUserEditorForm::OnDLSUserAdded(const TDLSUserInfo& user) {
  // The view reports additions made by anyone, so the awaited user is recognised by name, compared
  // exactly and with regard to case. Clearing waiting_ straight away keeps a second record of that
  // name from starting the prompt again.
  if (!waiting_ || !pending_ || user.UserName != pending_->UserName) return;
  waiting_ = false;
  const uint32_t key = user.DLSUserId;
  const TPendingUser values = *pending_;
  pending_.reset();
  // Not inside the list's dispatch: the prompt runs a nested event loop.
  QTimer::singleShot(0, this, [this, key, values] {
    ShowingErrors([this, key, &values] {
      ResetPassword(key);
      // Sent whether or not a password was entered: ResetPassword returns normally when the prompt
      // is left without one, and the user still gets a broker record.
      SendUserInfo(key, values);
    });
  });
}

// Looks the user up twice: first so that no prompt opens for a user who is not in the list, then
// again after the prompt, whose event loop may have seen the user deleted. A digest of 0 means
// there is no new password, and nothing is sent.
void TUserEditorForm::ResetPassword(uint32_t dlsUserId) {
  if (RequireClient().GetDLSUserInfoDList()->FindElem(dlsUserId) == nullptr) return;
  const uint32_t digest = TChangePasswordForm::Execute(0, this, dlsUserId);
  if (digest == 0) return;
  TBrokerAppClient& client = RequireClient();
  const TDLSUserInfo* serverUser = client.GetDLSUserInfoDList()->FindElem(dlsUserId);
  if (serverUser == nullptr) return;
  // A copy goes: the lists show the change when the server has taken it.
  SendNewPassword(client, *serverUser, digest, "the password of user " + serverUser->UserName);
}

void TUserEditorForm::AddUserInfo(uint32_t dlsUserId) {
  if (!pending_) return;
  const TPendingUser values = *pending_;
  pending_.reset();
  SendUserInfo(dlsUserId, values);
}

void TUserEditorForm::SendUserInfo(uint32_t dlsUserId, const TPendingUser& pending) {
  TUserInfo user;
  // Giving the broker's record the list server's key ties the two together; EditUser and
  // ResetPassword find both sides of a user by this one number.
  user.DLSUserId = dlsUserId;
  user.UserName = pending.UserName;
  user.CanExecuteTrades = pending.CanExecuteTrades;
  user.IsBroker = pending.IsBroker;
  user.CanPerformAdminFunctions = pending.Administrator;
  user.IsDeleted = pending.IsDeleted;
  // The three confirmations are not offered in the dialog, so a new user starts with all of them
  // on.
  user.ConfirmBuySell = true;
  user.ConfirmBidOffer = true;
  user.ConfirmOffAll = true;
  user.DefaultAccountId = pending.AccountId;
  SendAdd(*RequireClient().GetUserInfoDList(), user, "user " + user.UserName);
}

void TUserEditorForm::EditUser(uint32_t dlsUserId) {
  TBrokerAppClient& client = RequireClient();
  const TDLSUserInfo* serverUser = client.GetDLSUserInfoDList()->FindElem(dlsUserId);
  const TUserInfo* user = client.GetUserInfoDList()->FindElem(dlsUserId);
  // A user is editable only with both records present, as the dialog shows the list server's name
  // beside the broker's rights and OK writes to both lists.
  if (serverUser == nullptr || user == nullptr) return;
  TAddUser dialog(this);
  SetTitleLine(dialog, QStringLiteral("Edit User ") + FromCp1252(user->UserName));
  ShowKeptText(*dialog.edtUserName, serverUser->UserName);
  dialog.cbCanExecute->setChecked(user->CanExecuteTrades);
  dialog.cbIsBroker->setChecked(user->IsBroker);
  dialog.cbAdministrator->setChecked(user->CanPerformAdminFunctions);
  dialog.cbUserDeleted->setChecked(user->IsDeleted);
  dialog.Tag = dlsUserId;
  {
    // Either of the user's two records gone leaves nothing to save.
    const TDeletionWatch serverGone(*client.GetDLSUserInfoDList(), dlsUserId, dialog,
                                    kUserRecordDeleted);
    const TDeletionWatch brokerGone(*client.GetUserInfoDList(), dlsUserId, dialog,
                                    kUserRecordDeleted);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  TBrokerAppClient& after = RequireClient();
  const TDLSUserInfo* serverRecord = after.GetDLSUserInfoDList()->FindElem(dlsUserId);
  const TUserInfo* record = after.GetUserInfoDList()->FindElem(dlsUserId);
  if (serverRecord == nullptr || record == nullptr) {
    LogToClient("User " + std::to_string(dlsUserId) + " is gone; nothing saved");
    return SayDeletedNotSaved(kUserRecordDeleted);
  }
  // A name left as shown keeps each record's own name as stored.
  const bool renaming = !ShowsAsRemembered(*dialog.edtUserName);
  // Without a rename this name serves only the messages and is written to neither record. If the
  // two records hold "Ann" and "ann", leaving the box alone keeps both spellings, while typing
  // "Anne" puts it in both.
  const std::string name = renaming ? KeptText(*dialog.edtUserName) : record->UserName;
  // Save checked the name; another user may have taken it since.
  if (renaming && TAddUser::NameInUse(name, dlsUserId))
    return ShowErrorBox("User name already exists");
  // Copies go: the lists show the change when the server has taken it.
  TDLSUserInfo renamed;
  renamed.AssignFrom(*serverRecord);
  TUserInfo brokerUser;
  brokerUser.AssignFrom(*record);
  if (renaming) renamed.UserName = brokerUser.UserName = name;
  brokerUser.CanExecuteTrades = dialog.cbCanExecute->isChecked();
  brokerUser.IsBroker = dialog.cbIsBroker->isChecked();
  brokerUser.CanPerformAdminFunctions = dialog.cbAdministrator->isChecked();
  brokerUser.IsDeleted = dialog.cbUserDeleted->isChecked();
  // Two separate edits go out, one to each list, and nothing here ties them together: either may
  // be accepted without the other.
  SendEdit(*after.GetDLSUserInfoDList(), renamed, "user " + name);
  SendEdit(*after.GetUserInfoDList(), brokerUser, "user " + name);
  TellKeptFields(dialog);
}

void TUserEditorForm::btnEditClick() {
  QTreeWidgetItem* node = TV->currentItem();
  if (node == nullptr) return;
  if (KindOf(*node) == TNodeKind::User) {
    EditUser(KeyOf(*node));
  } else {
    EditAccount(KeyOf(*node));
  }
}

void TUserEditorForm::btnResetPasswordClick() { ResetPassword(lblUserID->text().toUInt()); }

void TUserEditorForm::btnCopySettingsClick() {
  // Read before any box opens, so the target stays the user the button was pressed for even if the
  // tree's selection changes meanwhile.
  const uint32_t target = lblUserID->text().toUInt();
  TBrokerAppClient& client = RequireClient();
  TKeyedItems items;
  TUserInfoClientDList& users = *client.GetUserInfoDList();
  TTradingAccountClientDList& accounts = *client.GetTradingAccountDList();
  for (int i = 0; i < users.Count(); ++i) {
    const TUserInfo* u = users.Item(i);
    // Deleted users are not offered, nor are those whose account is deleted or not in the list.
    // The target itself is not left out. An entry reads like "ABC: Ann", so sorting groups the
    // users by their account's short name.
    if (u->IsDeleted) continue;
    const TTradingAccount* account = accounts.FindElem(u->DefaultAccountId);
    if (account == nullptr || account->IsDeleted) continue;
    items.emplace_back(account->ShortName + ": " + u->UserName, u->DLSUserId);
  }
  SortWithoutCase(items);
  TListSelectForm pick(this);
  pick.setWindowTitle(QStringLiteral("Select a user"));
  AddKeyedItems(*pick.ListBox1, items);
  if (TMainServices* services = MainServices()) services->SetFormPos(pick);
  const bool ok = pick.exec() == QDialog::Accepted;
  // The position is kept on Cancel too, which is why the result is stored first and tested only
  // afterwards.
  if (TMainServices* services = MainServices()) services->SaveFormPos(pick);
  const std::optional<uint32_t> source = pick.SelectedKey();
  if (!ok || !source) return;
  TBrokerAppClient& after = RequireClient();
  const TUserInfo* from = after.GetUserInfoDList()->FindElem(*source);
  const TUserInfo* to = after.GetUserInfoDList()->FindElem(target);
  if (from == nullptr || to == nullptr) return;
  // Built now because the confirmation box runs the event loop, after which the record behind "to"
  // may no longer exist.
  const std::string what = to->UserName + "'s screen settings";
  if (!ConfirmBox("Are you sure you want to replace " + to->UserName + "'s screen settings with " +
                  from->UserName + "'s")) {
    return;
  }
  // The box ran the event loop: look the lists up again.
  TBrokerAppClient& now = RequireClient();
  TClientWindowSettingsClientDList& windows = *now.GetClientWindowSettingsDList();
  TClientTabSettingsClientDList& tabs = *now.GetClientTabSettingsDList();
  TEventFilterClientDList& filters = *now.GetEventFilterDList();
  // Copied before the deletes go, so that copying onto the same user copies what it had.
  auto windowCopies = CopiesFor(windows, *source, target);
  auto tabCopies = CopiesFor(tabs, *source, target);
  auto filterCopies = CopiesFor(filters, *source, target);
  // The target's old records go before the copies are added; the other way round, the deletion
  // could take the new copies with it, since they carry the same DLSUserId. A source without
  // settings therefore leaves the target with none.
  DeleteOwnedBy(windows, target);
  DeleteOwnedBy(tabs, target);
  DeleteOwnedBy(filters, target);
  for (const auto& copy : windowCopies) SendAdd(windows, *copy, what);
  for (const auto& copy : tabCopies) SendAdd(tabs, *copy, what);
  for (const auto& copy : filterCopies) SendAdd(filters, *copy, what);
}

void TUserEditorForm::btnConfirmationsClick() {
  QTreeWidgetItem* node = TV->currentItem();
  if (node == nullptr) return;
  if (KindOf(*node) == TNodeKind::Account) {
    // A user key of 0 asks for the account as a whole; a user node passes both keys.
    TConfirmSetupForm::Execute(KeyOf(*node), 0);
    return;
  }
  const TUserInfo* user = RequireClient().GetUserInfoDList()->FindElem(KeyOf(*node));
  // The account named in the user's record takes precedence over the node's parent, which serves
  // only when the record is no longer in the list.
  const uint32_t accountId = user != nullptr ? user->DefaultAccountId : SelectedAccountId();
  TConfirmSetupForm::Execute(accountId, KeyOf(*node));
}

// ---- Following the lists ------------------------------------------------------------------------

void TUserEditorForm::OnAccountAdded(const TTradingAccount& account) {
  // Appended at the end, whatever its name: the sorted order is made only in BuildTree.
  TV->addTopLevelItem(NewNode(TNodeKind::Account, account.AccountId, account.Description));
  TVClick();
}

void TUserEditorForm::OnAccountUpdated(const TTradingAccount& account) {
  if (QTreeWidgetItem* node = AccountNode(account.AccountId)) {
    SetItemLine(*node, FromCp1252(account.Description));
  }
  // The changed account may be the one on display, so the details are read again; the selection
  // has not changed, and no signal would do it.
  TVClick();
}

void TUserEditorForm::OnUserAdded(const TUserInfo& user) {
  // Nothing is added when the user's account has no node in the tree.
  if (QTreeWidgetItem* root = AccountNode(user.DefaultAccountId)) {
    root->addChild(NewNode(TNodeKind::User, user.DLSUserId, user.UserName));
  }
}

void TUserEditorForm::OnUserUpdated(const TUserInfo& user) {
  if (QTreeWidgetItem* root = AccountNode(user.DefaultAccountId)) {
    for (int i = 0; i < root->childCount(); ++i) {
      if (KeyOf(*root->child(i)) == user.DLSUserId) {
        SetItemLine(*root->child(i), FromCp1252(user.UserName));
      }
    }
  }
  // Refreshes the rights and flags in the panel too, which can change while the name on the node
  // stays the same.
  TVClick();
}
