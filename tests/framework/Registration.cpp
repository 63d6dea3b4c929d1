/*
 * Registers the framework's classes, then the records the tests add.
 */
#include "framework/protocol/Registration.h"

#include "tests/testsupport/TestRecords.h"
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterTestRecords();
}
