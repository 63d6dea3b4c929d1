#pragma once

// The change requests a client sends, built as the client builds them, and the records the
// change tests move around. Header-only; each call returns a new object the caller owns.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/protocol/DListDefs.h"

inline std::unique_ptr<TDLSSystemParameter> DLSParameter(uint32_t id, const std::string& name,
                                                         const std::string& value) {
  auto parameter = std::make_unique<TDLSSystemParameter>();
  parameter->ParameterId = id;
  parameter->Name = name;
  parameter->Value = value;
  return parameter;
}

inline std::unique_ptr<TIDRange> Range(uint32_t start, uint32_t end) {
  auto range = std::make_unique<TIDRange>();
  range->RangeStart = start;
  range->RangeEnd = end;
  return range;
}

// Message 6 for a plain list (elem's class id is the list id) or, with a wrapper, list 12027.
inline std::unique_ptr<TDLSMsgAddDListElem> AddRequest(const TSerializable& elem,
                                                       uint32_t transactionNumber = 0) {
  auto request = std::make_unique<TDLSMsgAddDListElem>();
  if (const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(&elem)) {
    request->ListId = TDListElemWrapper::kClassId;
    request->WrappedList = true;
    request->LocalListId = wrapper->LocalListId;
    request->ElemId = wrapper->LocalElemId;
  } else {
    request->ListId = elem.ClassId();
    request->ElemId = elem.GetPrimaryKeyValue();
  }
  request->TransactionNumber = transactionNumber;
  request->Elem.Reset(elem.Clone());
  return request;
}

// Message 8, the same way.
inline std::unique_ptr<TDLSMsgUpdateDListElems> UpdateRequest(const TSerializable& elem,
                                                              uint32_t responsibleUserId = 0) {
  auto request = std::make_unique<TDLSMsgUpdateDListElems>();
  if (const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(&elem)) {
    request->ListId = TDListElemWrapper::kClassId;
    request->WrappedList = true;
    request->LocalDomainId = wrapper->DomainId;
    request->LocalListId = wrapper->LocalListId;
    request->ElemId = wrapper->LocalElemId;
  } else {
    request->ListId = elem.ClassId();
    request->ElemId = elem.GetPrimaryKeyValue();
  }
  request->ResponsibleDLSUserId = responsibleUserId;
  request->Elem.Reset(elem.Clone());
  return request;
}

// Message 7 for a plain list; an archive sets the message's own SYSTEM_IsArchived.
inline std::unique_ptr<TDLSMsgDelDListElem> DeleteRequest(uint16_t listId, uint32_t elemId,
                                                          bool archive = false) {
  auto request = std::make_unique<TDLSMsgDelDListElem>();
  request->ListId = listId;
  request->ElemId = elemId;
  if (archive) {
    request->SYSTEM_IsArchived = true;
  }
  return request;
}

// Message 7 for the wrapped list of classId in domainId.
inline std::unique_ptr<TDLSMsgDelDListElem> WrappedDeleteRequest(uint32_t domainId,
                                                                 uint32_t classId, uint32_t elemId,
                                                                 bool archive = false) {
  auto request = DeleteRequest(TDListElemWrapper::kClassId, elemId, archive);
  request->WrappedList = true;
  request->LocalDomainId = domainId;
  request->LocalListId = classId;
  return request;
}

// Message 31 for a plain list.
inline std::unique_ptr<TDLSMsgBatchDelDListElems> BatchDeleteRequest(
    uint16_t listId, const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  auto request = std::make_unique<TDLSMsgBatchDelDListElems>();
  request->ListId = listId;
  for (const auto& [first, last] : ranges) request->IDRangeList.As()->Add(Range(first, last));
  return request;
}

// The ranges of a batch, as pairs.
inline std::vector<std::pair<uint32_t, uint32_t>> RangesOf(const TIDRangeList& list) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (int i = 0; i < list.Count(); ++i) {
    ranges.emplace_back(list.Item(i)->RangeStart, list.Item(i)->RangeEnd);
  }
  return ranges;
}

// Message 6 carrying an action: action in its compact form, from fromSession (what the client
// writes; the server knows better), addressed to targetSession (0: the application server).
inline std::unique_ptr<TDLSMsgAddDListElem> ActionRequest(const TSerializable& action,
                                                          uint32_t fromSession, uint32_t domainId,
                                                          uint32_t targetSession) {
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->OriginalClientSessionId = fromSession;
  wrapper->DomainId = domainId;
  wrapper->TargetSessionId = targetSession;
  action.SerializeToStream(wrapper->ActionMS.As()->Stream);
  auto request = std::make_unique<TDLSMsgAddDListElem>();
  request->ListId = TAppServerActionMsgWrapper::kClassId;
  request->Elem.Reset(std::move(wrapper));
  return request;
}

// The object inside an action wrapper, or nullptr when it does not decode.
inline std::unique_ptr<TSerializable> ActionOf(const TAppServerActionMsgWrapper& wrapper) {
  TMemoryStream stream(wrapper.ActionMS.As()->Stream.Bytes());
  try {
    return DeSerializeFromStream(stream);
  } catch (const Exception&) {
    return nullptr;
  }
}
