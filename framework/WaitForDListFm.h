#pragma once

// TWaitForDListForm: the small window that holds the caller until list data has arrived. While
// it waits a nested event loop runs, so received messages are applied, timers fire and the
// status window's "Terminate Program" still works. Three kinds of wait:
//
// - lists: subscribes the given lists one after another, showing "Downloading <record>...",
//   and ends when the last is loaded. No time-out; it ends early only when the program is
//   terminating. A connection lost meanwhile shows in the status window; the download goes on
//   once the lists are subscribed again after the reconnect. A list freed during the download
//   (by a handler running in the wait's loop), or left without its client, is passed over and
//   logged, the one being awaited included; the caller's list pointers are read only while the
//   download starts.
// - one message id, with an optional time-out.
// - one list loaded (the lazy getters), with a time-out.
//
// A wait that times out shows its caption followed by " FAILED" on red for a few seconds, then
// ends with false. Waits with an empty caption stay hidden unless they time out.
//
// The free functions make the form, run it and free it before they return. GUI thread only;
// one wait may run inside another, the inner one ends first.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TClient;
class TClientDList;
class TDListView;
class TSerializable;

class TWaitForDListForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWaitForDListForm(QWidget* parent = nullptr);
  ~TWaitForDListForm() override;

  // Client area as designed, in pixels.
  static constexpr int kClientWidth = 521;
  static constexpr int kClientHeight = 52;
  // Caption font height in pixels, and the least it shrinks to for a long caption.
  static constexpr int kCaptionPixelSize = 19;
  static constexpr int kMinCaptionPixelSize = 10;
  // How long a failed wait shows " FAILED" before it ends, in milliseconds; tests shorten it.
  static inline int DismissIntervalMs = 5000;
  // The application's main window, which a wait is centred on and modal to (it alone is
  // blocked, so the status window stays usable). The program sets it; unset, the first visible
  // QMainWindow serves, and without one the wait is centred on the screen and blocks nothing.
  static inline QPointer<QWidget> MainForm;

  QLabel* Panel1;
  QTimer* TimeoutTimer;
  QTimer* DismissTimer;

  // List mode: subscribes and awaits each entry in turn, taking it off the front of lists.
  static bool Execute(std::vector<std::pair<std::string, TClientDList*>>& lists);
  // Message mode: ends when client receives msgId, or times out after timeoutMs (0: never).
  static bool ExecuteForMessage(TClient& client, uint16_t msgId, int timeoutMs,
                                const std::string& caption);
  // Ends when list is loaded, or times out after timeoutMs (0: never).
  static bool ExecuteForLoaded(TClient& client, TClientDList& list, int timeoutMs);

  // Shows caption (8-bit text) in Panel1 on one line, in a smaller font when it is long.
  void SetCaption(const std::string& caption);

  // "Downloading " + the record name of list's elements + "...".
  static std::string DownloadCaption(const TClientDList& list);

  // Event handlers.
  void NextList();
  void MessageArrived(TClient* sender, uint16_t msgId, TSerializable* msg);
  void TimeoutTimerTimer();
  void DismissTimerTimer();

  // Ends the wait: Accepted is success, Rejected a time-out.
  void done(int result) override;
  // Escape and closing the window do not end a wait.
  void reject() override;
  bool Finished() const { return finished_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs the nested loop until done() or the program terminates; answers success.
  bool Run();
  void Unregister();
  void ShowCentred();

  // Runs NextList from the event loop, once however often it is asked before it runs.
  void QueueNextList();

  // List mode: the caller's entries, consumed from the front.
  std::vector<std::pair<std::string, TClientDList*>>* lists_ = nullptr;
  // One per entry not yet taken, in the same order: a view made on the entry's list when the
  // download starts, which tells whether the list still exists (its List() turns nullptr when
  // the list is freed), so the caller's raw pointer is never followed later. The view of an
  // entry without a list is nullptr.
  struct TPendingList {
    std::string caption;
    std::unique_ptr<TDListView> view;
    // Names the list in the log once it is gone.
    std::string name;
  };
  std::deque<TPendingList> pending_;
  std::unique_ptr<TDListView> currentView_;
  // For the log line of the list being awaited, should it be freed.
  std::string currentName_;
  bool nextListQueued_ = false;
  // Message mode.
  TClient* client_ = nullptr;
  uint16_t msgId_ = 0;
  bool registered_ = false;
  // Loaded mode.
  TClientDList* awaitedList_ = nullptr;
  bool finished_ = false;
};

// A one-entry list download of list under caption (empty: "Downloading <record>...").
bool WaitForDList(TClientDList& list, const std::string& caption);
// The start-up download: every entry, in order; the entries are taken off the front, so the
// caller gets the vector back empty (unless the program is terminating).
bool WaitForDLists(std::vector<std::pair<std::string, TClientDList*>>& lists);
// Waits for the next message msgId that client receives.
bool WaitForDListMessage(TClient& client, uint16_t msgId, const std::string& caption,
                         int timeoutMs);
// Waits until list has its subscription answer applied (at once when it has); on time-out it
// names the list that failed.
bool WaitForDListLoaded(TClient& client, TClientDList& list, int timeoutMs);
