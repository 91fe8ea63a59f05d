/*
 * Turns registry values into the bytes of a registry editor export and such bytes back into
 * values. Writing tries the legacy code page first and goes over to UTF-16 only when a key, name
 * or text does not survive that conversion; reading chooses by the byte-order mark. Both
 * directions handle the format's syntax on 8-bit text, so version 5 passes through UTF-8 between
 * the file and the line code. The two halves must stay mirror images: the backup code formats a
 * value, parses the result and compares it with the value it started from. Failures come back as
 * an empty optional or, from the reader, as an error with no values.
 */
#include "reversible_clean/registry_export.h"

#include <cstdio>

#include "platform/text.h"

namespace {

// The length is tested after a comma, so lines end slightly past this. A continuation line starts
// with two blanks and takes three characters a byte: 24 bytes make 74, the 25th makes 77 and ends
// it, before the "\" is added.
constexpr std::size_t kWrapColumn = 76;
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";

// TakeQuoted undoes exactly these two escapes, so a"b\c is written "a\"b\\c".
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// The reader splits the file at line ends before it looks at quotes, so a quoted text or a key
// name with one inside would be torn apart.
bool HoldsLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// "hex(2):25,00,..." wrapped at the registry editor's column.
void AppendHex(std::string& line, std::string_view prefix, std::string_view bytes, std::string& out) {
  line.append(prefix);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char byte[4];
    // Without the cast, a byte of 0x80 or more could be a negative char and print as more than two
    // digits.
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(bytes[i]));
    line.append(byte);
    // The last byte gets neither comma nor wrap, so a finished value does not end in a "\" that
    // would draw the next line into it.
    if (i + 1 < bytes.size()) {
      line.push_back(',');
      if (line.size() >= kWrapColumn) {
        out.append(line).append("\\\r\n");
        line = "  ";
      }
    }
  }
  out.append(line).append("\r\n");
  line.clear();
}

bool IsTextType(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Two bytes a unit, low byte first: "%" (0x0025) becomes 25 00.
std::string Utf16LittleEndianBytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(2 * units.size());
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The value's data as its hex bytes: a text type's in the format's own form (the legacy code
// page's bytes as they are; UTF-16 LE in version 5, the text given in UTF-8).
std::string HexData(const TRegistryValue& value, bool unicode) {
  if (!unicode || !IsTextType(value.type)) return value.data;
  return Utf16LittleEndianBytes(Utf8ToWide(value.data));
}

// One value in the format's text; the key, the name and a text's data are in the file's text
// already (the legacy code page's bytes, or UTF-8 for version 5).
std::optional<std::string> FormatValue(const TExportedValue& value, bool unicode) {
  // A value's data can fall back to hex, but a name has no such form, so the whole export is
  // refused.
  if (HoldsLineEnd(value.name)) return std::nullopt;
  std::string line = value.name.empty() ? "@=" : Quoted(value.name) + "=";
  std::string out;
  const std::string& data = value.value.data;
  char prefix[16];
  switch (value.value.type) {
    case kRegSz: {
      // The first NUL must also be the last byte. "abc" with its NUL has size 4 and finds it at 3,
      // so it is plain; empty data, or a second NUL, goes to hex(1), because the reader adds
      // exactly one NUL to a quoted string.
      const bool plain = !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1 &&
                         !HoldsLineEnd(data);
      if (plain) {
        out.append(line).append(Quoted(std::string_view(data).substr(0, data.size() - 1))).append("\r\n");
      } else {
        AppendHex(line, "hex(1):", HexData(value.value, unicode), out);
      }
      return out;
    }
    case kRegDword:
      // Only four bytes fit the dword form; a REG_DWORD of another size leaves the switch and is
      // written as hex with its type number, which keeps its length.
      if (data.size() == 4) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(data[i])); };
        // The data is little-endian while the text is a number: bytes 01 02 00 00 become
        // dword:00000201. At most 14 characters and the closing NUL go into the 16 of prefix.
        std::snprintf(prefix, sizeof prefix, "dword:%08x", byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        out.append(line).append(prefix).append("\r\n");
        return out;
      }
      break;
    case kRegBinary:
      AppendHex(line, "hex:", data, out);
      return out;
    default:
      break;
  }
  // The type is written in hexadecimal, as ParseData reads it. Eight digits at most, so
  // "hex(ffffffff):" still fits the buffer.
  std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.value.type));
  AppendHex(line, prefix, HexData(value.value, unicode), out);
  return out;
}

