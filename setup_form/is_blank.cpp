#include "setup_form/is_blank.h"

#include <algorithm>

std::string SpaceString(int count) {
  return std::string(static_cast<std::size_t>(std::clamp(count, 0, kMaxSpaceString)), ' ');
}

// Not bounded by SpaceString's 250: a field of 251 blanks is as empty as one of 250.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}
