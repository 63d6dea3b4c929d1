#pragma once

// An interleaving model of the client's replicated lists. A generator draws, from a stream of
// choices (a seeded generator's or a fuzzer's bytes), an interleaving of what a server does and
// what the window does meanwhile, and applies it both to a client and to a plain model:
//
// - the server: additions, updates, deletions and batch deletions on three wrapped lists, each
//   sent as its notice while connected; answers over what a list holds, its keys in any order,
//   complete or not, a long one split at 65 535 items as the server splits it; disconnects,
//   reconnects and the answers to the subscriptions the client sends after its logon;
// - the window: slices of the answer being applied, of any size and no time; key searches on any
//   list between slices; passes of the event loop; views that look up keys, run a nested event
//   loop, or take a message arriving meanwhile (as inside a modal window), inside their callbacks;
//   inside a deletion's, mostly a message of the very key being deleted: re-added, updated,
//   deleted again, in a batch, or answered.
//
// The plain model applies each message as it arrives, to a map per list. After every step no
// list holds a key twice, every message handled so far was handled in arrival order, once, and
// a view is told only of elements its list holds; whenever nothing waits, every list equals the
// plain model's, and once a connection's answers have all been applied, the server's list too.
// RunInterleaving answers the first fault found, or nothing.
//
// GUI thread only (a QCoreApplication must exist).

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/framework/client/ReplicaTestSupport.h"

namespace interleavings {

// Where choices come from: Next(bound) answers a number below bound (bound > 0).
class TChoices {
 public:
  virtual ~TChoices() = default;
  virtual uint32_t Next(uint32_t bound) = 0;
  // No more choices: the interleaving ends (its lists are then brought level and checked).
  virtual bool Exhausted() const = 0;
};

// A seeded generator's choices, steps of them.
class TSeededChoices : public TChoices {
 public:
  TSeededChoices(uint64_t seed, size_t steps) : engine_(seed), left_(steps) {}
  uint32_t Next(uint32_t bound) override {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine_);
  }
  bool Exhausted() const override { return left_ == 0; }
  void Step() {
    if (left_ > 0) --left_;
  }

 private:
  std::mt19937_64 engine_;
  size_t left_;
};

// A fuzzer's bytes, read front to back: a choice below 256 takes one byte, a larger one two.
class TByteChoices : public TChoices {
 public:
  TByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Next(uint32_t bound) override {
    uint32_t value = Byte();
    if (bound > 256) value = (value << 8) | Byte();
    return value % bound;
  }
  bool Exhausted() const override { return at_ >= size_; }
  void Step() {}

 private:
  uint32_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct TSettings {
  // Answers of more than 65 535 items may be drawn.
  bool LongAnswers = false;
  // Most items a slice applies between two readings of the clock.
  int MostSliceItems = 8;
};

// What one interleaving did and found.
struct TOutcome {
  size_t Steps = 0;
  size_t Messages = 0;
  size_t LongestAnswer = 0;
  std::string Fault;
};

inline constexpr int kLists = 3;
inline constexpr uint32_t kDomains[kLists] = {3, 4, 5};
// One answer carries at most this many items (its list counts in 16 bits).
inline constexpr size_t kMostAnswerItems = 65535;

// The client under test: every handler records, as it starts, the arrival number of the message
// it handles (its ServerTime, or an answer's SubscriptionID; logon answers in their turn).
class TModelClient : public TReplicaClient {
 public:
  std::vector<uint64_t> handled;
  std::vector<uint64_t> logonNumbers;
  size_t logonsHandled = 0;
  // The numbers of the batches being handled, innermost last.
  std::vector<uint64_t> batches;

