// The compact codec over the member table, beside a hand-written encoder and decoder of the same
// record, on 100 000 records of about 70 compact bytes each.

#include "bench/BenchMain.h"
#include "framework/records/Record.h"
#include "framework/protocol/Registration.h"

namespace {

constexpr int kRecords = 100000;

#define TBenchQuote_MEMBERS(M)                                                         \
  M(ULONG, QuoteId) M(ULONG, SecurityId) M(BIT, IsBid) M(ULONG, TraderId) M(BIT, IsLive) \
  M(String, Price) M(String, Trader) M(TDateTime, Yield) M(TDateTime, SubmitTime)       \
  M(BIT, IsFirm) M(BIT, IsDeleted) VANTRIC_SYSTEM_MEMBERS(M)
class TBenchQuote : public TRecord {
  VANTRIC_RECORD(TBenchQuote, 61000, TBenchQuote_MEMBERS)
};

// The same record, written by hand as a class without a member table would be.
struct THandQuote {
  uint32_t QuoteId = 0, SecurityId = 0, TraderId = 0;
  bool IsBid = false, IsLive = false, IsFirm = false, IsDeleted = false;
  std::string Price, Trader;
  double Yield = 0, SubmitTime = 0;
  double SYSTEM_DateTime = 0;
  uint32_t SYSTEM_UserID = 0;
  bool SYSTEM_IsArchived = false, SYSTEM_IsDeleted = false;

  void Encode(TMemoryStream& s) const {
    TSerializable::WriteUShort(s, 61000);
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
  static std::unique_ptr<THandQuote> Decode(TMemoryStream& s) {
    auto q = std::make_unique<THandQuote>();
    TSerializable::ReadUShort(s);
    uint8_t bits;
    s.ReadExact(&bits, 1);
    q->IsBid = bits & 1;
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

void Report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRecords,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
}

void BM_EncodeGeneric(benchmark::State& state) {
  TMemoryStream stream;
  for (auto _ : state) {
    stream.Seek(0);
    for (const auto& q : GenericQuotes()) q->SerializeToStream(stream);
    benchmark::DoNotOptimize(stream.Data());
  }
  Report(state, stream.Size());
}

void BM_EncodeHand(benchmark::State& state) {
  TMemoryStream stream;
  for (auto _ : state) {
    stream.Seek(0);
    for (const auto& q : HandQuotes()) q.Encode(stream);
    benchmark::DoNotOptimize(stream.Data());
  }
  Report(state, stream.Size());
}

void BM_DecodeGeneric(benchmark::State& state) {
  TMemoryStream stream;
  for (const auto& q : GenericQuotes()) q->SerializeToStream(stream);
  for (auto _ : state) {
    stream.Seek(0);
    int decoded = 0;
    for (int i = 0; i < kRecords; ++i) decoded += DeSerializeFromStream(stream) != nullptr;
    if (decoded != kRecords || stream.Remaining() != 0) {
      return Fail(state, std::to_string(decoded) + " of " + std::to_string(kRecords) +
                             " records decoded, " + std::to_string(stream.Remaining()) +
                             " bytes left");
    }
  }
  Report(state, stream.Size());
}

void BM_DecodeHand(benchmark::State& state) {
  TMemoryStream stream;
  for (const auto& q : HandQuotes()) q.Encode(stream);
  for (auto _ : state) {
    stream.Seek(0);
    uint32_t last = 0;
    for (int i = 0; i < kRecords; ++i) last = THandQuote::Decode(stream)->QuoteId;
    if (last != static_cast<uint32_t>(kRecords - 1) || stream.Remaining() != 0) {
      return Fail(state, "the last record decoded is " + std::to_string(last) + ", " +
                             std::to_string(stream.Remaining()) + " bytes left");
    }
  }
  Report(state, stream.Size());
}

// The same records in lists of at most 65535, as a subscription answer carries them.
void BM_DecodeGenericInLists(benchmark::State& state) {
  TMemoryStream stream;
  for (int start = 0; start < kRecords; start += 65535) {
    TSerializableList list;
    const int end = std::min(kRecords, start + 65535);
    for (int i = start; i < end; ++i) list.Add(GenericQuotes()[i]->Clone());
    list.SerializeToStream(stream);
  }
  for (auto _ : state) {
    stream.Seek(0);
    size_t records = 0;
    while (stream.Remaining() > 0) {
      const std::unique_ptr<TSerializable> list = DeSerializeFromStream(stream);
      const auto* decoded = dynamic_cast<const TSerializableList*>(list.get());
      if (decoded != nullptr) records += static_cast<size_t>(decoded->Count());
    }
    if (records != static_cast<size_t>(kRecords)) {
      return Fail(state, std::to_string(records) + " of " + std::to_string(kRecords) +
                             " records decoded");
    }
  }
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
