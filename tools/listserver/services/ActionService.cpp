/*
 * Carries actions between clients and the application server as records of a single list,
 * kActionList, kept by the change service. Hooks on that list stamp a client's record before it is
 * added and afterwards pass it to Handle, which decodes the action inside and picks a handler by
 * its class id. Handlers answer through SendAction, which adds a new wrapper to the same list,
 * addressed to the requesting session. Both directions end in Trim, which keeps the list bounded.
 */
#include "tools/listserver/services/ActionService.h"

#include <memory>
#include <string>

#include "framework/text/DateTime.h"
#include "tools/listserver/services/HandlerSupport.h"

namespace {

const TListKey kActionList = TListKey::Plain(TAppServerActionMsgWrapper::kClassId);

std::string ActionText(const TAppServerActionMsgWrapper& wrapper) {
  return "action " + std::to_string(wrapper.ActionID) + " from session " +
         std::to_string(wrapper.OriginalClientSessionId);
}

}  // namespace

void TActionContext::Answer(const TSerializable& answer) const {
  // The session id is the one Stamp wrote, so an answer goes to the session that really sent the
  // request, whatever the client claimed.
  Actions.SendAction(Request.DomainId, Request.OriginalClientSessionId, answer);
}

TActionService::TActionService(TListServer& server, TChangeService& changes)
    : server_(server), changes_(changes) {
  // Both hooks capture this, so the service must stay alive as long as changes_ can call them.
  TChangeService::TAddHooks hooks;
  hooks.Before = [this](TClientConnection& client, TSerializable& record) {
    Stamp(client, record);
  };
  hooks.After = [this](TClientConnection&, const TSerializable& record) {
    Handle(record);
    Trim();
  };
  changes_.SetAddHooks(kActionList, std::move(hooks));
  SetHandler(TDLSMsgUpdateDListElems::kClassId, &TActionService::UpdateStream);
}

void TActionService::SetHandler(uint16_t actionClassId, THandler handler) {
  // Registering a class id again replaces its earlier handler.
  handlers_[actionClassId] = std::move(handler);
}

void TActionService::SetEchoReply(uint16_t actionClassId) {
  SetHandler(actionClassId,
             [](TActionContext& context, const TSerializable& action) { context.Answer(action); });
}

uint32_t TActionService::SendAction(uint32_t domainId, uint32_t targetSessionId,
                                    const TSerializable& action) {
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->DomainId = domainId;
  wrapper->TargetSessionId = targetSessionId;
  wrapper->ServerReceivedTime = Now();
  action.SerializeToStream(wrapper->ActionMS.As()->Stream);
  // The wrapper is moved away here, so the log line below relies on the returned id and the
  // parameters.
  const uint32_t actionId = changes_.Add(kActionList, std::move(wrapper), 0);
  server_.Log("action " + std::to_string(actionId) + " " + action.ClassName() +
              " from the application server to session " + std::to_string(targetSessionId));
  Trim();
  return actionId;
}

// Drops actions from the front of the list until both the count and the byte limit hold, but never
// the last one, even if it is too large by itself. Were the byte limit 40, records of 10, 20 and
// 30 bytes would go from 60 to 50 to 30, leaving only the third.
void TActionService::Trim() {
  const TStoredList* list = changes_.Store().Find(kActionList);
  if (list == nullptr) return;
  size_t bytes = 0;
  for (const auto& [key, elem] : list->Elems)
    bytes += static_cast<size_t>(elem.Record->MemorySize());
  while (list->Elems.size() > 1 &&
         (list->Elems.size() > kMaxKeptActions || bytes > kMaxKeptActionBytes)) {
    const auto oldest = list->Elems.begin();
    // The size is subtracted first, as the record may be gone once Forget returns.
    bytes -= static_cast<size_t>(oldest->second.Record->MemorySize());
    changes_.Forget(kActionList, oldest->first);
  }
}

