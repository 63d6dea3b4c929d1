// The application client: the lists it sets up at its first successful logon, the action-message
// list it watches, the actions it hands to HandleAppServerAction, and the actions it sends.
// Messages are handed to MessageReceived; each list's subscription is answered at once from
// inside the getter's wait, as a server on loopback would answer it; what the client sends is
// recorded before the socket.
#include <gtest/gtest.h>

#include <map>

#include "framework/client/AppClients.h"
#include "tests/framework/client/ReplicaTestSupport.h"
#include "tests/testsupport/LogKeeping.h"

namespace {

class TTestAppClient : public TLogKeeping<TAppClient> {
 public:
  TTestAppClient() : TLogKeeping<TAppClient>(ConfigWith("UseCompression=1\n")) {
    SessionTimer().stop();
  }

  struct TSent {
    uint16_t msgId;
    std::unique_ptr<TSerializable> msg;
  };
  std::vector<TSent> sent;
  std::vector<uint16_t> SubscribedListIds() const {
    std::vector<uint16_t> ids;
    for (const TSent& s : sent) {
      if (s.msgId == kMsgDListSubscription) {
        ids.push_back(dynamic_cast<const TDLSMsgDListSubscription&>(*s.msg).ListId);
      }
    }
    return ids;
  }
  // What a list's subscription answer holds, by list id; lists not named are answered empty.
  std::map<uint16_t, std::vector<std::unique_ptr<TSerializable>>> contents;

  // Actions handed over: the sender's session and the action's class.
  std::vector<std::pair<uint32_t, std::string>> handled;
  // Raise on an action of this class id; hand 0 on to the inherited handler.
  bool inherited = false;
  uint16_t refuse = 0;
  void HandleAppServerAction(uint32_t originalSessionId, TSerializable& msg) override {
    if (inherited) return TAppClient::HandleAppServerAction(originalSessionId, msg);
    handled.emplace_back(originalSessionId, msg.ClassName());
    if (msg.ClassId() == refuse) throw Exception("refused");
  }

 protected:
  int SendToServer(uint16_t msgId, const TSerializable& msg) override {
    sent.push_back({msgId, msg.Clone()});
    return 0;
  }
  bool WaitForListLoaded(TClientDList& list, int) override {
    auto answer = Answer(list.ListId, ++subscriptionId_, Items());
    auto found = contents.find(list.ListId);
    if (found != contents.end()) {
      for (auto& item : found->second) answer->ObjList.As()->Add(std::move(item));
      contents.erase(found);
    }
    MessageReceived(kMsgListSubscrResponse, answer.get());
    return list.Loaded;
  }

