#pragma once

// A broker client for tests without a server, and the records they feed it. TTestBrokerClient
// keeps its session timer stopped, records every message it would send (where it leaves the
// sender), reads back the business actions among them, keeps its log lines, and takes list
// changes as the server would send them: wrapped element notices through the real dispatch.

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "framework/protocol/MessageIds.h"

// The user that TTestBrokerClient::LogOn logs on as.
inline constexpr uint32_t kLogOnUserId = 5;

class TTestBrokerClient : public TBrokerAppClient {
 public:
  explicit TTestBrokerClient(const std::vector<std::string>& parameters = {})
      : TBrokerAppClient(EmptyConfig(), parameters) {
    SessionTimer().stop();
  }

  struct TSent {
    uint16_t msgId;
    std::unique_ptr<TSerializable> msg;
  };
  std::vector<TSent> sent;
  mutable std::vector<std::string> lines;
  // Against a real server: the logon's list getters wait for their answers.
  bool waitForLists = false;

  void Log(const std::string& text) const override {
    lines.push_back(text);
    TBrokerAppClient::Log(text);
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  bool LoggedStartingWith(const std::string& start) const {
    for (const std::string& l : lines) {
      if (l.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  size_t Count(uint16_t msgId) const {
    size_t n = 0;
    for (const TSent& s : sent) n += s.msgId == msgId;
    return n;
  }
  // The business actions sent, decoded from their wrappers in the action-message list.
  std::vector<std::unique_ptr<TSerializable>> Actions() const {
    std::vector<std::unique_ptr<TSerializable>> actions;
    for (const TSent& s : sent) {
      if (s.msgId != kMsgAddDListElem) continue;
      const auto& add = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg);
      const auto* wrapper = dynamic_cast<const TAppServerActionMsgWrapper*>(add.Elem.Get());
      if (add.ListId != TAppServerActionMsgWrapper::kClassId || wrapper == nullptr) continue;
      TMemoryStream bytes = wrapper->ActionMS.As()->Stream;
      bytes.Seek(0);
      actions.push_back(DeSerializeFromStream(bytes));
    }
    return actions;
  }
  template <class T>
  std::vector<const T*> ActionsOf(const std::vector<std::unique_ptr<TSerializable>>& all) const {
    std::vector<const T*> out;
    for (const auto& a : all) {
      if (auto* t = dynamic_cast<const T*>(a.get())) out.push_back(t);
    }
    return out;
  }

  // A successful logon as user 5, session 4, domain 3.
  void LogOn() {
    TDLSMsgLogonResponse answer;
    answer.Success = true;
    answer.LocalDomainId = 3;
    answer.LocalSessionId = 4;
    answer.LocalDLSUserId = kLogOnUserId;
    MessageReceived(kMsgLogonResponse, &answer);
  }

  // The server's element notices for a broker record, wrapped, through the dispatch.
  void Added(const TSerializable& record, uint32_t wrapperId = 900) {
    TDLSMsgDListElemAdded msg;
    Fill(msg, record, wrapperId);
    MessageReceived(kMsgDListElemAdded, &msg);
  }
  void Updated(const TSerializable& record, uint32_t wrapperId = 900) {
    TDLSMsgDListElemUpdated msg;
    Fill(msg, record, wrapperId);
    MessageReceived(kMsgDListElemUpdated, &msg);
  }
  void Deleted(const TSerializable& record) {
    TDLSMsgDListElemDeleted msg;
    msg.ListId = TDListElemWrapper::kClassId;
    msg.WrappedList = true;
    msg.WrappedDomainId = DomainId;
    msg.WrappedLocalListId = record.ClassId();
    msg.WrappedElemId = record.GetPrimaryKeyValue();
    msg.ElemId = 901;
    MessageReceived(kMsgDListElemDeleted, &msg);
  }
  // A complete subscription answer for the wrapped list of cls holding records.
  void Answered(const TSerializableClass& cls, const std::vector<const TSerializable*>& records) {
    TDLSDMsgListSubscrResponse answer;
    answer.ListId = TDListElemWrapper::kClassId;
    answer.SubscriptionID = 77;
    answer.CompleteResynchWasNecessary = true;
    answer.FilterObj.Reset(TDListWrapperFilter::Make(cls.ClassId, DomainId));
    auto* items = dynamic_cast<TSerializableList*>(answer.ObjList.Get());
    for (const TSerializable* record : records) {
      items->Add(TDListElemWrapper::Wrap(*record, DomainId, record->ClassId(),
                                         record->GetPrimaryKeyValue()));
    }
    MessageReceived(kMsgListSubscrResponse, &answer);
  }

  // Direct filling for checks that need no notices: the list counts as loaded.
  template <class TList, class TRecord>
  void Put(TList& list, const TRecord& record) {
    if (!list.Loaded) list.SetLoaded(1);
    list.InsertElem(record.Clone());
  }

 protected:
  int SendToServer(uint16_t msgId, const TSerializable& msg) override {
    sent.push_back({msgId, msg.Clone()});
    return TBrokerAppClient::SendToServer(msgId, msg);
  }
  // Without a server the lists a first logon fetches are not waited for.
  bool WaitForListLoaded(TClientDList& list, int timeoutMs) override {
    return waitForLists && TBrokerAppClient::WaitForListLoaded(list, timeoutMs);
  }

 private:
  template <class TMsg>
  void Fill(TMsg& msg, const TSerializable& record, uint32_t wrapperId) {
    msg.ListId = TDListElemWrapper::kClassId;
    msg.WrappedList = true;
    auto wrapper =
        TDListElemWrapper::Wrap(record, DomainId, record.ClassId(), record.GetPrimaryKeyValue());
    wrapper->WrapperId = wrapperId;
    msg.Elem.Reset(std::move(wrapper));
  }

  // A folder without Config.Ini: the built-in settings.
  static const TConfigParams& EmptyConfig() {
    static const QTemporaryDir dir;
    static const TConfigParams config(dir.path().toStdString());
    return config;
  }
};

// Records with the members the tests look at; each a new record the caller owns.
inline std::unique_ptr<TSecurityDefinition> Definition(uint32_t id, const std::string& board,
                                                       int32_t pips = 0, uint32_t group = 10) {
  auto d = std::make_unique<TSecurityDefinition>();
  d->SecurityId = id;
  d->BoardLabel = board;
  d->PipsIncrement = pips;
  d->InstrumentGroupId = group;
  return d;
}
inline std::unique_ptr<TSecurityMarketView> MarketView(uint32_t id, const std::string& bid,
                                                       const std::string& ofr) {
  auto v = std::make_unique<TSecurityMarketView>();
  v->SecurityId = id;
  v->BidPriceStr = bid;
  v->OfrPriceStr = ofr;
  return v;
}
inline std::unique_ptr<TUserInfo> UserRecord(uint32_t id, bool canTrade, bool isBroker = false,
                                             uint32_t defaultAccount = 0) {
  auto u = std::make_unique<TUserInfo>();
  u->DLSUserId = id;
  u->CanExecuteTrades = canTrade;
  u->IsBroker = isBroker;
  u->DefaultAccountId = defaultAccount;
  return u;
}
inline std::unique_ptr<TTradingAccount> Account(uint32_t id) {
  auto a = std::make_unique<TTradingAccount>();
  a->AccountId = id;
  a->ShortName = "A" + std::to_string(id);
  return a;
}
inline std::unique_ptr<TOrder> LiveOrder(uint32_t id, uint32_t security, bool isBid,
                                         uint32_t account) {
  auto o = std::make_unique<TOrder>();
  o->OrderId = id;
  o->SecurityId = security;
  o->IsBid = isBid;
  o->IsLive = true;
  o->OnBehalfOfAccountId = account;
  o->OrderPrice = "99.5";
  return o;
}
// A broker's parameter, or with TDLSSystemParameter one of the list server's own.
template <class TParameter = TSystemParameter>
std::unique_ptr<TParameter> Parameter(uint32_t id, const std::string& name,
                                      const std::string& value) {
  auto p = std::make_unique<TParameter>();
  p->ParameterId = id;
  p->Name = name;
  p->Value = value;
  return p;
}
