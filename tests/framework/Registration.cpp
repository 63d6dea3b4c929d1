#include "framework/SerializableList.h"
#include "tests/framework/TestRecords.h"
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {
  RegisterSerializableBaseClasses();
  RegisterTestRecords();
}
