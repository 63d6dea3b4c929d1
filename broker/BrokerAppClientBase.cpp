/*
 * Builds the broker lists on demand and places them behind the inherited lists in one index range.
 * A static table, expanded from the header's list macro, supplies the factory, name and record
 * class for a broker index. The virtual overrides translate between the two numberings, and the
 * logon handler completes lists that were built too early to know their domain.
 */
#include "broker/BrokerAppClientBase.h"

#include "framework/logging/XLogger.h"

namespace {

struct TBrokerDListEntry {
  const char* name;
  const TSerializableClass& (*recordClass)();
  std::unique_ptr<TClientDList> (*create)(TBrokerAppClientBase* client);
};

// X(3, Order, TOrder) becomes a row with "OrderDList", the address of TOrder::StaticClass and a
// factory for TOrderClientDList. Index_ is not used, so a row's position is its index and the
// macro list must stay in index order.
#define VANTRIC_BROKER_DLIST_ENTRY(Index_, Name_, Record_)                                  \
  {#Name_ "DList", &Record_::StaticClass, [](TBrokerAppClientBase* client) {                \
     return std::unique_ptr<TClientDList>(std::make_unique<T##Name_##ClientDList>(client)); \
   }},
// Too many rows fail to compile, but too few leave null entries at the end, so kBrokerDListCount
// must change together with the list.
const TBrokerDListEntry kBrokerDLists[kBrokerDListCount] = {
    VANTRIC_BROKER_DLISTS(VANTRIC_BROKER_DLIST_ENTRY)};
#undef VANTRIC_BROKER_DLIST_ENTRY

// Every list record's key is its first member, an unsigned 32-bit number.
const TMemberRow* KeyRow(const TSerializable& elem) {
  // On null, SetElemId leaves the record untouched and GetElemId falls back to the record's
  // primary key value.
  const TMemberTable* table = elem.Members();
  if (table == nullptr || table->Count() == 0) return nullptr;
  const TMemberRow& row = table->Rows()[0];
  return row.Kind == TMemberKind::ULong ? &row : nullptr;
}

}  // namespace

// The base list is typed for the wrapper element; the filter narrows it to this record class and
// the client's current domain.
TBrokerClientDList::TBrokerClientDList(const TSerializableClass& recordClass,
                                       TBrokerAppClientBase* client)
    : TClientDList(TDListElemWrapper::StaticClass(), client,
                   TDListWrapperFilter::Make(recordClass.ClassId, client->DomainId)) {
  LocalClassId = recordClass.ClassId;
  IsWrapped = true;
  DomainId = client->DomainId;
}

void TBrokerClientDList::SetElemId(TSerializable& elem, uint32_t id) {
  if (const TMemberRow* row = KeyRow(elem)) row->Of<uint32_t>(elem) = id;
}

uint32_t TBrokerClientDList::GetElemId(const TSerializable& elem) const {
  const TMemberRow* row = KeyRow(elem);
  return row ? row->Of<uint32_t>(elem) : elem.GetPrimaryKeyValue();
}

TBrokerAppClientBase::TBrokerAppClientBase(const TConfigParams& config) : TAppClient(config) {}

TBrokerAppClientBase::~TBrokerAppClientBase() = default;

TClientDList* TBrokerAppClientBase::GetBrokerDList(int index) {
  if (index < 0 || index >= kBrokerDListCount) return nullptr;
  if (!brokerLists_[index]) brokerLists_[index] = kBrokerDLists[index].create(this);
  return brokerLists_[index].get();
}

namespace {

const TBrokerDListEntry& BrokerDListEntry(int index) {
  if (index < 0 || index >= kBrokerDListCount) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return kBrokerDLists[index];
}

}  // namespace

std::string TBrokerAppClientBase::BrokerDListName(int index) {
  return BrokerDListEntry(index).name;
}

const TSerializableClass& TBrokerAppClientBase::BrokerDListRecordClass(int index) {
  return BrokerDListEntry(index).recordClass();
}

std::vector<std::string> TBrokerAppClientBase::GetDListNames() {
  std::vector<std::string> names = TAppClient::GetDListNames();
  for (const TBrokerDListEntry& entry : kBrokerDLists) names.emplace_back(entry.name);
  return names;
}

TClientDList* TBrokerAppClientBase::GetDListByIndex(int index) {
  // With 12 inherited lists, index 15 becomes broker index 3, the OrderDList.
  const int base = TAppClient::GetDListCount(true);
  if (index >= base && index < base + kBrokerDListCount) return GetBrokerDList(index - base);
  return TAppClient::GetDListByIndex(index);
}

int TBrokerAppClientBase::GetDListCount(bool includeInherited) {
  return kBrokerDListCount + (includeInherited ? TAppClient::GetDListCount(true) : 0);
}

void TBrokerAppClientBase::InitializeDLSListEntriesForClientDefinedDLists(bool persistent) {
  TDLSListClientDList* catalogue = DLSListDList();
  // Checked before the loop, which creates any broker list not made yet.
  if (catalogue == nullptr) throw Exception("DLSListDList has not been fetched");
  for (int k = 0; k < kBrokerDListCount; ++k) {
    AddDLSListEntry(*catalogue, *GetBrokerDList(k), persistent);
  }
}

void TBrokerAppClientBase::HandleAppServerAction(uint32_t originalSessionId, TSerializable& msg) {
  if (auto* ack = dynamic_cast<TBMsgNewOrderAck*>(&msg)) {
    OnBMsgNewOrderAck(originalSessionId, *ack);
    return;
  }
  TAppClient::HandleAppServerAction(originalSessionId, msg);
}

void TBrokerAppClientBase::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  if (msg.Success) {
    for (auto& list : brokerLists_) {
      // Slots never used are skipped, and a list that already has a domain keeps it.
      if (!list || list->DomainId != 0) continue;
      list->DomainId = msg.LocalDomainId;
      // The filter holds its own domain, set at construction, so changing the list alone would
      // leave it matching domain 0.
      if (auto* filter = dynamic_cast<TDListWrapperFilter*>(list->Filter())) {
        if (filter->DomainId == 0) filter->DomainId = msg.LocalDomainId;
      }
    }
  }
  TAppClient::OnDLSMsgLogonResponse(msg);
}
