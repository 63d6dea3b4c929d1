#include "tools/listserver/services/DLSService.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "framework/protocol/MessageIds.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/data/ListFileFormat.h"
#include "tools/listserver/data/UserRecords.h"
#include "tools/listserver/network/LogText.h"
#include "tools/listserver/services/HandlerSupport.h"

namespace {

const TListKey kUsers = TListKey::Plain(TDLSUserInfo::kClassId);
const TListKey kSessions = TListKey::Plain(TDLSSessionInfo::kClassId);
const TListKey kWrappedElementsList = TListKey::Plain(TDListElemWrapper::kClassId);
// Addresses whose refusals are remembered; past this, those quiet for a minute are forgotten.
constexpr size_t kMaxRefusingAddresses = 4096;
// The user names whose refusals are counted apart for one address, so the memory an address
// takes is bounded whatever names it tries: a new name takes the place of one whose turn is
// over. Only while all of them wait at once do further names share one count and one turn.
constexpr size_t kMaxGuessedNamesPerAddress = 64;
// A logon whose turn came this long ago and that was not looked at has lost it.
constexpr std::chrono::seconds kLostTurn{1};
// A user name is known by this many bytes of its key.
constexpr size_t kMaxGuessedNameLength = 64;

}  // namespace

std::chrono::milliseconds LogonRefusalDelay(std::chrono::milliseconds first, int inARow) {
  const int doublings = std::clamp(inARow, 0, 16);
  return std::min<std::chrono::milliseconds>(first * (int64_t{1} << doublings),
                                             kMaxLogonRefusalDelay);
}

TDLSService::TDLSService(TListServer& server, TListStore& store, TChangeService* changes)
    : server_(server), store_(store), changes_(changes) {
  const auto fileOf = [this](const TSerializableClass& cls) {
    return (server_.Options().DataFolder / ListFileName(cls)).string();
  };
  if (const TStoredList* users = store_.Find(kUsers)) {
    std::map<std::string, uint32_t> seen;
    for (const auto& [key, elem] : users->Elems) {
      const auto& user = static_cast<const TDLSUserInfo&>(*elem.Record);
      const auto [it, added] = seen.try_emplace(UserNameKey(user.UserName), user.DLSUserId);
      if (!added) {
        throw EDataFolderError(
            fileOf(TDLSUserInfo::StaticClass()) + ": users " + std::to_string(it->second) +
            " and " + std::to_string(user.DLSUserId) + " share the name \"" + user.UserName + "\"");
      }
    }
  }
  // A session id names one connection for the server's whole run, so it never reuses an id
  // that the session list holds from the data folder.
  if (const TStoredList* sessions = store_.Find(kSessions); sessions && !sessions->Elems.empty()) {
    const uint32_t highest = sessions->Elems.rbegin()->first;
    // 0 means "no session": the ids must not wrap to it.
    if (highest == UINT32_MAX) {
      throw EDataFolderError(fileOf(TDLSSessionInfo::StaticClass()) +
                             ": session id 4294967295 leaves no id for new sessions");
    }
    nextSessionId_ = highest + 1;
  }

  server_.SetHandler(kMsgLogon,
                     [this](TClientConnection& client, uint16_t msgId, TSerializable& object) {
                       OnLogon(client, MessageAs<TDLSMsgLogon>(msgId, &object));
                     });
  server_.SetHandler(kMsgHeartbeat,
                     [this](TClientConnection& client, uint16_t msgId, TSerializable& object) {
                       MessageAs<TDLSMsgHeartbeat>(msgId, &object);
                       if (IsLoggedOn(client, msgId, object)) OnHeartbeat(client);
                     });
  server_.SetHandler(kMsgDListSubscription,
                     [this](TClientConnection& client, uint16_t msgId, TSerializable& object) {
                       const auto& request = MessageAs<TDLSMsgDListSubscription>(msgId, &object);
                       if (IsLoggedOn(client, msgId, object)) OnSubscription(client, request);
                     });
  server_.SetCloseHandler([this](TClientConnection& client) { OnClosed(client); });
}

bool TDLSService::IsLoggedOn(TClientConnection& client, uint16_t msgId,
                             const TSerializable& object) {
  return RequireLogon(server_, client, msgId, object);
}

