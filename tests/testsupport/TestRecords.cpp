/*
 * Puts the test-only classes, ids 60000 to 60005, into the class registry, where tests that walk
 * the registry find them.
 */
#include "tests/testsupport/TestRecords.h"

void RegisterTestRecords() {
  RegisterSerializableClass(TTestFlagRecord::StaticClass());
  RegisterSerializableClass(TTestBitRecord::StaticClass());
  RegisterSerializableClass(TTestNineBits::StaticClass());
  RegisterSerializableClass(TTestEveryType::StaticClass());
  RegisterSerializableClass(TTestFlagList::StaticClass());
  RegisterSerializableClass(TTestNoMembers::StaticClass());
}
