#pragma once

// TMacroForm ("Macros"): a test tool that enters orders from a trade script
// (backoffice/links/TradeScript.h). The script is the list box's lines; the composer's pages write
// one statement each; Play runs one statement per tick of Timer1 and sets the client's
// MacroRunning, which only Stop clears. "Pulse Test" writes the time into the system parameter
// "Pulse" every 500 ms and shows the value the server sends back.
//
// Made by the trader window's "Macro" button as a window of its own, hidden on close. Lists hold
// record keys. GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backoffice/links/TradeScript.h"

class TDListView;
class TBrokerAppClient;
class TSerializable;

class TMacroForm : public QWidget, private TTradeScriptHost {
  Q_OBJECT

 public:
  explicit TMacroForm(QWidget* parent = nullptr);
  ~TMacroForm() override;

  // Controls.
  QSplitter* Splitter1;
  QListWidget* ListBox1;
  QTabWidget* PageControl1;
  QLineEdit* edtDefaultWait;
  QLineEdit* edtDelay;
  QLineEdit* edtLoopName;
  QLineEdit* edtLoopCount;
  QLineEdit* edtLoopEndName;
  QListWidget* lbAccts;
  QListWidget* lbSelectedAccts;
  QListWidget* lbSecs;
  QListWidget* lbSelectedSecs;
  QLineEdit* edtBidMinAmt;
  QLineEdit* edtBidMaxAmt;
  QLineEdit* edtBidRate;
  QLineEdit* edtBidVariance;
  QLineEdit* edtOfrMinAmt;
  QLineEdit* edtOfrMaxAmt;
  QLineEdit* edtOfrRate;
  QLineEdit* edtOfrVariance;
  QCheckBox* cbBid;
  QCheckBox* cbSell;
  QPushButton *btnAcctAdd, *btnAcctRemove, *btnSecAdd, *btnSecRemove;
  QPushButton *btnInsert, *btnUpdate, *btnDelete, *btnUp, *btnDown;
  QPushButton *btnPlay, *btnStop, *btnPause, *btnLoad, *btnSave, *btnPulse;
  QLabel* lblAcct;
  QLabel* lblSec;
  QTimer* Timer1;
  QTimer* PulseTimer;

  // The playback timer as the script sees it: switched on, with an interval that may be 0, which
  // halts playback while the timer stays on.
  bool PlaybackTimerOn() const { return timerOn_; }
  int32_t PlaybackInterval() const { return interval_; }
  int32_t DefaultWait() const { return player_.DefaultWait; }
  // The first tick comes this long after Play.
  int FirstTickMs = TTradeScriptPlayer::kFirstTickMs;
  // Where Random draws from (0 to n - 1); Play seeds the default from the clock.
  std::function<int64_t(int64_t n)> RandomSource;
  // The file pickers of Load and Save; empty answer: cancelled.
  std::function<std::string()> ChooseOpenFile;
  std::function<std::string()> ChooseSaveFile;

  std::vector<std::string> ScriptLines() const;
  void SetScriptLines(const std::vector<std::string>& lines);

  // Handlers.
  void btnAcctAddClick();
  void btnAcctRemoveClick();
  void btnSecAddClick();
  void btnSecRemoveClick();
  std::string GetCommandString() const;
  void btnInsertClick();
  void btnUpdateClick();
  void btnDeleteClick();
  void btnUpClick();
  void btnDownClick();
  void ListBox1Click();
  void btnPlayClick();
  void btnStopClick();
  void btnPauseClick();
  void Timer1Timer();
  void btnLoadClick();
  void btnSaveClick();
  // Whole files, one line a statement; raise Exception when the file cannot be read or written.
  void LoadScript(const std::string& path);
  void SaveScript(const std::string& path) const;
  void btnPulseClick();
  void PulseTimerTimer();
  void OnSPUpdate(const TSerializable& parameter);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TBrokerAppClient* Client() const;
  // Runs a timer's handler; its failure is shown in an error box once control is back in the
  // event loop, so a timer that fires on does not stack boxes.
  static void PostingErrors(const std::function<void()>& action);
  void FormCreate();
  static void MoveListItem(QListWidget& source, QListWidget& target);
  void SelectIds(QListWidget& left, QListWidget& right, const std::vector<std::string>& fields);
  void SetPlaybackTimer(bool on, std::optional<int32_t> interval = std::nullopt);

  // TTradeScriptHost.
  void SendOrder(const TScriptOrder& order) override;
  std::optional<std::pair<std::string, std::string>> BestQuote(uint32_t securityId,
                                                               bool offer) override;
  void Sleep(std::chrono::milliseconds duration) override;
  int64_t Random(int64_t n) override;
  void Picked(bool account, uint32_t id) override;

  TTradeScriptPlayer player_;
  bool timerOn_ = false;
  int32_t interval_ = 0;
  std::mt19937_64 random_;
  // The "Pulse" parameter's key once the pulse timer has found it.
  std::optional<uint32_t> pulseParameter_;
  std::unique_ptr<TDListView> FParameterView;
};
