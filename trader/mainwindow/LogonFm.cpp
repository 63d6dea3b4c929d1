/*
 * Runs one logon dialogue between the user and the client. A press of Login puts the entries into
 * the client, subscribes to its notices and starts the connection; from then on the notice
 * handlers drive the form, writing progress to StatusMemo and enabling LoginBtn again when an
 * attempt ends badly. An accepted logon sets LoggedOn and closes the dialog, and Execute returns
 * that flag. The subscriptions capture this form, so they are released when the dialog finishes
 * and once more in the destructor.
 */
#include "trader/mainwindow/LogonFm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "desktop/DialogParts.h"
#include "desktop/SlotGuards.h"
#include "framework/client/DListClient.h"
#include "framework/protocol/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/mainwindow/ConnectionSetupFm.h"

namespace {

constexpr const char* kLastLogonUser = "LastLogonUser";

}  // namespace

// CustomizeWindowHint turns off the default title-bar parts, so only the hints listed with it
// appear.
TLogonForm::TLogonForm(TDListClient& client, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      client_(client) {
  setObjectName(QStringLiteral("LogonForm"));
  setWindowTitle(QStringLiteral("Dorvex - Logon"));

  UserNameEdit = NamedEdit("UserNameEdit", this);
  // The leading :: is needed because the member of the same name hides the function inside the
  // class.
  PasswordEdit = ::PasswordEdit("PasswordEdit", this);

  LoginBtn = NamedButton("LoginBtn", QStringLiteral("Login"), this);
  // The default button is the one Enter presses, so a user can type the password and log on from
  // the keyboard.
  LoginBtn->setDefault(true);
  CancelBtn = NamedButton("CancelBtn", QStringLiteral("Cancel"), this);
  btnSetup = NamedButton("btnSetup", QStringLiteral("Setup ..."), this);
  btnSetup->setToolTip(QStringLiteral(
      "Click this to change Connection Settings (recommended only for administrators)"));
  ConnectBackupCheck = new QCheckBox(QStringLiteral("Connect Backup Server"), this);
  ConnectBackupCheck->setObjectName(QStringLiteral("ConnectBackupCheck"));
  ConnectBackupCheck->setToolTip(
      QStringLiteral("Check this box if you want to connect to the alternate backup server."));
  StatusMemo = new QPlainTextEdit(this);
  StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
  StatusMemo->setReadOnly(true);
  // Without focus the memo is left out of the Tab order.
  StatusMemo->setFocusPolicy(Qt::NoFocus);
  StatusMemo->setFixedHeight(110);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("User Name"), UserNameEdit);
  fields->addRow(QStringLiteral("Password"), PasswordEdit);
  auto* options = new QHBoxLayout;
  options->addWidget(ConnectBackupCheck);
  options->addStretch();
  options->addWidget(btnSetup);
  QHBoxLayout* buttons = ButtonRow({LoginBtn, CancelBtn});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(options);
  layout->addWidget(new QLabel(QStringLiteral("Status"), this));
  layout->addWidget(StatusMemo);
  layout->addLayout(buttons);
  // The dialog is held at its layout's size hint, so the fixed memo height and the minimum edit
  // width decide how large it is.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  UserNameEdit->setMinimumWidth(220);

  // LoginBtnClick catches its own exceptions, because it must also enable the button again;
  // btnSetupClick has no handler of its own and gets ShowingErrors around it.
  connect(LoginBtn, &QPushButton::clicked, this, [this] { LoginBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(btnSetup, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnSetupClick(); }); });
  // The client's events go back to their owner the moment the dialog closes, whatever closed
  // it; the destructor does the same for a dialog that is freed while open.
  connect(this, &QDialog::finished, this, [this] { ReleaseClient(); });

  UserNameEdit->setText(FromCp1252(client_.GetRegistry().ReadString(kLastLogonUser)));
  // With a remembered name only the password is left to type, so the focus starts there.
  if (!UserNameEdit->text().isEmpty()) {
    PasswordEdit->setFocus();
  } else {
    UserNameEdit->setFocus();
  }
}

// After Execute this is the second release, since finished has already run one; ReleaseClient must
// therefore stay harmless when repeated.
TLogonForm::~TLogonForm() { ReleaseClient(); }

bool TLogonForm::Execute(TDListClient& client, QWidget* parent) {
  TLogonForm form(client, parent);
  // The result of exec is not needed: LoggedOn tells the outcome, and it is read before the local
  // form is destroyed.
  form.exec();
  return form.LoggedOn;
}

void TLogonForm::ReleaseClient() {
  statusFollow_.Reset();
  logonFollow_.Reset();
  connectFailedFollow_.Reset();
}

