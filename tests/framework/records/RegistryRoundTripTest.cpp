// Every class this program registers (the framework's and the test records) through the
// registry-wide round trip of tests/testsupport/RegistryRoundTrip.h.
#include "tests/testsupport/RegistryRoundTrip.h"

// The registry is filled in main() before the tests are listed.
INSTANTIATE_TEST_SUITE_P(All, RegisteredClass, ::testing::ValuesIn(SerializableClasses()),
                         RegisteredClassName);
