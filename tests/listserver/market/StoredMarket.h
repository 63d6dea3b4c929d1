#pragma once

// What a market a test drives in its own thread stands on: the list store, and the change and
// action services on a server that never listens, its log kept for Log(). Records of the domain's
// wrapped lists are put at the time now, which the test turns by hand, and read back by key or
// all in key order. One thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/text/DateTime.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ActionService.h"
#include "tools/listserver/services/ChangeService.h"

class TStoredMarket {
 public:
  TStoredMarket(uint32_t domain, TDateTime start)
      : now(start),
        domain_(domain),
        server_(TListServerOptions{},
                [this](std::string_view line) { log_.append(line).append("\n"); }),
        changes_(server_, store_),
        actions_(server_, changes_) {}
  TStoredMarket(const TStoredMarket&) = delete;
  TStoredMarket& operator=(const TStoredMarket&) = delete;

  TDateTime now;

  template <class T>
  void Put(std::unique_ptr<T> record) {
    store_.Put(Key<T>(), std::move(record), now);
  }
  // The record of T keyed key; nullptr when the list does not hold it.
  template <class T>
  const T* Find(uint32_t key) const {
    const TStoredList* list = store_.Find(Key<T>());
    if (list == nullptr || !list->Elems.contains(key)) return nullptr;
    return static_cast<const T*>(list->Elems.at(key).Record.get());
  }
  template <class T>
  std::vector<const T*> All() const {
    std::vector<const T*> records;
    if (const TStoredList* list = store_.Find(Key<T>())) {
      for (const auto& [key, elem] : list->Elems) {
        records.push_back(static_cast<const T*>(elem.Record.get()));
      }
    }
    return records;
  }
  const std::string& Log() const { return log_; }

 protected:
  template <class T>
  TListKey Key() const {
    return TListKey::Wrapped(domain_, T::kClassId);
  }

  const uint32_t domain_;
  // Before the server, which writes to it.
  std::string log_;
  TListStore store_;
  TListServer server_;
  TChangeService changes_;
  TActionService actions_;
};
