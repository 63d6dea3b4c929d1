#include "framework/client/AppClients.h"

TAppClient::TAppClient(const TConfigParams& config) : TDListClient(config) {
  ControlType = cctAppClient;
}

// The view goes before the lists it watches (the base frees them).
TAppClient::~TAppClient() { ActionView.reset(); }

void TAppClient::InitializeLists() {
  InitializeSystemLists();
  TClientDList* actions = GetAppServerActionMsgWrapperDList();
  GetAppServerActionMsgResponseDList();
  // The view tells list changes; actions are taken from the added notices themselves
  // (OnDLSMsgDListElemAdded), so it carries no handler.
  ActionView = actions->CreateView();
}

void TAppClient::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  TDListClient::OnDLSMsgLogonResponse(msg);
  if (!msg.Success || ListsInitialized) return;
  // Set first: the set-up waits in nested loops, where another logon answer may be handled.
  ListsInitialized = true;
  try {
    InitializeLists();
  } catch (const std::exception& e) {
    Log("TAppClient.OnDLSMsgLogonResponse - Exception: " + std::string(e.what()));
  }
}

void TAppClient::OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) {
  TDListClient::OnDLSMsgDListElemAdded(msg);
  if (msg.ListId != TAppServerActionMsgWrapper::kClassId) return;
  if (!ActionView || ActionView->List() == nullptr) return;
  // The notice's own element, alive until its dispatch ends; the list's copy may be changed or
  // freed by a message handled inside a view's modal loop.
  ActionMsgAdded(ActionView.get(), msg.Elem.Get());
}

void TAppClient::ActionMsgAdded(TDListView*, TSerializable* elem) {
  auto* wrapper = dynamic_cast<TAppServerActionMsgWrapper*>(elem);
  if (wrapper != nullptr && wrapper->DomainId == DomainId) ProcessActionMsg(*wrapper);
}

void TAppClient::ProcessActionMsg(TAppServerActionMsgWrapper& wrapper) {
  static const std::string kWhere = "TAppClient.ProcessActionMsg";
  // The client's own action coming back, or one for another session or the application server.
  if (wrapper.OriginalClientSessionId == SessionId) return;
  if (wrapper.TargetSessionId != SessionId) return;
  std::unique_ptr<TSerializable> action;
  try {
    TSerMemoryStream* bytes = wrapper.ActionMS.As();
    if (bytes == nullptr) {
      throw EDeserializationException(std::string("ActionMS holds a ") +
                                      wrapper.ActionMS.Get()->ClassName());
    }
    bytes->Stream.Seek(0);
    action = DeSerializeFromStream(bytes->Stream);
  } catch (const std::exception& e) {
    Log(kWhere + " - action " + std::to_string(wrapper.ActionID) + " not read: " + e.what());
    return;
  }
  try {
    HandleAppServerAction(wrapper.OriginalClientSessionId, *action);
  } catch (const std::exception& e) {
    Log(kWhere + " - action " + std::to_string(wrapper.ActionID) + ": " + e.what());
  }
}
