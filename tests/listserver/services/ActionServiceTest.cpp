// Actions through the listserver program: a client's action reaches every subscriber of the
// action-message list and the handler of its class; the answer comes back as a new action from
// session 0 addressed to the sender's session; actions addressed to a session go no further;
// the update stream restamps a list's elements for benchmarks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/PeerServerTest.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/TestTimes.h"

namespace {

constexpr uint32_t kDomain = 7;
// The class id of the records serves as the id of their list, both when subscribing and in the
// notices.
constexpr uint16_t kActions = TAppServerActionMsgWrapper::kClassId;

class ActionServiceTest : public TPeerServerTest {
 protected:
  ActionServiceTest() {
    // TIDRange actions are answered with a copy; three made-up TIDRange records to update.
    Start({"--domain", std::to_string(kDomain), "--action-reply",
           std::to_string(TIDRange::kClassId), "--generate", "IDRange:3"});
  }
};

// The next message, which must be an added action; its wrapper.
std::unique_ptr<TAppServerActionMsgWrapper> ExpectAction(TDLSPeer& peer) {
  // A missing or different message gives nullptr, and so does an element of another class; callers
  // assert on the result.
  const auto added = peer.Expect<TDLSMsgDListElemAdded>(kMsgDListElemAdded);
  if (added == nullptr) return nullptr;
  EXPECT_EQ(added->ListId, kActions);
  auto* wrapper = dynamic_cast<TAppServerActionMsgWrapper*>(added->Elem.Get());
  EXPECT_NE(wrapper, nullptr);
  // The wrapper belongs to the notice, which is gone when this function returns, so the caller
  // gets a copy. Clone() returns the base type; the cast down rests on the dynamic_cast above.
  return wrapper != nullptr
             ? std::unique_ptr<TAppServerActionMsgWrapper>(
                   static_cast<TAppServerActionMsgWrapper*>(wrapper->Clone().release()))
             : nullptr;
}

TEST_F(ActionServiceTest, AnActionReachesItsHandlerAndTheAnswerItsSendersSession) {
  auto alice = LoggedOn("alice", "secret");  // session 1
  auto bob = LoggedOn("bob", "hunter2");     // session 2
  ASSERT_NE(alice->SubscribeAndWait(kActions), nullptr);
  ASSERT_NE(bob->SubscribeAndWait(kActions), nullptr);

  // The sender's session is what the server should put in place of the claimed 99. A target of 0
  // is the application server, anything else is a client's session. Only the first row meets both
  // conditions for an answer: target 0 and a class with a handler.
  struct Row {
    const char* name;
    TDLSPeer* sender;
    uint32_t senderSession;
    std::unique_ptr<TSerializable> action;
    uint32_t target;
    bool answered;
  };
  // ActionIDs count through the list: requests and answers alike.
  Row rows[] = {
      {"to the application server, answered", alice.get(), 1, Range(5, 6), 0, true},
      {"of a class without a handler", alice.get(), 1, std::make_unique<TDLSDomain>(), 0, false},
      {"addressed to a session, not handled", bob.get(), 2, Range(7, 8), 1, false},
  };
  // Traced through the rows: the first request takes 1 and its answer 2, the second request 3, the
  // third 4. The log lines at the end name actions 1, 3 and 4 accordingly.
  uint32_t nextActionId = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The client claims another session; the server knows the sender.
    ASSERT_TRUE(
        row.sender->Send(kMsgAddDListElem, *ActionRequest(*row.action, 99, kDomain, row.target)));
    const uint32_t requestId = nextActionId++;
    for (TDLSPeer* peer : {alice.get(), bob.get()}) {
      const auto request = ExpectAction(*peer);
      ASSERT_NE(request, nullptr);
      EXPECT_EQ(request->ActionID, requestId);
      EXPECT_EQ(request->OriginalClientSessionId, row.senderSession);
      // 11 and 12 are the user ids of alice and bob; like the session, they come from the logon
      // and not from the request.
      EXPECT_EQ(request->DLSUserId, row.senderSession == 1 ? 11u : 12u);
      EXPECT_EQ(request->TargetSessionId, row.target);
      EXPECT_LT(std::fabs(request->ServerReceivedTime - Now()), 5 * kOneSecond);
      // The sender reads its notice first and then the response with the new key. The other client
      // gets no response, which the check at the end of the row confirms.
      if (peer == row.sender) {
        const auto answer = peer->Expect<TDLSMsgAddElemResponse>(kMsgAddElemResponse);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->ElemId, requestId);
      }
    }
    if (row.answered) {
      const uint32_t answerId = nextActionId++;
      // The answer is addressed to one session but is still an element of the list, so both
      // subscribers read it; TargetSessionId tells them whom it is for.
      for (TDLSPeer* peer : {alice.get(), bob.get()}) {
        const auto answer = ExpectAction(*peer);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->ActionID, answerId);
        EXPECT_EQ(answer->OriginalClientSessionId, 0u);
        EXPECT_EQ(answer->TargetSessionId, row.senderSession);
        EXPECT_EQ(answer->DomainId, kDomain);
        const auto object = ActionOf(*answer);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->IsEqual(*row.action));
      }
    }
    // Checked after every row, so that a stray message is blamed on the row that caused it and not
    // read as the next row's notice.
    EXPECT_TRUE(alice->NothingElseArrived());
    EXPECT_TRUE(bob->NothingElseArrived());
  }
  const std::string log = server_->StderrText();
  EXPECT_NE(log.find("client 1: action claims session 99, sent by session 1"), std::string::npos);
  EXPECT_NE(log.find("action 1 from session 1: TIDRange handled"), std::string::npos) << log;
  EXPECT_NE(log.find("action 3 from session 1: TDLSDomain has no handler"), std::string::npos);
  // The action addressed to a session must leave no such line, neither handled nor without a
  // handler.
  EXPECT_EQ(log.find("action 4 from session 2"), std::string::npos) << log;
}

