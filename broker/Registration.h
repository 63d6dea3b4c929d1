#pragma once

#include <cstdint>

// The broker's classes take the class ids from kFirstBrokerClassId to kLastBrokerClassId, one
// each, without gaps.
inline constexpr uint16_t kFirstBrokerClassId = 14000;
inline constexpr uint16_t kLastBrokerClassId = 14037;

// Registers the broker's 38 classes in class-id order, after RegisterFrameworkClasses(). Called
// once from main() before any thread reads a stream; a second call changes nothing.
void RegisterBrokerClasses();
