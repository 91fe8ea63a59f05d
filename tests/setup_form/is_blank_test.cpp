/*
 * Checks that IsBlank accepts text made up only of space characters, at every length tried here,
 * and that SpaceString builds a run of spaces that stops growing at 250.
 */
#include "setup_form/is_blank.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TBlankCase {
  const char* label;
  std::string text;
  bool blank;
};

TEST(IsBlank, BlanksOnlyWhateverTheLength) {
  const TBlankCase cases[] = {
      {"empty", "", true},
      {"one blank", " ", true},
      {"250 blanks", std::string(250, ' '), true},
      // Once counted as text because the padding stopped at 250.
      {"251 blanks", std::string(251, ' '), true},
      {"1000 blanks", std::string(1000, ' '), true},
      {"a tab is not a blank", "\t", false},
      {"blanks and a tab", "  \t ", false},
      {"a name with blanks around it", "  server  ", false},
      {"a NUL is not a blank", std::string(" \0 ", 3), false},
      {"a letter after 300 blanks", std::string(300, ' ') + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << c.label;
}

TEST(SpaceString, IsCappedAt250AndEmptyForNoCount) {
  // Traced through the table: -5 and 0 give no spaces, 249 gives 249, and 251 or 100000 gives 250,
  // so comparing text with a SpaceString result would miss longer blank text.
  const std::pair<int, std::size_t> cases[] = {{-5, 0},    {0, 0},     {1, 1},        {249, 249},
                                               {250, 250}, {251, 250}, {100000, 250}};
  for (const auto& [count, length] : cases) EXPECT_EQ(SpaceString(count), std::string(length, ' ')) << count;
}

}  // namespace
