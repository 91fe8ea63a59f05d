#pragma once
// orvella-setup.log in the install folder: one line for every change the form's Accept & Run or
// the command-line program makes (settings written, keep.ini saved, programs started, startup
// values deleted and restored, processes ended): the local time (ISO 8601), the command, what.
// Lines are appended, never rewritten; a line end inside a text becomes a blank, so that one
// change stays one line. The text is UTF-8 without a byte-order mark (a mark belongs at a file's
// start, and the file is only ever appended to; lines of versions before UTF-8 stay in the legacy
// code page they were written in).
#include <string_view>

#include "platform/files.h"

inline constexpr std::string_view kLogFileName = "orvella-setup.log";

// Appends the line; the error when it could not be written. The work it records goes on either
// way: the caller decides whether to warn.
TFileError LogChange(std::string_view install_dir, std::string_view command, std::string_view what);
