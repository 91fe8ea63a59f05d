#pragma once
// "keep.ini", the keep list on disk: one row per line, ANSI bytes, no header. A file that begins
// with a byte-order mark (UTF-16 LE or BE, UTF-8, as editors and scripts write it) is read in that
// encoding; the save is always ANSI.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file's text in the ANSI code page. After a UTF-16 LE, UTF-16 BE or UTF-8 byte-order mark
// the text up to its first NUL character is decoded and converted: characters the code page lacks,
// and bytes that encode none (an odd last byte, a bad UTF-8 sequence), become "?". Without a mark
// the bytes are ANSI already and come back unchanged.
std::string KeepFileText(std::string_view bytes);
// CR, LF and CR LF each end a line; a last line without an end is a row; a NUL ends the text.
std::vector<std::string> ParseKeepList(std::string_view bytes);
// Whether anything but NULs follows the NUL (a NUL character, after a UTF-16 mark) that ends the
// file's text: rows that a load does not show, and that a save of the loaded rows would lose.
bool KeepFileHidesText(std::string_view bytes);
// Every row followed by CR LF; no rows give no bytes.
std::string FormatKeepList(const std::vector<std::string>& rows);

struct TKeepListLoad {
  std::vector<std::string> rows;
  // The message for the error box when the file cannot be read:
  // Cannot open file "<path>". <the system's reason>
  std::optional<std::string> error;
  // Text follows the NUL that ends the rows (see KeepFileHidesText).
  bool hides_text = false;
  // Others than the administrators and the system could have written the file, or the path
  // reached it through a link that whoever may write the folder could have made (see
  // TFileRead::others_may_change and reached_through_link): its rows are not the administrators'
  // word alone.
  bool others_may_change = false;
};

// What is said of a keep list whose file hides text after a NUL:
// "<path>" holds a NUL character: the rows after it are not read
std::string HiddenTextMessage(std::string_view path);

// A keep list is rows of startup commands and window titles: a file larger than this is no keep
// list, and reading it would only stall the form (it fails as a file that cannot be read).
inline constexpr std::uint64_t kMaxKeepFileBytes = std::uint64_t{256} << 20;

// The rows of the file's text (see KeepFileText).
TKeepListLoad LoadKeepList(std::string_view path);
// Replaces the file as a whole; on failure returns the message for the error box:
// Cannot create file "<path>". <the system's reason>
std::optional<std::string> SaveKeepList(std::string_view path, const std::vector<std::string>& rows);