const TDLSUserInfo* TDLSService::FindUser(std::string_view name) const {
  const TStoredList* users = store_.Find(kUsers);
  const std::string wanted = UserNameKey(name);
  if (users == nullptr || wanted.empty()) return nullptr;
  for (const auto& [key, elem] : users->Elems) {
    const auto& user = static_cast<const TDLSUserInfo&>(*elem.Record);
    if (UserNameKey(user.UserName) == wanted) return &user;
  }
  return nullptr;
}

void TDLSService::PutElem(const TListKey& key, std::unique_ptr<TSerializable> record) {
  if (changes_ != nullptr) {
    changes_->Put(key, std::move(record), 0);
  } else {
    store_.Put(key, std::move(record), Now());
  }
}

TDLSService::TRefusals* TDLSService::RefusalsOf(const std::string& address, const std::string& name,
                                                bool add) {
  const auto now = std::chrono::steady_clock::now();
  const auto found = guesses_.find(address);
  if (found == guesses_.end() && !add) return nullptr;
  TGuessedAddress& guessed = found != guesses_.end() ? found->second : guesses_[address];
  const std::string key = name.substr(0, kMaxGuessedNameLength);
  if (const auto it = guessed.Names.find(key); it != guessed.Names.end()) return &it->second;
  if (!add) return guessed.Others.Holds(now) ? &guessed.Others : nullptr;
  if (guessed.Names.size() >= kMaxGuessedNamesPerAddress) {
    // The row longest quiet whose turn is over gives its place; its count stays in the others'.
    auto oldest = guessed.Names.end();
    for (auto it = guessed.Names.begin(); it != guessed.Names.end(); ++it) {
      if (!it->second.Holds(now) &&
          (oldest == guessed.Names.end() || it->second.Last < oldest->second.Last)) {
        oldest = it;
      }
    }
    if (oldest == guessed.Names.end()) return &guessed.Others;
    if (oldest->second.InARow >= guessed.Others.InARow) {
      guessed.Others.InARow = oldest->second.InARow;
      guessed.Others.Last = std::max(guessed.Others.Last, oldest->second.Last);
    }
    guessed.Names.erase(oldest);
  }
  // A new name starts where the forgotten ones left off.
  TRefusals& row = guessed.Names[key];
  row.InARow = guessed.Others.InARow;
  row.Last = guessed.Others.Last;
  return &row;
}