// The values with their key, name and texts in the legacy code page, when every one converts
// there and back unchanged; empty otherwise.
std::optional<std::vector<TExportedValue>> InLegacyCodePage(const std::vector<TExportedValue>& values,
                                                            const TLegacyCodePage& code_page) {
  std::vector<TExportedValue> converted;
  converted.reserve(values.size());
  for (const TExportedValue& value : values) {
    auto key = TextToLegacy(value.key, code_page);
    auto name = TextToLegacy(value.name, code_page);
    // Data of a type that is not text is bytes, not characters, and must pass unconverted.
    auto data = IsTextType(value.value.type) ? TextToLegacy(value.value.data, code_page) : value.value.data;
    // One file has one encoding, so a single text that does not convert sends all the values to
    // version 5.
    if (!key || !name || !data) return std::nullopt;
    converted.push_back({std::move(*key), std::move(*name), {value.value.type, std::move(*data)}});
  }
  return converted;
}

std::vector<TExportedValue> InUtf8(const std::vector<TExportedValue>& values) {
  std::vector<TExportedValue> converted;
  converted.reserve(values.size());
  for (const TExportedValue& value : values) {
    converted.push_back({AnsiToUtf8(value.key), AnsiToUtf8(value.name),
                         {value.value.type, IsTextType(value.value.type) ? AnsiToUtf8(value.value.data)
                                                                          : value.value.data}});
  }
  return converted;
}

std::optional<std::string> FormatText(std::string_view header, const std::vector<TExportedValue>& values,
                                      bool unicode) {
  std::string out(header);
  // Points at the key of the value before, inside the caller's vector. Only neighbours share a
  // heading: keys A, B, A give three headings, which the reader accepts, and the order of the
  // values is kept.
  const std::string* key = nullptr;
  for (const TExportedValue& value : values) {
    if (HoldsLineEnd(value.key)) return std::nullopt;
    if (key == nullptr || *key != value.key) {
      out.append("\r\n[").append(value.key).append("]\r\n");
      key = &value.key;
    }
    auto line = FormatValue(value, unicode);
    if (!line) return std::nullopt;
    out.append(*line);
  }
  // The closing blank line ends the last value's section, and notes appended by the backup code
  // start on a line of their own.
  out.append("\r\n");
  return out;
}

// Reading.

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A quoted string at the front of the text, its escapes undone; the text after it stays.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  // On failure the caller's text is left as it was; it is shortened only once the closing quote is
  // found.
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Whatever follows a backslash is taken as it stands, so an escaped quote does not end the
    // string.
    if (text[i] == '\\' && i + 1 < text.size()) {
      value.push_back(text[++i]);
    } else if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return value;
    } else {
      value.push_back(text[i]);
    }
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = ToLowerAscii(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Pairs of digits parted by commas, with blanks allowed around them. Empty text gives empty bytes,
// which is how a value without data comes back; a single digit or a missing comma refuses the
// whole text.
std::optional<std::string> HexBytes(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty()) break;
    if (text.size() < 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(HexDigit(text[0]) << 4 | HexDigit(text[1])));
    text.remove_prefix(2);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty()) {
      if (text.front() != ',') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  return bytes;
}

