/*
 * Runs the fixture's server session and reads back what the client sent. SetUp writes the logon
 * and user record, Start launches the server on that folder and logs on, and TearDown stops it.
 * Start empties the client's list of sent messages after the download, so the readers see what was
 * sent from then on.
 */
#include "tests/backoffice/BackOfficeServer.h"

void BackOfficeServerTest::SetUp() {
  WriteLogons(DataFolder(), {{kBrokerId, "broker", "broker1"}});
  auto user = UserRecord(kBrokerId, true, true);
  user->CanPerformAdminFunctions = true;
  WriteListFile(DataFolder(), {user.get()});
  SetMainServices(&services_);
}

void BackOfficeServerTest::TearDown() {
  SetMainServices(nullptr);
  // Null when the test never called Start.
  if (server_) Stop(*server_, {&client_});
}

void BackOfficeServerTest::Start() {
  server_ = StartListServer(DataFolder());
  Prepare(client_, *server_, "broker", "broker1");
  ASSERT_TRUE(LogOnAndDownload(client_, *server_));
  client_.sent.clear();
}

size_t BackOfficeServerTest::ChangesSent() const {
  return client_.Count(kMsgAddDListElem) + client_.Count(kMsgUpdateDListElems) +
         client_.Count(kMsgDelDListElem);
}

// Gives null for a message that is neither add nor update, or whose element is no wrapper.
// Unwrapping a clone leaves the sent message whole for another read.
std::unique_ptr<TSerializable> BackOfficeServerTest::SentRecord(const TSerializable& msg) {
  const TSerializable* elem = nullptr;
  if (const auto* add = dynamic_cast<const TDLSMsgAddDListElem*>(&msg)) elem = add->Elem.Get();
  if (const auto* update = dynamic_cast<const TDLSMsgUpdateDListElems*>(&msg)) {
    elem = update->Elem.Get();
  }
  if (elem == nullptr) return nullptr;
  auto wrapper = elem->Clone();
  auto* wrapped = dynamic_cast<TDListElemWrapper*>(wrapper.get());
  return wrapped != nullptr ? wrapped->UnwrapElem() : nullptr;
}

std::vector<uint32_t> BackOfficeServerTest::DeletedKeys(uint16_t classId) const {
  std::vector<uint32_t> keys;
  for (const auto& s : client_.sent) {
    const auto* del = dynamic_cast<const TDLSMsgDelDListElem*>(s.msg.get());
    if (del != nullptr && del->LocalListId == classId) keys.push_back(del->ElemId);
  }
  return keys;
}
