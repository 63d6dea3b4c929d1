/*
 * Registers the framework's classes, then the broker's, for the trader tests.
 */
#include "broker/Registration.h"

#include "framework/records/Registration.h"
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
}