 private:
  uint32_t subscriptionId_ = 0;
};

// An action as the server adds it to the action-message list.
std::unique_ptr<TAppServerActionMsgWrapper> Action(uint32_t actionId, uint32_t domainId,
                                                   uint32_t origin, uint32_t target,
                                                   const TSerializable& request) {
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->ActionID = actionId;
  wrapper->DomainId = domainId;
  wrapper->OriginalClientSessionId = origin;
  wrapper->TargetSessionId = target;
  request.SerializeToStream(wrapper->ActionMS.As()->Stream);
  return wrapper;
}

void ReceiveAction(TAppClient& client, std::unique_ptr<TAppServerActionMsgWrapper> wrapper) {
  const auto notice =
      Notice<TDLSMsgDListElemAdded>(TAppServerActionMsgWrapper::kClassId, std::move(wrapper));
  client.MessageReceived(kMsgDListElemAdded, notice.get());
}

void LogOn(TAppClient& client, bool success) {
  client.MessageReceived(kMsgLogonResponse, LogonAnswer(success).get());
}

// The order in which the first logon fetches its lists.
const std::vector<uint16_t> kListsOfTheFirstLogon = {TDLSList::kClassId,
                                                     TDLSDomain::kClassId,
                                                     TDLSUserInfo::kClassId,
                                                     TDLSSystemParameter::kClassId,
                                                     TDLSSessionInfo::kClassId,
                                                     TClassMetaData::kClassId,
                                                     TAppServerActionMsgWrapper::kClassId,
                                                     TAppServerActionMsgResponse::kClassId};

TEST(AppClientTest, TheFirstSuccessfulLogonSetsUpTheListsOnce) {
  TTestAppClient client;
  EXPECT_EQ(client.ControlType, cctAppClient);
  LogOn(client, false);
  EXPECT_FALSE(client.ListsInitialized);
  EXPECT_TRUE(client.ClientLists.empty());
  EXPECT_EQ(client.ActionView, nullptr);

  LogOn(client, true);
  EXPECT_TRUE(client.ListsInitialized);
  EXPECT_EQ(client.SubscribedListIds(), kListsOfTheFirstLogon);
  ASSERT_NE(client.ActionView, nullptr);
  EXPECT_EQ(client.ActionView->List(), client.AppServerActionMsgWrapperDList());
  for (TClientDList* list : client.ClientLists) {
    SCOPED_TRACE(list->ElemClass().ClassName);
    EXPECT_TRUE(list->Loaded);
  }

  // A later logon (after a reconnect) only subscribes the lists again.
  client.sent.clear();
  const TDListView* view = client.ActionView.get();
  LogOn(client, true);
  EXPECT_EQ(client.ClientLists.size(), kListsOfTheFirstLogon.size());
  EXPECT_EQ(client.ActionView.get(), view);
  std::vector<uint16_t> again = client.SubscribedListIds();
  std::vector<uint16_t> expected = kListsOfTheFirstLogon;
  std::sort(again.begin(), again.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(again, expected);
}

TEST(AppClientTest, AListMadeBeforeTheFirstLogonDoesNotStopTheSetUp) {
  TTestAppClient client;
  // A window asks for the users before anyone has logged on.
  ASSERT_NE(client.GetDLSUserInfoDList(), nullptr);
  LogOn(client, true);
  EXPECT_TRUE(client.ListsInitialized);
  ASSERT_NE(client.AppServerActionMsgWrapperDList(), nullptr);
  ASSERT_NE(client.AppServerActionMsgResponseDList(), nullptr);
  EXPECT_NE(client.ActionView, nullptr);
  EXPECT_EQ(client.ClientLists.size(), kListsOfTheFirstLogon.size());
}

TEST(AppClientTest, OnlyActionsForThisSessionFromAnotherOneAreHandled) {
  TTestAppClient client;
  TDLSDomain request;
  // Already in the list when it loads: never processed.
  client.contents[TAppServerActionMsgWrapper::kClassId] = Items(Action(1, 3, 8, 4, request));
  LogOn(client, true);
  ASSERT_EQ(client.AppServerActionMsgWrapperDList()->Count(), 1);
  // The logon answer gave domain 3, session 4.
  // clang-format off
  const struct {
    const char* name; uint32_t domain; uint32_t origin; uint32_t target; bool handled;
  } rows[] = {
    {"for this session from another one", 3, 8, 4, true},
    {"for the application server",        3, 8, 0, false},
    {"for another session",               3, 8, 9, false},
    {"this session's own, coming back",   3, 4, 4, false},
    {"from another domain",               7, 8, 4, false},
  };
  // clang-format on
  uint32_t actionId = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client.handled.clear();
    ReceiveAction(client, Action(++actionId, row.domain, row.origin, row.target, request));
    if (row.handled) {
      EXPECT_EQ(client.handled,
                (std::vector<std::pair<uint32_t, std::string>>{{row.origin, "TDLSDomain"}}));
    } else {
      EXPECT_TRUE(client.handled.empty());
    }
  }
  // Every wrapper stays in the list, whoever it was for.
  EXPECT_EQ(client.AppServerActionMsgWrapperDList()->Count(),
            1 + static_cast<int>(std::size(rows)));
}

TEST(AppClientTest, EachAddedNoticeIsOneActionWhateverTheListHoldsAndAnUpdateIsNone) {
  // The list takes an added notice for a key it holds (an ActionID the server gives again) as an
  // update, and an updated notice for a key it lacks as an addition; the actions follow the
  // notices, not the list.
  // clang-format off
  const struct { const char* name; uint16_t msgId; bool held; size_t handled; } rows[] = {
    {"added, new key",        kMsgDListElemAdded,   false, 1},
    {"added, key held",       kMsgDListElemAdded,   true,  1},
    {"updated, key held",     kMsgDListElemUpdated, true,  0},
    {"updated, key not held", kMsgDListElemUpdated, false, 0},
  };
  // clang-format on
  TTestAppClient client;
  LogOn(client, true);
  TClientDList& actions = *client.AppServerActionMsgWrapperDList();
  TDLSDomain request;
  TDLSUserInfo earlier;
  uint32_t actionId = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ++actionId;
    // What the list holds under the key: an earlier action, from another session.
    if (row.held) actions.InsertElem(Action(actionId, 3, 9, 4, earlier));
    client.handled.clear();
    std::unique_ptr<TSerializable> wrapper = Action(actionId, 3, 8, 4, request);
    std::unique_ptr<TSerializable> notice;
    if (row.msgId == kMsgDListElemAdded) {
      notice =
          Notice<TDLSMsgDListElemAdded>(TAppServerActionMsgWrapper::kClassId, std::move(wrapper));
    } else {
      notice =
          Notice<TDLSMsgDListElemUpdated>(TAppServerActionMsgWrapper::kClassId, std::move(wrapper));
    }
    client.MessageReceived(row.msgId, notice.get());
    EXPECT_EQ(client.handled.size(), row.handled);
    if (row.handled == 1) {
      EXPECT_EQ(client.handled[0], (std::pair<uint32_t, std::string>{8, "TDLSDomain"}));
    }
    // Either way the list holds the notice's action once under its key.
    auto* held = dynamic_cast<TAppServerActionMsgWrapper*>(actions.FindByKey(actionId));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->OriginalClientSessionId, 8u);
    const std::vector<uint32_t> keys = Keys(actions);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), actionId), 1);
  }
}

