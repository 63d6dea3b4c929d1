#include "broker/Registration.h"

#include "framework/protocol/Registration.h"
#include "tests/testsupport/TestRegistration.h"

// As the program does: the query tests read broker records.
void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
}