TEST_F(ActionServiceTest, TheUpdateStreamRestampsElementsInKeyOrder) {
  auto peer = LoggedOn("alice", "secret");
  const auto filter = TDListWrapperFilter::Make(TIDRange::kClassId, kDomain);
  const auto generated = peer->SubscribeAndWait(TDListElemWrapper::kClassId, filter.get());
  ASSERT_NE(generated, nullptr);
  ASSERT_EQ(generated->ObjList.As()->Count(), 3);
  ASSERT_NE(peer->SubscribeAndWait(kActions), nullptr);

  TDLSMsgUpdateDListElems stream;
  stream.ListId = TDListElemWrapper::kClassId;
  stream.LocalDomainId = kDomain;
  stream.LocalListId = TIDRange::kClassId;
  // Here ElemId is the number of updates to make, not a key: 5 over three records gives the keys
  // 1, 2, 3 and then 1, 2 again.
  stream.ElemId = 5;
  ASSERT_TRUE(peer->Send(kMsgAddDListElem, *ActionRequest(stream, 1, kDomain, 0)));
  // The request is itself an action, so its notice and its response come ahead of the updates it
  // starts.
  ASSERT_NE(ExpectAction(*peer), nullptr);
  ASSERT_NE(peer->Expect<TDLSMsgAddElemResponse>(kMsgAddElemResponse), nullptr);
  TDateTime last = 0;
  for (const uint32_t key : {1u, 2u, 3u, 1u, 2u}) {
    SCOPED_TRACE(key);
    const auto updated = peer->Expect<TDLSMsgDListElemUpdated>(kMsgDListElemUpdated);
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->ElemId, key);
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(updated->Elem.Get());
    ASSERT_NE(wrapper, nullptr);
    const auto record = wrapper->UnwrapElem();
    uint32_t userId = 0;
    TDateTime stamped = 0;
    record->GetSystemStamp(userId, stamped);
    EXPECT_EQ(userId, 11u);
    // Not strictly later: two updates may get the same time, but a stamp must not go back.
    EXPECT_GE(stamped, last);
    last = stamped;
  }
  // The answer says how many were made.
  const auto done = ExpectAction(*peer);
  ASSERT_NE(done, nullptr);
  // Keeps the unpacked object alive; answer below just points into it.
  const auto object = ActionOf(*done);
  const auto* answer = dynamic_cast<const TDLSMsgUpdateDListElems*>(object.get());
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->ElemId, 5u);
  EXPECT_TRUE(peer->NothingElseArrived());
}

}  // namespace
