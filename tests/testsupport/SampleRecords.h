#pragma once

// Fills any registered object with values that differ from its defaults, through its member
// table, so one test can drive every class of the registry. Nested objects are filled in place
// (their class stays); lists get two items of the class their CreateItem makes; DONTSERIALIZE
// members stay zero, since clones and stream forms leave them out.

#include "framework/records/Record.h"

void FillSample(TSerializable& object, int seed);
