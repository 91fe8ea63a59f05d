#pragma once
// Files as the tests under Wine see them: build paths arrive as the host spells them, and a Unix
// path is drive Z: there; contents are bytes.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return path;
}

inline std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}
