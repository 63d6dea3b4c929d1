#pragma once

// TAppClient: the DList client of an application. At its first successful logon it fetches the
// system lists and the two action lists (each created, subscribed and awaited in turn) and
// watches the action-message list: every action the server adds to it afterwards that comes
// from another session of its own domain and is addressed to its own session is read back from
// its compact form and handed to HandleAppServerAction, which the broker's client overrides.
// Actions that arrive inside a subscription answer (the list's first load, a re-subscription)
// are not processed; only those added while the client watches are.
//
// An action is the server's added notice, not the list's change: the list takes an added notice
// for a key it holds as an update, and an updated notice for a key it lacks as an addition, but
// each added notice is handed on exactly once and an updated notice never is.
//
// The client owns its lists (system lists) and the view it watches them through. GUI thread
// only; the list set-up runs inside the handling of the logon answer and its waits run nested
// event loops, so other messages are handled meanwhile.

#include <memory>

#include "framework/client/DListClient.h"

class TAppClient : public TDListClient {
 public:
  explicit TAppClient(const TConfigParams& config = ConfigParams());
  ~TAppClient() override;

  // The view on the action-message list; nullptr until the lists are set up. The client watches
  // the list while the view exists and holds it.
  std::unique_ptr<TDListView> ActionView;
  // Set when the first successful logon begins setting up the lists, never cleared: later
  // logons, and one answered while the set-up still waits, only re-subscribe. Lists that exist
  // before that logon (a getter called early) do not count as set up.
  bool ListsInitialized = false;

  // Fetches the system lists, then the action-message and action-response lists, then installs
  // ActionView.
  virtual void InitializeLists();
  // The inherited handling, then the lists at the first successful logon.
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override;

  // The inherited handling, then, while the client watches the action-message list, the
  // notice's action goes on to ActionMsgAdded, whether or not the list held its key already.
  void OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) override;

  // One action added to the action-message list: one of this client's domain goes on to
  // ProcessActionMsg.
  void ActionMsgAdded(TDListView* sender, TSerializable* elem);
  // Hands the action in wrapper to HandleAppServerAction when it is addressed to this session
  // by another one; an action that cannot be read, or that the handler raises on, is dropped
  // with a log line.
  void ProcessActionMsg(TAppServerActionMsgWrapper& wrapper);
};
