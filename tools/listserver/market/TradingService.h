#pragma once

// TTradingService: the broker's matching server as the list server plays it. It handles the
// business actions the broker client sends to the application server (new orders, activations,
// cancels, flash answers, deal check-outs) and answers them the way the client expects: a new
// order with a TBMsgNewOrderAck addressed to the requester's session, everything else through
// changes of the broker's wrapped lists (orders, market views, deals, flashes, trade events),
// told to every subscriber. It reads the rules of the market from those lists too: the system
// parameters "Market State", "Allow Locked", "Upsize Time", "Max Order Amount", "Default Deal
// Type" and "Default Currency", the users' rights, the instruments and their groups'
// TExtendedInstrumentGroup. The rules in full are in README.md ("Trading").
//
// Orders, deals and flashes live in the store like every list; the service keeps only what no
// record holds: which deal each open flash books, and when each booked flash goes. Times come
// from the options' clock, so tests move time by hand and never wait.
//
// The service borrows the server, the change service and the action service for its whole life;
// server thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "broker/BrokerRecordsMarket.h"
#include "broker/BrokerRecordsRequests.h"
#include "broker/BrokerRecordsTrading.h"
#include "broker/BrokerRecordsUsers.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/market/TradingHistory.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ActionService.h"
#include "tools/listserver/services/ChangeService.h"

struct TTradingOptions {
  // The domain whose broker lists the market is.
  uint32_t DomainId = 1;
  // How often open flashes are looked at for their expiry and booked ones for their deletion.
  std::chrono::milliseconds FlashScanInterval{250};
  // How long a booked flash stays in the list, so that both sides see its last state.
  std::chrono::milliseconds FlashDeleteDelay{3000};
  // The query database the history rows go to (a working copy); empty for none.
  std::filesystem::path HistoryFile;
  // A client's new instrument gets its market view (same SecurityId and BoardLabel) at once,
  // as the broker's server opens a market for it.
  bool MarketViewForNewDefinition = true;
  // The server's clock.
  std::function<TDateTime()> Clock = Now;
};

class TTradingService {
 public:
  // The names of the system parameters the service reads (compared without regard to case).
  static constexpr const char* kMarketState = "Market State";
  static constexpr const char* kAllowLocked = "Allow Locked";
  static constexpr const char* kUpsizeTime = "Upsize Time";
  static constexpr const char* kMaxOrderAmount = "Max Order Amount";
  static constexpr const char* kDefaultDealType = "Default Deal Type";
  static constexpr const char* kDefaultCurrency = "Default Currency";
  static constexpr const char* kHighlightTime = "Highlight Time";

  // Registers the handlers of the five requests with actions and the flash scan with the
  // server's timer; opens the history file when one is given (raises Exception when it does not
  // open).
  TTradingService(TListServer& server, TChangeService& changes, TActionService& actions,
                  TTradingOptions options);
  ~TTradingService();
  TTradingService(const TTradingService&) = delete;
  TTradingService& operator=(const TTradingService&) = delete;

  // Handles one request as stored in the action list (its sender's session and user are the
  // server's stamps). Requests of other classes are ignored.
  void Handle(const TAppServerActionMsgWrapper& request, const TSerializable& action);
  // Handles a request of the server's own market makers as if the user had sent it from a
  // client: the same checks, the same changes. It comes from no session, so a new order gets no
  // acknowledgement.
  void HandleForUser(uint32_t dlsUserId, const TSerializable& action);
  // Puts every market view whose best prices differ from the book's (a data folder's views need
  // not agree with its orders); the rest stay as they are.
  void RefreshMarketViews();
  // The system parameter of that name read as an integer; 0 when absent.
  int64_t IntegerParameter(const char* name) const;
  // The best live order of a side, from accounts other than exceptAccount when given: the
  // highest bid and the lowest offer (the other way round in an inverted group), the lower
  // OrderId among equal prices.
  const TOrder* BestOrder(uint32_t securityId, bool isBid, const uint32_t* exceptAccount) const;
  // The live orders of an instrument, by ascending OrderId.
  std::vector<const TOrder*> LiveOrders(uint32_t securityId) const;
  // Declines the open sides of every flash whose upsize time has passed and books it; deletes
  // booked flashes whose delay has passed; clears the highlights whose time is up. The timer
  // calls it; tests call it with their clock.
  void ScanFlashes();

