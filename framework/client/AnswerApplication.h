#pragma once

// TAnswerApplication: one subscription answer applied to its list, slice by slice, between
// passes of the event loop. The client that received the answer owns it, alone, from the
// answer's dispatch until the list is told loaded; while it exists every later message waits
// in the client's arrival queue, so nothing but a key search (a view's or a window's look-up,
// which sorts the list in place) and the answer itself touches the list between two slices.
//
// Invariants, between any two calls:
// - Items()[next_..] are the answer's items still to apply, in the answer's order; those before
//   are applied, or skipped with a log line.
// - Nothing read from the list before the last pass of the event loop is used unless the list
//   says it still holds: the index by key (byKey_) and the highest key held (lastKey_) only while
//   the list's MembershipChanges reads as when the last slice ended (a sort leaves both true);
//   a reading still under way (indexAt_ < the list's count) only while OrderChanges does too.
//   Otherwise the reading starts again from the list's first element.
// - Once read whole (indexed_), byKey_ holds every element of the list by its key, or, without
//   it, lastKey_ is at least every key the list holds; each element the answer adds enters both.
// - The list is touched only while its alive flag reads true.
//
// GUI thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/client/ClientDList.h"

class TDListClient;
class TDLSDMsgListSubscrResponse;

class TAnswerApplication {
 public:
  // Takes msg's items (msg keeps the rest). client is the one that received it and outlives
  // this object.
  TAnswerApplication(TDListClient& client, TClientDList& list, TDLSDMsgListSubscrResponse& msg,
                     std::chrono::steady_clock::time_point receivedAt);
  TAnswerApplication(const TAnswerApplication&) = delete;
  TAnswerApplication& operator=(const TAnswerApplication&) = delete;

  // The list, or nullptr once it has been freed.
  TClientDList* List() const { return *listAlive_ ? list_ : nullptr; }
  int32_t SubscriptionId() const { return subscriptionId_; }
  std::chrono::steady_clock::time_point ReceivedAt() const { return receivedAt_; }

  // Applies the answer's items until deadline has passed (the clock is read once per
  // itemsPerCheck items, so a slice applies at least that many); a complete resynchronisation
  // first removes the elements it does not carry, telling the views of each. The views hear of
  // each addition and change after the slice's items (the list was loaded before the answer).
  // True when the answer is done: all applied, or its list freed.
  bool ApplySlice(std::chrono::steady_clock::time_point deadline, int itemsPerCheck);

  // A slice is running (a view's modal loop may fire the slice timer inside it); the answer is
  // ending (its list being told loaded).
  bool Running = false;
  bool Ending = false;

 private:
  // One usable item: its key and the record to apply, Owned when unwrapped, else the answer's
  // own item, cloned when the list takes it.
  struct TRecord {
    uint32_t Key = 0;
    const TSerializable* Record = nullptr;
    std::unique_ptr<TSerializable> Owned;
  };
  // The record item stands for in the list, or nothing (logged) when it cannot be applied.
  std::optional<TRecord> ReadItem(TSerializable& item);
  // The keys the items name, ascending, those of items that cannot be read among them (such an
  // element is kept as it is).
  std::vector<uint32_t> AnsweredKeys() const;
  // Removes, in one sweep, the elements the answer leaves out, after telling the views of each;
  // false when a view freed the list.
  bool RemoveLeftOut();
  // Starts reading the list again from its first element; byKey keeps an index by key rather
  // than the highest key alone.
  void ReadAgain(bool byKey);
  // Reads the list until read whole (true) or deadline has passed.
  bool ReadList(std::chrono::steady_clock::time_point deadline, int itemsPerCheck);
  // The list's readings as this slice leaves it.
  void NoteReadings();

  TDListClient& client_;
  TClientDList* list_;
  std::shared_ptr<const bool> listAlive_;
  int32_t subscriptionId_;
  std::chrono::steady_clock::time_point receivedAt_;
  // The views hear each addition and change (the list was loaded before).
  bool tell_;
  // Elements the answer does not carry are to go first.
  bool removeLeftOut_;
  std::vector<std::unique_ptr<TSerializable>> items_;
  size_t next_ = 0;
  bool started_ = false;

  std::optional<std::unordered_map<uint32_t, TSerializable*>> byKey_;
  std::optional<uint32_t> lastKey_;
  int indexAt_ = 0;
  bool indexed_ = false;
  uint64_t seenMembership_ = 0;
  uint64_t seenOrder_ = 0;
};
