#pragma once

// Fills the class registry for one test program. Each test folder defines it once, registering
// what the program links (the framework's classes, the broker's, test-only records), as main()
// does in the program.
void RegisterTestClasses();
