// The broker's 31 lists behind their getters, their enumeration, and the routing of actions.
#include <gtest/gtest.h>

#include "broker/BrokerAppClientBase.h"

namespace {

// Lets the tests drive the broker client with no server: getters, logon responses and
// HandleAppServerAction are called directly, and the acknowledgement handler records what the
// routing delivers.
class TTestBaseClient : public TBrokerAppClientBase {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> acks;  // session, transaction number
  void OnBMsgNewOrderAck(uint32_t session, TBMsgNewOrderAck& ack) override {
    // The number is copied out instead of keeping the reference, so the entry outlives the
    // message.
    acks.emplace_back(session, ack.TransactionNumber);
  }

 protected:
  // No server here: the system lists that a first logon fetches are not waited for.
  bool WaitForListLoaded(TClientDList&, int) override { return false; }
};

TEST(BrokerLists, EachGetterMakesItsWrappedListOnceInTableOrder) {
  TTestBaseClient client;
  // Set before the first getter call, because a list takes the client's domain when it is made;
  // the 7 must then show on both the list and its filter.
  client.DomainId = 7;
  // The count is 31 under either flag, and asking for it makes no list: had it done so, the loop
  // below would add fewer than 31 to the size taken next.
  EXPECT_EQ(client.GetDListCount(true), 31);
  EXPECT_EQ(client.GetDListCount(false), 31);
  // The client may already hold lists outside the broker table, so growth is measured and not the
  // total.
  const size_t before = client.ClientLists.size();
  for (int k = 0; k < kBrokerDListCount; ++k) {
    SCOPED_TRACE(TBrokerAppClientBase::BrokerDListName(k));
    TClientDList* list = client.GetDListByIndex(k);
    ASSERT_NE(list, nullptr);
    // A second request must return the same object, and the list must stand last in ClientLists,
    // so the lists are appended in index order.
    EXPECT_EQ(client.GetDListByIndex(k), list);
    EXPECT_EQ(client.ClientLists.back(), list);
    EXPECT_TRUE(list->IsWrapped);
    // The loop expects the same ListId for each broker list, which leaves LocalClassId to tell
    // them apart.
    EXPECT_EQ(list->ListId, 12027);
    EXPECT_EQ(list->DomainId, 7u);
    EXPECT_EQ(list->LocalClassId, TBrokerAppClientBase::BrokerDListRecordClass(k).ClassId);
    // dynamic_cast gives null for an absent filter or one of another type, and the assertion stops
    // the test before the filter is read.
    auto* filter = dynamic_cast<TDListWrapperFilter*>(list->Filter());
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->LocalListId, list->LocalClassId);
    EXPECT_EQ(filter->DomainId, 7u);
    // Making a list through its getter does not load it.
    EXPECT_FALSE(list->Loaded);
  }
  EXPECT_EQ(client.ClientLists.size(), before + 31);
  // The named getters and the index reach the same objects, checked here at both ends of the
  // table.
  EXPECT_EQ(client.GetDListByIndex(0), client.GetSecurityDefinitionDList());
  EXPECT_EQ(client.GetDListByIndex(30), client.GetConfirmationDList());
  EXPECT_EQ(client.GetDListByIndex(31), nullptr);
  EXPECT_EQ(client.GetDListByIndex(-1), nullptr);
  // The loop compared against the code's own table; these literals pin two of the ids
  // independently.
  EXPECT_EQ(client.GetSecurityDefinitionDList()->LocalClassId, 14006u);
  EXPECT_EQ(client.GetConfirmationDList()->LocalClassId, 14037u);
}

TEST(BrokerLists, NamesFollowTheSystemLists) {
  TTestBaseClient client;
  const std::vector<std::string> names = client.GetDListNames();
  // 12 system lists come first, then the 31 broker lists, so broker index 20 stands at position 32
  // and the last, index 30, at 42.
  ASSERT_EQ(names.size(), 43u);
  EXPECT_EQ(names[0], "DLSUserInfoDList");
  EXPECT_EQ(names[12], "SecurityDefinitionDList");
  EXPECT_EQ(names[12 + 20], "ExtendedInstrumentGroupDList");
  EXPECT_EQ(names[42], "ConfirmationDList");
  for (const int outside : {-1, kBrokerDListCount}) {
    // The static lookups raise EListError just outside both ends, whereas GetDListByIndex answers
    // null there.
    EXPECT_THROW(TBrokerAppClientBase::BrokerDListName(outside), EListError);
    EXPECT_THROW(TBrokerAppClientBase::BrokerDListRecordClass(outside), EListError);
  }
}

