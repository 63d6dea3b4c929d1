#pragma once

// TBrokerAppClient: the one client object of the process, for the domain "US Treasuries". The
// main window makes it at start-up and keeps it for the whole run. Every window reaches the
// broker's lists through its getters (TBrokerAppClientBase), the user's own record through
// LocalUserInfo, and the settings the server distributes through its fields, which follow the
// system-parameter list. Every order and flash request leaves through its operations, checked
// against the local lists (BrokerOrders.cpp); none waits for the server. It also keeps the
// floating-rate-note curves fed from the yield-curve list, writes its log, and keeps local
// snapshots of the lists (LocalSnapshots.cpp).
//
// Ownership: the client owns its four internal views, its logger, its security index and the
// snapshot database; records it hands out (LocalUserInfo, FindOrder) belong to their lists and
// may be freed by the next message: callers use them at once and keep keys, not pointers.
// Records passed in are only read during the call, before any box is shown.
//
// Errors: each operation logs an exception as "Exception in <operation> " and its message, then
// raises it again to its caller; the receive handlers' exceptions end at the dispatch boundary.
//
// GUI thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "broker/FrnYieldCalc.h"
#include "framework/logging/QMLogger.h"
#include "framework/logging/XLogger.h"

class TSnapshotDatabase;

// One entry of the security index: the definition and the market view the lists hold for one
// SecurityId. Both are the lists' elements; the index drops or clears them as the lists do.
struct TSecurity {
  uint32_t SecurityId = 0;
  TSecurityDefinition* Definition = nullptr;
  TSecurityMarketView* MarketView = nullptr;
};

class TBrokerAppClient : public TBrokerAppClientBase {
 public:
  static constexpr const char* kDomainName = "US Treasuries";
  // The log file in StateFolder(), written only with the /LOG switch.
  static constexpr const char* kLogFileName = "BrokerAppClient.log";
  static constexpr int32_t kLogMaxLines = 10000;
  // The mark a cancel leaves on the local order until the server's update: the date value 1.0.
  static constexpr TDateTime kCancelMark = 1.0;

  // parameters: the command line after the program's name; the first that begins with "/LOG",
  // in any case, turns the log file on.
  explicit TBrokerAppClient(const TConfigParams& config = ConfigParams(),
                            const std::vector<std::string>& parameters = ProgramParameters());
  ~TBrokerAppClient() override;

  // The running program's parameters (QCoreApplication's arguments without the program).
  static std::vector<std::string> ProgramParameters();

  // ---- Fields (system parameters and client-wide state) ----------------------------------
  // The index must be rebuilt before the next FindSecurity.
  bool SecuritiesDirty = true;
  std::unique_ptr<TDListView> YieldCurveView;
  std::unique_ptr<TDListView> SecurityDefinitionView;
  std::unique_ptr<TDListView> SecurityMarketViewView;
  std::unique_ptr<TDListView> SystemParameterView;
  // Expiry of the trading clock shared by the trader windows.
  TDateTime ClockExpiry = 0;
  bool ShowCurveOnMainScreen = false;
  bool UserSpecifiedAmount = false;
  bool AllOrNothing = false;
  bool WorkBalance = false;
  bool TradeThruStack = false;
  bool AllowLocked = false;
  bool AllowTrading = false;
  bool AllowAutoTrading = false;
  bool TestSystem = false;
  std::string ApplicationTitle;
  std::string BloombergAddress;
  // 1 open; 2 the trader grids ignore clicks; anything else closed (0 until the parameter).
  int MarketState = 0;
  // Seconds the upsize prompt stays open.
  int UpsizeTime = 0;
  // Seconds before the work-missed prompt answers by itself.
  int WorkBalanceTime = 0;
  // Days a new password stays valid; 0: passwords never expire.
  int PasswordExpiration = 0;
  // Never null: without /LOG a logger that writes nothing.
  std::unique_ptr<TQMLogger> Logger;
  // Local snapshots: the run's folder, the switch that keeps it current, and the database file
  // "Sync To Database" attaches (nothing reads it beyond opening it).
  std::filesystem::path LocalRoot;
  bool SaveLocally = false;
  bool SyncToDatabase = false;
  std::unique_ptr<TSnapshotDatabase> Database;
  // Set while a trade script plays: refused orders show no box.
  bool MacroRunning = false;
  // The money-market curves of the floating-rate-note maths, fed from the yield-curve list.
  TFrnCurves FrnCurves;

