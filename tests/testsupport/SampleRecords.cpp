/*
 * Fills an object by its dynamic kind: a memory stream gets four bytes, a list gets two filled
 * items, and any other object has its member table walked row by row, recursing into nested
 * objects. The values derive from one running number, so the same seed gives the same contents.
 */
#include "tests/testsupport/SampleRecords.h"

#include "framework/records/MemberAccess.h"

namespace {

void Fill(TSerializable& object, int seed, int depth) {
  if (auto* stream = dynamic_cast<TSerMemoryStream*>(&object)) {
    const uint8_t bytes[] = {uint8_t(seed), 0, 255, uint8_t(seed * 7)};
    stream->Stream.Write(bytes, sizeof bytes);
    return;
  }
  if (auto* list = dynamic_cast<TSerializableList*>(&object)) {
    // A list at depth 3 stays empty, and an object at depth 3 fills only its plain members, so
    // types that nest themselves cannot recurse for ever.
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
    // Counted before the skips, so a skipped row still uses up a number and later values do not
    // depend on row kinds.
    ++n;
    if (row.Kind == TMemberKind::DontSerialize) continue;
    if (row.Kind == TMemberKind::Object) {
      if (depth < 3) Fill(*row.Of<TNestedBase>(object), n, depth + 1);
      continue;
    }
    // The numbers need the full width and sign of their types: with n = 2 they are 4000000002, -2,
    // 60002 and -5000000002.
    VisitMemberValue(object, row,
                     TOverloaded{
                         [&](uint32_t& value) { value = 4000000000u + n; },
                         [&](int32_t& value) { value = -n; },
                         [&](uint16_t& value) { value = static_cast<uint16_t>(60000 + n); },
                         [&](int64_t& value) { value = -5000000000LL - n; },
                         [&](std::string& value) {
                           value = std::string("s<&'\"") + char(0xA3) + std::to_string(n);
                         },
                         [&](bool& value) { value = (n % 2) == 0; },
                         // Whole seconds: the XML form keeps no milliseconds.
                         [&](double& value) { value = 38000.5 + n; },
                     });
  }
}

}  // namespace

void FillSample(TSerializable& object, int seed) { Fill(object, seed, 0); }