TEST(AppClientTest, AnActionThatCannotBeReadOrHandledIsDroppedAndTheNextOneGoesOn) {
  TTestAppClient client;
  LogOn(client, true);
  TDLSDomain domain;
  TDLSUserInfo user;
  client.refuse = TDLSDomain::kClassId;

  auto unreadable = Action(1, 3, 8, 4, domain);
  unreadable->ActionMS.As()->Stream = TMemoryStream(std::vector<uint8_t>{0xFF, 0xFF, 0x00});
  ReceiveAction(client, std::move(unreadable));
  ReceiveAction(client, Action(2, 3, 8, 4, domain));
  ReceiveAction(client, Action(3, 3, 9, 4, user));
  EXPECT_EQ(client.handled, (std::vector<std::pair<uint32_t, std::string>>{{8, "TDLSDomain"},
                                                                           {9, "TDLSUserInfo"}}));
  EXPECT_TRUE(client.Logged("TAppClient.ProcessActionMsg - action 1 not read"));
  EXPECT_TRUE(client.Logged("TAppClient.ProcessActionMsg - action 2: refused"));

  // The inherited handler knows no action at all.
  client.inherited = true;
  ReceiveAction(client, Action(4, 3, 8, 4, user));
  EXPECT_TRUE(client.Logged("TAppClient.ProcessActionMsg - action 4: Unknown Message Id: 12000"));
  TDListClient plain(ConfigWith(""));
  try {
    plain.HandleAppServerAction(8, user);
    ADD_FAILURE() << "no exception";
  } catch (const EUnknownMessageId& e) {
    EXPECT_EQ(e.Message(), "Unknown Message Id: 12000");
  }
}

TEST(AppClientTest, AnActionLeavesAsAnAdditionToTheActionListAndComesBackIgnored) {
  TTestAppClient client;
  LogOn(client, true);
  client.sent.clear();
  TDLSSystemParameter request;
  request.ParameterId = 12;
  request.Value = "a request of some length";
  TMemoryStream requestForm;
  request.SerializeToStream(requestForm);
  const int n = static_cast<int>(requestForm.Size());

  client.SendAppServerAction(0, request);
  ASSERT_EQ(client.sent.size(), 1u);
  ASSERT_EQ(client.sent[0].msgId, kMsgAddDListElem);
  const auto& add = dynamic_cast<const TDLSMsgAddDListElem&>(*client.sent[0].msg);
  EXPECT_EQ(add.ListId, TAppServerActionMsgWrapper::kClassId);
  EXPECT_EQ(add.ElemId, 0u);
  EXPECT_FALSE(add.WrappedList);
  EXPECT_EQ(add.LocalListId, 0u);
  EXPECT_EQ(add.OriginatingSessionId, 0u);
  EXPECT_EQ(add.TransactionNumber, 0u);
  EXPECT_EQ(add.ResponsibleDLSUserId, 5u);
  // Over the compression threshold, whatever the request.
  EXPECT_EQ(add.MemorySize(), 56 + 64 + 20 + n);
  auto* wrapper = dynamic_cast<TAppServerActionMsgWrapper*>(add.Elem.Get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->ActionID, 0u);
  EXPECT_EQ(wrapper->OriginalClientSessionId, 4u);
  EXPECT_EQ(wrapper->TargetSessionId, 0u);
  EXPECT_EQ(wrapper->DomainId, 3u);
  EXPECT_EQ(wrapper->DLSUserId, 5u);
  TMemoryStream wrapperForm;
  wrapper->SerializeToStream(wrapperForm);
  EXPECT_EQ(static_cast<int>(wrapperForm.Size()), 50 + n);
  wrapper->ActionMS.As()->Stream.Seek(0);
  EXPECT_TRUE(DeSerializeFromStream(wrapper->ActionMS.As()->Stream)->IsEqual(request));
  EXPECT_EQ(client.AppServerActionMsgWrapperDList()->Count(), 0);

  // The server adds it to the list, and every client hears of it, this one too.
  auto echo = Action(20, 3, 4, 0, request);
  ReceiveAction(client, std::move(echo));
  EXPECT_TRUE(client.handled.empty());
  EXPECT_EQ(client.AppServerActionMsgWrapperDList()->Count(), 1);
}

}  // namespace
