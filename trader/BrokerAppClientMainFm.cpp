#include "trader/BrokerAppClientMainFm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "backoffice/ChangePasswordFm.h"
#include "desktop/FormPositions.h"
#include "desktop/MainServices.h"
#include "desktop/WaitForDListFm.h"
#include "framework/DateTime.h"
#include "framework/Exceptions.h"
#include "framework/NumberText.h"
#include "framework/Wait.h"
#include "framework/XLogger.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"
#include "trader/DisclaimerFm.h"
#include "trader/LogonFm.h"

TTraderScreen* TraderScreen = nullptr;

namespace {

// The registry names of the disclaimer's acceptance: a subkey and a value inside it.
constexpr const char* kDisclaimerShown = "DisclaimerShown";

// At most count characters of text from position start (0-based), fewer near its end.
std::string_view Slice(std::string_view text, size_t start, size_t count) {
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

}  // namespace

// ---- Command line ------------------------------------------------------------------------------

bool ParameterIs(std::string_view parameter, std::string_view prefix) {
  return SameText(Slice(parameter, 0, prefix.size()), prefix);
}

std::optional<TServerParameter> ParseServerParameter(std::string_view parameter) {
  constexpr std::string_view kPrefix = "/SERVER:";
  const std::string_view rest = Slice(parameter, kPrefix.size(), 99);
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return TServerParameter{std::string(rest.substr(0, colon)),
                          std::string(Slice(rest, colon + 1, 99))};
}

// ---- Window ------------------------------------------------------------------------------------

TTraderScreen::TTraderScreen(std::vector<std::string> parameters, QWidget* parent)
    : QMainWindow(parent), Parameters(std::move(parameters)) {
  setObjectName("TraderScreen");
  setWindowTitle("Orvo Trader");
  resize(800, 500);
  setCentralWidget(new QWidget(this));

  File1 = menuBar()->addMenu("&File");
  File1->setObjectName("File1");
  ChangePassword1 = File1->addAction("Change Password...");
  ChangePassword1->setObjectName("ChangePassword1");
  File1->addSeparator();
  Exit1 = File1->addAction("E&xit");
  Exit1->setObjectName("Exit1");
  connect(ChangePassword1, &QAction::triggered, this, [this] { ChangePassword1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  // Hidden until the start-up has seen the user's rights.
  Edit1 = menuBar()->addMenu("&Edit");
  Edit1->setObjectName("Edit1");
  Edit1->menuAction()->setVisible(false);
  Data1 = Edit1->addMenu("Data");
  Data1->setObjectName("Data1");

  // Panels of 100 and 150 pixels; the last takes the rest of the bar, its text to the right.
  const auto panel = [this](const char* name, int width, Qt::Alignment alignment) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    if (width > 0) label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    statusBar()->addWidget(label, width > 0 ? 0 : 1);
    return label;
  };
  statusBar()->setObjectName("StatusBar1");
  StatusPanel0 = panel("StatusPanel0", 100, Qt::AlignLeft);
  StatusPanel1 = panel("StatusPanel1", 150, Qt::AlignLeft);
  StatusPanel2 = panel("StatusPanel2", 0, Qt::AlignRight);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  TraderScreen = this;
  SetMainServices(this);
  TWaitForDListForm::MainForm = this;
  // The start-up runs once the event loop is running and every window of the program exists.
  Timer1->start();
  QMetaObject::invokeMethod(
      this, [this] { QMWMInitialize(); }, Qt::QueuedConnection);
}

TTraderScreen::~TTraderScreen() {
  // The client's handlers point here: it goes first.
  BC.reset();
  if (TraderScreen == this) TraderScreen = nullptr;
  if (MainServices() == this) SetMainServices(nullptr);
}

std::unique_ptr<TBrokerAppClient> TTraderScreen::CreateClient() {
  return std::make_unique<TBrokerAppClient>(ConfigParams(), Parameters);
}

void TTraderScreen::Guarded(const char* name, const std::function<void()>& body) {
  ::Guarded(name, body, [this](std::string_view line) { Log(std::string(line)); });
}

// ---- Start-up ----------------------------------------------------------------------------------

void TTraderScreen::QMWMInitialize() {
  bool goOn = true;
  bool failed = true;
  Guarded("QMWMInitialize", [&] {
    goOn = StartupStage1();
    failed = false;
  });
  // A failure before the logon succeeded leaves no window to end the program with: say so and
  // end it, rather than leave a process nobody can see.
  if (failed && !isVisible() && !ProgramTerminating()) {
    ShowErrorBox("The program could not start. See the log for the reason.");
    TerminateProgram();
    goOn = false;
  }
  if (!goOn) {
    StartupResult = TStartup::Refused;
    return;
  }
  Guarded("QMWMInitialize", [&] { StartupStage2(); });
  StartupResult = TStartup::Ran;
}

bool TTraderScreen::StartupStage1() {
  hide();
  BC = CreateClient();
  BC->DomainName = TBrokerAppClient::kDomainName;
  BC->OnConnectionStatus = [this](TClient* sender, TConnectionStatus status) {
    ConnectionStatusChanged(sender, status);
  };
  ApplyServerParameters();

  if (!ConfirmDisclaimer()) {
    TerminateProgram();
    return false;
  }
  if (!TLogonForm::Execute(*BC)) {
    TerminateProgram();
    return false;
  }
  show();
  raise();
  activateWindow();
  BC->StatusWindowEnabled = true;

  DownloadLists();
  // "Terminate Program" of the status window during the download ends the start-up here.
  if (ProgramTerminating()) return false;
  StatusPanel1->setText(FromCp1252(BC->UserName));
  if (HtmlQueue) {
    const TClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      HtmlQueue->push_back(groups.Items(i)->GetPrimaryKeyValue());
    }
  }
  // Without the parameter the built-in title stays rather than an empty caption.
  const std::string title =
      BC->ApplicationTitle.empty() ? std::string(kBuiltInTitle) : BC->ApplicationTitle;
  setWindowTitle(FromCp1252(BC->TestSystem ? title + " Test" : title));
  QGuiApplication::setApplicationDisplayName(FromCp1252(title));
  update();

  ApplyRights();
  LogMissingLists();
  ApplyPositionParameters();
  Log("Window Position (Top/Left): " + std::to_string(y()) + "/" + std::to_string(x()));
  return true;
}

void TTraderScreen::StartupStage2() {
  // The main screen's layout (event list or curve matrix) comes with those windows; the frame
  // has nothing more to arrange.
}

void TTraderScreen::ApplyServerParameters() {
  for (const std::string& parameter : Parameters) {
    if (ParameterIs(parameter, "/SERVER:")) {
      const std::optional<TServerParameter> server = ParseServerParameter(parameter);
      if (server && !IsValidPort(server->Port)) {
        ShowErrorBox("The port in " + parameter + " is not a number from 1 to 65535.");
      } else if (server && server->Host.find_first_not_of(" \t") == std::string::npos) {
        ShowErrorBox("The host in " + parameter + " is empty.");
      } else if (server) {
        BC->WriteRegistryString(kPrimaryHostName, server->Host);
        BC->WriteRegistryString(kPrimaryHostPort, server->Port);
      }
    }
    if (ParameterIs(parameter, "/GENHTML")) HtmlQueue.emplace();
  }
}

bool TTraderScreen::ConfirmDisclaimer() {
  BC->GetRegistry();
  const std::string key = BC->RegistryKey + "\\" + kDisclaimerShown;
  TRegistry registry;
  if (registry.OpenKey(key, false) && registry.ReadBool(kDisclaimerShown)) {
    return true;
  }
  if (!TDisclaimerForm::Execute()) return false;
  if (!registry.OpenKey(key, true)) throw Exception("Unable to open registry key: " + key);
  registry.WriteBool(kDisclaimerShown, true);
  return true;
}

void TTraderScreen::DownloadLists() {
  std::vector<std::pair<std::string, TClientDList*>> lists;
  for (int i = 0; i < BC->GetDListCount(false); ++i) {
    lists.emplace_back(std::string(), BC->GetBrokerDList(i));
  }
  TWaitForDListForm::Execute(lists);
}

void TTraderScreen::ApplyRights() {
  const TUserInfo* user = BC->LocalUserInfo();
  if (user == nullptr) {
    Edit1->menuAction()->setVisible(true);
    return;
  }
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, user->AlwaysOnTop);
  // Changing a window flag hides the window.
  if (wasVisible && !isVisible()) show();
  if (user->IsBroker && user->CanPerformAdminFunctions) {
    Edit1->menuAction()->setVisible(true);
    Data1->menuAction()->setVisible(SameText(user->UserName, kDataMenuUserName));
  }
  // A "Password Expiration" of 0 or below means passwords do not expire: the change command
  // renews the expiry only when it is above 0, so anything else would ask at every start and
  // then end the program.
  if (BC->PasswordExpiration > 0 && Now() > user->PasswordExpiration) {
    TMessageBoxRequest box;
    box.Kind = TMessageBoxKind::Notice;
    box.Text = "Your password has expired.";
    ShowMessageBox(box);
    ChangePassword1Click();
    user = BC->LocalUserInfo();
    if (user == nullptr || Now() > user->PasswordExpiration) TerminateProgram();
  }
}

