// The compact codec over the member table, beside a hand-written encoder and decoder of the same
// record, on 100 000 records of about 70 compact bytes each.

#include <algorithm>
#include <bit>
#include <string_view>

#include "bench/BenchMain.h"
#include "framework/protocol/Registration.h"
#include "framework/records/Record.h"

namespace {

// Encodes and decodes the same 100,000 generated records through the generic record codec and
// through hand-written code, so that the two timings can be compared. One fill function gives
// every form of the record its values. A third, byte-by-byte writer builds the expected stream,
// against which both encoders are compared and from which the two plain decoders read. Each
// benchmark runs its timed loop first, then checks what the last pass left behind, and reports
// figures only when the check finds nothing wrong. The class registrations in main must come
// before the run, since the generic decoder is handed nothing but the stream.
constexpr int kRecords = 100000;

// The order here is the wire order, apart from the BIT members, which are gathered into one byte
// ahead of the rest. A member added, removed or moved needs the same change in THandQuote, its
// Encode and Decode, TReferenceBytes::Quote and HoldsQuote, or the checks fail or miss it.
#define TBenchQuote_MEMBERS(M)                                                         \
  M(ULONG, QuoteId) M(ULONG, SecurityId) M(BIT, IsBid) M(ULONG, TraderId) M(BIT, IsLive) \
  M(String, Price) M(String, Trader) M(TDateTime, Yield) M(TDateTime, SubmitTime)       \
  M(BIT, IsFirm) M(BIT, IsDeleted) VANTRIC_SYSTEM_MEMBERS(M)
class TBenchQuote : public TRecord {
  VANTRIC_RECORD(TBenchQuote, 61000, TBenchQuote_MEMBERS)
};

// The same record, written by hand as a class without a member table would be.
struct THandQuote {
  // Members are grouped by type, so their order here says nothing about the wire; Encode and
  // Decode fix that order by their calls.
  uint32_t QuoteId = 0, SecurityId = 0, TraderId = 0;
  bool IsBid = false, IsLive = false, IsFirm = false, IsDeleted = false;
  std::string Price, Trader;
  double Yield = 0, SubmitTime = 0;
  double SYSTEM_DateTime = 0;
  uint32_t SYSTEM_UserID = 0;
  bool SYSTEM_IsArchived = false, SYSTEM_IsDeleted = false;