// The order of the broker lists is fixed: the download, the snapshots and the list viewers
// enumerate by index, and names stand at 12 + k. Written out here rather than taken from the
// code's own table, so a moved or renamed row is caught.
TEST(BrokerLists, EveryIndexHoldsItsListNameAndRecordClass) {
  // clang-format off
  const struct { const char* name; uint32_t classId; } expected[] = {
    {"SecurityDefinitionDList",         14006u},
    {"TradingAccountDList",             14001u},
    {"SecurityMarketViewDList",         14008u},
    {"OrderDList",                      14009u},
    {"HistoricalOrderDList",            14010u},
    {"MatchedDealRecordDList",          14011u},
    {"InstrumentGroupDList",            14007u},
    {"UserInfoDList",                   14000u},
    {"InstitutionRecordDList",          14013u},
    {"SystemParameterDList",            14014u},
    {"FlashDList",                      14015u},
    {"ClientWindowSettingsDList",       14017u},
    {"ClientTabSettingsDList",          14018u},
    {"ClientWindowPaletteDList",        14019u},
    {"TradeEventDList",                 14020u},
    {"HistoricalTradeEventDList",       14021u},
    {"EventFilterDList",                14022u},
    {"YieldCurveDList",                 14023u},
    {"SpeedKeysDList",                  14024u},
    {"HolidayRecordDList",              14025u},
    {"ExtendedInstrumentGroupDList",    14026u},
    {"IndicativeDList",                 14027u},
    {"CDSConfirmationDList",            14028u},
    {"ConfirmationOverRideDList",       14029u},
    {"ConfirmationLayoutHeaderDList",   14030u},
    {"ConfirmationLayoutDetailDList",   14031u},
    {"ForeignKeyInformationDList",      14033u},
    {"DealTypesDList",                  14034u},
    {"CurrenciesDList",                 14035u},
    {"ConfirmationTypeDList",           14036u},
    {"ConfirmationDList",               14037u},
  };
  // clang-format on
  static_assert(std::size(expected) == kBrokerDListCount);
  TTestBaseClient client;
  const std::vector<std::string> names = client.GetDListNames();
  // Asserted before any indexing: the highest name read is 12 + 30 = 42 of 43.
  ASSERT_EQ(names.size(), 12u + kBrokerDListCount);
  for (int k = 0; k < kBrokerDListCount; ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(names[12 + k], expected[k].name);
    TClientDList* list = client.GetDListByIndex(k);
    ASSERT_NE(list, nullptr);
    // The ids do not follow the index and have gaps: row 25 is 14031 and row 26 is 14033, so an id
    // cannot be computed from its position.
    EXPECT_EQ(list->LocalClassId, expected[k].classId);
  }
}

TEST(BrokerLists, TheKeyIsTheRecordsFirstMember) {
  TTestBaseClient client;
  TOrderClientDList& orders = *client.GetOrderDList();
  TOrder order;
  // The id has no storage of its own: setting 77 through the list writes OrderId, and reading it
  // back takes the same member.
  orders.SetElemId(order, 77);
  EXPECT_EQ(order.OrderId, 77u);
  EXPECT_EQ(orders.GetElemId(order), 77u);
  TSpeedKeys keys;
  // Here the key is a user number, so the record is identified by its user.
  keys.DLSUserID = 9;
  EXPECT_EQ(client.GetSpeedKeysDList()->GetElemId(keys), 9u);
}

TEST(BrokerLists, AListMadeBeforeLogonTakesTheSessionsDomainAtLogon) {
  TTestBaseClient client;
  TClientDList& early = *client.GetOrderDList();  // before any logon: domain 0
  ASSERT_EQ(early.DomainId, 0u);
  TDLSMsgLogonResponse refused;
  refused.Success = false;
  // A refused logon also carries a domain, 5, which must not reach the list.
  refused.LocalDomainId = 5;
  client.OnDLSMsgLogonResponse(refused);
  EXPECT_EQ(early.DomainId, 0u);
  TDLSMsgLogonResponse accepted;
  accepted.Success = true;
  accepted.LocalDomainId = 3;
  // An accepted logon passes its domain to lists that already exist. The filter holds its own
  // DomainId, so it has to be changed together with the list's.
  client.OnDLSMsgLogonResponse(accepted);
  EXPECT_EQ(early.DomainId, 3u);
  EXPECT_EQ(static_cast<TDListWrapperFilter*>(early.Filter())->DomainId, 3u);
  EXPECT_EQ(client.GetFlashDList()->DomainId, 3u);  // made after: the client's domain
}

TEST(BrokerActions, NewOrderAcknowledgementsAreRoutedAndOtherActionsRefused) {
  TTestBaseClient client;
  TBMsgNewOrderAck ack;
  ack.TransactionNumber = 41;
  // The call must arrive at the virtual handler once, with session 12 and the message unchanged.
  client.HandleAppServerAction(12, ack);
  ASSERT_EQ(client.acks.size(), 1u);
  EXPECT_EQ(client.acks[0], (std::pair<uint32_t, uint32_t>(12, 41)));
  TBMsgCheckOut checkOut;
  try {
    // An action with no route raises instead of being dropped. FAIL records a failure and returns
    // without throwing, so the catch below cannot hide it.
    client.HandleAppServerAction(12, checkOut);
    FAIL();
  } catch (const EUnknownMessageId& e) {
    EXPECT_EQ(e.Message(), "Unknown Message Id: 14032");
  }
}

}  // namespace