  // One line to the log file; a failing write goes to Qt's warning log instead of raising. The
  // list side's diagnostics come here too.
  void Log(const std::string& text) const override;

  // The user's own record (key: the own DLS user id), looked up on every call, or nullptr while
  // the user list has none.
  TUserInfo* LocalUserInfo();

  // ---- Logon and the internal views --------------------------------------------------------
  // The inherited handling; after a successful logon, SetupInternalDListViews.
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override;
  // Attaches the four views (security definitions, market views, system parameters, yield
  // curves) the first time; later calls (each reconnect's logon) keep them.
  void SetupInternalDListViews();

  // ---- Security index ----------------------------------------------------------------------
  // The entry of securityId, or nullptr; rebuilds the index first when it is dirty.
  TSecurity* FindSecurity(uint32_t securityId);
  // Rebuilds the index from the two lists as they stand.
  void ReIndexSecurities();
  void SecurityDefinitionAdded(TSecurityDefinition& definition);
  void DeletingSecurityDefinition(TSecurityDefinition& definition);
  // The definition list was (re)loaded; a complete resynchronisation may have removed elements
  // without a deletion notice, so the index is rebuilt.
  void SecurityDefinitionList();
  void SecurityMarketViewAdded(TSecurityMarketView& view);
  void DeletingSecurityMarketView(TSecurityMarketView& view);
  void SecurityMarketViewList();

  // ---- System parameters and curves ----------------------------------------------------------
  // Applies one parameter to its field; names compare without regard to case, unknown names and
  // unreadable values change nothing (see the table in BrokerAppClient.cpp).
  void SystemParameterChange(const TSystemParameter& parameter);
  void SystemParameterInitialized();
  void YieldCurveChanged(const TYieldCurve& point);
  void YieldCurveListLoaded();

  // A refused new order's FailureReason in a box captioned "Error", posted to the event loop so
  // it never opens inside the dispatch; nothing while a macro plays or for an accepted order.
  void OnBMsgNewOrderAck(uint32_t originalSessionId, TBMsgNewOrderAck& ack) override;

  // ---- Order and flash requests (BrokerOrders.cpp) ------------------------------------------
  // errorText receives the first failed check's text; with showErrors it is also shown in a box
  // captioned "Error". A missing definition is "Unknown security" and sends nothing; a missing
  // account sends account 0; a missing trader sends 0 for a broker, the own id otherwise.
  // Without the own user record or its CanExecuteTrades nothing is sent and nothing said.
  // Answers the request's transaction number, 0 when none was sent.
  uint32_t CreateNewOrder(const TSecurityDefinition* definition, bool isBid, bool workMissedAmount,
                          bool isCounter, const TTradingAccount* account, const TUserInfo* trader,
                          const std::string& price, const std::string& amount,
                          std::string& errorText, bool showErrors);
  // The balance an upsize left unfilled: a new order without IsCounter; a failed price or yield
  // calculation sends nothing.
  void ActivateOrder(const TSecurityDefinition* definition, bool isBid, bool workMissedAmount,
                     const TTradingAccount* account, const TUserInfo* trader,
                     const std::string& price, const std::string& amount, std::string& errorText,
                     bool showErrors);
  // Changes an own order: its checks, then a cancel, then a new order for the account of the
  // trader's DefaultAccountId with errors always shown. Everything the new order needs is found
  // before the cancel goes out. Always false.
  bool UpdateOrder(TOrder* order, const std::string& price, const std::string& amount,
                   const TUserInfo* trader, std::string& errorText, bool showErrors);
  // Sends the cancel and marks the list's order (and order, when it is another object) not live
  // with CancelTime kCancelMark until the server's update.
  void CancelOrder(TOrder* order);
  void UpdateFlash(uint32_t flashId, bool isBuy, const std::string& moreAmount);
  // The refusal of an upsize: UpdateFlash with an empty amount.
  void CancelFlash(uint32_t flashId, bool isBuy);
  // The newest live order of that security, side and account, or nullptr.
  TOrder* FindOrder(uint32_t securityId, bool isBid, uint32_t accountId);
  // Whether price does not cross the opposite best price (mirrored in a group with inverted
  // prices); false without definition or market view. Raises EConvertError for a price or best
  // price that is not a number.
  bool IsPriceValid(uint32_t securityId, bool isBid, const std::string& price);
  // Why an order at price is refused before anything else is checked: "Invalid price - "nan" is
  // not a number" for a price that is no decimal number (a market's "nan", "inf", "="); empty for
  // one that is. A new order or activation refuses with it (a note quoted by margin with its
  // pricing's reason), and a window asks it before it offers the order.
  static std::string UnreadablePrice(const std::string& price);
  // Whether the price's fraction is a whole number of steps of PipsIncrement / 10 (in price
  // units, counted in thousandths from the first three decimals of the text).
  bool CheckRateIncrement(const TSecurityDefinition* definition, const std::string& price,
                          std::string& errorText);