  void Encode(TMemoryStream& s) const {
    TSerializable::WriteUShort(s, 61000);
    // The first BIT member takes the lowest bit. A live bid gives 1 | 1 << 1 = 3, and a live offer
    // gives 2.
    const uint8_t bits = uint8_t(IsBid) | uint8_t(IsLive) << 1 | uint8_t(IsFirm) << 2 |
                         uint8_t(IsDeleted) << 3;
    s.Write(&bits, 1);
    TSerializable::WriteULong(s, QuoteId);
    TSerializable::WriteULong(s, SecurityId);
    TSerializable::WriteULong(s, TraderId);
    TSerializable::WriteString(s, Price);
    TSerializable::WriteString(s, Trader);
    TSerializable::WriteDateTime(s, Yield);
    TSerializable::WriteDateTime(s, SubmitTime);
    TSerializable::WriteDateTime(s, SYSTEM_DateTime);
    TSerializable::WriteULong(s, SYSTEM_UserID);
    TSerializable::WriteBoolean(s, SYSTEM_IsArchived);
    TSerializable::WriteBoolean(s, SYSTEM_IsDeleted);
  }
  // Reads in exactly the order Encode writes, as nothing in the bytes marks where a member begins.
  // Each record is allocated on its own, so this side also pays for an allocation per record.
  static std::unique_ptr<THandQuote> Decode(TMemoryStream& s) {
    auto q = std::make_unique<THandQuote>();
    // The class id is read only to step over it; its value is not checked.
    TSerializable::ReadUShort(s);
    uint8_t bits;
    s.ReadExact(&bits, 1);
    q->IsBid = bits & 1;
    // The masked value is 2 or 0, and the conversion to bool turns any nonzero result into true.
    q->IsLive = bits & 2;
    q->IsFirm = bits & 4;
    q->IsDeleted = bits & 8;
    q->QuoteId = TSerializable::ReadULong(s);
    q->SecurityId = TSerializable::ReadULong(s);
    q->TraderId = TSerializable::ReadULong(s);
    q->Price = TSerializable::ReadString(s);
    q->Trader = TSerializable::ReadString(s);
    q->Yield = TSerializable::ReadDateTime(s);
    q->SubmitTime = TSerializable::ReadDateTime(s);
    q->SYSTEM_DateTime = TSerializable::ReadDateTime(s);
    q->SYSTEM_UserID = TSerializable::ReadULong(s);
    q->SYSTEM_IsArchived = TSerializable::ReadBoolean(s);
    q->SYSTEM_IsDeleted = TSerializable::ReadBoolean(s);
    return q;
  }
};

// The values depend on i alone, so a record can be rebuilt at any time for comparison. For i = 100
// the security is 1000 + 100 % 97 = 1003, the price "99.1250", the trader "trader 9" and IsBid
// false. IsFirm, IsDeleted and the two SYSTEM flags are not set and keep their defaults.
template <class Q>
void Fill(Q& q, int i) {
  q.QuoteId = i;
  q.SecurityId = 1000 + i % 97;
  q.TraderId = 77;
  q.IsBid = i % 2;
  q.IsLive = true;
  q.Price = "99.125" + std::to_string(i % 10);
  q.Trader = "trader " + std::to_string(i % 13);
  q.Yield = 4.5 + i * 1e-6;
  q.SubmitTime = 46000.5 + i * 1e-5;
  q.SYSTEM_DateTime = 46000.25;
  q.SYSTEM_UserID = 12;
}

// Built once, at the first call, and then shared by the benchmarks that encode or clone these
// records; they must stay unchanged, as the checks expect the values of Fill.
const std::vector<std::unique_ptr<TBenchQuote>>& GenericQuotes() {
  static const auto quotes = [] {
    std::vector<std::unique_ptr<TBenchQuote>> v;
    for (int i = 0; i < kRecords; ++i) {
      v.push_back(std::make_unique<TBenchQuote>());
      Fill(*v.back(), i);
    }
    return v;
  }();
  return quotes;
}

const std::vector<THandQuote>& HandQuotes() {
  static const auto quotes = [] {
    std::vector<THandQuote> v(kRecords);
    for (int i = 0; i < kRecords; ++i) Fill(v[i], i);
    return v;
  }();
  return quotes;
}

// Takes the bytes of one pass over all the records, not of the whole run.
void Report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  // As an inverted rate this is elapsed seconds divided by records: 10 passes in 0.1 s are
  // 1,000,000 records, so 1e-7 s each, which the console shows with a suffix as 100n.
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
}

// ---- The reference --------------------------------------------------------------------------

