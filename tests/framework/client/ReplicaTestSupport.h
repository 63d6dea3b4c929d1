#pragma once

// What the replication tests share: a wrapped list (of TDLSSystemParameter records, a registered
// framework class standing where an application record class stands), records, wrappers and the
// server's notices built as the server sends them, a test client that keeps its diagnostic lines,
// and a view that writes down what it is told.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/testsupport/LogKeeping.h"
#include "tests/testsupport/TestDListClient.h"

inline constexpr uint32_t kParameterClass = TDLSSystemParameter::kClassId;
inline constexpr uint16_t kWrapperListId = TDListElemWrapper::kClassId;

// A wrapped list of parameter records of one domain, keyed by ParameterId, set up as an
// application's list getter sets up its wrapped lists.
class TWrappedParameterList : public TClientDList {
 public:
  TWrappedParameterList(TDListClientBase* client, uint32_t domainId)
      : TClientDList(TDListElemWrapper::StaticClass(), client,
                     TDListWrapperFilter::Make(kParameterClass, domainId)) {
    IsWrapped = true;
    DomainId = domainId;
    LocalClassId = kParameterClass;
  }
  VANTRIC_CLIENT_DLIST(TDLSSystemParameter)
  void SetElemId(TSerializable& elem, uint32_t id) override {
    if (auto* parameter = dynamic_cast<TDLSSystemParameter*>(&elem)) parameter->ParameterId = id;
  }
  uint32_t GetElemId(const TSerializable& elem) const override {
    const auto* parameter = dynamic_cast<const TDLSSystemParameter*>(&elem);
    return parameter ? parameter->ParameterId : elem.GetPrimaryKeyValue();
  }
};

// key -> Value: what a list of parameter records (plain or wrapped) holds, or should.
using TContent = std::map<uint32_t, std::string>;

// The domain of the replicated lists in these tests.
inline constexpr uint32_t kDomain = 1;

// Keys first to last, each holding value followed by its key.
inline TContent Range(uint32_t first, uint32_t last, const std::string& value) {
  TContent content;
  for (uint32_t key = first; key <= last; ++key) content[key] = value + std::to_string(key);
  return content;
}

inline TContent ContentOf(const TClientDList& list) {
  TContent content;
  for (int i = 0; i < list.Count(); ++i) {
    const auto& parameter = dynamic_cast<const TDLSSystemParameter&>(*list.Items(i));
    content[parameter.ParameterId] = parameter.Value;
  }
  return content;
}

inline std::unique_ptr<TDLSSystemParameter> Parameter(uint32_t id, const std::string& value = "") {
  auto parameter = std::make_unique<TDLSSystemParameter>();
  parameter->ParameterId = id;
  parameter->Name = "P" + std::to_string(id);
  parameter->Value = value;
  return parameter;
}

inline std::unique_ptr<TDListElemWrapper> Wrapped(const TSerializable& record, uint32_t domainId,
                                                  uint32_t key,
                                                  uint32_t localListId = kParameterClass) {
  return TDListElemWrapper::Wrap(record, domainId, localListId, key);
}

// A wrapper whose ElemMS holds bytes rather than a record.
inline std::unique_ptr<TDListElemWrapper> WrappedBytes(std::vector<uint8_t> bytes,
                                                       uint32_t domainId, uint32_t key) {
  auto wrapper = std::make_unique<TDListElemWrapper>();
  wrapper->DomainId = domainId;
  wrapper->LocalListId = kParameterClass;
  wrapper->LocalElemId = key;
  wrapper->ElemMS.As()->Stream = TMemoryStream(std::move(bytes));
  return wrapper;
}

// Message 11 or 12: M is TDLSMsgDListElemAdded or TDLSMsgDListElemUpdated.
template <class M>
std::unique_ptr<M> Notice(uint16_t listId, std::unique_ptr<TSerializable> elem,
                          TDateTime serverTime = 45001) {
  auto msg = std::make_unique<M>();
  msg->ListId = listId;
  msg->ServerTime = serverTime;
  msg->Elem.Reset(std::move(elem));
  return msg;
}

inline std::unique_ptr<TDLSMsgDListElemDeleted> Deletion(uint16_t listId, uint32_t key,
                                                         TDateTime serverTime = 45001) {
  auto msg = std::make_unique<TDLSMsgDListElemDeleted>();
  msg->ListId = listId;
  msg->ElemId = key;
  msg->ServerTime = serverTime;
  return msg;
}

inline std::unique_ptr<TDLSMsgDListElemDeleted> WrappedDeletion(
    uint32_t domainId, uint32_t key, TDateTime serverTime = 45001,
    uint32_t localListId = kParameterClass) {
  auto msg = Deletion(kWrapperListId, 0, serverTime);
  msg->WrappedList = true;
  msg->WrappedDomainId = domainId;
  msg->WrappedLocalListId = localListId;
  msg->WrappedElemId = key;
  return msg;
}

// The answer to a wrapped list's subscription (its filter names domainId's parameter list).
inline std::unique_ptr<TDLSDMsgListSubscrResponse> WrappedAnswer(
    uint32_t domainId, uint32_t subscriptionId, std::vector<std::unique_ptr<TSerializable>> items,
    bool complete = false) {
  auto answer = Answer(kWrapperListId, subscriptionId, std::move(items), complete);
  answer->FilterObj.Reset(TDListWrapperFilter::Make(kParameterClass, domainId));
  return answer;
}

// The keys list holds, ascending (a key held twice shows twice).
inline std::vector<uint32_t> Keys(const TClientDList& list) {
  std::vector<uint32_t> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.GetElemId(*list.Items(i)));
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The test client, its diagnostic lines kept, and every message counted as sent, as over a live
// connection (so a query's answer is awaited).
class TReplicaClient : public TLogKeeping<TTestClient> {
 public:
  TReplicaClient() {
    DomainId = 3;
    SessionId = 4;
    DLSUserId = 5;
  }

 protected:
  int SendToServer(uint16_t msgId, const TSerializable& msg) override {
    TTestClient::SendToServer(msgId, msg);
    return 0;
  }
};

// A view that writes each callback down as "added 5", "updated 5", "deleted 5" or "loaded"; extra
// runs after the note (its element nullptr for "loaded").
class TViewRecorder {
 public:
  using TExtra = std::function<void(const std::string& event, TSerializable* elem)>;

  explicit TViewRecorder(TClientDList& list, TExtra extra = {})
      : view_(list.CreateView()), extra_(std::move(extra)) {
    view_->OnElemAdded = Note("added");
    view_->OnElemUpdated = Note("updated");
    view_->OnElemDeleted = Note("deleted");
    view_->OnLoaded = [this](TDListView*) {
      events.push_back("loaded");
      if (extra_) extra_("loaded", nullptr);
    };
  }
  std::vector<std::string> events;
  TDListView& View() { return *view_; }

 private:
  TDListView::TElemEvent Note(const std::string& what) {
    return [this, what](TDListView* view, TSerializable* elem) {
      const std::string key = elem ? std::to_string(view->List()->GetElemId(*elem)) : "nil";
      events.push_back(what + " " + key);
      if (extra_) extra_(what, elem);
    };
  }
  std::unique_ptr<TDListView> view_;
  TExtra extra_;
};
