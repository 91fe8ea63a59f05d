#pragma once
// "keep.ini", the keep list on disk: one row per line, ANSI bytes, no header.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CR, LF and CR LF each end a line; a last line without an end is a row; a NUL ends the text.
std::vector<std::string> ParseKeepList(std::string_view bytes);
// Every row followed by CR LF; no rows give no bytes.
std::string FormatKeepList(const std::vector<std::string>& rows);

struct TKeepListLoad {
  std::vector<std::string> rows;
  // The message for the error box when the file cannot be read:
  // Cannot open file "<path>". <the system's reason>
  std::optional<std::string> error;
};

TKeepListLoad LoadKeepList(std::string_view path);
// Replaces the file as a whole; on failure returns the message for the error box:
// Cannot create file "<path>". <the system's reason>
std::optional<std::string> SaveKeepList(std::string_view path, const std::vector<std::string>& rows);