void TTraderScreen::LogMissingLists() {
  if (BC->LocalUserInfo() == nullptr) Log("BC.LocalUserInfo = nil");
  const std::pair<const char*, TClientDList*> lists[] = {
      {"BC.UserInfoDList.Count = 0", BC->GetUserInfoDList()},
      {"BC.TradingAccountDList.Count = 0", BC->GetTradingAccountDList()},
      {"BC.SecurityDefinitionDList.Count = 0", BC->GetSecurityDefinitionDList()},
      {"BC.InstrumentGroupDList.Count = 0", BC->GetInstrumentGroupDList()},
  };
  for (const auto& [text, list] : lists) {
    if (list->Count() == 0) Log(text);
  }
}

void TTraderScreen::ApplyPositionParameters() {
  for (const std::string& parameter : Parameters) {
    constexpr std::string_view kTop = "/TOP:";
    constexpr std::string_view kLeft = "/LEFT:";
    // The leading decimal digits with an optional sign ("12x" gives 12); 0 without them or beyond
    // the 32-bit range.
    const auto leading = [&](std::string_view prefix) {
      return static_cast<int>(
          ReadInteger(Slice(parameter, prefix.size(), 99)).Leading().value_or(0));
    };
    if (ParameterIs(parameter, kTop)) {
      move(x(), leading(kTop));
    } else if (ParameterIs(parameter, kLeft)) {
      move(leading(kLeft), y());
    }
  }
}

