#pragma once
// orvella-setup.log in the install folder: one line for every change the form's Accept & Run or
// the command-line program makes (settings written, keep.ini saved, programs started, startup
// values deleted and restored, processes ended), and for what they refused or failed to do: the
// local time with its offset from UTC (ISO 8601), the command, what. Lines are appended, never
// rewritten; a line end inside a text becomes a blank, so that one line stays one line. The text is
// UTF-8 without a byte-order mark (a mark belongs at a file's start, and the file is only ever
// appended to; lines of versions before UTF-8 stay in the legacy code page they were written in).
//
// A log past kLogSizeBound moves to orvella-setup.log.1 (replacing the one before) when a command
// first writes to it, and the command's lines start a new log: a site that collects the log keeps
// the last 10 to 20 MiB of it on the workstation, whatever the years bring.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

inline constexpr std::string_view kLogFileName = "orvella-setup.log";
inline constexpr std::string_view kOldLogSuffix = ".1";
inline constexpr std::uint64_t kLogSizeBound = std::uint64_t{10} << 20;
// A log this program wrote passes its bound by one command's lines at most: a larger file is no
// log of its own, and is not read to be moved.
inline constexpr std::uint64_t kLogMoveBound = std::uint64_t{64} << 20;

// Whether the bytes are lines as a change log holds them: each begins with its time (ISO 8601,
// with or without its offset from UTC) and a blank, and ends with CR LF (the last may be cut
// short). What is moved aside is only that: a log that has become a link to another file must
// not have that file's bytes copied where its reader could see them.
bool IsChangeLogText(std::string_view bytes);

struct [[nodiscard]] TLogWrite {
  TFileError error;  // the line was not written
  // Why a log past its bound could not be moved to its ".1" file: it is left whole and grows on.
  std::optional<std::string> not_moved;
};

// One command's lines in the install folder's log.
class TChangeLog {
 public:
  TChangeLog(std::string install_dir, std::string_view command)
      : install_dir_(std::move(install_dir)), command_(command) {}

  // Appends the line. The first line of this log first moves a log past its bound aside.
  TLogWrite Write(std::string_view what);

  std::string Path() const { return install_dir_ + std::string(kLogFileName); }
  std::string OldPath() const { return Path() + std::string(kOldLogSuffix); }

 private:
  std::optional<std::string> MoveAsideWhenFull();

  std::string install_dir_;
  std::string command_;
  bool checked_ = false;
};