  void OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) override {
    handled.push_back(msg.SubscriptionID);
    TReplicaClient::OnDLSDMsgListSubscrResponse(msg);
  }
  void OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) override {
    handled.push_back(static_cast<uint64_t>(msg.ServerTime));
    TReplicaClient::OnDLSMsgDListElemAdded(msg);
  }
  void OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) override {
    handled.push_back(static_cast<uint64_t>(msg.ServerTime));
    TReplicaClient::OnDLSMsgDListElemUpdated(msg);
  }
  void OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) override {
    // A batch deletes key by key through here, under its own number: the batch counts once. A
    // deletion received inside a batch's views has a number of its own.
    const auto number = static_cast<uint64_t>(msg.ServerTime);
    if (std::find(batches.begin(), batches.end(), number) == batches.end()) {
      handled.push_back(number);
    }
    TReplicaClient::OnDLSMsgDListElemDeleted(msg);
  }
  void OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted& msg) override {
    handled.push_back(static_cast<uint64_t>(msg.ServerTime));
    batches.push_back(static_cast<uint64_t>(msg.ServerTime));
    TReplicaClient::OnDLSMsgBatchDListElemsDeleted(msg);
    batches.pop_back();
  }
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override {
    handled.push_back(logonsHandled < logonNumbers.size() ? logonNumbers[logonsHandled] : 0);
    ++logonsHandled;
    TReplicaClient::OnDLSMsgLogonResponse(msg);
  }
};

class TInterleaving {
 public:
  TInterleaving(TChoices& choices, const TSettings& settings)
      : choices_(choices), settings_(settings) {
    client_.DownloadSliceTime = std::chrono::microseconds(0);
    client_.DownloadSliceItems = 1;
    client_.LoggedOnBefore = true;
    client_.IsLoggedOn = true;
    for (int l = 0; l < kLists; ++l) {
      lists_[l] = std::make_unique<TWrappedParameterList>(&client_, kDomains[l]);
      Watch(l);
    }
  }

  template <class TStep>
  TOutcome Run(TStep step) {
    // Every list starts from the server's answer, as after a logon.
    for (int l = 0; l < kLists; ++l) SendAnswer(l, true);
    while (!choices_.Exhausted() && outcome_.Fault.empty()) {
      Step();
      step();
      ++outcome_.Steps;
      Check();
    }
    if (outcome_.Fault.empty()) Finish();
    return outcome_;
  }

 private:
  using TContent = std::map<uint32_t, std::string>;

  // ---- The server and the plain model ----

  uint64_t NextNumber() { return ++sent_; }

  // Hands msg to the client as the socket does, and to the plain model.
  void Deliver(uint16_t msgId, const TSerializable& msg) {
    ++outcome_.Messages;
    client_.Receive(msgId, msg);
  }

  uint32_t AnyKey() {
    // Mostly a few keys, so that changes meet; now and then one far above.
    return choices_.Next(8) == 0 ? 1000 + choices_.Next(3000) : 1 + choices_.Next(12);
  }

  void ServerChange(int l, uint32_t key) {
    const std::string value = "v" + std::to_string(++values_);
    server_[l][key] = value;
    if (!connected_) return;
    const uint64_t number = NextNumber();
    model_[l][key] = value;
    auto record = Wrapped(*Parameter(key, value), kDomains[l], key);
    if (choices_.Next(2) == 0) {
      Deliver(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(kWrapperListId, std::move(record),
                                                                 static_cast<double>(number)));
    } else {
      Deliver(kMsgDListElemUpdated,
              *Notice<TDLSMsgDListElemUpdated>(kWrapperListId, std::move(record),
                                               static_cast<double>(number)));
    }
  }

  void ServerDeletion(int l, uint32_t key) {
    server_[l].erase(key);
    if (!connected_) return;
    const uint64_t number = NextNumber();
    model_[l].erase(key);
    auto deletion = WrappedDeletion(kDomains[l], key, static_cast<double>(number));
    deletion->ElemId = key;
    Deliver(kMsgDListElemDeleted, *deletion);
  }

  // Keys first and a few above it.
  void ServerBatchDeletion(int l, uint32_t first) {
    const uint32_t last = first + choices_.Next(6);
    const auto erase = [&](TContent& content) {
      content.erase(content.lower_bound(first), content.upper_bound(last));
    };
    erase(server_[l]);
    if (!connected_) return;
    const uint64_t number = NextNumber();
    erase(model_[l]);
    auto batch = std::make_unique<TDLSMsgBatchDListElemsDeleted>();
    batch->ListId = kWrapperListId;
    batch->WrappedList = true;
    batch->WrappedDomainId = kDomains[l];
    batch->WrappedLocalListId = kParameterClass;
    batch->ServerTime = static_cast<double>(number);
    auto range = std::make_unique<TIDRange>();
    range->RangeStart = first;
    range->RangeEnd = last;
    batch->IDRangeList.As()->Add(std::move(range));
    Deliver(kMsgBatchDListElemsDeleted, *batch);
  }

