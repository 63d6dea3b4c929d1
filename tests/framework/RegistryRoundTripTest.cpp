// Every registered class, whichever unit declared it, through its compact form, copy, clone and
// equality. Classes added later are covered without new tests.
#include <gtest/gtest.h>

#include "framework/Record.h"
#include "tests/testsupport/SampleRecords.h"

namespace {

class RegisteredClass : public ::testing::TestWithParam<const TSerializableClass*> {};

TEST_P(RegisteredClass, RoundTripsThroughCompactFormCopyAndClone) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  ASSERT_EQ(original->ClassId(), cls.ClassId);
  ASSERT_STREQ(original->ClassName(), cls.ClassName);
  FillSample(*original, 11);

  TMemoryStream stream;
  original->SerializeToStream(stream);
  const size_t written = stream.Size();
  stream.Seek(0);
  std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(stream);
  EXPECT_EQ(stream.Position(), written);
  EXPECT_EQ(&decoded->Class(), &cls);
  EXPECT_TRUE(decoded->IsEqual(*original));
  EXPECT_TRUE(decoded->SerializedEquals(original.get()));

  std::unique_ptr<TSerializable> clone = original->Clone();
  EXPECT_EQ(&clone->Class(), &cls);
  EXPECT_TRUE(clone->IsEqual(*original));
  EXPECT_EQ(clone->MemorySize(), original->MemorySize());

  std::unique_ptr<TSerializable> assigned = cls.Create();
  assigned->AssignFrom(*original);
  if (cls.ClassId != TSerializable::kClassId) {
    EXPECT_TRUE(assigned->IsEqual(*original));
  }
}

std::string ClassName(const ::testing::TestParamInfo<const TSerializableClass*>& info) {
  return info.param->ClassName;
}

// The registry is filled in main() before the tests are listed.
INSTANTIATE_TEST_SUITE_P(All, RegisteredClass, ::testing::ValuesIn(SerializableClasses()),
                         ClassName);

}  // namespace
