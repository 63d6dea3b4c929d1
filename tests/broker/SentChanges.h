#pragma once

// The adds, updates and deletes a test broker client sent, each decoded back from its message:
// the record's class, its key and (add and update) the record itself. Business actions (adds to
// the action-message list) are left out. GUI thread only, like the client.

#include <memory>
#include <vector>

#include "framework/protocol/MessageIds.h"
#include "tests/broker/BrokerTestClient.h"

struct TSentChange {
  uint16_t MsgId = 0;
  uint32_t ClassId = 0;
  uint32_t Key = 0;
  std::shared_ptr<TSerializable> Record;

  template <class T>
  const T& As() const {
    return dynamic_cast<const T&>(*Record);
  }
};

inline std::vector<TSentChange> SentChanges(const TTestBrokerClient& client) {
  std::vector<TSentChange> changes;
  const auto unwrap = [](const TSerializable* elem) -> std::shared_ptr<TSerializable> {
    auto copy = elem->Clone();
    if (auto* wrapper = dynamic_cast<TDListElemWrapper*>(copy.get())) {
      return std::shared_ptr<TSerializable>(wrapper->UnwrapElem());
    }
    return std::shared_ptr<TSerializable>(std::move(copy));
  };
  for (const auto& s : client.sent) {
    TSentChange change;
    change.MsgId = s.msgId;
    if (s.msgId == kMsgAddDListElem) {
      const auto& add = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg);
      if (add.ListId == TAppServerActionMsgWrapper::kClassId) continue;
      change.Record = unwrap(add.Elem.Get());
    } else if (s.msgId == kMsgUpdateDListElems) {
      change.Record = unwrap(dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).Elem.Get());
    } else if (s.msgId == kMsgDelDListElem) {
      const auto& del = dynamic_cast<const TDLSMsgDelDListElem&>(*s.msg);
      change.ClassId = del.WrappedList ? del.LocalListId : del.ListId;
      change.Key = del.ElemId;
      changes.push_back(change);
      continue;
    } else {
      continue;
    }
    change.ClassId = change.Record->ClassId();
    change.Key = change.Record->GetPrimaryKeyValue();
    changes.push_back(change);
  }
  return changes;
}
