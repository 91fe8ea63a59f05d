// The registry's reported sizes are outside input: a read grows its buffer by them only within
// bounds, and gives up instead of looping or allocating without end.
#include <gtest/gtest.h>

#include <optional>

#include "platform/registry_buffer.h"

namespace {

TEST(NextRegistryBufferSize, GrowsToTheReportedSizeOrDoublesWithinBounds) {
  const struct {
    const char* label;
    std::size_t current;
    std::size_t reported;
    int attempt;
    std::optional<std::size_t> next;
  } cases[] = {
      {"a value larger than the buffer", 256, 5000, 1, 5000},
      {"a value of the largest size", 256, kMaxRegistryValueBytes, 1, kMaxRegistryValueBytes},
      {"no size reported: twice the buffer", 4096, 0, 1, 8192},
      {"a size no larger than the buffer: twice the buffer", 4096, 4096, 1, 8192},
      {"an empty buffer grows to a first guess", 0, 0, 1, 256},
      {"doubling stops at the largest size", kMaxRegistryValueBytes / 2 + 1, 0, 1, kMaxRegistryValueBytes},
      {"a size past the largest", 256, kMaxRegistryValueBytes + 1, 1, std::nullopt},
      {"a size of four gibibytes", 256, 0xFFFFFFFFu, 1, std::nullopt},
      {"a buffer already of the largest size", kMaxRegistryValueBytes, 0, 1, std::nullopt},
      {"the last attempt", 256, 5000, kMaxRegistryReadAttempts - 1, 5000},
      {"attempts spent", 256, 5000, kMaxRegistryReadAttempts, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NextRegistryBufferSize(c.current, c.reported, c.attempt), c.next);
  }
}

// A registry that reports a larger size at every call (a value growing without end) is read a
// bounded number of times.
TEST(NextRegistryBufferSize, AValueThatKeepsGrowingEndsTheRead) {
  std::size_t size = 256;
  int attempts = 0;
  for (std::optional<std::size_t> next; (next = NextRegistryBufferSize(size, size + 1, attempts + 1));) {
    size = *next;
    ++attempts;
  }
  EXPECT_EQ(attempts, kMaxRegistryReadAttempts - 1);
}

}  // namespace