void TDLSService::OnLogon(TClientConnection& client, const TDLSMsgLogon& logon) {
  // While a refusal of this name from this address waits, the name's other logons from there
  // wait too: guesses from many connections at once are looked at one at a time. Other names
  // are looked at at once, so a guesser does not lock the address's other users out.
  const std::string address = PeerAddress(client.Peer());
  const std::string name = UserNameKey(logon.UserName);
  if (TRefusals* held = RefusalsOf(address, name, false)) {
    const auto now = std::chrono::steady_clock::now();
    // Those that went meanwhile have lost their turn, and so has a first one that did not come
    // within a second of it (a muted server drops what it would have looked at again).
    std::erase_if(held->Waiting,
                  [this](int number) { return server_.FindClient(number) == nullptr; });
    if (!held->Waiting.empty() && held->Waiting.front() != client.Number() &&
        now - held->OpenAt > kLostTurn) {
      held->Waiting.erase(held->Waiting.begin());
    }
    const auto queued = std::find(held->Waiting.begin(), held->Waiting.end(), client.Number());
    const bool first = queued == held->Waiting.begin() && queued != held->Waiting.end();
    if (held->OpenAt > now || (!held->Waiting.empty() && !first)) {
      if (queued == held->Waiting.end()) held->Waiting.push_back(client.Number());
      // The client whose turn it is comes in this round; the others look again after it.
      server_.Retry(client, std::max(held->OpenAt, now + std::chrono::milliseconds(1)));
      return;
    }
    if (first) held->Waiting.erase(held->Waiting.begin());
  }
  TDLSMsgLogonResponse answer;
  const TDLSUserInfo* user = FindUser(logon.UserName);
  std::string_view refusal;
  if (user == nullptr) {
    refusal = kLogonUnknownUser;
  } else if (user->Password == 0) {
    refusal = kLogonNoPassword;
  } else if (user->Password != logon.Password) {
    refusal = kLogonWrongPassword;
  }
  TClientSession& session = client.Session;
  if (!refusal.empty()) {
    Refuse(client, logon, refusal);
    return;
  }
  // The name's count starts again (the logons waiting for it are looked at in turn); the
  // guesses of other names from the address stay slowed.
  if (const auto guessed = guesses_.find(address); guessed != guesses_.end()) {
    const auto row = guessed->second.Names.find(name.substr(0, kMaxGuessedNameLength));
    if (row != guessed->second.Names.end()) {
      row->second.InARow = 0;
      row->second.OpenAt = {};
      if (row->second.Waiting.empty()) guessed->second.Names.erase(row);
    }
    if (guessed->second.Names.empty() && guessed->second.Others.InARow == 0 &&
        guessed->second.Others.Waiting.empty()) {
      guesses_.erase(guessed);
    }
  }
  if (session.SessionId == 0) session.SessionId = nextSessionId_++;
  session.IsLoggedOn = true;
  session.DLSUserId = user->DLSUserId;
  session.UserName = user->UserName;
  answer.Success = true;
  answer.LocalDomainId = server_.Options().DomainId;
  answer.LocalSessionId = session.SessionId;
  answer.LocalDLSUserId = user->DLSUserId;
  answer.Domains = user->Domains;
  server_.Log(ClientPrefix(client) + "logged on as \"" + ClientText(user->UserName) +
              "\" (DLS user " + std::to_string(user->DLSUserId) + "), session " +
              std::to_string(session.SessionId));

  auto info = std::make_unique<TDLSSessionInfo>();
  const TDateTime now = Now();
  info->DLSSessionInfoId = session.SessionId;
  info->UserName = user->UserName;
  info->NetworkAddress =
      logon.NetworkAddress.empty() ? PeerAddress(client.Peer()) : logon.NetworkAddress;
  info->DLSUserId = user->DLSUserId;
  info->ConnectTime = now;
  info->LastActivity = now;
  info->IsDBClient = logon.IsDBClient;
  // The answer goes first: the client's own logon answer is what it waits for.
  server_.Send(client, kMsgLogonResponse, answer);
  PutElem(kSessions, std::move(info));
}

void TDLSService::Refuse(TClientConnection& client, const TDLSMsgLogon& logon,
                         std::string_view reason) {
  using namespace std::chrono;
  // The connection stays open for another try; until one succeeds nothing else is served,
  // and nothing is sent to the lists it subscribed before.
  TClientSession& session = client.Session;
  session.IsLoggedOn = false;
  session.Subscriptions.clear();
  const int refused = ++session.RefusedLogons;
  // A stranger may try again and again: each name and reason is written once.
  server_.LogRepeatable(
      client, "logon of \"" + ClientText(logon.UserName) + "\" refused: " + std::string(reason));
  // Refusals in a row of one name from one address slow down, until a logon of that name from
  // there succeeds or a while passes without one.
  const auto now = steady_clock::now();
  const std::string address = PeerAddress(client.Peer());
  TRefusals& row = *RefusalsOf(address, UserNameKey(logon.UserName), true);
  if (now - row.Last > minutes(1)) row.InARow = 0;
  row.Last = now;
  guesses_[address].Last = now;
  const milliseconds delay = LogonRefusalDelay(server_.Options().LogonRefusalDelay, row.InARow++);
  row.OpenAt = now + delay;
  // The address map stays small: forgotten addresses are those quiet for a minute.
  if (guesses_.size() > kMaxRefusingAddresses) {
    std::erase_if(guesses_,
                  [now](const auto& entry) { return now - entry.second.Last > minutes(1); });
  }
  const auto answer = [this, refused](TClientConnection& to) {
    server_.Hold(to, {});
    TDLSMsgLogonResponse response;
    response.FailureReason = kLogonRefused;
    server_.Send(to, kMsgLogonResponse, response);
    if (refused >= kMaxRefusedLogons) {
      server_.CloseClient(to, std::to_string(refused) + " refused logons");
    }
  };
  if (delay.count() == 0) {
    answer(client);
    return;
  }
  // The connection's next message waits for the answer.
  server_.Hold(client, steady_clock::time_point::max());
  server_.At(client, row.OpenAt, answer);
}