std::optional<TRegistryValue> ParseData(std::string_view text) {
  if (StartsWith(text, "\"")) {
    auto value = TakeQuoted(text);
    // Anything left after the closing quote makes the data unreadable rather than being dropped.
    if (!value || !text.empty()) return std::nullopt;
    // Puts back the closing NUL that FormatValue left out of the quoted string.
    return TRegistryValue{kRegSz, *value + '\0'};
  }
  if (StartsWith(text, "dword:")) {
    text.remove_prefix(6);
    // Exactly eight digits, so the number fills 32 bits without overflowing.
    if (text.size() != 8) return std::nullopt;
    std::uint32_t number = 0;
    for (char c : text) {
      if (HexDigit(c) < 0) return std::nullopt;
      number = number << 4 | static_cast<std::uint32_t>(HexDigit(c));
    }
    std::string bytes(4, '\0');
    // Low byte first again: 00000201 gives 01 02 00 00.
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(number >> (8 * i) & 0xFF);
    return TRegistryValue{kRegDword, bytes};
  }
  std::uint32_t type = kRegBinary;
  if (StartsWith(text, "hex(")) {
    const auto close = text.find("):");
    // The digits start at index 4, so a close from 5 to 12 means one to eight of them, which fit
    // the 32-bit type.
    if (close == std::string_view::npos || close <= 4 || close > 12) return std::nullopt;
    type = 0;
    for (char c : text.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return std::nullopt;
      type = type << 4 | static_cast<std::uint32_t>(HexDigit(c));
    }
    text.remove_prefix(close + 2);
  } else if (StartsWith(text, "hex:")) {
    text.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  auto bytes = HexBytes(text);
  if (!bytes) return std::nullopt;
  return TRegistryValue{type, std::move(*bytes)};
}

// The file's lines, continuation lines joined ("\" at a line's end: the next one goes on, its
// leading blanks dropped).
std::vector<std::pair<std::size_t, std::string>> LogicalLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  // Counts the file's own lines. A joined line keeps the number of its first part, so an error
  // names the place where the value starts.
  std::size_t number = 0;
  bool continued = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continued) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      lines.back().second.append(line);
    } else {
      lines.emplace_back(number, std::string(line));
    }
    // Only a line with "=hex" in it can go on. The test looks at the joined line, so it still
    // holds for the third and later parts, which have no "=hex" themselves.
    continued = !lines.back().second.empty() && lines.back().second.back() == '\\' &&
                lines.back().second.find("=hex") != std::string::npos;
    // The "\" goes before the next part is appended, so the hex digits join without a gap.
    if (continued) lines.back().second.pop_back();
  }
  return lines;
}

TRegImport Refuse(std::size_t line, std::string_view why) {
  return {{}, "line " + std::to_string(line) + ": " + std::string(why)};
}

constexpr std::string_view kNoHeader =
    "the file begins neither with REGEDIT4 nor with Windows Registry Editor Version 5.00";

// The header constants carry their line end, but the lines they are compared with have lost
// theirs.
std::string_view TrimLineEnd(std::string_view line) { return line.substr(0, line.find('\r')); }

// UTF-16 LE bytes as units; none for an odd number of bytes (a character cut off).
std::optional<std::u16string> Utf16Units(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The casts keep a byte of 0x80 or more from spreading its sign over the other half of the
    // unit.
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

}  // namespace

std::optional<std::string> FormatRegExport(const std::vector<TExportedValue>& values,
                                           const TLegacyCodePage& code_page) {
  // When the legacy text converts but cannot be formatted, version 5 is not tried: a line end in a
  // key or name is refused there too.
  if (const auto legacy = InLegacyCodePage(values, code_page)) return FormatText(kRegExportHeader, *legacy, false);
  const auto text = FormatText(kRegExportUnicodeHeader, InUtf8(values), true);
  if (!text) return std::nullopt;
  // The header is widened together with the values; the mark in front is what ParseRegExport
  // recognises the version by.
  return std::string(kUtf16LittleEndianMark) + Utf16LittleEndianBytes(Utf8ToWide(*text));
}

