#pragma once
// One argument of a Windows command line, quoted so that the started program's C runtime reads it
// back unchanged: backslashes count only before a quotation mark.
#include <cstddef>
#include <string>

inline std::string QuotedArgument(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted.push_back(c);
  }
  quoted.append(backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}
