#pragma once

// The narrow way a window reaches the one broker client and what the main window offers every
// other window: the window-position store, the log with its last error, a trader's default
// account. The main window implements it and registers itself while it exists, so that the back
// office's windows need nothing of the trader front end.
//
// Borrowed: MainServices() is nullptr before the main window exists and after it has gone, and
// Client() is nullptr until the start-up has made the client. Look both up when they are used;
// never keep them across a nested event loop. GUI thread only.

#include <cstdint>
#include <string>
#include <string_view>

class QWidget;
class TBrokerAppClient;

class TMainServices {
 public:
  virtual ~TMainServices() = default;
  // The one broker client, or nullptr before the start-up has made it.
  virtual TBrokerAppClient* Client() = 0;
  // The main window, which dialogs are shown over.
  virtual QWidget* MainWindow() = 0;
  // Restores form's saved position (and size, when the form can be resized); name empty: the
  // form's objectName. Failures are logged, never raised.
  virtual void SetFormPos(QWidget& form, const std::string& name = {}) = 0;
  virtual void SaveFormPos(QWidget& form, const std::string& name = {}) = 0;
  // Writes text to the client's log and keeps it as the last error.
  virtual void Log(const std::string& text) = 0;
  // The DefaultAccountId of the user whose DLSUserId is userId; 0 when there is none.
  virtual uint32_t AccountIDFromUserID(uint32_t userId) = 0;
};

// The registered main window's services, or nullptr.
TMainServices* MainServices();
void SetMainServices(TMainServices* services);
// The registered main window's client, or nullptr when there is no main window or no client yet.
TBrokerAppClient* MainClient();
// Writes line to the client's log: the main window's (MainServices()->Log) when there is one, else
// Qt's warning log. Never raises: it is every handler's last resort.
void LogToClient(std::string_view line);
// Logs text through MainServices() the first time it is given while these services are
// registered, so that a setting that falls back to its default is said once, not at every paint
// or refill. Registering services (a new main window) starts afresh.
void LogOnce(const std::string& text);
