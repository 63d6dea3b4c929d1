#pragma once

// TBrokerAppClientBase: the client class that binds the broker's 31 replicated lists. Every
// broker list travels inside the generic wrapper list (list id 12027) and is told apart by its
// domain and its record's class id. One table below names the lists; it generates the typed
// client-list classes (TSecurityDefinitionClientDList …) and the getters
// (GetSecurityDefinitionDList …), which create each list on first use and never subscribe or
// wait: the start-up download subscribes them all. Incoming business actions addressed to this
// session are routed here; acknowledgements of new orders go to OnBMsgNewOrderAck.
//
// GUI thread only.

#include <array>
#include <memory>

#include "broker/BrokerAppServer_GeneratedBaseClasses.h"
#include "framework/client/AppClients.h"

// index, record name (the list is <name>DList, its class T<name>ClientDList), record class.
// clang-format off
#define VANTRIC_BROKER_DLISTS(X)                                            \
  X(0,  SecurityDefinition,      TSecurityDefinition)                       \
  X(1,  TradingAccount,          TTradingAccount)                           \
  X(2,  SecurityMarketView,      TSecurityMarketView)                       \
  X(3,  Order,                   TOrder)                                    \
  X(4,  HistoricalOrder,         THistoricalOrder)                          \
  X(5,  MatchedDealRecord,       TMatchedDealRecord)                        \
  X(6,  InstrumentGroup,         TInstrumentGroup)                          \
  X(7,  UserInfo,                TUserInfo)                                 \
  X(8,  InstitutionRecord,       TInstitutionRecord)                        \
  X(9,  SystemParameter,         TSystemParameter)                          \
  X(10, Flash,                   TFlash)                                    \
  X(11, ClientWindowSettings,    TClientWindowSettings)                     \
  X(12, ClientTabSettings,       TClientTabSettings)                        \
  X(13, ClientWindowPalette,     TClientWindowPalette)                      \
  X(14, TradeEvent,              TTradeEvent)                               \
  X(15, HistoricalTradeEvent,    THistoricalTradeEvent)                     \
  X(16, EventFilter,             TEventFilter)                              \
  X(17, YieldCurve,              TYieldCurve)                               \
  X(18, SpeedKeys,               TSpeedKeys)                                \
  X(19, HolidayRecord,           THolidayRecord)                            \
  X(20, ExtendedInstrumentGroup, TExtendedInstrumentGroup)                  \
  X(21, Indicative,              TIndicative)                               \
  X(22, CDSConfirmation,         TCDSConfirmation)                          \
  X(23, ConfirmationOverRide,    TConfirmationOverRide)                     \
  X(24, ConfirmationLayoutHeader, TConfirmationLayoutHeader)                \
  X(25, ConfirmationLayoutDetail, TConfirmationLayoutDetail)                \
  X(26, ForeignKeyInformation,   TForeignKeyInformation)                    \
  X(27, DealTypes,               TDealTypes)                                \
  X(28, Currencies,              TCurrencies)                               \
  X(29, ConfirmationType,        TConfirmationType)                         \
  X(30, Confirmation,            TConfirmation)
// clang-format on

inline constexpr int kBrokerDListCount = 31;

class TBrokerAppClientBase;

// A wrapped client list of one broker record class, whose key is the record's first member.
class TBrokerClientDList : public TClientDList {
 public:
  TBrokerClientDList(const TSerializableClass& recordClass, TBrokerAppClientBase* client);
  void SetElemId(TSerializable& elem, uint32_t id) override;
  uint32_t GetElemId(const TSerializable& elem) const override;
};

#define VANTRIC_DECLARE_BROKER_DLIST(Index_, Name_, Record_)               \
  class T##Name_##ClientDList : public TBrokerClientDList {                \
   public:                                                                 \
    static constexpr int kBrokerIndex = Index_;                            \
    explicit T##Name_##ClientDList(TBrokerAppClientBase* client)           \
        : TBrokerClientDList(Record_::StaticClass(), client) {}            \
    VANTRIC_CLIENT_DLIST(Record_)                                          \
  };
VANTRIC_BROKER_DLISTS(VANTRIC_DECLARE_BROKER_DLIST)
#undef VANTRIC_DECLARE_BROKER_DLIST

class TBrokerAppClientBase : public TAppClient {
 public:
  explicit TBrokerAppClientBase(const TConfigParams& config = ConfigParams());
  ~TBrokerAppClientBase() override;

  // The getters: the list, made on the first call, the same object afterwards.
#define VANTRIC_BROKER_DLIST_GETTER(Index_, Name_, Record_) \
  T##Name_##ClientDList* Get##Name_##DList() {              \
    return static_cast<T##Name_##ClientDList*>(GetBrokerDList(Index_)); \
  }
  VANTRIC_BROKER_DLISTS(VANTRIC_BROKER_DLIST_GETTER)
#undef VANTRIC_BROKER_DLIST_GETTER

  // The broker list at index 0 to 30 through its getter; nullptr outside.
  TClientDList* GetBrokerDList(int index);
  // "SecurityDefinitionDList" …; index 0 to 30.
  static std::string BrokerDListName(int index);
  // The record class of the list at index 0 to 30.
  static const TSerializableClass& BrokerDListRecordClass(int index);

  // The twelve system list names, then the 31 broker list names.
  std::vector<std::string> GetDListNames() override;
  // Indexes from the inherited count on are the broker lists; others go to the inherited one.
  TClientDList* GetDListByIndex(int index) override;
  int GetDListCount(bool includeInherited) override;
  void InitializeDLSListEntriesForClientDefinedDLists(bool persistent) override;

  // Acknowledgements of new orders go to OnBMsgNewOrderAck; anything else to the inherited
  // handling, which refuses it.
  void HandleAppServerAction(uint32_t originalSessionId, TSerializable& msg) override;
  virtual void OnBMsgNewOrderAck(uint32_t originalSessionId, TBMsgNewOrderAck& ack) = 0;

  // Lists made before the first logon carry domain 0; a successful logon gives them, and their
  // filters, the session's domain before they are subscribed again.
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override;

 private:
  std::array<std::unique_ptr<TClientDList>, kBrokerDListCount> brokerLists_;
};
