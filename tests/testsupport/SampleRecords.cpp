#include "tests/testsupport/SampleRecords.h"

namespace {

void Fill(TSerializable& object, int seed, int depth) {
  if (auto* stream = dynamic_cast<TSerMemoryStream*>(&object)) {
    const uint8_t bytes[] = {uint8_t(seed), 0, 255, uint8_t(seed * 7)};
    stream->Stream.Write(bytes, sizeof bytes);
    return;
  }
  if (auto* list = dynamic_cast<TSerializableList*>(&object)) {
    if (depth > 2) return;
    for (int i = 0; i < 2; ++i) {
      std::unique_ptr<TSerializable> item = list->CreateItem();
      Fill(*item, seed + i + 1, depth + 1);
      list->Add(std::move(item));
    }
    return;
  }
  const TMemberTable* table = object.Members();
  if (table == nullptr) return;
  int n = seed;
  for (const TMemberRow& row : table->Rows()) {
    ++n;
    switch (row.Kind) {
      case TMemberKind::ULong: row.Of<uint32_t>(object) = 4000000000u + n; break;
      case TMemberKind::Long: row.Of<int32_t>(object) = -n; break;
      case TMemberKind::UShort: row.Of<uint16_t>(object) = static_cast<uint16_t>(60000 + n); break;
      case TMemberKind::Int64: row.Of<int64_t>(object) = -5000000000LL - n; break;
      case TMemberKind::String:
        row.Of<std::string>(object) = std::string("s<&'\"") + char(0xA3) + std::to_string(n);
        break;
      case TMemberKind::Bit:
      case TMemberKind::Boolean: row.Of<bool>(object) = (n % 2) == 0; break;
      // Whole seconds: the XML form keeps no milliseconds.
      case TMemberKind::DateTime: row.Of<double>(object) = 38000.5 + n; break;
      case TMemberKind::Object:
        if (depth < 3) Fill(*row.Of<TNestedBase>(object), n, depth + 1);
        break;
      case TMemberKind::DontSerialize: break;
    }
  }
}

}  // namespace

void FillSample(TSerializable& object, int seed) { Fill(object, seed, 0); }
