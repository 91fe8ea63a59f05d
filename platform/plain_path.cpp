/*
 * Splits a full drive path into its drive and names, scanning once from the left and giving up at
 * the first thing that makes it not plain.
 */
#include "platform/plain_path.h"

std::optional<TPlainPath> PlainPath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() < 3 || !letter(path[0]) || path[1] != ':' || !separator(path[2])) return std::nullopt;
  TPlainPath plain{std::string(path.substr(0, 2)), {}};
  std::size_t at = 3;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::string_view name = path.substr(at, end - at);
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) plain.names.emplace_back(name);
    // After a last name this is one past the size, which still ends the loop.
    at = end + 1;
  }
  if (plain.names.empty()) return std::nullopt;
  return plain;
}
