#pragma once
// What the fuzz targets share: a property that does not hold is a finding, and the input that
// broke it is kept; the fuzzer's bytes as text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Aborts, so that libFuzzer reports the input as a crash and keeps it.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "Property broken: %s\n", property);
  std::abort();
}

inline std::string_view BytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline bool HasUpperAscii(std::string_view text) {
  return text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
}

// The text up to its first NUL, as every reader of a C string would take it.
inline std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }
