#pragma once

// TTraderScreen: the main window. It owns the one broker client (BC) for the whole run and does
// the start-up in one handler, QMWMInitialize, posted to itself when the window is made so that
// it runs inside the event loop once every window exists: the client is made, the command line
// read, the disclaimer shown once per profile, the logon run, the broker lists downloaded, the
// caption set from the server's "Application Title", the user's rights applied and an expired
// password changed. Its frame: the status bar (connection, user, market state and server time),
// the one-second timer, the log with its last error, the window-position store every dialog uses
// (SetFormPos / SaveFormPos) and the change-password command.
//
// The global TraderScreen is the one main window; it registers itself as the main services
// (desktop/MainServices.h), through which the other windows reach the client and its lists.
// Handlers of this window run inside a guard that logs "Exception in <handler> <message>" and shows
// nothing.
//
// GUI thread only.

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"

// "/SERVER:host:port": the host and port as typed; nothing when the parameter has no ":" after
// the prefix. The text after the prefix is read up to 99 characters, the port up to 99 more.
struct TServerParameter {
  std::string Host;
  std::string Port;
};
std::optional<TServerParameter> ParseServerParameter(std::string_view parameter);
// Whether the upper-cased parameter begins with prefix (an upper-case text).
bool ParameterIs(std::string_view parameter, std::string_view prefix);

class TTraderClientForm;

class TTraderScreen : public QMainWindow, public TMainServices {
  Q_OBJECT

 public:
  // The user whose upper-cased name unlocks the Edit menu's Data submenu for a broker
  // administrator.
  static constexpr const char* kDataMenuUserName = "SYSADMIN";
  static constexpr const char* kBuiltInTitle = "Vantric";

  // parameters: the command line after the program's name. The start-up is posted at once; it
  // runs when control reaches the event loop.
  explicit TTraderScreen(
      std::vector<std::string> parameters = TBrokerAppClient::ProgramParameters(),
      QWidget* parent = nullptr);
  ~TTraderScreen() override;

  // The command line the start-up reads.
  const std::vector<std::string> Parameters;
  // The one client; made by the start-up, owned here.
  std::unique_ptr<TBrokerAppClient> BC;
  // Instrument groups (by key) waiting for their HTML page; exists only with "/GENHTML".
  std::optional<std::vector<uint32_t>> HtmlQueue;
  // The text most recently passed to Log.
  std::string LastError;
  // How far the last start-up came: it ended early (disclaimer refused, logon failed) or ran
  // through both stages.
  enum class TStartup { NotRun, Refused, Ran };
  TStartup StartupResult = TStartup::NotRun;

  // The open trader windows in opening order: the screen settings save them in this order. A
  // window closing takes itself off (RemoveTraderClientFm); the windows own themselves.
  std::vector<TTraderClientForm*> TraderWindows;
  void RemoveTraderClientFm(TTraderClientForm* window);

  // Controls.
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QLabel* StatusPanel2;
  QTimer* Timer1;
  QMenu* File1;
  QAction* ChangePassword1;
  QAction* Exit1;
  QMenu* Edit1;
  QMenu* Data1;

  // The start-up; the early exits (disclaimer refused, logon failed) end the program.
  void QMWMInitialize();

  // Frame.
  void ConnectionStatusChanged(TClient* sender, TConnectionStatus status);
  void Timer1Timer();
  // The services of every other window. A saved position that is not four integers is ignored;
  // Log sets LastError, then writes to the client's log, whose own failures are swallowed.
  TBrokerAppClient* Client() override { return BC.get(); }
  QWidget* MainWindow() override { return this; }
  void SetFormPos(QWidget& form, const std::string& name = {}) override;
  void SaveFormPos(QWidget& form, const std::string& name = {}) override;
  void Log(const std::string& text) override;
  uint32_t AccountIDFromUserID(uint32_t userId) override;
  void ChangePassword1Click();
  void Exit1Click();

  // Whether the Edit menu and its Data submenu would show in the menu bar.
  bool EditMenuShown() const;
  bool DataMenuShown() const;

 protected:
  // Makes the client; tests point it at their server here.
  virtual std::unique_ptr<TBrokerAppClient> CreateClient();
  void closeEvent(QCloseEvent* event) override;

 private:
  // Stage 1 of the start-up; false at an early exit.
  bool StartupStage1();
  // Stage 2: the layout of the main screen.
  void StartupStage2();
  void ApplyServerParameters();
  bool ConfirmDisclaimer();
  void DownloadLists();
  void ApplyRights();
  void LogMissingLists();
  void ApplyPositionParameters();
  // Runs body; an exception is written to the window's log as "Exception in <name> <message>".
  void Guarded(const char* name, const std::function<void()>& body);
};

// The main window, set while it exists.
extern TTraderScreen* TraderScreen;