void TActionService::Stamp(TClientConnection& client, TSerializable& record) {
  auto& wrapper = static_cast<TAppServerActionMsgWrapper&>(record);
  const TClientSession& session = client.Session;
  // A wrong session id is logged but not refused; the fields below are overwritten with the
  // session's own values either way.
  if (wrapper.OriginalClientSessionId != session.SessionId) {
    server_.Log(ClientPrefix(client) + "action claims session " +
                std::to_string(wrapper.OriginalClientSessionId) + ", sent by session " +
                std::to_string(session.SessionId));
  }
  wrapper.ActionID = 0;
  wrapper.OriginalClientSessionId = session.SessionId;
  wrapper.DLSUserId = session.DLSUserId;
  wrapper.ServerReceivedTime = Now();
}

void TActionService::Handle(const TSerializable& record) {
  const auto& wrapper = static_cast<const TAppServerActionMsgWrapper&>(record);
  // Only target 0 is meant for the server. An answer addressed to a session stops here instead of
  // being handled as a request.
  if (wrapper.TargetSessionId != 0) return;
  const TSerMemoryStream* bytes = wrapper.ActionMS.As();
  if (bytes == nullptr) {
    server_.Log(ActionText(wrapper) + ": ActionMS holds a " + wrapper.ActionMS.Get()->ClassName());
    return;
  }
  // Read from a copy: the stored wrapper's stream keeps its position.
  TMemoryStream stream(bytes->Stream.Bytes());
  std::unique_ptr<TSerializable> action;
  try {
    action = DeSerializeFromStream(stream);
    // Thrown inside the try so that leftover bytes are logged and dropped just like an action that
    // fails to decode.
    if (stream.Remaining() != 0) {
      throw EDeserializationException(std::to_string(stream.Remaining()) +
                                      " bytes after the object");
    }
  } catch (const Exception& e) {
    server_.Log(ActionText(wrapper) + ": ActionMS does not decode: " + e.Message());
    return;
  }
  const auto handler = handlers_.find(action->ClassId());
  if (handler == handlers_.end()) {
    server_.Log(ActionText(wrapper) + ": " + action->ClassName() + " has no handler");
    return;
  }
  // Built before the handler runs: its answers call Trim, which may forget the very record that
  // wrapper refers to.
  const std::string what = ActionText(wrapper) + ": " + action->ClassName();
  server_.Log(what + " handled");
  // Copied: the handler's own answers are added to the list that holds the request.
  const std::unique_ptr<TSerializable> request = wrapper.Clone();
  TActionContext context{static_cast<const TAppServerActionMsgWrapper&>(*request), *this, changes_};
  try {
    handler->second(context, *action);
  } catch (const std::exception& e) {
    // A failing handler ends in the log and does not disturb the add that triggered it; answers it
    // had already sent stay in the list.
    server_.Log(what + ": the handler failed: " + e.what());
  }
}

void TActionService::UpdateStream(TActionContext& context, const TSerializable& action) {
  const auto& request = static_cast<const TDLSMsgUpdateDListElems&>(action);
  // A wrapper class id does not identify a list by itself, so the domain and local list ids
  // complete the key; for other lists the class id is enough.
  const TListKey key = request.ListId == TDListElemWrapper::kClassId
                           ? TListKey::Wrapped(request.LocalDomainId, request.LocalListId)
                           : TListKey::Plain(request.ListId);
  const uint32_t made = context.Changes.TouchElems(key, request.ElemId, context.Request.DLSUserId);
  std::unique_ptr<TSerializable> answer = request.Clone();
  // ElemId has two roles: the request's value is passed to TouchElems, and the answer returns the
  // result in the same field. If 500 is asked for and TouchElems returns 120, the client gets its
  // request back with ElemId 120.
  static_cast<TDLSMsgUpdateDListElems&>(*answer).ElemId = made;
  context.Answer(*answer);
}
