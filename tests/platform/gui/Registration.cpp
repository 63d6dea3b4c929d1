/*
 * Supplies RegisterTestClasses with an empty body, so calling it registers nothing.
 */
#include "tests/testsupport/TestRegistration.h"

void RegisterTestClasses() {}
