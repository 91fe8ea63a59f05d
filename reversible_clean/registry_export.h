#pragma once
// The registry editor's export format, version 4 (ANSI, "REGEDIT4"), which `reg import` and the
// registry editor read back: the backup that a clean writes before it deletes a startup value,
// and that `undo` puts back.
//
// Values are written so that they come back byte for byte:
// - a REG_SZ whose bytes end with its one NUL and hold no line end is a quoted string, "\" and
//   '"' escaped; any other REG_SZ (no closing NUL, a NUL inside, a line end) is hex(1);
// - REG_EXPAND_SZ is hex(2) and REG_MULTI_SZ hex(7); the text types' hex bytes are ANSI, as this
//   version of the format has them (reg import converts them as it converts the quoted strings);
// - a REG_DWORD of four bytes is dword:, REG_BINARY hex:, any other type hex(N): its bytes.
// Long hex lines are wrapped as the registry editor wraps them ("\" and two blanks).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

struct TExportedValue {
  std::string key;  // the registry editor's name: "HKEY_CURRENT_USER\Software\..."
  std::string name;  // empty: the key's default value
  TRegistryValue value;

  friend bool operator==(const TExportedValue&, const TExportedValue&) = default;
};

inline constexpr std::string_view kRegExportHeader = "REGEDIT4\r\n";

// The whole file: the header, then each key's values under its name; consecutive values of one
// key share it. None when a value cannot be written in the format (a name that holds a line end).
std::optional<std::string> FormatRegExport(const std::vector<TExportedValue>& values);

struct TRegImport {
  std::vector<TExportedValue> values;
  std::string error;  // why the text was refused, naming the line; empty when it was read
};

// Reads a file of the format. A deletion ("[-key]", "name"=-), a line it cannot read, or a file
// that does not begin with "REGEDIT4" refuses the whole file: nothing half-read is put back.
TRegImport ParseRegExport(std::string_view text);

// The root and the path below it of a key named as the registry editor names it; none for a name
// that begins with no root the modules use.
struct TKeyName {
  TRootKey root;
  std::string path;
};
std::optional<TKeyName> ParseKeyName(std::string_view key);
