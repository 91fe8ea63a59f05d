#pragma once
// The command line's lines, and the text in them, with control characters escaped.
#include <string>
#include <string_view>

// The text with every control character (bytes 0 to 31 and 127) written out: "<CR>", "<LF>",
// "<TAB>", "<NUL>", "<ESC>", else "<0xNN>"; so are half of a surrogate pair and the bidirectional
// controls, by their code: "<U+D800>", "<U+202E>" (see WrittenOutCharacter). Every other byte,
// those of UTF-8 characters included, stays.
std::string PrintableText(std::string_view text);

// A value's name as every line of a step shows it: in quotation marks, with each "\" and '"' of it
// written "\\" and "\"", so that the name ends at the first quotation mark no "\" escapes and a
// crafted name cannot make a line read as another value's.
std::string QuotedName(std::string_view name);
// A key's name as the same lines show it before a value's name: each '"' of it written "\"" (its
// "\" stay as they are: they part its key names), so that the first '"' of a line that follows no
// "\" opens the value's name, and a line reads back as one key and one name.
std::string KeyText(std::string_view key);

// One line of what a command says. A name or a text that a user may have written (a value's name
// or data, a path) may hold control characters: they are shown escaped, so that what one step
// prints is always one line, and no text can pass for another step's line.
inline std::string Line(std::string_view text) { return PrintableText(text) + "\r\n"; }
// A row as the form's list holds it, unchanged: list prints the rows as they are.
inline std::string RawLine(std::string_view text) { return std::string(text) + "\r\n"; }