namespace {

// The file's text (the legacy code page's bytes for version 4, UTF-8 for version 5) as values in
// the programs' text.
TRegImport ParseText(std::string_view text, bool unicode, const TLegacyCodePage& code_page) {
  const std::string_view header = unicode ? TrimLineEnd(kRegExportUnicodeHeader) : TrimLineEnd(kRegExportHeader);
  const auto as_text = [&](std::string_view file_text) {
    return unicode ? Utf8ToAnsi(file_text) : LegacyToText(file_text, code_page);
  };
  const auto lines = LogicalLines(text);
  TRegImport read;
  std::optional<std::string> key;
  bool header_seen = false;
  for (const auto& [number, line] : lines) {
    // Comment lines are passed over, which lets the backup code keep its notes in the same file.
    // This comes before the header test, so blank lines and comments may precede the header.
    if (line.empty() || line.front() == ';') continue;
    if (!header_seen) {
      if (line != header) return Refuse(number, kNoHeader);
      header_seen = true;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return Refuse(number, "a key name without its closing \"]\"");
      if (line[1] == '-') return Refuse(number, "a key deletion");
      key = as_text(std::string_view(line).substr(1, line.size() - 2));
      // The parsed name is dropped here: the check refuses an unknown root early, while the values
      // keep the key's full name.
      if (!ParseKeyName(*key)) return Refuse(number, "a key under an unknown root");
      continue;
    }
    if (!key) return Refuse(number, "a value before any key");
    std::string_view rest = line;
    std::string name;
    // "@" leaves the name empty, which stands for the key's default value.
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else {
      auto quoted = TakeQuoted(rest);
      if (!quoted) return Refuse(number, "a value name that is not quoted");
      name = as_text(*quoted);
    }
    if (rest.empty() || rest.front() != '=') return Refuse(number, "no \"=\" after the value name");
    rest.remove_prefix(1);
    if (rest == "-") return Refuse(number, "a value deletion");
    auto value = ParseData(rest);
    if (!value) return Refuse(number, "data that cannot be read");
    if (IsTextType(value->type)) {
      // A quoted string is the file's text; a text type's hex bytes are in the format's own form.
      const bool quoted = rest.front() == '"';
      // Version 5 hex holds UTF-16 bytes, whereas its quoted strings were already turned into
      // UTF-8 with the rest of the file. In version 4 both forms are in the legacy code page and
      // share the other branch.
      if (unicode && !quoted) {
        const auto units = Utf16Units(value->data);
        if (!units) return Refuse(number, "text data that ends inside a character");
        value->data = WideToAnsi(*units);
      } else {
        value->data = as_text(value->data);
      }
    }
    read.values.push_back({*key, std::move(name), std::move(*value)});
  }
  // Reached by an empty file, or one of blank lines and comments only.
  if (!header_seen) return Refuse(0, kNoHeader);
  return read;
}

}  // namespace

TRegImport ParseRegExport(std::string_view bytes, const TLegacyCodePage& code_page) {
  // Without the mark the file is read as version 4, so a version 5 header in 8-bit text fails the
  // header comparison and is refused.
  if (!bytes.starts_with(kUtf16LittleEndianMark)) return ParseText(bytes, false, code_page);
  bytes.remove_prefix(kUtf16LittleEndianMark.size());
  const auto units = Utf16Units(bytes);
  if (!units) return Refuse(0, "a text that ends inside a character");
  return ParseText(WideToUtf8(*units), true, code_page);
}

std::optional<TKeyName> ParseKeyName(std::string_view key) {
  struct TRootName {
    std::string_view name;
    TRootKey root;
  };
  constexpr TRootName kRoots[] = {
      {"HKEY_LOCAL_MACHINE", TRootKey::LocalMachine}, {"HKLM", TRootKey::LocalMachine},
      {"HKEY_CURRENT_USER", TRootKey::CurrentUser},   {"HKCU", TRootKey::CurrentUser},
      {"HKEY_USERS", TRootKey::Users},                {"HKEY_CLASSES_ROOT", TRootKey::ClassesRoot},
      {"HKEY_CURRENT_CONFIG", TRootKey::CurrentConfig},
  };
  // The whole first part is compared, not a prefix, so "HKLMX\Software" matches no root.
  const std::string_view first = key.substr(0, key.find('\\'));
  for (const TRootName& root : kRoots) {
    if (EqualsIgnoreCase(first, root.name)) {
      std::string_view path = key.substr(first.size());
      // Drops the backslash after the root: "HKLM\Software\X" gives LocalMachine and "Software\X",
      // and "HKLM" alone gives an empty path.
      if (!path.empty()) path.remove_prefix(1);
      return TKeyName{root.root, std::string(path)};
    }
  }
  return std::nullopt;
}
