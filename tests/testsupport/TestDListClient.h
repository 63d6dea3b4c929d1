#pragma once

// A DList client for tests and the records they feed it. TTestClient runs on a fake clock with
// its session timer stopped, records every message it sends where it leaves the sender (before
// the socket, which may be absent), answers subscriptions from the event loop when told how,
// and shortens the lazy getters' window wait.

#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/client/DListClient.h"
#include "framework/protocol/MessageIds.h"

// A configuration whose Config.Ini holds text.
inline TConfigParams ConfigWith(const std::string& text) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("Config.Ini").toStdString()) << text;
  return TConfigParams(dir.path().toStdString());
}

// The client on a fake clock, its timer stopped, recording every message it sends.
class TTestClient : public TDListClient {
 public:
  TTestClient() : TDListClient(ConfigWith("UseCompression=1\n")) {
    SessionTimer().stop();
    MonotonicClock = [this] { return now; };
  }

  TMonotonicTime now = TMonotonicTime() + std::chrono::hours(1000);
  struct TSent {
    uint16_t msgId;
    std::unique_ptr<TSerializable> msg;
  };
  std::vector<TSent> sent;
  // Subscription answers sent back from the event loop when a list id is subscribed; absent
  // ids stay unanswered.
  std::map<uint16_t, std::vector<std::unique_ptr<TSerializable>>> answers;
  std::vector<int> waitTimeouts;

  std::vector<uint16_t> SentIds() const {
    std::vector<uint16_t> ids;
    for (const TSent& s : sent) ids.push_back(s.msgId);
    return ids;
  }
  template <class M>
  const M& Last(uint16_t msgId) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->msgId == msgId) return dynamic_cast<const M&>(*it->msg);
    }
    throw Exception("nothing sent under " + std::to_string(msgId));
  }
  size_t Count(uint16_t msgId) const {
    size_t n = 0;
    for (const TSent& s : sent) n += s.msgId == msgId;
    return n;
  }
  std::vector<uint16_t> SubscribedListIds() const {
    std::vector<uint16_t> ids;
    for (const TSent& s : sent) {
      if (s.msgId == kMsgDListSubscription) {
        ids.push_back(dynamic_cast<const TDLSMsgDListSubscription&>(*s.msg).ListId);
      }
    }
    return ids;
  }
  void Receive(uint16_t msgId, const TSerializable& msg) {
    const std::unique_ptr<TSerializable> copy = msg.Clone();
    MessageReceived(msgId, copy.get());
  }
  // The getters' real wait, shortened: its 4000 ms are recorded, the window waits 300 ms.
  int windowWaitMs = 300;

 protected:
  int SendToServer(uint16_t msgId, const TSerializable& msg) override {
    sent.push_back({msgId, msg.Clone()});
    if (msgId == kMsgDListSubscription) {
      const uint16_t listId = dynamic_cast<const TDLSMsgDListSubscription&>(msg).ListId;
      auto found = answers.find(listId);
      if (found != answers.end()) {
        // One after another, 50 ms apart.
        int delayMs = 0;
        for (auto& answer : found->second) {
          std::shared_ptr<TSerializable> shared(answer.release());
          // The session timer as context: a client freed first takes the answer with it.
          QTimer::singleShot(delayMs, &SessionTimer(), [this, shared] {
            MessageReceived(kMsgListSubscrResponse, shared.get());
          });
          delayMs += 50;
        }
        answers.erase(found);
      }
    }
    return TDListClient::SendToServer(msgId, msg);
  }
  bool WaitForListLoaded(TClientDList& list, int timeoutMs) override {
    waitTimeouts.push_back(timeoutMs);
    return TDListClient::WaitForListLoaded(list, windowWaitMs);
  }
};

inline std::unique_ptr<TDLSUserInfo> User(uint32_t id, const std::string& name = "") {
  auto user = std::make_unique<TDLSUserInfo>();
  user->DLSUserId = id;
  user->UserName = name;
  return user;
}

inline std::unique_ptr<TDLSDMsgListSubscrResponse> Answer(
    uint16_t listId, uint32_t subscriptionId, std::vector<std::unique_ptr<TSerializable>> items,
    bool complete = false) {
  auto answer = std::make_unique<TDLSDMsgListSubscrResponse>();
  answer->ListId = listId;
  answer->SubscriptionID = subscriptionId;
  answer->CompleteResynchWasNecessary = complete;
  for (auto& item : items) answer->ObjList.As()->Add(std::move(item));
  return answer;
}

inline std::vector<std::unique_ptr<TSerializable>> Items() { return {}; }
template <class... T>
inline std::vector<std::unique_ptr<TSerializable>> Items(std::unique_ptr<T>... items) {
  std::vector<std::unique_ptr<TSerializable>> out;
  (out.push_back(std::move(items)), ...);
  return out;
}

inline std::unique_ptr<TDLSMsgLogonResponse> LogonAnswer(bool success,
                                                         const std::string& reason = "") {
  auto answer = std::make_unique<TDLSMsgLogonResponse>();
  answer->Success = success;
  answer->LocalDomainId = 3;
  answer->LocalSessionId = 4;
  answer->LocalDLSUserId = 5;
  answer->FailureReason = reason;
  return answer;
}

inline std::unique_ptr<TDLSMsgHeartbeatAck> HeartbeatAck(TDateTime serverTime = 45000.25) {
  auto ack = std::make_unique<TDLSMsgHeartbeatAck>();
  ack->ServerTime = serverTime;
  return ack;
}
