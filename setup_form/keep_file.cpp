#include "setup_form/keep_file.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"

namespace {

std::string FileErrorMessage(std::string_view what, std::string_view path, const TFileError& error) {
  return std::string(what) + " \"" + std::string(path) + "\". " + error.reason;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// UTF-16 units up to the first NUL; an odd last byte is a character cut off.
std::u16string Utf16Units(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // Bytes 41 00 give 0x0041 in little-endian order, as 00 41 do in big-endian order.
    const auto unit = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    if (unit == u'\0') return units;
    units.push_back(unit);
  }
  if (i < bytes.size()) units.push_back(u'\uFFFD');
  return units;
}

bool BeginsWithAMark(std::string_view bytes) {
  return bytes.starts_with(kUtf8Mark) || bytes.starts_with(kUtf16LittleEndianMark) ||
         bytes.starts_with(kUtf16BigEndianMark);
}

}  // namespace

std::string KeepFileText(std::string_view bytes, const TLegacyCodePage& code_page) {
  if (bytes.starts_with(kUtf16LittleEndianMark)) {
    return WideToAnsi(Utf16Units(bytes.substr(kUtf16LittleEndianMark.size()), false));
  }
  if (bytes.starts_with(kUtf16BigEndianMark)) {
    return WideToAnsi(Utf16Units(bytes.substr(kUtf16BigEndianMark.size()), true));
  }
  const bool marked = bytes.starts_with(kUtf8Mark);
  if (marked) bytes.remove_prefix(kUtf8Mark.size());
  bytes = bytes.substr(0, bytes.find('\0'));
  if (marked || IsUtf8(bytes)) return Utf8ToAnsi(bytes);
  return LegacyToText(bytes, code_page);
}

// Steps by whole units, so that the zero half of a UTF-16 "A" (41 00) does not count as a NUL.
// After the mark FF FE, the bytes 41 00 00 00 42 00 give true, while zeros alone after the NUL
// give false.
bool KeepFileHidesText(std::string_view bytes) {
  std::size_t unit = 1;
  if (bytes.starts_with(kUtf16LittleEndianMark) || bytes.starts_with(kUtf16BigEndianMark)) {
    bytes.remove_prefix(2);
    unit = 2;
  }
  for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
    if (bytes.substr(at, unit).find_first_not_of('\0') != std::string_view::npos) continue;
    return bytes.substr(at + unit).find_first_not_of('\0') != std::string_view::npos;
  }
  return false;
}

std::string HiddenTextMessage(std::string_view path) {
  std::string message = "\"";
  message.append(path).append("\" holds a NUL character: the rows after it are not read");
  return message;
}

std::vector<std::string> ParseKeepList(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      rows.emplace_back(bytes.substr(start));
      break;
    }
    rows.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
    // Takes CR LF as one end; otherwise "a\r\nb" would gain an empty row between its two.
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return rows;
}

namespace {

// A row as one line of the file. A line end inside a row (a window title or a startup command may
// hold one) would make the row read back as several: rows that nobody kept, spelt by whoever chose
// the title, which a clean would then keep. Each becomes a blank, as in the change log.
std::string OneLine(const std::string& row) {
  if (row.find_first_of("\r\n") == std::string::npos) return row;
  std::string line = row;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

bool HoldsHalfAPair(const std::string& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    const auto character = WrittenOutCharacter(std::string_view(row).substr(i));
    if (character && character->code >= 0xD800) return true;
  }
  return false;
}

}  // namespace

std::string FormatKeepList(const std::vector<std::string>& rows, const TLegacyCodePage& code_page) {
  std::string bytes;
  bool legacy = true;
  for (const std::string& row : rows) {
    auto converted = TextToLegacy(OneLine(row), code_page);
    if (!converted) {
      legacy = false;
      break;
    }
    bytes.append(*converted).append("\r\n");
  }
  // The next load must read the bytes as they were meant: legacy bytes that begin like a mark, or
  // that happen to be UTF-8 throughout ("\xC3\xA9", which is "é" in UTF-8), would read as another
  // text, so they are written in UTF-8 instead.
  if (legacy && !BeginsWithAMark(bytes) && (IsAscii(bytes) || !IsUtf8(bytes))) return bytes;
  // Half of a surrogate pair (a name the system gave) has no UTF-8: UTF-16 holds it as the unit it
  // is, and an editor keeps it there, so the row reads back as that name and never as its twin.
  if (std::any_of(rows.begin(), rows.end(), HoldsHalfAPair)) {
    bytes.assign(kUtf16LittleEndianMark);
    for (const std::string& row : rows) {
      for (const char16_t unit : AnsiToWide(OneLine(row) + "\r\n")) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
      }
    }
    return bytes;
  }
  bytes.assign(kUtf8Mark);
  for (const std::string& row : rows) bytes.append(AnsiToUtf8(OneLine(row))).append("\r\n");
  return bytes;
}

namespace {

// Whether the text holds more rows than a keep list may, counted as ParseKeepList reads them,
// without making any: a row of each line end is what would stall the form.
bool HasTooManyRows(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t rows = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    if (++rows > kMaxKeepRows) return true;
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return false;
}

// "<what> "<path>". It <holds> more than 100,000 rows, which no keep list does"
std::string TooManyRowsMessage(std::string_view what, std::string_view path, std::string_view holds) {
  static_assert(kMaxKeepRows == 100000, "the message names the bound");
  std::string message(what);
  message.append(" \"").append(path).append("\". It ").append(holds);
  message.append(" more than 100,000 rows, which no keep list does");
  return message;
}

}  // namespace

TKeepListLoad LoadKeepList(std::string_view path) {
  TFileRead read = Files().ReadWholeFile(path, kMaxKeepFileBytes);
  if (read.error.Kind() == TErrorKind::TooLarge) {
    std::string message = "Cannot open file \"";
    message.append(path).append("\". It is larger than 256 MiB, which no keep list is");
    return {{}, std::move(message)};
  }
  if (!read.Ok()) return {{}, FileErrorMessage("Cannot open file", path, read.error)};
  const std::string text = KeepFileText(read.bytes);
  if (HasTooManyRows(text)) return {{}, TooManyRowsMessage("Cannot open file", path, "holds")};
  return {ParseKeepList(text), std::nullopt, KeepFileHidesText(read.bytes),
          read.others_may_change || read.reached_through_link};
}

std::optional<std::string> SaveKeepList(std::string_view path, const std::vector<std::string>& rows) {
  if (rows.size() > kMaxKeepRows) return TooManyRowsMessage("Cannot create file", path, "would hold");
  const TFileError error = Files().ReplaceWholeFile(path, FormatKeepList(rows));
  if (error.Failed()) return FileErrorMessage("Cannot create file", path, error);
  return std::nullopt;
}
