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
#include "framework/text/DateTime.h"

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

// The floating-rate note "FRN 27": not callable, quarterly, coupon 4.5, redemption 100, spread
// 50 bp, actual/360, on the USD curve, maturing 15 Mar 2027, settling 1 Jul 2025. byMargin: its
// orders are entered as a margin (CalcPrice), else as a price (CalcYield).
inline std::unique_ptr<TSecurityDefinition> FrnNote(uint32_t id, bool byMargin = false) {
  auto note = Definition(id, "FRN 27");
  note->Frequency = "4";
  note->Coupon = "4.5";
  note->Redemption = "100";
  note->Spread = "50";
  note->YearCalc = 1;
  note->Curve = "USD";
  note->MaturityDate = EncodeDateTime({2027, 3, 15});
  note->SettlementDate = EncodeDateTime({2025, 7, 1});
  note->CalcYield = !byMargin;
  note->CalcPrice = byMargin;
  return note;
}
// The fifteen points of the US curve FrnNote is priced from, overnight to twelve months, ids 1
// to 15 in date order. On it a margin of 75.6605 bp comes to the price 99.5.
inline std::vector<std::unique_ptr<TYieldCurve>> UsCurve() {
  // clang-format off
  const struct { const char* label; int y, m, d; const char* rate; } points[] = {
    {"O/N", 2025, 7, 2, "4.30"}, {"1W", 2025, 7, 8, "4.31"}, {"2W", 2025, 7, 15, "4.32"},
    {"1M", 2025, 8, 1, "4.33"},  {"2M", 2025, 9, 1, "4.35"}, {"3M", 2025, 10, 1, "4.37"},
    {"4M", 2025, 11, 3, "4.38"}, {"5M", 2025, 12, 1, "4.40"}, {"6M", 2026, 1, 2, "4.41"},
    {"7M", 2026, 2, 2, "4.42"},  {"8M", 2026, 3, 2, "4.43"}, {"9M", 2026, 4, 1, "4.45"},
    {"10M", 2026, 5, 1, "4.46"}, {"11M", 2026, 6, 1, "4.47"}, {"12M", 2026, 7, 1, "4.48"},
  };
  // clang-format on
  std::vector<std::unique_ptr<TYieldCurve>> curve;
  for (const auto& p : points) {
    auto point = std::make_unique<TYieldCurve>();
    point->YieldCurveID = static_cast<uint32_t>(curve.size() + 1);
    point->Curve = "US";
    point->DateLabel = p.label;
    point->dt = EncodeDateTime({p.y, p.m, p.d});
    point->Rate = p.rate;
    curve.push_back(std::move(point));
  }
  return curve;
}