void TLogonForm::LoginBtnClick() {
  // The button stays disabled while an attempt is pending, so a second press cannot start another.
  // A refused logon, a failed connection, a disconnect or an exception below enables it again.
  LoginBtn->setEnabled(false);
  try {
    const bool backup = ConnectBackupCheck->isChecked();
    client_.UseBackupHost = backup;
    const std::string userName = ToCp1252(UserNameEdit->text());
    // The name is stored before the connection starts, so it is offered next time even if this
    // logon is refused.
    client_.WriteRegistryString(kLastLogonUser, userName);
    client_.UserName = userName;
    client_.Password = PasswordDigest(ToCp1252(PasswordEdit->text()));
    StatusMemo->appendPlainText(QStringLiteral("Initializing Connection ..."));
    // A new press starts with no failures shown, so a reason already seen in the last attempt is
    // written again.
    shownFailures_.clear();
    // All three subscriptions are made before InitializeConnection, so a notice raised during that
    // call already finds its handler. A later press assigns new handles over the old ones.
    statusFollow_ =
        client_.ConnectionStatusNotice.Subscribe([this](TClient* sender, TConnectionStatus status) {
          ConnectionStatusChanged(sender, status);
        });
    logonFollow_ = client_.LogonResponseNotice.Subscribe(
        [this](TDListClient* sender) { LogonResponse(sender); });
    connectFailedFollow_ = client_.ConnectFailedNotice.Subscribe(
        [this](TClient* sender, const TConnectFailure& failure) {
          ConnectFailed(sender, failure);
        });
    StatusMemo->appendPlainText(backup ? QStringLiteral("Connecting to Backup Host ...")
                                       : QStringLiteral("Connecting to Primary Host ..."));
    client_.InitializeConnection();
  } catch (const std::exception& e) {
    // A setting that cannot be read (a port that is no number) stops this attempt only: the
    // user can correct it through the set-up and press Login again.
    LoginBtn->setEnabled(true);
    ShowErrorBox(e.what());
  }
}

// LoggedOn is still false here, so Execute reports no logon. QDialog also turns Escape and the
// close button into reject, which leads to the same release through finished.
void TLogonForm::CancelBtnClick() { reject(); }

// The set-up works on the same client, and this form takes no further step: changed settings count
// from the next press of Login.
void TLogonForm::btnSetupClick() { TConnectionSetupForm::Execute(client_, this); }

void TLogonForm::ConnectionStatusChanged(TClient* sender, TConnectionStatus status) {
  static_cast<void>(sender);
  // A notice that arrives while the dialog is not on screen leaves the memo and the button as they
  // are.
  if (!isVisible()) return;
  switch (status) {
    // No line is needed for this state, as LoginBtnClick has already written that the connection
    // is being initialized.
    case csInit:
      break;
    case csConnected:
      StatusMemo->appendPlainText(QStringLiteral("Connected. Sending logon"));
      break;
    case csConnectedLive:
      StatusMemo->appendPlainText(QStringLiteral("Connected live"));
      break;
    case csConnectedStale:
      StatusMemo->appendPlainText(QStringLiteral("Connection staled"));
      break;
    case csDisconnected:
      StatusMemo->appendPlainText(QStringLiteral("Connection terminated"));
      LoginBtn->setEnabled(true);
      break;
  }
}

void TLogonForm::ConnectFailed(TClient* sender, const TConnectFailure& failure) {
  static_cast<void>(sender);
  if (!isVisible()) return;
  // The client retries on its own; a press reconnects from scratch, taking a changed set-up or
  // the backup box with it.
  LoginBtn->setEnabled(true);
  const std::string line = failure.Reason() + " - retrying";
  // insert reports whether the line was new, so three retries that fail for one reason add one
  // line, and a different reason adds its own.
  if (shownFailures_.insert(line).second) StatusMemo->appendPlainText(FromCp1252(line));
}

void TLogonForm::LogonResponse(TDListClient* sender) {
  static_cast<void>(sender);
  if (client_.IsLoggedOn) {
    StatusMemo->appendPlainText(QStringLiteral("Logon Success"));
    // The flag must be set before accept, which ends exec in Execute. accept also emits finished,
    // so ReleaseClient drops the subscriptions while this notice is still being handled; keep
    // accept as the last step.
    LoggedOn = true;
    accept();
  } else {
    // The dialog stays open with the entries kept, so the user can correct them and press Login
    // again.
    StatusMemo->appendPlainText(QStringLiteral("Logon Failure:"));
    StatusMemo->appendPlainText(FromCp1252(client_.FailureReason));
    LoginBtn->setEnabled(true);
  }
}
