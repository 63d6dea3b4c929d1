#include "tests/testsupport/RegistryRoundTrip.h"

#include "framework/Record.h"
#include "tests/testsupport/SampleRecords.h"

namespace {

// True when the XML form carries the whole object. A list reads back items of the class its
// CreateItem makes, and a plain TSerializable item writes nothing, so it is not read back; a
// nested plain TSerializable member is filled in place and stays equal.
bool XmlCarriesAll(const TSerializable& object) {
  if (const auto* list = dynamic_cast<const TSerializableList*>(&object)) {
    const std::unique_ptr<TSerializable> made = list->CreateItem();
    for (int i = 0; i < list->Count(); ++i) {
      const TSerializable& item = *list->Items(i);
      if (&item.Class() != &made->Class() || item.ClassId() == TSerializable::kClassId ||
          !XmlCarriesAll(item)) {
        return false;
      }
    }
    return true;
  }
  if (const TMemberTable* table = object.Members()) {
    for (const TMemberRow& row : table->Rows()) {
      if (row.Kind == TMemberKind::Object && !XmlCarriesAll(*row.Of<TNestedBase>(object))) {
        return false;
      }
    }
  }
  return true;
}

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

TEST_P(RegisteredClass, RoundTripsThroughXmlForm) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  FillSample(*original, 11);

  std::string xml;
  original->ToXML("", xml);
  std::unique_ptr<TSerializable> read = cls.Create();
  read->FromXML(xml);
  std::string again;
  read->ToXML("", again);
  EXPECT_EQ(again, xml);
  if (XmlCarriesAll(*original)) {
    EXPECT_TRUE(read->IsEqual(*original)) << xml;
  }
}

TEST_P(RegisteredClass, RoundTripsThroughTaggedForm) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  FillSample(*original, 11);

  TMemoryStream stream;
  original->SaveTagged(stream);
  const size_t written = stream.Size();
  stream.Seek(0);
  if (dynamic_cast<const TSerializableList*>(original.get()) != nullptr) {
    // A list's length leads its compact form; the record that holds the list reads it.
    ASSERT_EQ(TSerializable::ReadUShort(stream), written);
  }
  std::unique_ptr<TSerializable> read = cls.Create();
  read->LoadTagged(stream);
  EXPECT_EQ(stream.Position(), written);
  EXPECT_TRUE(read->IsEqual(*original));
}

}  // namespace

std::string RegisteredClassName(const ::testing::TestParamInfo<const TSerializableClass*>& info) {
  return info.param->ClassName;
}

std::vector<const TSerializableClass*> RegisteredClassesBetween(uint16_t first, uint16_t last) {
  std::vector<const TSerializableClass*> classes;
  for (const TSerializableClass* cls : SerializableClasses()) {
    if (cls->ClassId >= first && cls->ClassId <= last) classes.push_back(cls);
  }
  return classes;
}
