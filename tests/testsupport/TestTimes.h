#pragma once

// Spans of time as TDateTime values (days), for tests that write times by hand.

#include "framework/text/DateTime.h"

inline constexpr TDateTime kOneSecond = 1.0 / 86400;