bool TTraderScreen::EditMenuShown() const { return Edit1->menuAction()->isVisible(); }
bool TTraderScreen::DataMenuShown() const {
  return EditMenuShown() && Data1->menuAction()->isVisible();
}

// ---- Frame -------------------------------------------------------------------------------------

void TTraderScreen::ConnectionStatusChanged(TClient*, TConnectionStatus status) {
  switch (status) {
    case csConnectedLive:
      StatusPanel0->setText("Connected");
      break;
    case csConnectedStale:
      StatusPanel0->setText("Stale");
      break;
    case csDisconnected:
      StatusPanel0->setText("Disconnected");
      break;
    default:
      break;
  }
}

void TTraderScreen::Timer1Timer() {
  Guarded("Timer1Timer", [&] {
    if (BC && BC->ServerTime > 0) {
      const std::string state = BC->MarketState == 1 ? "Open " : "Closed ";
      StatusPanel2->setText(
          QString::fromStdString(state + FormatDateTime("hh:nn:ss", BC->ServerTime) + "     "));
    } else {
      StatusPanel2->clear();
    }
  });
}

void TTraderScreen::SetFormPos(QWidget& form, const std::string& name) {
  Guarded("SetFormPos", [&] {
    if (BC) RestoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::SaveFormPos(QWidget& form, const std::string& name) {
  Guarded("SaveFormPos", [&] {
    if (BC) StoreFormPosition(*BC, form, name);
  });
}

void TTraderScreen::Log(const std::string& text) {
  LastError = text;
  if (!BC) return;
  try {
    BC->Log(text);
  } catch (const std::exception&) {
    // The log is the last resort of every handler; a failing one must not end them.
  }
}

uint32_t TTraderScreen::AccountIDFromUserID(uint32_t userId) {
  uint32_t account = 0;
  Guarded("AccountIDFromUserID", [&] {
    if (!BC) return;
    if (const TUserInfo* user = BC->GetUserInfoDList()->FindElem(userId)) {
      account = user->DefaultAccountId;
    }
  });
  return account;
}

void TTraderScreen::ChangePassword1Click() {
  Guarded("ChangePassword1Click", [&] {
    if (!BC) return;
    TDLSUserInfoClientDList& users = *BC->GetDLSUserInfoDList();
    const TDLSUserInfo* own = users.FindElem(BC->DLSUserId);
    if (own == nullptr) return;
    const uint32_t digest = TChangePasswordForm::Execute(own->Password, this);
    if (digest == 0) return;
    // The dialog ran the event loop: the record may have changed or gone meanwhile.
    TDLSUserInfo* record = users.FindElem(BC->DLSUserId);
    if (record == nullptr) return;
    record->Password = digest;
    users.AddOrUpdateElem(*record);
    // A logon after a reconnect must send the password the user has now.
    BC->Password = digest;
    if (BC->PasswordExpiration > 0) {
      if (TUserInfo* user = BC->LocalUserInfo()) {
        user->PasswordExpiration = std::floor(Now()) + BC->PasswordExpiration;
        BC->GetUserInfoDList()->AddOrUpdateElem(*user);
      }
    }
  });
}

void TTraderScreen::RemoveTraderClientFm(TTraderClientForm* window) {
  std::erase(TraderWindows, window);
}

void TTraderScreen::Exit1Click() { TerminateProgram(); }

void TTraderScreen::closeEvent(QCloseEvent* event) {
  TerminateProgram();
  event->accept();
}
