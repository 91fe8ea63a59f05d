#include "platform/path_text.h"

#include <vector>

#include "platform/text.h"

bool IsDrivePath(std::string_view path) {
  const char letter = path.empty() ? '\0' : ToUpperAscii(path[0]);
  return path.size() >= 3 && letter >= 'A' && letter <= 'Z' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string FoldedPath(std::string_view path) {
  std::string text = ToUpperAscii(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = text;
  const bool share = rest.starts_with("\\\\");
  if (share) rest.remove_prefix(2);
  const bool drive = !share && rest.size() >= 2 && rest[1] == ':';
  // The names ".." never takes away: a share's server and share, or the drive.
  const std::size_t floor = share ? 2 : drive ? 1 : 0;
  std::vector<std::string> names;
  while (!rest.empty()) {
    const auto end = rest.find('\\');
    std::string name(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (name == "..") {
      if (names.size() > floor) names.pop_back();
      continue;
    }
    // The system drops the dots and blanks that end a name ("a.exe." is "a.exe"; "." is no name).
    if (names.size() >= floor) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::string folded = share ? "\\\\" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) folded.push_back('\\');
    folded += names[i];
  }
  if (drive && names.size() == 1) folded.push_back('\\');  // "C:" alone is the drive's root
  return folded;
}