  // Many records at once, as a long list on the server is (no notices: it was there before).
  void ServerGrows(int l) {
    const size_t count = kMostAnswerItems + 1 + choices_.Next(2000);
    const uint32_t first = 100000 + 100000 * static_cast<uint32_t>(choices_.Next(4));
    for (size_t i = 0; i < count; ++i) server_[l][first + static_cast<uint32_t>(i)] = "g";
  }

  // The server's answer over list l: complete (the whole list, split at kMostAnswerItems, the
  // first part complete) or, when not, some of its records; keys in ascending or any order.
  void SendAnswer(int l, bool complete) {
    std::vector<std::pair<uint32_t, std::string>> records(server_[l].begin(), server_[l].end());
    if (!complete) {
      std::vector<std::pair<uint32_t, std::string>> some;
      for (const auto& record : records) {
        if (choices_.Next(2) == 0) some.push_back(record);
      }
      records = std::move(some);
    }
    if (choices_.Next(2) == 0) {
      for (size_t i = records.size(); i > 1; --i) {
        std::swap(records[i - 1], records[choices_.Next(static_cast<uint32_t>(i))]);
      }
    }
    // A key twice now and then: the later one stands.
    if (!records.empty() && choices_.Next(4) == 0) {
      const auto again = records[choices_.Next(static_cast<uint32_t>(records.size()))];
      records.push_back(again);
    }
    outcome_.LongestAnswer = std::max(outcome_.LongestAnswer, records.size());
    size_t at = 0;
    bool first = true;
    do {
      const size_t end = std::min(records.size(), at + kMostAnswerItems);
      std::vector<std::unique_ptr<TSerializable>> items;
      items.reserve(end - at);
      const bool resync = complete && first;
      if (resync) model_[l].clear();
      for (size_t i = at; i < end; ++i) {
        items.push_back(Wrapped(*Parameter(records[i].first, records[i].second), kDomains[l],
                                records[i].first));
        model_[l][records[i].first] = records[i].second;
      }
      const uint64_t number = NextNumber();
      Deliver(kMsgListSubscrResponse,
              *WrappedAnswer(kDomains[l], static_cast<uint32_t>(number), std::move(items), resync));
      at = end;
      first = false;
    } while (at < records.size());
    if (complete) answered_[l] = true;
  }

  void Disconnect() {
    connected_ = false;
    for (bool& answered : answered_) answered = false;
    pendingSubscriptions_.clear();
  }

  void Reconnect() {
    connected_ = true;
    client_.sent.clear();
    client_.logonNumbers.push_back(NextNumber());
    Deliver(kMsgLogonResponse, *LogonAnswer(true));
  }

  // The subscriptions the client has sent since the logon, each answered once.
  void AnswerSubscriptions() {
    if (!connected_) return;
    for (const auto& sent : client_.sent) {
      if (sent.msgId != kMsgDListSubscription) continue;
      const auto& msg = dynamic_cast<const TDLSMsgDListSubscription&>(*sent.msg);
      const auto* filter = dynamic_cast<const TDListWrapperFilter*>(msg.FilterObj.Get());
      for (int l = 0; filter != nullptr && l < kLists; ++l) {
        if (filter->DomainId == kDomains[l]) pendingSubscriptions_.push_back(l);
      }
    }
    client_.sent.clear();
    const std::vector<int> due = std::move(pendingSubscriptions_);
    pendingSubscriptions_.clear();
    for (const int l : due) SendAnswer(l, true);
  }

  // ---- The window ----

  void Search(int l) { lists_[l]->FindByKey(AnyKey()); }

