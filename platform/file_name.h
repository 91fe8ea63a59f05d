#pragma once
// What a write may name in its folder: a plain file name. Both file services refuse the rest before
// anything is opened, so that a name can never reach a stream, a device or another folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TFileNameKind {
  Plain,
  Device,    // CON, NUL, AUX, PRN, COM1-9, LPT1-9 (and the console's own), with any extension
  NotPlain,  // empty, "." or "..", a stream (":"), a separator, a wildcard or a control character,
             // or a trailing dot or space that the system would drop
};

// The kind of the last part of a path (the text after its last "\" or "/").
TFileNameKind KindOfFileName(std::string_view name);

// The DOS device names, which name the device in every folder: "nul", "CON.txt", "com1 .log".
bool IsDosDeviceName(std::string_view name);

// A reparse point whose tag has the name-surrogate bit stands for another named entity (a symbolic
// link, a junction or mount point and their kin): only such a one is a link. The others (cloud
// placeholders, deduplicated or compressed files) are files that a filter gives their contents.
constexpr bool IsNameSurrogateTag(std::uint32_t tag) { return (tag & 0x20000000u) != 0; }

// A file name's UTF-16 units, as the system is handed them: the name's UTF-8, where a lone
// surrogate may stand in its own three-byte form (as a name the system gave keeps one). None where
// the bytes are no such text (a stray or missing continuation byte, an overlong form, a code point
// past U+10FFFF): such a name is compared byte for byte, never as a stand-in character that
// another name could spell too.
std::optional<std::u16string> FileNameUnits(std::string_view name);
