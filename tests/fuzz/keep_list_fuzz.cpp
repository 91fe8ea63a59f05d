// The keep-list load over any file: bytes (with or without a byte-order mark, UTF-8 or the
// legacy code page, Windows-1252 here) to rows; and the rows, saved and loaded again, give the
// same rows.
//
// The round trip holds for every row a load can give: no row holds CR, LF or NUL (a line-based
// file cannot hold them, and the load never makes one), and every row is UTF-8. The save writes
// rows whose legacy bytes would read as a mark or as UTF-8 in UTF-8 with its mark.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_files.h"
#include "platform/text.h"
#include "setup_form/keep_file.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_service.h"

namespace {

constexpr std::string_view kPath = "C:\\Orvella\\keep.ini";

bool BeginsWithAMark(std::string_view text) {
  return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") || text.starts_with("\xEF\xBB\xBF");
}

// The file's lines, each ended by CR LF, from the text as it is: CR LF, CR and LF each end a line,
// and a last line without an end gets one.
std::string LinesEndedByCrLf(std::string_view text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines.push_back(text[i]);
    }
  }
  if (!lines.empty() && !lines.ends_with("\r\n")) lines += "\r\n";
  return lines;
}

// The text after a mark when every character before the first NUL is ASCII: then each encoding
// gives the same bytes on every code page. Empty otherwise, or without a mark.
std::optional<std::string> AsciiTextAfterMark(std::string_view bytes) {
  std::string text;
  const bool little = bytes.starts_with("\xFF\xFE");
  if (little || bytes.starts_with("\xFE\xFF")) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      if (high == 0 && low == 0) return text;
      if (high != 0 || low >= 0x80) return std::nullopt;
      text.push_back(static_cast<char>(low));
    }
    if (bytes.size() % 2 != 0) return std::nullopt;  // a character cut off
    return text;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = UpToNul(bytes.substr(3));
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = BytesOf(data, size);
  TMemoryFiles files;
  TScopedService<TFiles, &InstallFiles> installed(files);
  files.PutFile(kPath, bytes);

  const TKeepListLoad loaded = LoadKeepList(kPath);
  Check(!loaded.error.has_value(), "a file that can be read loads");
  std::string joined;
  for (const std::string& row : loaded.rows) {
    Check(row.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "no row holds CR, LF or NUL");
    Check(IsUtf8(row), "every row is UTF-8");
    joined.append(row).append("\r\n");
  }
  if (!BeginsWithAMark(bytes)) {
    const std::string lines = LinesEndedByCrLf(UpToNul(bytes));
    if (IsUtf8(lines)) {
      Check(joined == lines, "without a mark, UTF-8 lines up to the first NUL are the rows, unchanged");
    } else {
      Check(FormatKeepList(loaded.rows) == lines, "a file in the legacy code page is saved back byte for byte");
    }
  } else if (const auto ascii = AsciiTextAfterMark(bytes)) {
    Check(joined == LinesEndedByCrLf(*ascii), "ASCII text after a mark reads as its characters");
  }

  Check(!SaveKeepList(kPath, loaded.rows).has_value(), "the save succeeds");
  Check(files.Contents(kPath) == FormatKeepList(loaded.rows), "the save writes every row with CR LF");
  const TKeepListLoad again = LoadKeepList(kPath);
  Check(!again.error.has_value() && again.rows == loaded.rows, "saved and loaded again, the rows come back");
  return 0;
}
