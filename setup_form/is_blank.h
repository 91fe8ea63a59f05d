#pragma once
// The blank-text test of the setup form's fields.
#include <string>
#include <string_view>

inline constexpr int kMaxSpaceString = 250;

// The first count characters of a run of 250 blanks: 250 blanks for a larger count, the empty
// text for 0 or less.
std::string SpaceString(int count);

// True for the empty text and for every text made of blanks (character 32) only, whatever its
// length. Tabs and other white space are not blanks.
bool IsBlank(std::string_view text);
