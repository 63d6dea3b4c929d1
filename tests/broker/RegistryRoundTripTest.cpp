// Every broker class through the registry-wide round trip of
// tests/testsupport/RegistryRoundTrip.h; the framework's classes run in framework_tests.
#include "broker/Registration.h"
#include "tests/testsupport/RegistryRoundTrip.h"

// The registry is filled in main() before the tests are listed.
INSTANTIATE_TEST_SUITE_P(Broker, RegisteredClass,
                         ::testing::ValuesIn(RegisteredClassesBetween(kFirstBrokerClassId,
                                                                      kLastBrokerClassId)),
                         RegisteredClassName);
