#include "framework/Registration.h"
#include "tests/framework/TestRecords.h"
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterTestRecords();
}
