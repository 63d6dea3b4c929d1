#include "framework/Registration.h"

#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() { RegisterFrameworkClasses(); }
