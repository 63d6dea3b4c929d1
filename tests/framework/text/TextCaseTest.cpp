/*
 * Checks that SortByText sorts in place, ignores case and is stable, first on plain strings and
 * then on items ordered by a text taken from each.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/text/TextCase.h"

namespace {

using TTexts = std::vector<std::string>;

TEST(SortByText, OrdersWithoutCaseAndKeepsEqualTextsInTheirOrder) {
  const struct {
    const char* name;
    TTexts given;
    TTexts sorted;
  } rows[] = {
      {"case is no order: equal texts stay as given", {"b", "A", "a", "B"}, {"A", "a", "b", "B"}},
      {"a text before any longer one it begins", {"abc", "AB", "a"}, {"a", "AB", "abc"}},
      // A letter compares as its upper case, so "_" (0x5F) follows every letter.
      {"letters as upper case", {"_x", "z", "A"}, {"A", "z", "_x"}},
      {"bytes above 0x7F as they stand, after ASCII", {"\xE9", "z", "\xC9"}, {"z", "\xC9", "\xE9"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const, so a copy is sorted.
    TTexts texts = row.given;
    SortByText(texts);
    EXPECT_EQ(texts, row.sorted);
  }
}

// The numbers tell equal texts apart: "A" 2 must stay before "a" 3, and "b" 1 before "B" 4.
TEST(SortByText, SortsItemsByTheTextTheyAreGivenBy) {
  std::vector<std::pair<std::string, int>> items{{"b", 1}, {"A", 2}, {"a", 3}, {"B", 4}};
  SortByText(items, &std::pair<std::string, int>::first);
  EXPECT_EQ(items,
            (std::vector<std::pair<std::string, int>>{{"A", 2}, {"a", 3}, {"b", 1}, {"B", 4}}));
  // Through pointers, and by a text made for the sort.
  const std::string texts[] = {"y", "X", "x"};
  std::vector<const std::string*> pointers{&texts[0], &texts[1], &texts[2]};
  // The text is returned by value, so the sort must not keep a reference to it past the
  // temporary's life. The prefix is common to the three and leaves their order alone.
  SortByText(pointers, [](const std::string* text) { return "k" + *text; });
  EXPECT_EQ(pointers, (std::vector<const std::string*>{&texts[1], &texts[2], &texts[0]}));
}

}  // namespace
