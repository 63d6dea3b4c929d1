// The main window's start-up: the command line, the disclaimer, the logon, the download of the
// broker's lists, the caption, the user's rights and an expired password, the window position
// the command line gives.
#include <QGuiApplication>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/FormPositions.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "desktop/WaitForDListFm.h"
#include "framework/client/Wait.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/DisclaimerFm.h"
#include "trader/mainwindow/LogonFm.h"
#include "trader/matrix/CurveMatrixPanel.h"
#include "trader/traderwindow/TraderClientFm.h"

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

std::vector<std::string> SettingsTexts(const std::vector<std::string>& parameters) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!ParameterIs(parameters[i], "/SETTINGS:")) continue;
    std::string joined;
    for (size_t j = i; j < parameters.size(); ++j) joined += parameters[j] + " ";
    texts.push_back(UpperCase(Trim(joined)));
  }
  return texts;
}

std::optional<size_t> FirstNameIn(std::string_view text, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = UpperCase(Trim(names[i]));
    if (!name.empty() && text.find(name) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// ---- Start-up ----------------------------------------------------------------------------------

void TTraderScreen::QMWMInitialize() {
  bool goOn = true;
  bool failed = true;
  LoggingToClient("QMWMInitialize", [&] {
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
  LoggingToClient("QMWMInitialize", [&] { StartupStage2(); });
  // Laid out, the window may need more room than its restored place gave it: it stays within
  // reach all the same. A place given on the command line stands as given.
  if (property("placeRestored").toBool()) KeepOnScreen(*this);
  StartupResult = TStartup::Ran;
}

bool TTraderScreen::StartupStage1() {
  hide();
  BC = CreateClient();
  BC->DomainName = TBrokerAppClient::kDomainName;
  BC->OnConnectionStatus = [this](TClient* sender, TConnectionStatus status) {
    ConnectionStatusChanged(sender, status);
  };
  BC->OnQueryResults = [this](TQueryResultsFromDB& results) { OnQueryResults(results); };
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
  ShowOneLine(*StatusPanel1, FromCp1252(BC->UserName));
  if (HtmlQueue) {
    const TClientDList& groups = *BC->GetInstrumentGroupDList();
    for (int i = 0; i < groups.Count(); ++i) {
      HtmlQueue->push_back(groups.Items(i)->GetPrimaryKeyValue());
    }
  }
  // Without the parameter the built-in title stays rather than an empty caption.
  const std::string title =
      BC->ApplicationTitle.empty() ? std::string(kBuiltInTitle) : BC->ApplicationTitle;
  SetTitleLine(*this, FromCp1252(BC->TestSystem ? title + " Test" : title));
  // The window manager shows it beside every window's title: one line, no control characters.
  QGuiApplication::setApplicationDisplayName(TitleLine(FromCp1252(title)));
  update();

  AttachFlashView();
  CurveMatrixPanel->AttachViews();
  RestoreScreen();
  ApplyRights();
  RestoreEventList();
  LogMissingLists();
  ApplyPositionParameters();
  Log("Window Position (Top/Left): " + std::to_string(y()) + "/" + std::to_string(x()));
  return true;
}

void TTraderScreen::StartupStage2() {
  if (BC->ShowCurveOnMainScreen) {
    LayOutCurveMatrix();
    return;
  }
  TabControl1->show();
  lbEvents->show();
}

void TTraderScreen::LayOutCurveMatrix() {
  New1->menuAction()->setVisible(false);
  SpeedKeys1->setVisible(false);
  YieldCurves1->menuAction()->setVisible(false);
  TabControl1->hide();
  lbEvents->hide();
  CurveMatrixPanel->ShowForUser();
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
    if (ParameterIs(parameter, "/MACROS")) TTraderClientForm::ShowMacroButton = true;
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
  StayOnTop(user->AlwaysOnTop);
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
    // The renewed expiry comes with the server's notice of the change; a change not made, or
    // one the server does not take (said by its own box), leaves the password expired.
    const auto renewed = [this] {
      const TUserInfo* now = BC ? BC->LocalUserInfo() : nullptr;
      return now != nullptr && Now() <= now->PasswordExpiration;
    };
    WaitUntil(renewed, std::chrono::milliseconds(2 * TEditWatch::AnswerTimeoutMs),
              [] { return TEditWatch::Pending() == 0; });
    if (!renewed()) TerminateProgram();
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