void TDLSService::OnHeartbeat(TClientConnection& client) {
  TDLSMsgHeartbeatAck answer;
  answer.ServerTime = Now();
  server_.Send(client, kMsgHeartbeatAck, answer);
}

std::vector<TDLSService::TAnswerElem> TDLSService::AnswerElems(const TListKey& key) const {
  std::vector<TAnswerElem> elems;
  if (key == kWrappedElementsList) {
    for (const auto& [listKey, list] : store_.Lists()) {
      if (!listKey.IsWrapped()) continue;
      for (const auto& [elemKey, elem] : list.Elems) elems.emplace_back(&listKey, &elem);
    }
    std::sort(elems.begin(), elems.end(), [](const TAnswerElem& a, const TAnswerElem& b) {
      return a.second->WrapperId < b.second->WrapperId;
    });
    return elems;
  }
  const TStoredList* list = store_.Find(key);
  if (list == nullptr) return elems;
  const TListKey* listKey = &store_.Lists().find(key)->first;
  elems.reserve(list->Elems.size());
  for (const auto& [elemKey, elem] : list->Elems) elems.emplace_back(listKey, &elem);
  return elems;
}

std::unique_ptr<TSerializable> TDLSService::AnswerObject(const TAnswerElem& elem,
                                                         const TClientSession& session) {
  const auto& [key, stored] = elem;
  std::unique_ptr<TSerializable> hidden = WithoutHiddenDigest(*stored->Record, session);
  if (hidden && !key->IsWrapped()) return hidden;
  return ElemForClient(*key, hidden ? *hidden : *stored->Record, stored->WrapperId);
}

void TDLSService::OnSubscription(TClientConnection& client,
                                 const TDLSMsgDListSubscription& request) {
  TListKey key = TListKey::Plain(request.ListId);
  const auto* filter = dynamic_cast<const TDListWrapperFilter*>(request.FilterObj.Get());
  if (request.ListId == TDListElemWrapper::kClassId && filter != nullptr) {
    key = TListKey::Wrapped(filter->DomainId, filter->LocalListId);
  }
  const uint32_t subscriptionId = nextSubscriptionId_++;
  client.Session.Subscriptions[key] = subscriptionId;

  const std::vector<TAnswerElem> elems = AnswerElems(key);
  const size_t perAnswer = std::max<size_t>(1, server_.Options().MaxAnswerObjects);
  const size_t answers = std::max<size_t>(1, (elems.size() + perAnswer - 1) / perAnswer);
  server_.Log(ClientPrefix(client) + "subscription " + std::to_string(subscriptionId) + " to " +
              key.Text() + ": " + std::to_string(elems.size()) +
              (elems.size() == 1 ? " record" : " records") +
              (answers > 1 ? " in " + std::to_string(answers) + " answers" : ""));
  size_t next = 0;
  for (size_t n = 0; n < answers && client.IsOpen(); ++n) {
    TDLSDMsgListSubscrResponse answer;
    answer.SubscriptionID = subscriptionId;
    answer.ListId = request.ListId;
    answer.CompleteResynchWasNecessary = n == 0;
    answer.FilterObj.Reset(request.FilterObj.Get()->Clone());
    TDListSubscrResponseObjList& objects = *answer.ObjList.As();
    const size_t end = std::min(elems.size(), next + perAnswer);
    for (; next < end; ++next) objects.Add(AnswerObject(elems[next], client.Session));
    server_.Send(client, kMsgListSubscrResponse, answer);
  }
}

void TDLSService::OnClosed(TClientConnection& client) {
  // The session list holds the sessions that are connected: a closed one leaves it.
  const uint32_t sessionId = client.Session.SessionId;
  if (sessionId == 0) return;
  if (changes_ != nullptr) {
    changes_->Remove(kSessions, sessionId, false);
  } else {
    store_.Remove(kSessions, sessionId, Now());
  }
}
