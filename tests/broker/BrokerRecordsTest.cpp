/*
 * Pins down the stored and transmitted form of the broker's record classes by comparing them with
 * byte sequences and tables written out by hand. Small factories build sample records, and the
 * golden table pairs each with its exact bytes, which the tests then encode, decode and cut short.
 * Further tests walk the class registry to check flag packing, ids, member lists, keys and nominal
 * sizes, and a fixture covers the tab members that stay in memory. The tests look classes up by
 * id, so the registry has to hold the broker's classes before they run. A changed id, member order
 * or member type shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "broker/BrokerAppServer_GeneratedBaseClasses.h"
#include "broker/Registration.h"
#include "tests/testsupport/RegistryRoundTrip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes into a fresh stream, so the result holds this one record from its class id to its last
// system member and can be compared whole.
Bytes Encode(const TSerializable& object) {
  TMemoryStream stream;
  object.SerializeToStream(stream);
  return stream.Bytes();
}

// Joins the parts in the order given, which lets an expected record be written one member per
// part. A part may be empty: a class without flags passes an empty list for its bit bytes and adds
// nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Stands for a run of unset members. A number or date takes its full width in zeros and an empty
// text takes two, its length, so Zeros(4) may be one ULONG or two empty texts.
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// SYSTEM_DateTime 0, SYSTEM_UserID 0, both flags False: how the client sends every request.
const Bytes kZeroSystem(14, 0);

// Sets a BIT member by name.
void SetBit(TSerializable& object, const char* name) {
  // The assertions below leave only this function, not the test that called it. A wrong name
  // therefore marks the test as failed and skips the write, while the caller carries on with its
  // next step.
  const TMemberTable& table = *object.Members();
  const int index = table.IndexOf(name);
  ASSERT_GE(index, 0) << name;
  // Has to come before the write, because Of<bool> treats the member's storage as a bool and would
  // be wrong for a member of another kind.
  ASSERT_EQ(table.Rows()[index].Kind, TMemberKind::Bit) << name;
  table.Rows()[index].Of<bool>(object) = true;
}

// A live bid of account 4 for trader 6, as the server reports it.
std::unique_ptr<TSerializable> MakeLiveBid() {
  // The two texts account for the size of 77 in the golden table: a new order takes 71 bytes,
  // "99.5" adds four and "10" adds two. SubmitTime is 1.5 because a double holds that value
  // exactly, so its eight bytes are fixed.
  auto o = std::make_unique<TOrder>();
  o->OrderId = 12;
  o->SecurityId = 3;
  o->IsBid = true;
  o->IsLive = true;
  o->OrderPrice = "99.5";
  o->OrderCurrentAmount = "10";
  o->SubmitTime = 1.5;
  o->OnBehalfOfAccountId = 4;
  o->TraderDLSUserId = 6;
  return o;
}

// Trader 4's order 7 withdrawn by operator 3 with transaction number 1; not a broker.
std::unique_ptr<TSerializable> MakeCancel() {
  // The first three numbers differ from each other, so writing two of them in the wrong order
  // would change the bytes. BrokerDLSUserId stays 0 and still takes four bytes.
  auto m = std::make_unique<TBMsgCancelOrder>();
  m->OrderId = 7;
  m->OperatorDLSUserId = 3;
  m->TransactionNumber = 1;
  m->TraderDLSUserId = 4;
  return m;
}

// A broker's rejection of the seller's side of deal 7 by user 3, with the reason "x".
std::unique_ptr<TSerializable> MakeRejection() {
  // CancelCheckout is bit 0 and Broker bit 2, and BuySide between them stays clear, so the flag
  // byte is 1 + 4 = 0x05.
  auto m = std::make_unique<TBMsgCheckOut>();
  m->DealRecordId = 7;
  m->CancelCheckout = true;
  m->Broker = true;
  m->UserID = 3;
  m->Reason = "x";
  return m;
}

// Success is left false on purpose of the row: the flag byte is still written, as 0x00, because
// its presence depends on the class having BIT members and not on their values.
std::unique_ptr<TSerializable> MakeRefusal() {
  auto m = std::make_unique<TBMsgNewOrderAck>();
  m->TransactionNumber = 5;
  m->FailureReason = "No";
  return m;
}

// 1 January 2025, a holiday of the EUR and USD calendars.
std::unique_ptr<TSerializable> MakeNewYear() {
  // HolidayDate counts days from 30 December 1899, so 45658.0 is midnight at the start of 1
  // January 2025. EUR, GBP and USD are bits 0, 1 and 2, which makes the flag byte 0x05 with GBP
  // clear.
  auto h = std::make_unique<THolidayRecord>();
  h->HolidayRecordID = 2;
  h->HolidayDate = 45658.0;
  h->EUR = true;
  h->USD = true;
  return h;
}

// Flashing is the ninth flag, so it lands in the second bit byte and leaves the first at 0x00.
// Only the offer's account is set, so swapping BidAcctID and OfrAcctID would move the 2 and fail
// the comparison.
std::unique_ptr<TSerializable> MakeFlashingView() {
  auto v = std::make_unique<TSecurityMarketView>();
  v->SecurityId = 5;
  v->BidPriceStr = "99";
  v->BidSize = 10;
  v->Flashing = true;
  v->OfrAcctID = 2;
  return v;
}

// A saved tab with all nine flags and Filter -1; the in-memory members stay 0 here (the
// DONTSERIALIZE tests below set them).
std::unique_ptr<TSerializable> MakeFlaggedTab() {
  // Filter is a signed LONG, and -1 gives four 0xFF bytes. Nine flags need two bit bytes: the
  // first eight fill 0xFF and Stripe, the last, gives 0x01.
  auto t = std::make_unique<TClientTabSettings>();
  t->ID = 9;
  t->DLSUserId = 3;
  t->WindowID = 1;
  t->Name = "T";
  t->Filter = -1;
  t->FontTrdBltPrc = "f";
  t->IsDeleted = t->ShowMarket = t->ShowBlotter = t->ShowAmounts = t->BlankBetweenGroups =
      t->StartOnTop = t->ShowHeaders = t->ShowEmpty = t->Stripe = true;
  return t;
}

// A broker user who can trade, with AutoCancelOnTrade (bit 7 of the first byte), AlwaysOnTop
// and IsDeleted (bits 0 and 2 of the second).
std::unique_ptr<TSerializable> MakeBrokerUser() {
  // The second byte is 0x05 because AlwaysOnTop and IsDeleted are its bits 0 and 2. ConfirmOffAll,
  // bit 1 between them, stays clear.
  auto u = std::make_unique<TUserInfo>();
  u->DLSUserId = 7;
  u->UserName = "ab";
  u->CanExecuteTrades = true;
  u->IsBroker = true;
  u->ClockDurationMinutes = 15;
  u->AutoCancelOnTrade = true;
  u->AlwaysOnTop = true;
  u->IsDeleted = true;
  u->PasswordExpiration = 1.5;
  return u;
}

// One record in two independent descriptions: how to build it and how its bytes must look.
struct TGolden {
  const char* name;
  // A factory rather than a finished object, so the record is built when a test asks for it and no
  // two tests share an instance.
  std::function<std::unique_ptr<TSerializable>()> make;
  // Stated apart from the bytes, so a miscounted run of zeros in a hand-written row is reported as
  // a mistake in the table itself.
  size_t size;
  Bytes bytes;
};

// Numbers are written low byte first. A row opens with the class id, so 0xB7, 0x36 is 0x36B7, or
// 14007. A text is a two-byte length followed by its characters: "No" is 02 00 'N' 'o'. The
// refused order adds up to 2 + 1 + 4 + 4 + 14 = 25 bytes. The table copies kZeroSystem while it is
// being initialized, so that constant has to stay defined above it.
const TGolden kGolden[] = {
    {"new instrument group", [] { return std::make_unique<TInstrumentGroup>(); }, 33,
     Concat({{0xB7, 0x36}, Zeros(31)})},
    {"new order", [] { return std::make_unique<TOrder>(); }, 71, Concat({{0xB9, 0x36}, Zeros(69)})},
    {"live bid", MakeLiveBid, 77,
     Concat({{0xB9, 0x36, 0x05},                                // IsBid, IsLive
             {0x0C, 0x00, 0x00, 0x00},                          // OrderId
             {0x03, 0x00, 0x00, 0x00},                          // SecurityId
             {0x04, 0x00, '9', '9', '.', '5'},                  // OrderPrice
             Zeros(4),                                          // OrderYield, initial amount
             {0x02, 0x00, '1', '0'},                            // OrderCurrentAmount
             Zeros(2),                                          // OrderCompletedAmount
             {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},  // SubmitTime 1.5
             Zeros(8),                                          // CancelTime
             {0x04, 0x00, 0x00, 0x00},                          // OnBehalfOfAccountId
             Zeros(8),                                          // session, operator
             {0x06, 0x00, 0x00, 0x00},                          // TraderDLSUserId
             Zeros(4),                                          // BrokerDLSUserId
             kZeroSystem})},
    {"cancel request", MakeCancel, 36,
     Concat({{0xB4, 0x36},  // no bit byte
             {0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
             {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
             kZeroSystem})},
    {"check-out rejection", MakeRejection, 28,
     Concat({{0xD0, 0x36, 0x05, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 'x'},
             kZeroSystem})},
    {"refused new order", MakeRefusal, 25,
     Concat({{0xB3, 0x36, 0x00},        // Success clear
             {0x05, 0x00, 0x00, 0x00},  // TransactionNumber
             {0x02, 0x00, 'N', 'o'},    // FailureReason
             kZeroSystem})},
    {"holiday", MakeNewYear, 29,
     Concat({{0xC9, 0x36, 0x05},                                // EUR, USD
             {0x02, 0x00, 0x00, 0x00},                          // HolidayRecordID
             {0x00, 0x00, 0x00, 0x00, 0x40, 0x4B, 0xE6, 0x40},  // HolidayDate 45658.0
             kZeroSystem})},
    {"empty indicative", [] { return std::make_unique<TIndicative>(); }, 28,
     Concat({{0xCB, 0x36}, Zeros(26)})},
    // The three classes with two bit bytes.
    {"flashing market view", MakeFlashingView, 138,
     Concat({{0xB8, 0x36, 0x00, 0x01},                          // Flashing alone, 2nd byte
             {0x05, 0x00, 0x00, 0x00},                          // SecurityId
             Zeros(2),                                          // BoardLabel
             {0x02, 0x00, '9', '9'},                            // BidPriceStr
             Zeros(8),                                          // BidYieldStr to BidSizeStr
             {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // BidSize
             Zeros(18),                                         // OfrPriceStr to OfrSize
             Zeros(60),                                         // highlight times to OfrAcct
             Zeros(4),                                          // BidAcctID
             {0x02, 0x00, 0x00, 0x00},                          // OfrAcctID
             Zeros(8),                                          // LastActivityTime
             kZeroSystem})},
    {"flagged tab", MakeFlaggedTab, 92,
     Concat({{0xC2, 0x36, 0xFF, 0x01},  // nine flags
             {0x09, 0x00, 0x00, 0x00},  // ID
             Zeros(8),                  // DeletedDateTime
             {0x03, 0x00, 0x00, 0x00},  // DLSUserId
             {0x01, 0x00, 0x00, 0x00},  // WindowID
             {0x01, 0x00, 'T'},         // Name
             Zeros(10),                 // GroupIDString to Order3
             {0xFF, 0xFF, 0xFF, 0xFF},  // Filter -1
             Zeros(34),                 // FontGrpName to FontDflBltPrc
             {0x01, 0x00, 'f'},         // FontTrdBltPrc
             kZeroSystem})},
    {"broker user", MakeBrokerUser, 58,
     Concat({{0xB0, 0x36, 0x85, 0x05},                          // bits 0, 2, 7; bits 0, 2
             {0x07, 0x00, 0x00, 0x00},                          // DLSUserId
             {0x02, 0x00, 'a', 'b'},                            // UserName
             Zeros(4),                                          // DefaultAccountId
             {0x0F, 0x00, 0x00, 0x00},                          // ClockDurationMinutes
             Zeros(16),                                         // four more ULONGs
             {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},  // PasswordExpiration 1.5
             kZeroSystem})},
};

// Checks writing and reading separately against the same hand-written bytes. A mistake made alike
// in both directions would survive a plain round trip but not this.
TEST(BrokerCompactForm, GoldenBytes) {
  for (const TGolden& row : kGolden) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.bytes.size(), row.size);
    const std::unique_ptr<TSerializable> made = row.make();
    EXPECT_EQ(Encode(*made), row.bytes);

    // Reads the table's bytes and not the output of Encode, so a failure in writing does not hide
    // the result of reading.
    TMemoryStream stream(row.bytes);
    const std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(stream);
    // The reader must stop exactly at the end of the record. Stopping short would leave bytes that
    // the next record in a stream would begin with.
    EXPECT_EQ(stream.Position(), row.bytes.size());
    // Compares addresses: both objects must refer to the same class entry, which shows that the
    // leading id alone selected the right class.
    EXPECT_EQ(&decoded->Class(), &made->Class());
    EXPECT_TRUE(decoded->IsEqual(*made));
  }
}

// Cuts each record at every length from 0 to one byte less than the whole. The cuts fall inside
// the id, the flags, numbers, text lengths and text characters, and each must raise
// EDeserializationException instead of returning a partly filled record.
TEST(BrokerCompactForm, EveryPrefixOfAGoldenRecordIsRefused) {
  for (const TGolden& row : kGolden) {
    SCOPED_TRACE(row.name);
    for (size_t n = 0; n < row.bytes.size(); ++n) {
      // Adds the cut length to the failure message, since the record's name alone would not tell
      // which member was being read.
      SCOPED_TRACE(n);
      TMemoryStream stream(Bytes(row.bytes.begin(), row.bytes.begin() + n));
      EXPECT_THROW(DeSerializeFromStream(stream), EDeserializationException);
    }
  }
}

// The packed flags sit between the class id and the key (the first member that is not a BIT),
// one bit per BIT member in declaration order; a class without BIT members writes no bit byte.
TEST(BrokerCompactForm, BitBytesFollowTheClassIdInDeclarationOrder) {
  // clang-format off
  const struct { uint16_t id; std::vector<const char*> set; Bytes bits; } cases[] = {
    {14000, {"AutoCancelOnTrade"},                               {0x80, 0x00}},
    {14000, {"AlwaysOnTop", "ConfirmOffAll", "IsDeleted"},       {0x00, 0x07}},
    {14001, {"IsDeleted"},                                       {0x01}},
    {14002, {"IsCounter"},                                       {0x04}},
    {14003, {"Success"},                                         {0x01}},
    {14004, {},                                                  {}},
    {14005, {"IsBid", "WorkMissedAmount"},                       {0x03}},
    {14006, {"Fractions", "IsDeleted", "CalcPrice"},             {0x25}},
    {14007, {"IsDeleted"},                                       {0x01}},
    {14008, {"IsLastTradeHighlighted"},                          {0x80, 0x00}},
    {14008, {"Flashing"},                                        {0x00, 0x01}},
    {14009, {"IsBid", "IsLive"},                                 {0x05}},
    {14009, {"WasCanceled"},                                     {0x08}},
    {14010, {"WasCanceled"},                                     {0x08}},
    {14011, {"IsSellerMaker", "IsDeleted"},                      {0x21}},
    {14011, {"SellerTraderCheckedOut"},                          {0x10}},
    {14012, {},                                                  {}},
    {14013, {"HasTermDepositAccounts"},                          {0x04}},
    {14014, {"IsNumber"},                                        {0x02}},
    {14015, {"IsActive", "BuyActive", "SellActive"},             {0x07}},
    {14015, {"IsBuy"},                                           {0x08}},
    {14016, {"IsBuy"},                                           {0x01}},
    {14017, {"IsMainWindow"},                                    {0x02}},
    {14018, {"IsDeleted", "ShowMarket", "ShowBlotter", "ShowAmounts", "BlankBetweenGroups",
             "StartOnTop", "ShowHeaders", "ShowEmpty", "Stripe"}, {0xFF, 0x01}},
    {14018, {"Stripe"},                                          {0x00, 0x01}},
    {14019, {},                                                  {}},
    {14020, {"BidOffer", "BuySell", "IsNew", "IsActivated", "IsUpdate", "IsCancel",
             "IsDeleted", "IsBid"},                              {0xFF}},
    {14020, {"IsBid"},                                           {0x80}},
    {14021, {"IsBid"},                                           {0x80}},
    {14022, {"Any", "BidOffer", "Bettered", "Trade"},            {0x78}},
    {14022, {"PopUp"},                                           {0x80}},
    {14023, {},                                                  {}},
    {14024, {},                                                  {}},
    {14025, {"GBP"},                                             {0x02}},
    {14025, {"USD"},                                             {0x04}},
    {14026, {"CancelBetteredToppedOrders"},                      {0x02}},
    {14027, {},                                                  {}},
    {14028, {"BuyInCap"},                                        {0x02}},
    {14029, {"SellSide"},                                        {0x02}},
    {14030, {},                                                  {}},
    {14031, {"CanOverride"},                                     {0x02}},
    {14032, {"BuySide"},                                         {0x02}},
    {14032, {"CancelCheckout", "BuySide", "Broker"},             {0x07}},
    {14033, {},                                                  {}},
    {14034, {},                                                  {}},
    {14035, {},                                                  {}},
    {14036, {},                                                  {}},
    {14037, {"UseMoreGeneralToo"},                               {0x01}},
  };
  // clang-format on
  std::set<uint16_t> covered;
  // Each row starts from a new object, so the flags named in it are the only ones set. For 14006,
  // Fractions, IsDeleted and CalcPrice are bits 0, 2 and 5: 1 + 4 + 32 = 0x25.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    covered.insert(row.id);
    const TSerializableClass* cls = FindSerializableClass(row.id);
    ASSERT_NE(cls, nullptr);
    const std::unique_ptr<TSerializable> object = cls->Create();
    const TMemberTable& table = *object->Members();
    // A class without a key would give a negative index, which must not reach the row lookup
    // below.
    ASSERT_GE(table.KeyIndex(), 0);
    // The key acts as a marker. Written low byte first it reads 01 02 03 04, so one bit byte too
    // many or too few shifts it and the comparison of the head fails. The access as uint32_t
    // relies on the key being a 32-bit member.
    table.Rows()[table.KeyIndex()].Of<uint32_t>(*object) = 0x04030201;
    for (const char* name : row.set) SetBit(*object, name);

    const Bytes bytes = Encode(*object);
    // The expected opening of the record: id, flags, key. For 14000 the id bytes are 0xB0 and
    // 0x36. With an empty bit list the key follows the id directly.
    const Bytes head = Concat(
        {{uint8_t(row.id & 0xFF), uint8_t(row.id >> 8)}, row.bits, {0x01, 0x02, 0x03, 0x04}});
    // Protects the range below, which would run past the end of a record shorter than the expected
    // head.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);

    // Reads the record back as well, so the flags are known to return to the members they came
    // from.
    TMemoryStream stream(bytes);
    EXPECT_TRUE(DeSerializeFromStream(stream)->IsEqual(*object));
  }
  // A set ignores the ids that appear in several rows, so this counts classes and not rows. It
  // fails when a class from 14000 to 14037 has no row; a new class needs a row and a higher count.
  EXPECT_EQ(covered.size(), 38u);
}

// The length in front of a text has two bytes, so 65535 is the largest it can state. A longer text
// must be shortened together with its length, or the reader would lose its place in the record.
TEST(BrokerCompactForm, TextsLongerThanTheFormCarriesAreCutTo65535Bytes) {
  TTradeEvent event;
  // This makes 65538 characters. Their count does not fit in 16 bits and would wrap to 2 if the
  // length were merely narrowed.
  event.Description = std::string(65535, 'd') + "cut";
  // The size of an event with no texts set already includes the two length bytes of Description,
  // so the difference measured below is exactly the characters written.
  const size_t shortSize = [] {
    TTradeEvent empty;
    return Encode(empty).size();
  }();
  TMemoryStream stream(Encode(event));
  EXPECT_EQ(stream.Size(), shortSize + 65535);
  const std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(stream);
  const auto* read = dynamic_cast<const TTradeEvent*>(decoded.get());
  ASSERT_NE(read, nullptr);
  // The beginning of the text is kept and the end is dropped: none of the closing "cut" survives.
  EXPECT_EQ(read->Description, std::string(65535, 'd'));
}

// LeftCell, SelectedSecID and HighlightTabUntil of a tab live only in the window's copy.
class BrokerTabSettings : public ::testing::Test {
 protected:
  // A tab as its window holds it.
  static std::unique_ptr<TClientTabSettings> LiveTab() {
    // All three in-memory members get values other than 0, so losing any of them in a copy can be
    // told from keeping it.
    auto tab = std::make_unique<TClientTabSettings>();
    tab->ID = 9;
    tab->Name = "Tab";
    tab->Stripe = true;
    tab->LeftCell = 4;
    tab->SelectedSecID = 17;
    tab->HighlightTabUntil = 45658.5;
    return tab;
  }
  // The same tab as the server stores it.
  static std::unique_ptr<TClientTabSettings> SavedTab() {
    // Built from the live tab so that the two differ in the three in-memory members and nowhere
    // else. A member added to LiveTab is carried over here without further change.
    auto tab = LiveTab();
    tab->LeftCell = 0;
    tab->SelectedSecID = 0;
    tab->HighlightTabUntil = 0;
    return tab;
  }
  // Uses expectations rather than assertions, so one run reports each of the three members that is
  // wrong.
  static void ExpectInMemoryZero(const TClientTabSettings& tab) {
    EXPECT_EQ(tab.LeftCell, 0u);
    EXPECT_EQ(tab.SelectedSecID, 0u);
    EXPECT_EQ(tab.HighlightTabUntil, 0.0);
  }
};

// Takes the compact, XML and tagged forms in turn. For each, the live and the saved tab must give
// identical output, and reading it must give the saved tab.
TEST_F(BrokerTabSettings, InMemoryMembersTravelInNoForm) {
  const auto live = LiveTab();
  const auto saved = SavedTab();

  EXPECT_EQ(Encode(*live), Encode(*saved));
  TMemoryStream wire(Encode(*live));
  const std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(wire);
  const auto* fromWire = dynamic_cast<const TClientTabSettings*>(decoded.get());
  ASSERT_NE(fromWire, nullptr);
  ExpectInMemoryZero(*fromWire);
  EXPECT_TRUE(fromWire->IsEqual(*saved));
  // IsEqual does look at the in-memory members, so a tab that has been through a stream no longer
  // equals the one in the window.
  EXPECT_FALSE(fromWire->IsEqual(*live));

  std::string xml, savedXml;
  live->ToXML("", xml);
  saved->ToXML("", savedXml);
  EXPECT_EQ(xml, savedXml);
  EXPECT_EQ(xml.find("LeftCell"), std::string::npos);
  // Elements of those names are not read either.
  const std::string closing = "</ClientTabSettings>";
  // Needed before the insert, because std::string::insert throws when given npos as its position.
  ASSERT_NE(xml.rfind(closing), std::string::npos);
  // Places the three elements just inside the end of the root element, where ordinary members
  // would stand. They carry values other than 0, so reading any of them would show in the check
  // that follows.
  xml.insert(xml.rfind(closing),
             "<LeftCell>3</LeftCell><SelectedSecID>5</SelectedSecID>"
             "<HighlightTabUntil>2</HighlightTabUntil>");
  TClientTabSettings fromXml;
  fromXml.FromXML(xml);
  ExpectInMemoryZero(fromXml);
  EXPECT_TRUE(fromXml.IsEqual(*saved));

  TMemoryStream tagged, savedTagged;
  live->SaveTagged(tagged);
  saved->SaveTagged(savedTagged);
  EXPECT_EQ(tagged.Bytes(), savedTagged.Bytes());
  // Goes back to the start so that LoadTagged reads what SaveTagged has just written.
  tagged.Seek(0);
  TClientTabSettings fromTagged;
  fromTagged.LoadTagged(tagged);
  ExpectInMemoryZero(fromTagged);
  EXPECT_TRUE(fromTagged.IsEqual(*saved));
}

// The two ways of duplicating a tab differ: AssignFrom carries the in-memory members over, while
// Clone yields the tab as it would be stored. Code that needs the window's selection in the copy
// has to use AssignFrom.
TEST_F(BrokerTabSettings, InMemoryMembersAreCopiedComparedAndSizedButNotCloned) {
  const auto live = LiveTab();

  TClientTabSettings copy;
  copy.AssignFrom(*live);
  EXPECT_EQ(copy.LeftCell, 4u);
  EXPECT_EQ(copy.SelectedSecID, 17u);
  EXPECT_EQ(copy.HighlightTabUntil, 45658.5);
  EXPECT_TRUE(copy.IsEqual(*live));

  const std::unique_ptr<TSerializable> clone = live->Clone();
  const auto* cloned = dynamic_cast<const TClientTabSettings*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  ExpectInMemoryZero(*cloned);
  // Shows that the clone lost nothing but the three in-memory members.
  EXPECT_TRUE(cloned->IsEqual(*SavedTab()));

  // clang-format off
  const struct { const char* name; std::function<void(TClientTabSettings&)> change; } changes[] = {
    {"LeftCell",          [](TClientTabSettings& t) { t.LeftCell = 5; }},
    {"SelectedSecID",     [](TClientTabSettings& t) { t.SelectedSecID = 0; }},
    {"HighlightTabUntil", [](TClientTabSettings& t) { t.HighlightTabUntil += 1.0 / 86400; }},
  };
  // clang-format on
  for (const auto& row : changes) {
    SCOPED_TRACE(row.name);
    // A fresh tab for each row keeps the changes from adding up, so each member has to make the
    // difference by itself. The step for HighlightTabUntil is one second, 1/86400 of a day.
    auto other = LiveTab();
    row.change(*other);
    EXPECT_FALSE(other->IsEqual(*live));
    // Compares the other way round too, because equality must not depend on which tab is asked.
    EXPECT_FALSE(live->IsEqual(*other));
  }

  // Instance layout: 148 bytes up to the last cell format, then LeftCell and SelectedSecID (4
  // each) and HighlightTabUntil at 160, the system members from 168 to 182, rounded to 184.
  // Without the three in-memory members it would be 168.
  EXPECT_EQ(live->MemorySize(), 184);
  // The clone's in-memory members are 0 but still take their space: the nominal size follows from
  // the class and not from the values.
  EXPECT_EQ(clone->MemorySize(), 184);
}

TEST_F(BrokerTabSettings, InMemoryMembersAreDescribed) {
  const auto tab = LiveTab();
  std::string name, type, extra;
  // Starts at -1 so that the expected zeros have to be written by the first call and cannot be
  // left over from here.
  int size = -1, flag = -1;
  // clang-format off
  const struct { int index; const char* name; } rows[] = {
    {38, "LeftCell"}, {39, "SelectedSecID"}, {40, "HighlightTabUntil"},
  };
  // clang-format on
  const std::vector<std::string> lines = tab->GetMemberTypeList().value();
  // An assertion, because the lines are indexed up to 41 below. The 45 are the tab's own members
  // at 0 to 40 and the system members at 41 to 44.
  ASSERT_EQ(lines.size(), 45u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The return value is the number of members in the class, whatever index is asked for; the
    // details of the member come back through the reference arguments.
    EXPECT_EQ(tab->GetMemberInfo(row.index, name, type, extra, size, flag), 45);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(type, "TDontSerialize");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(lines[row.index], std::string(row.name) + "=DONTSERIALIZE");
    EXPECT_EQ(tab->IndexOfMember(row.name), row.index);
  }
  // Fixed points around the three rows: 37 is the last member before them and 41 the first after,
  // so a member added or removed earlier in the list shows up as a shift.
  EXPECT_EQ(lines[4], "WindowID=ULONG");
  EXPECT_EQ(lines[11], "Filter=LONG");
  EXPECT_EQ(lines[37], "FontTrdBltPrc=String");
  EXPECT_EQ(lines[41], "SYSTEM_DateTime=TDateTime");
}

// The broker's classes as this program's registry holds them, after the framework's.
TEST(BrokerClasses, RegisteredInIdOrderWithTheirMembersAndKeys) {
  // clang-format off
  const struct { const char* name; int members; const char* key; } classes[] = {
    {"TUserInfo",                 24, "DLSUserId"},
    {"TTradingAccount",           10, "AccountId"},
    {"TBMsgNewOrder",             16, "SecurityId"},
    {"TBMsgNewOrderAck",           7, "TransactionNumber"},
    {"TBMsgCancelOrder",           9, "OrderId"},
    {"TBMsgActivateOrder",        15, "SecurityId"},
    {"TSecurityDefinition",       35, "SecurityId"},
    {"TInstrumentGroup",          10, "GroupId"},
    {"TSecurityMarketView",       43, "SecurityId"},
    {"TOrder",                    22, "OrderId"},
    {"THistoricalOrder",          22, "OrderId"},
    {"TMatchedDealRecord",        50, "DealRecordId"},
    {"TBMsgUpdateOrder",          13, "OrderId"},
    {"TInstitutionRecord",        13, "InstitutionId"},
    {"TSystemParameter",          10, "ParameterId"},
    {"TFlash",                    21, "FlashID"},
    {"TBMsgUpdateFlash",           7, "FlashID"},
    {"TClientWindowSettings",     15, "ID"},
    {"TClientTabSettings",        45, "ID"},
    {"TClientWindowPalette",      24, "PaletteID"},
    {"TTradeEvent",               27, "EventID"},
    {"THistoricalTradeEvent",     27, "EventID"},
    {"TEventFilter",              21, "EventFilterID"},
    {"TYieldCurve",                9, "YieldCurveID"},
    {"TSpeedKeys",                17, "DLSUserID"},
    {"THolidayRecord",             9, "HolidayRecordID"},
    {"TExtendedInstrumentGroup",  13, "GroupId"},
    {"TIndicative",                8, "SecurityId"},
    {"TCDSConfirmation",           8, "DealRecordId"},
    {"TConfirmationOverRide",     10, "ConfirmationOverRideID"},
    {"TConfirmationLayoutHeader", 13, "ConfirmationLayoutHeaderID"},
    {"TConfirmationLayoutDetail", 15, "ConfirmationLayoutDetailID"},
    {"TBMsgCheckOut",             10, "DealRecordId"},
    {"TForeignKeyInformation",    11, "ID"},
    {"TDealTypes",                 6, "DealTypeID"},
    {"TCurrencies",                6, "CcyID"},
    {"TConfirmationType",         16, "ID"},
    {"TConfirmation",             21, "ID"},
  };
  // clang-format on
  const std::vector<const TSerializableClass*>& registry = SerializableClasses();
  // Keeps the unsigned subtraction below from wrapping round when the registry holds fewer classes
  // than the table.
  ASSERT_GE(registry.size(), std::size(classes));
  // The broker's classes are expected as the last block of the registry, so the block's start is
  // found by counting back from the end.
  const size_t first = registry.size() - std::size(classes);
  EXPECT_LT(registry[first - 1]->ClassId, kFirstBrokerClassId);
  for (size_t i = 0; i < std::size(classes); ++i) {
    SCOPED_TRACE(classes[i].name);
    const TSerializableClass& cls = *registry[first + i];
    // Position and id advance together without gaps. TOrder stands at index 9 and so has id 14009,
    // which is why a class can only be added at the end without moving the ids of others.
    EXPECT_EQ(cls.ClassId, kFirstBrokerClassId + i);
    EXPECT_STREQ(cls.ClassName, classes[i].name);
    // Compares addresses, so the lookup must return the registry's own entry and not an equal one.
    EXPECT_EQ(FindSerializableClass(cls.ClassId), &cls);

    const std::unique_ptr<TSerializable> object = cls.Create();
    std::string name, type, extra;
    int size = 0, flag = 0;
    // The count includes BIT members and the four system members: TYieldCurve has five of its own
    // and reports 9.
    EXPECT_EQ(object->GetMemberInfo(0, name, type, extra, size, flag), classes[i].members);
    EXPECT_EQ(object->GetPrimaryKeyName(), classes[i].key);
    // Every record closes with the four system members.
    const std::vector<std::string> lines = object->GetMemberTypeList().value();
    // Looks at the final line only; together with the count above it catches a member declared
    // after the system members.
    EXPECT_EQ(lines.back(), "SYSTEM_IsDeleted=Boolean");
  }
  // Counts by id range instead of position, so a broker id registered outside the block would be
  // noticed here.
  EXPECT_EQ(RegisteredClassesBetween(kFirstBrokerClassId, kLastBrokerClassId).size(), 38u);
}

// Registration may be repeated: a second call must neither add entries nor replace or reorder the
// existing ones.
TEST(BrokerClasses, RegisteringAgainChangesNothing) {
  // Has to be a copy. A reference would follow the registry through the second registration and
  // the comparison would then prove nothing.
  const std::vector<const TSerializableClass*> before = SerializableClasses();
  RegisterBrokerClasses();
  EXPECT_EQ(SerializableClasses(), before);
}

// Member names are wire and XML names: odd spellings stay, lookups ignore case only.
TEST(BrokerClasses, MemberNamesKeepTheirSpelling) {
  // clang-format off
  const struct { uint16_t id; const char* name; int index; } lookups[] = {
    {14022, "INSTRUMNETS",       14},
    {14022, "instrumnets",       14},
    {14022, "Instruments",       -1},
    {14023, "DT",                 3},
    {14008, "bidpricestr",       10},
    {14008, "BidPriceStr ",      -1},
    {14037, "data10",            16},
    {14037, "Data11",            -1},
    {14028, "DEALRECORDID",       0},
    {14003, "transactionnumber",  1},
  };
  // clang-format on
  for (const auto& row : lookups) {
    SCOPED_TRACE(row.name);
    // The index counts from 0 in declaration order, and -1 means there is no such member. Spaces
    // are not trimmed, so "BidPriceStr " with its trailing space is not found.
    EXPECT_EQ(FindSerializableClass(row.id)->Create()->IndexOfMember(row.name), row.index);
  }

  // Lists every member as name=type in declaration order. The system flags are Boolean and not
  // BIT, which matches their place in the record's tail instead of the packed flags.
  const std::vector<std::string> curve = TYieldCurve().GetMemberTypeList().value();
  EXPECT_EQ(curve, (std::vector<std::string>{
                       "YieldCurveID=ULONG", "Curve=String", "DateLabel=String", "dt=TDateTime",
                       "Rate=String", "SYSTEM_DateTime=TDateTime", "SYSTEM_UserID=ULONG",
                       "SYSTEM_IsArchived=Boolean", "SYSTEM_IsDeleted=Boolean"}));
  const std::vector<std::string> window = TClientWindowSettings().GetMemberTypeList().value();
  // IsDeleted and SYSTEM_IsDeleted are two separate members of different types. WindowID is a LONG
  // here but a ULONG in the tab settings, so the two classes cannot share one description.
  EXPECT_EQ(window,
            (std::vector<std::string>{
                "ID=ULONG", "IsDeleted=BIT", "DeletedDateTime=TDateTime", "DLSUserId=ULONG",
                "WindowID=LONG", "IsMainWindow=BIT", "Left=LONG", "Top=LONG", "Height=LONG",
                "Width=LONG", "State=LONG", "SYSTEM_DateTime=TDateTime", "SYSTEM_UserID=ULONG",
                "SYSTEM_IsArchived=Boolean", "SYSTEM_IsDeleted=Boolean"}));

  std::string xml;
  TSpeedKeys().ToXML("", xml);
  // Searching backwards from position 0 can only match at the very start, so this tests a prefix.
  // The root element is the class name without its T, and an empty text is written as a pair of
  // tags, not left out.
  EXPECT_EQ(xml.rfind("<SpeedKeys><DLSUserID>0</DLSUserID><Key1></Key1>", 0), 0u) << xml;
}

// Nominal instance sizes: a 12-byte header, each member aligned to its own width (8 for dates
// and Int64), the total rounded to 8 since every record has a date.
TEST(BrokerClasses, NominalSizes) {
  // clang-format off
  const struct { uint16_t id; int size; } cases[] = {
    {14000,  88},  // bits pack between the ULONGs; PasswordExpiration at 64
    {14008, 200},  // two LONGs, two Int64s at 48 and 72
    {14017,  80},  // DeletedDateTime at 24 after one bit
    {14027,  48},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    const std::unique_ptr<TSerializable> object = FindSerializableClass(row.id)->Create();
    // For 14017, DeletedDateTime ends at 32, and seven members of four-byte alignment, the bit
    // among them, bring the end to 64. The system date runs to 72, the user id to 76 and the two
    // flags to 78, which rounds up to 80.
    EXPECT_EQ(object->MemorySize(), row.size);
  }
  // Texts count as references whatever their length.
  TIndicative indicative;
  // A thousand characters leave the size at the 48 listed for 14027 in the table above, where the
  // text was empty. The figure therefore says nothing about the memory a record with long texts
  // really uses.
  indicative.BoardLabel = std::string(1000, 'x');
  EXPECT_EQ(indicative.MemorySize(), 48);
}

}  // namespace
