#pragma once

// TDListWait: holds the caller until list data has arrived. While it waits a nested event loop
// runs, so received messages are applied, timers fire and the status window's
// "Terminate Program" still works. Three kinds of wait:
//
// - lists: subscribes the given lists one after another, captioned "Downloading <record>...",
//   and ends when the last is loaded. No time-out; it ends early only when the program is
//   terminating. A connection lost meanwhile shows in the status window; the download goes on
//   once the lists are subscribed again after the reconnect. A list freed during the download
//   (by a handler running in the wait's loop), or left without its client, is passed over and
//   logged, the one being awaited included; the caller's list pointers are read only while the
//   download starts.
// - one message id, with an optional time-out.
// - one list loaded (the lazy getters), with a time-out.
//
// The wait is shown through the view the installed session display makes (the desktop's
// list-download window); without one it runs unseen. A wait that times out lets its view show
// the failure, then ends with false; unseen, it ends at once. The failure is logged either way.
//
// The free functions make the wait, run it and free it before they return. GUI thread only;
// one wait may run inside another, the inner one ends first.

#include <QObject>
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
class TWaitView;

class TDListWait : public QObject {
  Q_OBJECT

 public:
  using TLists = std::vector<std::pair<std::string, TClientDList*>>;

  ~TDListWait() override;

  // List mode: subscribes and awaits each entry in turn, taking it off the front of lists.
  static bool Lists(TLists& lists);
  // Message mode: ends when client receives msgId, or times out after timeoutMs (0: never).
  static bool Message(TClient& client, uint16_t msgId, int timeoutMs, const std::string& caption);
  // Ends when list is loaded, or times out after timeoutMs (0: never).
  static bool Loaded(TClient& client, TClientDList& list, int timeoutMs);

  // "Downloading " + the record name of list's elements + "...".
  static std::string DownloadCaption(const TClientDList& list);

  // What the view reads and calls.
  const std::string& Caption() const { return caption_; }
  bool Finished() const { return finished_; }
  // The view has shown the time-out long enough: the wait fails.
  void Dismiss();
  QTimer* TimeoutTimer;

  // Event handlers.
  void NextList();
  void MessageArrived(TClient* sender, uint16_t msgId, TSerializable* msg);
  void TimeoutTimerTimer();

 private:
  TDListWait();
  void SetCaption(const std::string& caption);
  // Ends the wait; the first call counts.
  void End(bool succeeded);
  // Runs the nested loop until End or the program terminates; answers success.
  bool Run();
  void Unregister();
  // Runs NextList from the event loop, once however often it is asked before it runs.
  void QueueNextList();

  std::unique_ptr<TWaitView> view_;
  std::string caption_;
  bool finished_ = false;
  bool succeeded_ = false;

  // List mode: the caller's entries, consumed from the front.
  TLists* lists_ = nullptr;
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
};

// A one-entry list download of list under caption (empty: "Downloading <record>...").
bool WaitForDList(TClientDList& list, const std::string& caption);
// The start-up download: every entry, in order; the entries are taken off the front, so the
// caller gets the vector back empty (unless the program is terminating).
bool WaitForDLists(TDListWait::TLists& lists);
// Waits for the next message msgId that client receives.
bool WaitForDListMessage(TClient& client, uint16_t msgId, const std::string& caption,
                         int timeoutMs);
// Waits until list has its subscription answer applied (at once when it has); on time-out it
// names the list that failed.
bool WaitForDListLoaded(TClient& client, TClientDList& list, int timeoutMs);