// The compact bytes of Fill(i), written out here byte by byte as the wire has them: the class id,
// the four BIT members packed in one byte (first member lowest), then the other members in
// declaration order, numbers little-endian, a text as its 16-bit length and its bytes, a date as
// the 8 bytes of its double, a Boolean as one byte.
class TReferenceBytes {
 public:
  // Shares only Fill and the plain struct with the code under test. The layout is spelled out
  // without TSerializable, so an error in its writing functions cannot hide in the expected bytes
  // too.
  void Quote(int i) {
    THandQuote q;
    Fill(q, i);
    Unsigned(61000, 2);
    Unsigned(static_cast<uint64_t>(q.IsBid) | static_cast<uint64_t>(q.IsLive) << 1 |
                 static_cast<uint64_t>(q.IsFirm) << 2 | static_cast<uint64_t>(q.IsDeleted) << 3,
             1);
    Unsigned(q.QuoteId, 4);
    Unsigned(q.SecurityId, 4);
    Unsigned(q.TraderId, 4);
    Text(q.Price);
    Text(q.Trader);
    Date(q.Yield);
    Date(q.SubmitTime);
    Date(q.SYSTEM_DateTime);
    Unsigned(q.SYSTEM_UserID, 4);
    Unsigned(q.SYSTEM_IsArchived, 1);
    Unsigned(q.SYSTEM_IsDeleted, 1);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  void Unsigned(uint64_t v, int width) {
    // Lowest byte first: 61000 is 0xEE48 and goes out as 48 EE.
    for (int b = 0; b < width; ++b) bytes_.push_back(static_cast<char>(v >> (8 * b) & 0xFF));
  }
  void Text(const std::string& text) {
    // The length has 16 bits, ample for these texts of at most 9 characters; "99.1250" starts with
    // 07 00.
    Unsigned(text.size(), 2);
    bytes_ += text;
  }
  void Date(double v) { Unsigned(std::bit_cast<uint64_t>(v), 8); }

  std::string bytes_;
};

// The compact bytes of all the records, one after another.
const std::string& ReferenceStream() {
  static const std::string bytes = [] {
    TReferenceBytes reference;
    for (int i = 0; i < kRecords; ++i) reference.Quote(i);
    return reference.Bytes();
  }();
  return bytes;
}

// What is wrong with an encoding of all the records, or nothing: it must be the reference's,
// byte for byte.
std::string EncodingFault(const TMemoryStream& stream) {
  const std::string& expected = ReferenceStream();
  // Position marks the end of the last pass, because every pass starts by seeking back to 0.
  const std::string_view written(reinterpret_cast<const char*>(stream.Data()), stream.Position());
  const auto [at, unused] =
      std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  // Both tests are needed. A stream cut short matches to its own end and is caught by its size
  // alone; the byte named is then the first one absent.
  if (written.size() == expected.size() && at == written.end()) return {};
  return std::to_string(written.size()) + " bytes written where " +
         std::to_string(expected.size()) + " belong, the first wrong at byte " +
         std::to_string(at - written.begin());
}

// The reference's bytes in a stream to decode.
TMemoryStream ReferenceInput() {
  return TMemoryStream(ReferenceStream().data(), ReferenceStream().size());
}

// Whether a decoded record holds every value of Fill(i).
template <class Q>
bool HoldsQuote(const Q& q, int i) {
  // Doubles are compared exactly: the same expression gives the same value again, and the wire
  // carries all 8 bytes of it.
  THandQuote e;
  Fill(e, i);
  return q.QuoteId == e.QuoteId && q.SecurityId == e.SecurityId && q.IsBid == e.IsBid &&
         q.TraderId == e.TraderId && q.IsLive == e.IsLive && q.Price == e.Price &&
         q.Trader == e.Trader && q.Yield == e.Yield && q.SubmitTime == e.SubmitTime &&
         q.IsFirm == e.IsFirm && q.IsDeleted == e.IsDeleted &&
         q.SYSTEM_DateTime == e.SYSTEM_DateTime && q.SYSTEM_UserID == e.SYSTEM_UserID &&
         q.SYSTEM_IsArchived == e.SYSTEM_IsArchived && q.SYSTEM_IsDeleted == e.SYSTEM_IsDeleted;
}

// What is wrong with the records of one decoding, in order, or nothing.
template <class Q>
std::string DecodingFault(const std::vector<const Q*>& decoded) {
  // The count is tested first, so the loop below can index every record up to kRecords.
  if (decoded.size() != static_cast<size_t>(kRecords)) {
    return std::to_string(decoded.size()) + " of " + std::to_string(kRecords) + " records decoded";
  }
  for (int i = 0; i < kRecords; ++i) {
    // A null stands for a record that came back as another class or not at all.
    if (decoded[i] == nullptr || !HoldsQuote(*decoded[i], i)) {
      return "record " + std::to_string(i) + " decoded without the values it was written with";
    }
  }
  return {};
}

// ---- The benchmarks -------------------------------------------------------------------------

void BM_EncodeGeneric(benchmark::State& state) {
  TMemoryStream stream;
  for (auto _ : state) {
    // Without this each pass would append to the one before, and the comparison would see several
    // streams in a row.
    stream.Seek(0);
    for (const auto& q : GenericQuotes()) q->SerializeToStream(stream);
    benchmark::DoNotOptimize(stream.Data());
  }
  if (const std::string fault = EncodingFault(stream); !fault.empty()) return Fail(state, fault);
  Report(state, stream.Size());
}

void BM_EncodeHand(benchmark::State& state) {
  TMemoryStream stream;
  for (auto _ : state) {
    stream.Seek(0);
    for (const auto& q : HandQuotes()) q.Encode(stream);
    benchmark::DoNotOptimize(stream.Data());
  }
  if (const std::string fault = EncodingFault(stream); !fault.empty()) return Fail(state, fault);
  Report(state, stream.Size());
}

// Each pass keeps its records until the next begins; the last pass's are checked.
void BM_DecodeGeneric(benchmark::State& state) {
  TMemoryStream stream = ReferenceInput();
  std::vector<std::unique_ptr<TSerializable>> decoded;
  // Keeps growth of the vector out of the timed passes.
  decoded.reserve(kRecords);
  for (auto _ : state) {
    stream.Seek(0);
    // Frees the records of the previous pass inside the timed loop, so from the second pass on
    // their destruction is part of the figure.
    decoded.clear();
    for (int i = 0; i < kRecords; ++i) decoded.push_back(DeSerializeFromStream(stream));
  }
  std::vector<const TBenchQuote*> quotes;
  for (const auto& record : decoded)
    quotes.push_back(dynamic_cast<const TBenchQuote*>(record.get()));
  // Right values are not enough: bytes left over mean the decoder did not consume the whole
  // stream.
  if (std::string fault = DecodingFault(quotes); !fault.empty() || stream.Remaining() != 0) {
    return Fail(state, fault.empty() ? std::to_string(stream.Remaining()) + " bytes left" : fault);
  }
  Report(state, stream.Size());
}

void BM_DecodeHand(benchmark::State& state) {
  TMemoryStream stream = ReferenceInput();
  std::vector<std::unique_ptr<THandQuote>> decoded;
  decoded.reserve(kRecords);
  for (auto _ : state) {
    stream.Seek(0);
    decoded.clear();
    for (int i = 0; i < kRecords; ++i) decoded.push_back(THandQuote::Decode(stream));
  }
  std::vector<const THandQuote*> quotes;
  for (const auto& record : decoded) quotes.push_back(record.get());
  if (std::string fault = DecodingFault(quotes); !fault.empty() || stream.Remaining() != 0) {
    return Fail(state, fault.empty() ? std::to_string(stream.Remaining()) + " bytes left" : fault);
  }
  Report(state, stream.Size());
}

// The same records in lists of at most 65535, as a subscription answer carries them.
void BM_DecodeGenericInLists(benchmark::State& state) {
  TMemoryStream stream;
  // 100,000 records make two lists, one of 65,535 and one of 34,465. Building them is outside the
  // timed loop.
  for (int start = 0; start < kRecords; start += 65535) {
    TSerializableList list;
    const int end = std::min(kRecords, start + 65535);
    // The list gets clones, so the shared records stay with their vector.
    for (int i = start; i < end; ++i) list.Add(GenericQuotes()[i]->Clone());
    list.SerializeToStream(stream);
  }
  std::vector<std::unique_ptr<TSerializable>> lists;
  for (auto _ : state) {
    stream.Seek(0);
    lists.clear();
    while (stream.Remaining() > 0) lists.push_back(DeSerializeFromStream(stream));
  }
  std::vector<const TBenchQuote*> quotes;
  for (const auto& list : lists) {
    const auto* decoded = dynamic_cast<const TSerializableList*>(list.get());
    // An object that is no list adds nothing here, and the missing records then show up as a wrong
    // count.
    for (int i = 0; decoded != nullptr && i < decoded->Count(); ++i) {
      quotes.push_back(dynamic_cast<const TBenchQuote*>(decoded->Items(i)));
    }
  }
  if (const std::string fault = DecodingFault(quotes); !fault.empty()) return Fail(state, fault);
  // The size includes what the lists add around their records, so bytes_per_record can differ from
  // the other benchmarks.
  Report(state, stream.Size());
}

BENCHMARK(BM_EncodeGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeHand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGenericInLists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RegisterFrameworkClasses();
  RegisterSerializableClass(TBenchQuote::StaticClass());
  return RunBenchmarks(argc, argv);
}