  void Slice() {
    client_.DownloadSliceItems =
        1 + static_cast<int>(choices_.Next(static_cast<uint32_t>(settings_.MostSliceItems)));
    client_.RunAnswerSlices();
  }

  // What a view does inside its next callbacks, drawn as the step arms it.
  enum class TInside { kNothing, kSearch, kEventLoop, kArrival };

  void Watch(int l) {
    views_[l] = lists_[l]->CreateView();
    const auto told = [this, l](const char* what, bool deleted) {
      return [this, l, what, deleted](TDListView*, TSerializable* elem) {
        if (elem == nullptr || !lists_[l]->HoldsElem(elem)) {
          Fault(std::string("a view of list ") + std::to_string(l) + " was told " + what +
                " of an element its list does not hold");
          return;
        }
        Inside(l, deleted ? std::optional<uint32_t>(lists_[l]->GetElemId(*elem)) : std::nullopt);
      };
    };
    views_[l]->OnElemAdded = told("added", false);
    views_[l]->OnElemUpdated = told("updated", false);
    views_[l]->OnElemDeleted = told("deleted", true);
    views_[l]->OnLoaded = [this, l](TDListView*) { Inside(l, std::nullopt); };
  }

  // deleting: the key whose deletion list l's view is being told of.
  void Inside(int l, std::optional<uint32_t> deleting) {
    if (armed_.empty()) return;
    const TInside inside = armed_.back();
    armed_.pop_back();
    switch (inside) {
      case TInside::kNothing:
        return;
      case TInside::kSearch:
        // A window's look-up, as a view's repaint does.
        Search(static_cast<int>(choices_.Next(kLists)));
        return;
      case TInside::kEventLoop:
        QCoreApplication::processEvents();
        return;
      case TInside::kArrival:
        // A message arriving while a modal window's loop runs inside the callback.
        if (deleting) {
          ArrivalWhileDeleting(l, *deleting);
        } else {
          ServerChange(l == 0 ? 1 : 0, AnyKey());
        }
        return;
    }
  }

  // One or two messages while the deletion of key in list l is told, its element still in the
  // list: mostly of that key and list, so that a re-add or an update meets the element on its
  // way out.
  void ArrivalWhileDeleting(int l, uint32_t key) {
    for (uint32_t n = 1 + choices_.Next(2); n > 0; --n) {
      const int target = choices_.Next(4) == 0 ? (l + 1) % kLists : l;
      const uint32_t met = choices_.Next(4) == 0 ? AnyKey() : key;
      switch (choices_.Next(5)) {
        case 0:
        case 1:
          ServerChange(target, met);
          break;
        case 2:
          ServerDeletion(target, met);
          break;
        case 3:
          ServerBatchDeletion(target, met - std::min<uint32_t>(met, choices_.Next(3)));
          break;
        case 4:
          if (connected_) SendAnswer(target, choices_.Next(3) != 0);
          break;
      }
    }
  }

  // One step, drawn.
  void Step() {
    const int l = static_cast<int>(choices_.Next(kLists));
    switch (choices_.Next(16)) {
      case 0:
      case 1:
      case 2:
        ServerChange(l, AnyKey());
        return;
      case 3:
        ServerDeletion(l, AnyKey());
        return;
      case 4:
        ServerBatchDeletion(l, AnyKey());
        return;
      case 5:
        if (connected_) SendAnswer(l, choices_.Next(3) != 0);
        return;
      case 6:
      case 7:
        Search(l);
        return;
      case 8:
      case 9:
      case 10:
        Slice();
        return;
      case 11:
        QCoreApplication::processEvents();
        return;
      case 12:
        armed_.push_back(static_cast<TInside>(choices_.Next(4)));
        return;
      case 13:
        if (connected_) {
          Disconnect();
        } else {
          Reconnect();
        }
        return;
      case 14:
        AnswerSubscriptions();
        return;
      case 15:
        if (settings_.LongAnswers && choices_.Next(8) == 0) ServerGrows(l);
        return;
    }
  }

  // ---- Checks ----

  void Fault(const std::string& what) {
    if (outcome_.Fault.empty()) {
      outcome_.Fault = "step " + std::to_string(outcome_.Steps) + ": " + what;
    }
  }