  // ---- Local snapshots (LocalSnapshots.cpp) --------------------------------------------------
  // The folder name of a list: the record class of a wrapped list, the element class otherwise.
  // Raises Exception for a wrapped list whose class id the registry does not hold.
  std::string NameFromList(const TClientDList& list) const;
  // LocalRoot/name/<key as %08u>, written whole under a temporary name and then renamed.
  void WriteObjectToFile(const std::string& name, const TSerializable& elem);
  void DeleteObjectFromFile(const std::string& name, uint32_t key);
  // Every element of the 31 broker lists, then of every list that is not wrapped.
  void DumpAllDListsToDisk();
  // The inherited handling, then, while SaveLocally is set, the changed element's file.
  void OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) override;
  void OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) override;
  void OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) override;
  // Sends a snapshot folder's records back to the server: additions for keys the lists lack,
  // updates for records that differ. The action and change-queue folders are skipped, as are
  // files of another class, files whose name is not a key and files that do not decode.
  void LoadFromLocal(const std::filesystem::path& folder);
  // Opens the SQLite database file (raising at once when it is missing or not a database), or
  // with an empty name clears SyncToDatabase and closes it.
  void SetDatabase(const std::string& fileName);

 private:
  // Runs body; an exception is logged as text and its message, and raised again.
  template <class F>
  decltype(auto) LoggingFailures(const char* text, F&& body) {
    return ::LoggingFailures(
        text, [this](const std::string& line) { Log(line); }, std::forward<F>(body));
  }

  // Orders.
  enum class TEntry { NewOrder, Activation };
  // price and amount by value: an error box runs the event loop, which may free the record
  // the caller's texts belong to.
  uint32_t EnterOrder(TEntry entry, const TSecurityDefinition* definition, bool isBid,
                      bool workMissedAmount, bool isCounter, const TTradingAccount* account,
                      const TUserInfo* trader, std::string price, std::string amount,
                      std::string& errorText, bool showErrors);
  bool RefuseOrder(const std::string& text, std::string& errorText, bool showErrors);
  bool CanTrade();

  // Snapshots.
  void SnapshotChangedElem(uint16_t listId, const TSerializable& sent);
  std::filesystem::path SnapshotFolder(const std::string& name) const;
  TClientDList* ListFromName(const std::string& name) const;
  void LoadFolder(TClientDList& list, const std::filesystem::path& path);

  // The security index by SecurityId and the last entry FindSecurity answered (nullptr when
  // that entry is gone).
  std::map<uint32_t, TSecurity> securities_;
  TSecurity* lastSecurity_ = nullptr;
};
