#pragma once
// How a read of registry data grows its buffer. The size the registry reports is outside input:
// a value may grow between two calls (another program writing it), and a size may be anything.
// The read tries a bounded number of times and never asks for more than a sane maximum; past
// either it reports an error instead of looping or allocating without end.
#include <algorithm>
#include <cstddef>
#include <optional>

// Far above any value a startup location or the settings hold (a startup command of a mebibyte
// exists), far below what would strain the machine.
inline constexpr std::size_t kMaxRegistryValueBytes = std::size_t{64} << 20;
// A value that keeps growing between the calls of one read.
inline constexpr int kMaxRegistryReadAttempts = 8;

// The buffer size for the next try after the `attempt`-th one did not fit `current` bytes; the
// registry reported `reported` bytes, which may be no more than `current` when the shortage was
// elsewhere (a value's name) or no size came back. Empty when the read should give up.
inline std::optional<std::size_t> NextRegistryBufferSize(std::size_t current, std::size_t reported, int attempt) {
  if (attempt >= kMaxRegistryReadAttempts || current >= kMaxRegistryValueBytes) return std::nullopt;
  if (reported > kMaxRegistryValueBytes) return std::nullopt;
  if (reported > current) return reported;
  return std::min(std::max<std::size_t>(2 * current, 256), kMaxRegistryValueBytes);
}
