#include "setup_form/change_log.h"

#include <string>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

bool IsDigits(std::string_view text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "2026-12-15T13:05:07", then "+01:00" or "-05:00" or nothing, then a blank.
bool BeginsWithTime(std::string_view line) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00";
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '0' ? !IsDigits(line, i, 1) : line[i] != kShape[i]) return false;
  }
  std::size_t at = kShape.size();
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
    if (!IsDigits(line, at + 1, 2) || at + 3 >= line.size() || line[at + 3] != ':' || !IsDigits(line, at + 4, 2)) {
      return false;
    }
    at += 6;
  }
  return at < line.size() && line[at] == ' ';
}

}  // namespace

bool IsChangeLogText(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    const std::string_view line = bytes.substr(0, end);
    if (!BeginsWithTime(line) || line.find_first_of("\r\n") != std::string_view::npos) return false;
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return true;
}

std::optional<std::string> TChangeLog::MoveAsideWhenFull() {
  // The file service can tell a size only by refusing to read past it. There is no rename
  // through the checked handle either: the bytes are copied to the ".1" file and the log made
  // empty, both by the writes that never act through a link.
  const std::string path = Path();
  // A read follows links: only a log that the link-safe append takes as a plain file of its own is
  // read at all (a link to a share would have the administrator's program knock there). Should
  // it become a link after this, the lines it gives are checked before any is copied.
  if (Files().AppendToFile(path, "").Failed()) return std::nullopt;
  if (Files().ReadWholeFile(path, kLogSizeBound).error.Kind() != TErrorKind::TooLarge) return std::nullopt;
  const TFileRead full = Files().ReadWholeFile(path, kLogMoveBound);
  if (full.error.Kind() == TErrorKind::TooLarge) {
    return "it is larger than " + std::to_string(kLogMoveBound >> 20) + " MiB, which no log of this program's is";
  }
  if (!full.Ok()) return full.error.reason;
  if (!IsChangeLogText(full.bytes)) return "it holds lines that are not this program's";
  if (const TFileError error = Files().ReplaceWholeFile(OldPath(), full.bytes); error.Failed()) {
    // Appended: GCC 12 sees overlaps in chains of "+" that are not there.
    std::string why = "\"";
    why.append(OldPath()).append("\" cannot be written: ").append(error.reason);
    return why;
  }
  // Lines another program appended meanwhile stay in the new log.
  std::string rest;
  const TFileRead now = Files().ReadWholeFile(path, kLogMoveBound);
  if (now.Ok() && now.bytes.size() > full.bytes.size() && now.bytes.starts_with(full.bytes) &&
      IsChangeLogText(std::string_view(now.bytes).substr(full.bytes.size()))) {
    rest = now.bytes.substr(full.bytes.size());
  }
  if (const TFileError error = Files().ReplaceWholeFile(path, rest); error.Failed()) {
    return std::string("it cannot be emptied: ").append(error.reason);
  }
  return std::nullopt;
}

TLogWrite TChangeLog::Write(std::string_view what) {
  TLogWrite written;
  if (!checked_) {
    checked_ = true;
    written.not_moved = MoveAsideWhenFull();
  }
  std::string line = IsoLocalTime(Clock().Now());
  line.append(" ").append(command_).append(" ");
  for (char c : what) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  line.append("\r\n");
  // Half of a surrogate pair is no UTF-8, and a bidirectional control could make a line read as
  // another in an editor: both written out by their codes, as in the command's own lines. A last
  // line that a failure long ago left without its end is ended first: this one must not read as
  // its rest, under its time.
  written.error = Files().AppendToFile(Path(), WithCharactersWrittenOut(AnsiToUtf8(line)), TAppendStart::OnANewLine);
  return written;
}
