#include "broker/Registration.h"

#include "framework/records/Registration.h"
#include "tests/testsupport/TestRegistration.h"

// As the program does: the query tests read broker records.
void RegisterTestClasses() {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
}