  static std::string Describe(const TContent& content) {
    std::string text;
    size_t shown = 0;
    for (const auto& [key, value] : content) {
      if (++shown > 12) return text + " ...";
      text += (text.empty() ? "" : " ") + std::to_string(key) + ":" + value;
    }
    return text;
  }

  bool Quiet() const { return client_.AnswersInProgress() == 0 && client_.MessagesWaiting() == 0; }

  void Check() {
    for (int l = 0; l < kLists; ++l) {
      std::set<uint32_t> keys;
      const TClientDList& list = *lists_[l];
      for (int i = 0; i < list.Count(); ++i) {
        if (!keys.insert(list.GetElemId(*list.Items(i))).second) {
          Fault("list " + std::to_string(l) + " holds key " +
                std::to_string(list.GetElemId(*list.Items(i))) + " twice");
          return;
        }
      }
    }
    // Handled in arrival order, each once: the numbers rise one by one.
    for (; checkedHandled_ < client_.handled.size(); ++checkedHandled_) {
      const uint64_t number = client_.handled[checkedHandled_];
      if (number != checkedHandled_ + 1) {
        Fault("message " + std::to_string(number) + " handled in the place of message " +
              std::to_string(checkedHandled_ + 1));
        return;
      }
    }
    if (!Quiet()) return;
    if (client_.handled.size() != sent_) {
      Fault(std::to_string(sent_ - client_.handled.size()) +
            " messages never handled, though nothing waits");
      return;
    }
    for (int l = 0; l < kLists; ++l) {
      const TContent held = ContentOf(*lists_[l]);
      if (held != model_[l]) {
        Fault("list " + std::to_string(l) + " holds " + Describe(held) +
              " where the messages say " + Describe(model_[l]));
        return;
      }
      if (connected_ && answered_[l] && model_[l] != server_[l]) {
        Fault("the plain model of list " + std::to_string(l) + " lost the server's " +
              Describe(server_[l]));
        return;
      }
    }
  }

  // Brings every list level with the server: connected, every subscription answered, every
  // slice run; then checks.
  void Finish() {
    armed_.clear();
    if (!connected_) Reconnect();
    for (int round = 0; outcome_.Fault.empty(); ++round) {
      // Each call applies at least one item: this many cannot all be needed.
      const size_t most = 4 * (sent_ + 1) * (kMostAnswerItems + 16);
      size_t slices = 0;
      while (client_.AnswersInProgress() > 0 && slices++ < most) {
        client_.DownloadSliceItems = 4096;
        client_.RunAnswerSlices();
      }
      if (client_.AnswersInProgress() > 0) {
        Fault("an answer never ends");
        return;
      }
      AnswerSubscriptions();
      if (client_.AnswersInProgress() == 0 && client_.MessagesWaiting() == 0 &&
          std::all_of(std::begin(answered_), std::end(answered_), [](bool a) { return a; })) {
        break;
      }
      if (round > 8) {
        Fault("the lists are never answered again after the logon");
        return;
      }
    }
    Check();
  }

  TChoices& choices_;
  TSettings settings_;
  TModelClient client_;
  std::unique_ptr<TWrappedParameterList> lists_[kLists];
  std::unique_ptr<TDListView> views_[kLists];
  TContent server_[kLists];
  TContent model_[kLists];
  bool answered_[kLists] = {};
  bool connected_ = true;
  std::vector<int> pendingSubscriptions_;
  std::vector<TInside> armed_;
  uint64_t sent_ = 0;
  uint64_t values_ = 0;
  size_t checkedHandled_ = 0;
  TOutcome outcome_;
};

// One interleaving of choices.
inline TOutcome RunInterleaving(TSeededChoices& choices, const TSettings& settings) {
  TInterleaving interleaving(choices, settings);
  return interleaving.Run([&] { choices.Step(); });
}

inline TOutcome RunInterleaving(TByteChoices& choices, const TSettings& settings) {
  TInterleaving interleaving(choices, settings);
  return interleaving.Run([] {});
}

}  // namespace interleavings
