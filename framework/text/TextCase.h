#pragma once

// Blanks and ASCII case in 8-bit text: trimming, upper-casing, comparing and sorting without
// regard to case. Bytes above 0x7F (Windows-1252 letters too) stand as they are. Pure functions,
// callable from any thread.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

// The text without the bytes up to ' ' (blanks and control characters) at both ends.
std::string Trim(std::string_view s);
// The same, as a view into s.
std::string_view TrimBlanks(std::string_view s);
// ASCII letters upper-cased; other bytes (Windows-1252 letters too) as they stand.
std::string UpperCase(std::string_view s);
// Compares as text without regard to ASCII case: below 0, 0 or above 0.
int CompareText(std::string_view a, std::string_view b);
// Equal without regard to ASCII case.
bool SameText(std::string_view a, std::string_view b);

// Sorts items by the text textOf gives for each (a member, a member pointer through a pointer, a
// function) in CompareText order; items of equal text keep their order, as in the system's sorted
// lists. Sorted between two iterators (first, last) or whole.
template <class TIterator, class TTextOf = std::identity>
void SortByText(TIterator first, TIterator last, TTextOf textOf = {}) {
  std::stable_sort(first, last, [&textOf](const auto& a, const auto& b) {
    return CompareText(std::invoke(textOf, a), std::invoke(textOf, b)) < 0;
  });
}
template <class TItems, class TTextOf = std::identity>
void SortByText(TItems& items, TTextOf textOf = {}) {
  SortByText(std::begin(items), std::end(items), textOf);
}
