#pragma once
// "keep.ini", the keep list on disk: one row per line, no header. A file that begins with a
// byte-order mark (UTF-16 LE or BE, UTF-8, as editors and scripts write it) is read in that
// encoding; one without is UTF-8 when its bytes are, and otherwise in the workstation's legacy code
// page, as earlier versions wrote it. The save keeps that format: the legacy code page when every
// row converts there and back unchanged (a file of such rows is saved byte for byte as it was
// read), otherwise UTF-8 with a byte-order mark. No character ever becomes "?".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The file's text (UTF-8), up to its first NUL character. After a UTF-16 LE, UTF-16 BE or UTF-8
// byte-order mark the text is decoded from it: bytes that encode no character (an odd last byte, a
// lone surrogate, a bad UTF-8 sequence) become U+FFFD. Without a mark, bytes that are UTF-8
// throughout are taken as it, and any others are converted from the legacy code page.
std::string KeepFileText(std::string_view bytes, const TLegacyCodePage& code_page = LegacyCodePage());
// CR, LF and CR LF each end a line; a last line without an end is a row; a NUL ends the text.
std::vector<std::string> ParseKeepList(std::string_view bytes);
// Whether anything but NULs follows the NUL (a NUL character, after a UTF-16 mark) that ends the
// file's text: rows that a load does not show, and that a save of the loaded rows would lose.
bool KeepFileHidesText(std::string_view bytes);
// Every row followed by CR LF, in the legacy code page when every row converts there and back
// unchanged, otherwise in UTF-8 after its byte-order mark; no rows give no bytes. A CR or LF inside
// a row is written as a blank, so that each row reads back as one row.
std::string FormatKeepList(const std::vector<std::string>& rows, const TLegacyCodePage& code_page = LegacyCodePage());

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

// A keep list names what one workstation starts and shows: a few hundred rows where most is kept.
// A file of more rows is no keep list (a file of line ends alone is millions of empty rows, which
// would stall the form for minutes): it is refused whole, as a file past kMaxKeepFileBytes is.
inline constexpr std::size_t kMaxKeepRows = 100000;

// The rows of the file's text (see KeepFileText). A file past either bound gives no rows and the
// error: Cannot open file "<path>". It is larger than 256 MiB, which no keep list is
// (or: It holds more than 100,000 rows, which no keep list does).
TKeepListLoad LoadKeepList(std::string_view path);
// Replaces the file as a whole; on failure returns the message for the error box:
// Cannot create file "<path>". <the system's reason>
// More than kMaxKeepRows rows are refused so, leaving the file as it was: no load could read them.
std::optional<std::string> SaveKeepList(std::string_view path, const std::vector<std::string>& rows);
