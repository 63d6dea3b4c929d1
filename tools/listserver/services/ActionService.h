#pragma once

// TActionService: the application server's side of the action-message list (list 12030). A
// client sends a business request as an add of a TAppServerActionMsgWrapper to that list; the
// change service stores it and tells every subscriber of the list (the sender included), then
// this service stamps what the server knows of the sender and hands the request to the handler
// registered for the class of the object in ActionMS. An answer goes back the same road: a new
// wrapper in the list, from session 0 (the application server), addressed to one session through
// TargetSessionId; every subscriber of the list receives it and each client keeps only what is
// addressed to its own session.
//
// Before a client's action is stored the server sets, whatever the client wrote:
// ActionID to the list's next key, OriginalClientSessionId and DLSUserId to the sender's session
// and user (so no client can speak for another session), ServerReceivedTime to now. Only a
// wrapper with TargetSessionId 0 is for the application server; one addressed to a session goes to
// the subscribers and no further.
//
// Handlers are C++ (later issues register the broker's) or, for tests and the demo, echo replies
// chosen on the command line (--action-reply <classid>). One is built in: an action whose object
// is a TDLSMsgUpdateDListElems asks for a stream of updates (see TouchElems), for benchmarks.
//
// The service borrows the server and the change service for its whole life; server thread only.

#include <cstdint>
#include <functional>
#include <map>

#include "framework/protocol/DListDefs.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ChangeService.h"

class TActionService;

// The action list keeps the newest actions only: a client handles an action when it is told of
// it and never one that its subscription answer brings, so older ones are of no use to anyone.
// At most this many, and at most this many bytes (MemorySize) of them; the newest is always kept.
inline constexpr size_t kMaxKeptActions = 1000;
inline constexpr size_t kMaxKeptActionBytes = 64u << 20;

// What a handler is given for one action.
struct TActionContext {
  // The request as stored: ActionID, the sender's session, domain and user.
  const TAppServerActionMsgWrapper& Request;
  TActionService& Actions;
  TChangeService& Changes;
  // Sends answer to the session that sent the request.
  void Answer(const TSerializable& answer) const;
};

class TActionService {
 public:
  using THandler = std::function<void(TActionContext& context, const TSerializable& action)>;

  // Hooks the clients' adds to the action-message list and registers the update stream.
  TActionService(TListServer& server, TChangeService& changes);
  TActionService(const TActionService&) = delete;
  TActionService& operator=(const TActionService&) = delete;

  // The handler of actions whose object is of class actionClassId; replaces an earlier one.
  void SetHandler(uint16_t actionClassId, THandler handler);
  // Answers every action of that class with a copy of its object, addressed to the sender.
  void SetEchoReply(uint16_t actionClassId);

  // Adds an action from the application server (session 0), addressed to targetSessionId in
  // domainId, to the action-message list; returns its ActionID.
  uint32_t SendAction(uint32_t domainId, uint32_t targetSessionId, const TSerializable& action);

 private:
  void Stamp(TClientConnection& client, TSerializable& record);
  void Handle(const TSerializable& record);
  static void UpdateStream(TActionContext& context, const TSerializable& action);
  // Forgets the oldest actions beyond kMaxKeptActions and kMaxKeptActionBytes.
  void Trim();

  TListServer& server_;
  TChangeService& changes_;
  std::map<uint16_t, THandler> handlers_;
};
