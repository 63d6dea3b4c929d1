// The readers the configuration dialog loads system parameters with, over any bytes: a key
// reads or raises EConvertError and nothing else; a time of day lies within the day and reads
// back from its own "hh:nn:ss" form; a day number gives a day of the years 1 to 9999 and a time
// within the day, and its written form reads back to the same day within a millisecond.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "backoffice/users/ParameterTexts.h"
#include "framework/errors/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    ReadKeyParameter(text);
  } catch (const EConvertError&) {
  }
  if (const std::optional<int> msecs = ReadTimeOfDay(text)) {
    if (*msecs < 0 || *msecs >= kMsecsPerDay || *msecs % 1000 != 0) std::abort();
    const int seconds = *msecs / 1000;
    char again[16];
    std::snprintf(again, sizeof again, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    if (ReadTimeOfDay(again) != msecs) std::abort();
  }
  if (const std::optional<TDayAndTime> day = ReadDayNumber(text)) {
    if (day->Msecs < 0 || day->Msecs >= kMsecsPerDay) std::abort();
    if (day->Days < -693593 || day->Days > 2958465) std::abort();
    if (day->Days >= 0) {
      const std::optional<TDayAndTime> back = ReadDayNumber(DayNumberText(day->Days, day->Msecs));
      if (!back || back->Days != day->Days || std::abs(back->Msecs - day->Msecs) > 1) std::abort();
    }
  }
  return 0;
}
