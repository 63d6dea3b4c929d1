#pragma once

// The registry-wide round trip: every registered class, whichever unit declared it, through its
// compact, XML and tagged forms, copy, clone and equality, and every member of it through the
// member accessor (framework/records/MemberAccess.h), so classes added later are covered without
// new tests. Each test program instantiates the suite once, after its registry is filled in main():
//
//   INSTANTIATE_TEST_SUITE_P(All, RegisteredClass, ::testing::ValuesIn(SerializableClasses()),
//                            RegisteredClassName);
//
// Naming RegisteredClassName is what links the suite's tests into the program; a program that
// links them without instantiating the suite does not run it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/records/Serializable.h"

class RegisteredClass : public ::testing::TestWithParam<const TSerializableClass*> {};

// The class name, as the test name's suffix.
std::string RegisteredClassName(const ::testing::TestParamInfo<const TSerializableClass*>& info);

// The registered classes with ids from first to last, in registration order.
std::vector<const TSerializableClass*> RegisteredClassesBetween(uint16_t first, uint16_t last);
