#include "framework/client/DListClient.h"

#include <QTimer>
#include <algorithm>
#include <string>

#include "framework/logging/XLogger.h"

// ---- Queries ---------------------------------------------------------------------------------

// A minute: the order history's own wait, and long past any answer of a server that is up.
int TDListClient::QueryAnswerTimeoutMs = 60000;

int TDListClient::SendQueryDB(const TQueryDB& query) {
  TQueryDB stamped;
  stamped.AssignFrom(query);
  // 0 is what an answer that echoes no id carries.
  if (++lastQueryId_ == 0) ++lastQueryId_;
  stamped.QueryID = lastQueryId_;
  awaitedQueries_[stamped.QueryID] = OnQueryResults;
  int queued = -1;
  try {
    queued = TDListClientBase::SendQueryDB(stamped);
  } catch (...) {
    awaitedQueries_.erase(stamped.QueryID);
    throw;
  }
  // Nothing left: no answer will come.
  if (queued < 0) {
    GiveUpQuery(stamped.QueryID, "the query could not be sent");
    return queued;
  }
  const uint32_t id = stamped.QueryID;
  QTimer::singleShot(QueryAnswerTimeoutMs, &sessionTimer_, [this, id] {
    const int ms = QueryAnswerTimeoutMs;
    GiveUpQuery(id, "no answer came within " +
                        (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                        : std::to_string(ms) + " ms"));
  });
  return queued;
}

void TDListClient::GiveUpQuery(uint32_t queryId, const std::string& why) {
  const auto found = awaitedQueries_.find(queryId);
  if (found == awaitedQueries_.end()) return;
  TQueryResultsEvent handler = std::move(found->second);
  awaitedQueries_.erase(found);
  givenUpQueries_.push_back(queryId);
  if (givenUpQueries_.size() > kGivenUpQueriesKept) givenUpQueries_.pop_front();
  Log("TDListClient.GiveUpQuery - query " + std::to_string(queryId) + ": " + why);
  if (!handler) return;
  // Never inside the send or the connection's end: the handler may open a window or send again.
  QTimer::singleShot(0, &sessionTimer_, [queryId, why, handler = std::move(handler)] {
    TQueryResultsFromDB made;
    made.StatusCode = kQueryUnansweredStatus;
    made.StatusDescription = why;
    made.OriginatingQueryRequest.As()->QueryID = queryId;
    try {
      handler(made);
    } catch (const std::exception& e) {
      XLog("TDListClient.GiveUpQuery - Exception: " + std::string(e.what()));
    }
  });
}

void TDListClient::OnQueryDB(TQueryDB& msg) {
  if (!IsDBClient || !OnQueryRequest) return;
  const auto call = OnQueryRequest;
  call(msg);
}

void TDListClient::OnQueryResultsFromDB(TQueryResultsFromDB& msg) {
  static const std::string kWhere = "TDListClient.OnQueryResultsFromDB";
  if (IsDBClient) return;
  const TQueryDB* request = msg.OriginatingQueryRequest.As();
  const uint32_t queryId = request != nullptr ? request->QueryID : 0;
  if (queryId != 0 && std::find(givenUpQueries_.begin(), givenUpQueries_.end(), queryId) !=
                         givenUpQueries_.end()) {
    Log(kWhere + " - the answer to query " + std::to_string(queryId) +
        " comes after it was given up: dropped");
    return;
  }
  TQueryResultsEvent handler;
  const auto found = awaitedQueries_.find(queryId);
  if (found != awaitedQueries_.end()) {
    // Taken out first: the handler may send the next query.
    handler = std::move(found->second);
    awaitedQueries_.erase(found);
  }
  // An answer that names no awaited query (a server that echoes no id, an answer repeated, or one
  // to a query of a lost connection) goes to the handler set now.
  if (!handler) handler = OnQueryResults;
  UnwrapQueryRows(msg);
  if (handler) {
    handler(msg);
  } else {
    Log(kWhere + " - no handler is set: the answer to query " + std::to_string(queryId) +
        " is dropped");
  }
}

void TDListClient::UnwrapQueryRows(TQueryResultsFromDB& msg) {
  static const std::string kWhere = "TDListClient.OnQueryResultsFromDB";
  const TQueryDB* request = msg.OriginatingQueryRequest.As();
  if (!msg.IsWrappedList || request == nullptr) return;
  const uint32_t classId = request->LocalClassID;
  if (classId == 0 || classId > 0xFFFF ||
      FindSerializableClass(static_cast<uint16_t>(classId)) == nullptr) {
    return;
  }
  auto* rows = dynamic_cast<TSerializableList*>(msg.ObjList.Get());
  for (int i = 0; rows != nullptr && i < rows->Count(); ++i) {
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(rows->Items(i));
    if (wrapper == nullptr) continue;
    std::unique_ptr<TSerializable> record;
    try {
      record = wrapper->UnwrapElem();
    } catch (const std::exception& e) {
      Log(kWhere + " - row " + std::to_string(i) + " stays wrapped: " + e.what());
      continue;
    }
    if (record->ClassId() != classId) {
      Log(kWhere + " - row " + std::to_string(i) + " holds a " + record->ClassName() +
          ": stays wrapped");
      continue;
    }
    // The row takes the record read, in the wrapper's place; the wrapper goes.
    const std::unique_ptr<TSerializable> old(wrapper);
    rows->Delete(i);
    rows->Insert(i, record.get());
    record.release();
  }
}

// ---- Actions ---------------------------------------------------------------------------------

void TDListClient::HandleAppServerAction(uint32_t, TSerializable& msg) {
  throw EUnknownMessageId("Unknown Message Id: " + std::to_string(msg.ClassId()));
}

void TDListClient::SendAppServerAction(uint32_t targetSessionId, const TSerializable& msg) {
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->OriginalClientSessionId = SessionId;
  wrapper->TargetSessionId = targetSessionId;
  wrapper->DomainId = DomainId;
  wrapper->DLSUserId = DLSUserId;
  // A new wrapper's ActionMS is the empty stream its construction made.
  msg.SerializeToStream(wrapper->ActionMS.As()->Stream);
  TDLSMsgAddDListElem add;
  add.ListId = TAppServerActionMsgWrapper::kClassId;
  add.ElemId = 0;
  add.ResponsibleDLSUserId = DLSUserId;
  add.Elem.Reset(std::move(wrapper));
  SendDLSMsgAddDListElem(add);
}
