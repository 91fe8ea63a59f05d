#pragma once
// The registry editor's export formats, which `reg import` and the registry editor read back: the
// backup that a clean writes before it deletes a startup value, and that `undo` puts back.
//
// A backup is version 4 ("REGEDIT4", its text in the workstation's legacy code page, as earlier
// versions wrote every backup) when every key, name and text of it converts to that code page and
// back unchanged; otherwise it is version 5 ("Windows Registry Editor Version 5.00", UTF-16 LE
// after its byte-order mark), which holds every character. Both are read.
//
// Values are written so that they come back byte for byte:
// - a REG_SZ whose bytes end with its one NUL and hold no line end is a quoted string, "\" and
//   '"' escaped; any other REG_SZ (no closing NUL, a NUL inside, a line end) is hex(1);
// - REG_EXPAND_SZ is hex(2) and REG_MULTI_SZ hex(7); the text types' hex bytes are in the legacy
//   code page in version 4 and UTF-16 LE in version 5, as each version of the format has them
//   (reg import converts them as it converts the quoted strings);
// - a REG_DWORD of four bytes is dword:, REG_BINARY hex:, any other type hex(N): its bytes.
// Long hex lines are wrapped as the registry editor wraps them ("\" and two blanks).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"

struct TExportedValue {
  std::string key;  // the registry editor's name: "HKEY_CURRENT_USER\Software\..."
  std::string name;  // empty: the key's default value
  TRegistryValue value;

  friend bool operator==(const TExportedValue&, const TExportedValue&) = default;
};

inline constexpr std::string_view kRegExportHeader = "REGEDIT4\r\n";
inline constexpr std::string_view kRegExportUnicodeHeader = "Windows Registry Editor Version 5.00\r\n";

// The whole file: the header, then each key's values under its name; consecutive values of one
// key share it. None when a value cannot be written in the format (a name that holds a line end).
std::optional<std::string> FormatRegExport(const std::vector<TExportedValue>& values,
                                           const TLegacyCodePage& code_page = LegacyCodePage());

struct TRegImport {
  std::vector<TExportedValue> values;
  std::string error;  // why the text was refused, naming the line; empty when it was read
};

// Reads a file of either format. A deletion ("[-key]", "name"=-), a line it cannot read, a text of
// version 5 cut inside a character, or a file that begins with neither header refuses the whole
// file: nothing half-read is put back.
TRegImport ParseRegExport(std::string_view bytes, const TLegacyCodePage& code_page = LegacyCodePage());

// The root and the path below it of a key named as the registry editor names it; none for a name
// that begins with no root the modules use.
struct TKeyName {
  TRootKey root;
  std::string path;
};
std::optional<TKeyName> ParseKeyName(std::string_view key);
