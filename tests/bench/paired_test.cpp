// The benchmarks' side-by-side report: a ratio only between two sides that computed the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/paired.h"

namespace {

TEST(FirstDifference, NamesWhereTheTwoSidesFirstDisagree) {
  const std::vector<int> rows = {1, 2, 3};
  const struct {
    const char* label;
    std::vector<int> baseline;
    std::string difference;
  } cases[] = {
      {"the same rows", {1, 2, 3}, ""},
      {"a row of its own", {1, 5, 3}, "row 1 of 3 differs"},
      {"a row missing", {1, 2}, "ours gives 3 rows, the baseline 2"},
      {"no rows", {}, "ours gives 3 rows, the baseline 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FirstDifference(rows, c.baseline), c.difference);
  }
}

// The refresh benchmark once printed a ratio between two refreshes that built different rows.
TEST(PairLine, GivesARatioOnlyWhenTheSidesAgree) {
  const TPairedResult result{2.0, 5.0};
  EXPECT_EQ(PairLine("refresh", result), "refresh: ours 2.000 ms, baseline 5.000 ms, ratio 2.50");
  const std::string failed = PairLine("refresh", result, "row 1 of 3 differs");
  EXPECT_EQ(failed, "refresh: FAILED, the two sides disagree: row 1 of 3 differs");
}

}  // namespace