 private:
  // A new order or an activation, as both are checked and entered.
  struct TEntry {
    enum class TKind { NewOrder, Activation } Kind;
    const TAppServerActionMsgWrapper& Request;
    uint32_t SecurityId;
    bool IsBid;
    bool WorkMissedAmount;
    bool IsCounter;
    uint32_t AccountId;
    uint32_t TraderId;
    uint32_t BrokerId;
    std::string Price;
    std::string Yield;
    std::string Amount;
  };
  // Where a checked entry goes: nothing (refused), the book, or a trade with that order.
  struct TVerdict {
    // As the client is told it.
    std::string Refusal;
    // As the log writes it, when it quotes a client's text (escaped and cut); else empty.
    std::string Logged;
    uint32_t TargetOrderId = 0;
    const std::string& LogText() const { return Logged.empty() ? Refusal : Logged; }
  };

  void NewOrder(const TAppServerActionMsgWrapper& request, const TBMsgNewOrder& msg);
  void ActivateOrder(const TAppServerActionMsgWrapper& request, const TBMsgActivateOrder& msg);
  void CancelOrder(const TAppServerActionMsgWrapper& request, const TBMsgCancelOrder& msg);
  void UpdateFlash(const TAppServerActionMsgWrapper& request, const TBMsgUpdateFlash& msg);
  void CheckOut(const TAppServerActionMsgWrapper& request, const TBMsgCheckOut& msg);

  TVerdict Check(const TEntry& entry) const;
  // Enters a checked order: into the book, or traded with the target.
  void Enter(const TEntry& entry, const TVerdict& verdict);
  void Trade(const TOrder& counter, uint32_t targetOrderId, double amount, TDateTime now);
  // Puts the flash as finished, books its upsize into its deal and schedules its deletion.
  void Book(std::unique_ptr<TFlash> flash, TDateTime now);
  // The terms a new deal's confirmation prints, from its instrument and amount.
  void SetDealTerms(TMatchedDealRecord& deal) const;
  // Adds the deal's CDS confirmation terms (its first payment date) when it has none.
  void AddConfirmationTerms(const TMatchedDealRecord& deal);
  // The security's market view flashes a side while a flash of a trade on it is open.
  void ShowOpenFlashes(uint32_t securityId);
  // Logs a refused or ignored request; a client's repeated ones once per kind (see
  // TListServer::LogRepeatable).
  void LogRefusal(const TAppServerActionMsgWrapper& request, const std::string& text,
                  const std::string& kind) const;

  bool IsInverted(uint32_t securityId) const;
  // Puts the security's market view, its best prices taken from the live orders; change adds
  // what else the event changes (last trade, last bid or offer).
  void RefreshMarketView(uint32_t securityId, TDateTime now,
                         const std::function<void(TSecurityMarketView&)>& change = nullptr);
  // Sets the view's sides to the best live orders of the book.
  void FillBestSides(TSecurityMarketView& view) const;

  // The order as it now stands, in the order list (a new one with OrderId 0 gets its key) and in
  // the history; returns its OrderId.
  uint32_t PutOrder(std::unique_ptr<TOrder> order, uint32_t userId);
  void AddEvent(std::unique_ptr<TTradeEvent> event, uint32_t userId);
  // Adds the market view of a definition a client has just added, when it has none.
  void OpenMarket(const TSecurityDefinition& definition);
  // A version row of a deal, a CDS confirmation or an override (the change service's hook).
  void RecordVersion(const TSerializable& version);

  const TSystemParameter* Parameter(const char* name) const;
  bool BooleanParameter(const char* name) const;

  template <class T>
  const T* Find(uint32_t key) const;
  template <class T>
  TListKey Key() const {
    return TListKey::Wrapped(options_.DomainId, T::kClassId);
  }
  void Log(const std::string& line) const;

  TListServer& server_;
  TChangeService& changes_;
  TActionService& actions_;
  TTradingOptions options_;
  std::unique_ptr<TTradingHistory> history_;
  // The deal each flash books, by FlashID; a flash leaves the map when it is deleted.
  std::map<uint32_t, uint32_t> flashDeals_;
  // When each booked flash is deleted, by FlashID.
  std::map<uint32_t, TDateTime> flashDeletions_;
  // When the highlights of a view end, by SecurityId.
  std::map<uint32_t, TDateTime> highlightEnds_;
  // The book: the ids of the live orders of each instrument, kept from every applied change of
  // the order list (whoever makes it), so that a look at the book costs its own orders and not
  // every order of the day. Made afresh from the list when the list changed behind the change
  // service's back (its size or time differ from what the book last saw).
  void NoteOrder(const TOrder& order, bool removed);
  void SyncBook() const;
  mutable std::map<uint32_t, std::set<uint32_t>> book_;
  mutable std::map<uint32_t, uint32_t> bookSecurity_;
  mutable size_t bookSize_ = 0;
  mutable TDateTime bookTime_ = -1;
};
