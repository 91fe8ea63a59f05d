// What a backup's name relies on from the random source: as many bytes as asked for, and answers
// that do not repeat. The counting source of the tests natively, and under Wine the system's own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"

#ifdef _WIN32
#include "platform/win32/win32_random.h"
#endif

namespace {

struct TRandomUnderTest {
  std::string name;
  std::function<std::unique_ptr<TRandom>()> make;
};

void PrintTo(const TRandomUnderTest& random, std::ostream* out) { *out << random.name; }

std::vector<TRandomUnderTest> RandomsUnderTest() {
  std::vector<TRandomUnderTest> all;
  all.push_back({"Counting", [] { return std::make_unique<TCountingRandom>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32Random>(); }});
#endif
  return all;
}

class RandomContract : public ::testing::TestWithParam<TRandomUnderTest> {};

TEST_P(RandomContract, AnswersAsManyBytesAsAskedAndNoAnswerTwice) {
  const std::unique_ptr<TRandom> random = GetParam().make();
  std::set<std::string> seen;
  for (const std::size_t count : {std::size_t{8}, std::size_t{8}, std::size_t{8}, std::size_t{1}, std::size_t{0}}) {
    const TRandomBytes answer = random->Bytes(count);
    ASSERT_TRUE(answer.Ok()) << answer.error.code;
    EXPECT_EQ(answer.bytes.size(), count);
    if (count == 8) {
      EXPECT_TRUE(seen.insert(answer.bytes).second) << "an answer came twice";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Every, RandomContract, ::testing::ValuesIn(RandomsUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
