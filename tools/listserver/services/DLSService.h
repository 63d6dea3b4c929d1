#pragma once

// TDLSService: the DLS session on a TListServer. It answers a logon (message 1) against the
// users of the DLSUserInfo list, a heartbeat (4) with the server's clock, and a subscription (9)
// with the whole list it names, and keeps each logged-on session in the DLSSessionInfo list.
// Everything but a logon is answered only for a logged-on client; what else arrives before the
// logon is logged and dropped.
//
// Every subscription, first or repeated, is answered with the whole list and
// CompleteResynchWasNecessary set, so a client can drop what it holds beyond it; the request's
// LastUpdateTime is not read. A list of more records than an answer may carry goes out as
// several answers under one subscription id: the first, with CompleteResynchWasNecessary, holds
// the first records by key, the others (flag clear) the rest in order.
//
// Each accepted logon puts the connection's session into the DLSSessionInfo list; the record
// leaves the list when the connection closes. A user's password digest goes only to the sessions
// that may read it (UserRecords.h).
//
// The service borrows the server, the store and the change service for its whole life and runs on
// the server's thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ChangeService.h"

// The FailureReason of every refused logon: a stranger does not learn which names exist.
inline constexpr std::string_view kLogonRefused = "Invalid user name or password";
// Why a logon was refused, as the log keeps it.
inline constexpr std::string_view kLogonUnknownUser = "Unknown user name";
inline constexpr std::string_view kLogonWrongPassword = "Wrong password";
// A stored digest of 0 means the user has no password: nobody logs on as that user.
inline constexpr std::string_view kLogonNoPassword = "No password set";

// The delay of a refused logon's answer after inARow refusals in a row of the same user name from
// the same address:
// first, doubled for each, at most kMaxLogonRefusalDelay; 0 when first is 0.
std::chrono::milliseconds LogonRefusalDelay(std::chrono::milliseconds first, int inARow);

class TDLSService {
 public:
  // Installs the handlers of messages 1, 4 and 9 and the close handler on server. The session
  // list changes through changes when given (so its subscribers hear of logons and disconnects),
  // else straight in the store. Raises EDataFolderError when two users of the store share a name
  // (without regard to case and surrounding blanks): a logon could not tell them apart.
  TDLSService(TListServer& server, TListStore& store, TChangeService* changes = nullptr);
  TDLSService(const TDLSService&) = delete;
  TDLSService& operator=(const TDLSService&) = delete;

 private:
  void OnLogon(TClientConnection& client, const TDLSMsgLogon& logon);
  // Answers a refused logon, after a delay that grows with the refusals from the client's
  // address; the connection is closed after its kMaxRefusedLogons-th.
  void Refuse(TClientConnection& client, const TDLSMsgLogon& logon, std::string_view reason);
  void OnHeartbeat(TClientConnection& client);
  void OnSubscription(TClientConnection& client, const TDLSMsgDListSubscription& request);
  void OnClosed(TClientConnection& client);

  // True for a logged-on client; otherwise logs the message as dropped.
  bool IsLoggedOn(TClientConnection& client, uint16_t msgId, const TSerializable& object);
  // The user whose name equals name without regard to case and surrounding blanks, or nullptr.
  const TDLSUserInfo* FindUser(std::string_view name) const;
  // Every change the service makes to a list goes through here.
  void PutElem(const TListKey& key, std::unique_ptr<TSerializable> record);

  // An element to answer a subscription with, and the list it belongs to.
  using TAnswerElem = std::pair<const TListKey*, const TStoredElem*>;
  // The elements answering a subscription of key, in the order they are sent: by key, or for
  // the wrapper list as a whole by wrapper id.
  std::vector<TAnswerElem> AnswerElems(const TListKey& key) const;
  // What the answer to session carries for one element: a clone of a plain record, a wrapper
  // around a wrapped one, a user's digest 0 unless session may read it.
  static std::unique_ptr<TSerializable> AnswerObject(const TAnswerElem& elem,
                                                     const TClientSession& session);

  TListServer& server_;
  TListStore& store_;
  TChangeService* changes_;
  // Refused logons in a row of one user name from one address, the moment before which no
  // other logon of that name from there is looked at, and the clients (by number) whose logons
  // of the name wait for their turn, in the order they came: each is looked at in turn, so a
  // logon that came earlier is never overtaken by a later guess.
  struct TRefusals {
    int InARow = 0;
    std::chrono::steady_clock::time_point Last{};
    std::chrono::steady_clock::time_point OpenAt{};
    std::vector<int> Waiting;
    // Whether a logon of the name must wait now: a refusal's answer waits, or others came first.
    bool Holds(std::chrono::steady_clock::time_point now) const {
      return OpenAt > now || !Waiting.empty();
    }
  };
  // The refusals from one address (the peer's address without its port): per name for the names
  // refused lately; Others counts for names that find no room, and its row is where a forgotten
  // name's row lives on, so that a guesser cannot start a name's row again by trying others.
  struct TGuessedAddress {
    std::map<std::string, TRefusals> Names;
    TRefusals Others;
    std::chrono::steady_clock::time_point Last{};
  };
  // The refusals that count for name (a user name key) from address: its own, or when add is
  // true a new row (in the place of a row whose turn is over, when the address's names are full;
  // the address's others' when every one of them waits), or nullptr when there are none and add
  // is false: a name never refused is looked at at once, whatever others are guessed.
  TRefusals* RefusalsOf(const std::string& address, const std::string& name, bool add);
  std::map<std::string, TGuessedAddress> guesses_;
  uint32_t nextSessionId_ = 1;
  uint32_t nextSubscriptionId_ = 1;
};
