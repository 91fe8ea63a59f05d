#pragma once
// A Windows command line made from a program's path and its arguments, each argument quoted so that
// the started program reads it back unchanged (CommandLineToArgvW's rules, which the C runtime's
// parser shares): backslashes count only before a quotation mark, where each is doubled and the
// mark itself escaped; a run of them before the closing mark is doubled too. Tests start every
// program through this, never through a shell, whose own rules (%, ^, &, >) would change them.
#include <cstddef>
#include <string>
#include <vector>

// One argument, always in quotation marks: an empty one stays an argument.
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

// The arguments, each quoted, one blank between them.
inline std::string QuotedArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line.append(QuotedArgument(argument));
  }
  return line;
}

// The whole command line: the program's path in quotation marks as it is (the first argument is
// read up to the next mark, with no escapes, and a path holds none), then the arguments' text.
inline std::string CommandLineOf(const std::string& program, const std::string& arguments) {
  std::string line = "\"" + program + "\"";
  if (!arguments.empty()) line.append(" ").append(arguments);
  return line;
}
