/*
 * Registers the framework's classes, then the broker's, for the tests.
 */
#include "broker/Registration.h"

#include "framework/protocol/Registration.h"
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
}
