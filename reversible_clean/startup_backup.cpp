#include "reversible_clean/startup_backup.h"

#include <algorithm>

#include "clean_registry/catalogue.h"
#include "clean_registry/startup_locations.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/startup_folders.h"
#include "platform/text.h"

namespace {

// A backup's name ends in this many random bytes, as hexadecimal digits: nobody can know it before
// the clean makes the file, so nobody can take it first. The time before it is for people.
constexpr std::size_t kBackupNameRandomBytes = 8;
// A name already taken is met only when the random source repeats itself: a few more tries, then
// a refusal rather than an endless loop.
constexpr int kMaxBackupNames = 4;

// The last key names of the locations whose values undo restores: where Windows starts programs
// from, and nothing else (a file type's open command or a driver list is no startup entry to put
// back from a file).
constexpr std::string_view kRunKeys[] = {"Run", "RunOnce", "RunOnceEx", "RunServices", "RunServicesOnce",
                                         "Run-", "RunServices-"};

bool IsRunLocation(const TStartupLocation& location) {
  // Without a backslash, rfind gives npos, and adding 1 wraps to 0: the whole path is then the
  // last name.
  const std::string_view last = location.path.substr(location.path.rfind('\\') + 1);
  for (const std::string_view name : kRunKeys) {
    if (EqualsIgnoreCase(last, name)) return true;
  }
  return false;
}

// "Software\Microsoft\..." as the 32-bit programs' own key names it.
std::string InWow6432Node(std::string_view path) {
  constexpr std::string_view kSoftware = "Software\\";
  if (path.size() >= kSoftware.size() && EqualsIgnoreCase(path.substr(0, kSoftware.size()), kSoftware)) {
    return std::string(kSoftware) + "Wow6432Node\\" + std::string(path.substr(kSoftware.size()));
  }
  // A path outside Software has no such twin and comes back unchanged.
  return std::string(path);
}

// For a location ending in "\Run", "\Run" and "\Run\x" pass; "\RunOnce" fails because no backslash
// follows the match, and "\Run\x\y" because it lies two levels down.
bool IsSameOrDirectSubkey(std::string_view path, std::string_view location) {
  if (path.size() < location.size() || !EqualsIgnoreCase(path.substr(0, location.size()), location)) return false;
  const std::string_view rest = path.substr(location.size());
  return rest.empty() || (rest.front() == '\\' && rest.size() > 1 && rest.find('\\', 1) == std::string_view::npos);
}

// Lower-case hexadecimal, two digits per byte.
std::string HexDigits(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    digits.push_back(kDigits[byte >> 4]);
    digits.push_back(kDigits[byte & 0x0F]);
  }
  return digits;
}

constexpr std::string_view kNotePrefix = "; orvella-setup ";
constexpr std::string_view kMovedNote = "; orvella-setup moved-file: ";
constexpr std::string_view kTaskNote = "; orvella-setup task-disabled: ";
constexpr std::string_view kRewrittenNote = "; orvella-setup rewritten: ";
constexpr std::string_view kItemSuffix = ".item-";

std::optional<std::string> FromHexDigits(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = value(digits[i]);
    const int low = value(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// The file's lines as ASCII: version 5's UTF-16 units outside ASCII become "?", which no note holds.
std::vector<std::string> AsciiLines(std::string_view bytes) {
  std::string text;
  if (bytes.starts_with("\xFF\xFE")) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const bool ascii = bytes[i + 1] == 0 && static_cast<unsigned char>(bytes[i]) < 0x80;
      text.push_back(ascii ? bytes[i] : '?');
    }
  } else {
    text = std::string(bytes);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A text a note may carry: UTF-8, no control character (a path or a task's name holds none).
bool IsNoteText(std::string_view text) {
  if (text.empty() || !IsUtf8(text)) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string FileNameOf(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Whether the path names a file directly in one of the Startup folders, as the system names them now.
bool IsInAStartupFolder(std::string_view path) {
  const std::string folder = FolderOf(path);
  const std::string name = FileNameOf(path);
  if (folder.size() < 2 || name.empty() || !IsStartedFromStartupFolder(name) || name == "." || name == "..") {
    return false;
  }
  for (const TStartupFolder which : {TStartupFolder::CurrentUser, TStartupFolder::AllUsers}) {
    const TStartupFolderListing listing = StartupFolders().List(which);
    if (!listing.folder.empty() && EqualsIgnoreCase(folder.substr(0, folder.size() - 1), listing.folder)) return true;
  }
  return false;
}

bool IsText(const TRegistryValue& value) { return value.type == kRegSz || value.type == kRegExpandSz; }

// A place's list may be a REG_MULTI_SZ (BootExecute); the Run keys hold text only.
bool Undoable(const TExportedValue& value) {
  const auto name = ParseKeyName(value.key);
  if (!name || !IsUndoKey(name->root, name->path)) return false;
  return IsText(value.value) ||
         (value.value.type == kRegMultiSz && name->root == TRootKey::LocalMachine && IsPlaceUndoKey(name->root, name->path));
}

}  // namespace

namespace {

bool IsNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsUserSid(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    const auto dash = rest.find('-');
    parts.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  if (parts.size() < 4 || (parts[0] != "S" && parts[0] != "s") || parts[1] != "1") return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!IsNumber(parts[i])) return false;
  }
  // A local or domain account: the domain's three numbers, then the account's.
  if (parts[2] == "5" && parts[3] == "21") return parts.size() >= 8 && parts.size() <= 15;
  // An Entra ID account.
  if (parts[2] == "12" && parts[3] == "1") return parts.size() == 8;
  return false;
}

bool IsUndoKey(TRootKey root, std::string_view path) {
  if (root == TRootKey::Users) {
    // A user's hive, as the current user's keys are named below it.
    const auto slash = path.find('\\');
    return slash != std::string_view::npos && IsUserSid(path.substr(0, slash)) &&
           IsUndoKey(TRootKey::CurrentUser, path.substr(slash + 1));
  }
  for (const TStartupLocation& location : StartupLocations) {
    if (location.root != root || !IsRunLocation(location)) continue;
    const std::string_view own = location.path.substr(1);  // without its leading "\\"
    if (IsSameOrDirectSubkey(path, own) || IsSameOrDirectSubkey(path, InWow6432Node(own))) return true;
  }
  return IsPlaceUndoKey(root, path);
}

TRegistryView BackupKeyView(std::string_view key) {
  const auto name = ParseKeyName(key);
  constexpr std::string_view kOwn32BitKeys = "Software\\Wow6432Node\\";
  const bool own = name && name->root == TRootKey::LocalMachine && name->path.size() >= kOwn32BitKeys.size() &&
                   EqualsIgnoreCase(std::string_view(name->path).substr(0, kOwn32BitKeys.size()), kOwn32BitKeys);
  return own ? TRegistryView::Only32Bit : TRegistryView::Only64Bit;
}

// Goes through the whole round trip in memory, with the same writer and reader that the file uses;
// key, name, type and bytes must all come back equal.
bool BackupRestoresExactly(const TExportedValue& value) {
  if (!Undoable(value)) return false;
  const auto written = FormatRegExport({value});
  if (!written) return false;
  const TRegImport read = ParseRegExport(*written);
  return read.error.empty() && read.values.size() == 1 && read.values.front() == value;
}

namespace {

// A rewritten value's note: its key and name (after "=", so that the default value's is no empty
// text), then its type and the bytes the clean wrote.
std::string RewrittenNote(const TExportedValue& value) {
  std::string note(kRewrittenNote);
  note.append(HexDigits(value.key)).append(" ").append(HexDigits("=" + value.name)).append(" ");
  note.append(std::to_string(value.value.type)).append(" ").append(value.value.data.empty() ? "-" : HexDigits(value.value.data));
  return note.append("\r\n");
}

std::optional<TExportedValue> ParseRewrittenNote(std::string_view fields) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= fields.size();) {
    const std::size_t end = std::min(fields.find(' ', start), fields.size());
    parts.push_back(fields.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() != 4 || !IsNumber(parts[2])) return std::nullopt;
  const auto key = FromHexDigits(parts[0]);
  const auto name = FromHexDigits(parts[1]);
  const auto data = parts[3] == "-" ? std::optional<std::string>("") : FromHexDigits(parts[3]);
  if (!key || !name || !data || !IsNoteText(*key) || !name->starts_with('=')) return std::nullopt;
  const auto type = std::stoull(std::string(parts[2]));
  if (type > 0xFFFFFFFFull) return std::nullopt;
  return TExportedValue{*key, name->substr(1), {static_cast<std::uint32_t>(type), *data}};
}

}  // namespace

std::string FormatBackupNotes(const std::vector<TMovedItem>& items, const std::vector<std::string>& tasks,
                              const std::vector<TExportedValue>& rewritten) {
  std::string notes;
  for (const TExportedValue& value : rewritten) notes.append(RewrittenNote(value));
  for (const TMovedItem& item : items) {
    notes.append(kMovedNote).append(HexDigits(item.from)).append(" ").append(HexDigits(FileNameOf(item.copy)));
    notes.append("\r\n");
  }
  for (const std::string& task : tasks) notes.append(kTaskNote).append(HexDigits(task)).append("\r\n");
  return notes;
}

TBackupNotes ParseBackupNotes(std::string_view bytes) {
  TBackupNotes notes;
  for (const std::string& line : AsciiLines(bytes)) {
    if (!line.starts_with(kNotePrefix)) continue;
    const std::string_view rest = std::string_view(line);
    if (rest.starts_with(kMovedNote)) {
      const std::string_view fields = rest.substr(kMovedNote.size());
      const auto blank = fields.find(' ');
      const auto from = blank == std::string_view::npos ? std::nullopt : FromHexDigits(fields.substr(0, blank));
      const auto copy = blank == std::string_view::npos ? std::nullopt : FromHexDigits(fields.substr(blank + 1));
      if (!from || !copy || !IsNoteText(*from) || !IsNoteText(*copy) ||
          copy->find_first_of("\\/:") != std::string::npos) {
        return {{}, {}, {}, "a moved file's note that cannot be read: " + line.substr(0, 200)};
      }
      notes.items.push_back({*from, *copy});
    } else if (rest.starts_with(kRewrittenNote)) {
      auto value = ParseRewrittenNote(std::string_view(rest).substr(kRewrittenNote.size()));
      if (!value) return {{}, {}, {}, "a rewritten value's note that cannot be read: " + line.substr(0, 200)};
      notes.rewritten.push_back(std::move(*value));
    } else if (rest.starts_with(kTaskNote)) {
      const auto task = FromHexDigits(rest.substr(kTaskNote.size()));
      if (!task || !IsNoteText(*task) || !task->starts_with('\\')) {
        return {{}, {}, {}, "a task's note that cannot be read: " + line.substr(0, 200)};
      }
      notes.tasks.push_back(*task);
    } else {
      return {{}, {}, {}, "a note of an unknown kind: " + line.substr(0, 200)};
    }
  }
  return notes;
}

namespace {

// The version 5 file's text is UTF-16 LE: the notes (ASCII) are widened to it.
std::string InFileText(const std::string& file, std::string_view notes) {
  if (!file.starts_with("\xFF\xFE")) return std::string(notes);
  std::string wide;
  for (const char c : notes) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

// Removes the copies made, each only while it holds what was copied into it.
void RemoveCopies(const std::vector<TStartupItemBackup>& items, const std::vector<TMovedItem>& made) {
  for (std::size_t i = 0; i < made.size(); ++i) static_cast<void>(Files().RemoveFileHolding(made[i].copy, items[i].bytes));
}

// Why the backup made at the path is none that undo would take as written; none when it is one.
std::optional<TBackupError> WhyNotReadBack(const std::string& path, const std::vector<TExportedValue>& values,
                                           const std::vector<TMovedItem>& made, const std::vector<std::string>& tasks,
                                           const std::vector<TExportedValue>& rewritten) {
  const TFileRead back = Files().ReadWholeFile(path, kMaxBackupBytes);
  if (!back.Ok()) return TBackupError{.refusal = TBackupRefusal::NotReadBack, .reason = back.error.reason};
  // Where the folder's file system keeps no access list of the file's own (FAT, exFAT, some
  // shares), anyone could change it, and undo refuses such a file.
  if (back.others_may_change) return TBackupError{.refusal = TBackupRefusal::OthersMayChange};
  const TRegImport read = ParseRegExport(back.bytes);
  const TBackupNotes notes = ParseBackupNotes(back.bytes);
  std::vector<TMovedItem> named = made;
  for (TMovedItem& item : named) item.copy = FileNameOf(item.copy);
  if (!read.error.empty() || read.values != values || notes.error || notes.items != named || notes.tasks != tasks ||
      notes.rewritten != rewritten) {
    return TBackupError{.refusal = TBackupRefusal::NotAsWritten};
  }
  return std::nullopt;
}

TBackupWrite Refused(TBackupRefusal refusal) { return {{}, {}, TBackupError{.refusal = refusal}}; }

}  // namespace

TBackupWrite WriteBackup(const std::string& folder, const std::vector<TExportedValue>& values,
                         const std::vector<TStartupItemBackup>& items, const std::vector<std::string>& tasks,
                         const std::vector<TExportedValue>& rewritten) {
  auto bytes = FormatRegExport(values);
  if (!bytes) return Refused(TBackupRefusal::ValueNameNotWritable);
  for (const std::string& task : tasks) {
    if (!IsNoteText(task) || !task.starts_with('\\')) return Refused(TBackupRefusal::TaskNameNotWritable);
  }
  for (const TStartupItemBackup& item : items) {
    if (!IsNoteText(item.path)) return Refused(TBackupRefusal::FileNameNotWritable);
  }
  if (bytes->size() > kMaxBackupBytes) return Refused(TBackupRefusal::TooLarge);
  const std::string stem = folder + "startup-backup-" + CompactLocalTime(Clock().Now()) + "-";
  for (int attempt = 1; attempt <= kMaxBackupNames; ++attempt) {
    const TRandomBytes random = Random().Bytes(kBackupNameRandomBytes);
    if (!random.Ok()) {
      return {{}, {}, TBackupError{.refusal = TBackupRefusal::NoRandom, .code = random.error.code}};
    }
    const std::string path = stem + HexDigits(random.bytes) + ".reg";
    // The copies first, under the backup's name: the backup that names them is made last.
    std::vector<TMovedItem> made;
    bool taken = false;
    for (const TStartupItemBackup& item : items) {
      const std::string copy = path.substr(0, path.size() - 4) + std::string(kItemSuffix) + std::to_string(made.size() + 1);
      const TFileError error = Files().CreateNewFile(copy, item.bytes, TFileAccess::AdministratorsOnly);
      taken = error.Kind() == TErrorKind::Exists;
      if (error.Failed()) {
        RemoveCopies(items, made);
        if (taken) break;
        return {{}, {}, TBackupError{.refusal = TBackupRefusal::CopyNotMade, .item = item.path, .reason = error.reason}};
      }
      made.push_back({item.path, copy});
      const TFileRead back = Files().ReadWholeFile(copy, kMaxBackupBytes);
      if (!back.Ok() || back.others_may_change || back.reached_through_link || back.bytes != item.bytes) {
        RemoveCopies(items, made);
        return {{}, {}, TBackupError{.refusal = TBackupRefusal::CopyNotAsWritten, .item = item.path}};
      }
    }
    if (taken) continue;
    const std::string whole = *bytes + InFileText(*bytes, FormatBackupNotes(made, tasks, rewritten));
    if (whole.size() > kMaxBackupBytes) {
      RemoveCopies(items, made);
      return Refused(TBackupRefusal::TooLarge);
    }
    const TFileError error = Files().CreateNewFile(path, whole, TFileAccess::AdministratorsOnly);
    if (error.Failed()) RemoveCopies(items, made);
    if (error.Kind() == TErrorKind::Exists) continue;
    if (error.Failed()) return {{}, {}, TBackupError{.refusal = TBackupRefusal::NotMade, .reason = error.reason}};
    // What undo will read is what counts: the file as the disk gives it back, and as undo weighs it.
    std::optional<TBackupError> refused = WhyNotReadBack(path, values, made, tasks, rewritten);
    if (refused) {
      // Nothing is deleted by it: neither it nor its copies stay to pass for a backup.
      static_cast<void>(Files().RemoveFileHolding(path, whole));
      RemoveCopies(items, made);
      return {path, {}, std::move(refused)};
    }
    return {path, made, std::nullopt};
  }
  return Refused(TBackupRefusal::EveryNameTaken);
}

namespace {

// A clean writes its backup whole, ending with a line end outside any value, before it deletes
// anything by it. One that ends otherwise was cut off as it was written (the clean was killed, or
// the computer went off). Read as it is, a value cut short would be put back cut short wherever
// the value is gone meanwhile, and named as holding other data wherever it is still there.
std::optional<TBackupCut> WhereCutOff(std::string_view bytes) {
  const bool unicode = bytes.starts_with("\xFF\xFE");
  const std::string_view line_end = unicode ? std::string_view("\r\0\n\0", 4) : std::string_view("\r\n");
  const std::string_view continued = unicode ? std::string_view("\\\0", 2) : std::string_view("\\");
  if (bytes.empty()) return TBackupCut::Empty;
  if (!bytes.ends_with(line_end)) return TBackupCut::InsideLine;
  if (bytes.substr(0, bytes.size() - line_end.size()).ends_with(continued)) return TBackupCut::InsideContinuedValue;
  return std::nullopt;
}

TBackupRead Refused(TBackupReadError error) { return {{}, {}, {}, {}, std::move(error)}; }

}  // namespace

TBackupRead ReadBackup(std::string_view path) {
  const TFileRead read = Files().ReadWholeFile(path, kMaxBackupBytes);
  if (read.error.Kind() == TErrorKind::TooLarge) return Refused({.refusal = TBackupReadRefusal::TooLarge});
  if (!read.Ok()) return Refused({.refusal = TBackupReadRefusal::NotOpened, .reason = read.error.reason});
  if (read.others_may_change) return Refused({.refusal = TBackupReadRefusal::OthersMayChange});
  if (const auto cut = WhereCutOff(read.bytes)) return Refused({.refusal = TBackupReadRefusal::CutOff, .cut = *cut});
  TRegImport backup = ParseRegExport(read.bytes);
  if (!backup.error.empty()) return Refused({.refusal = TBackupReadRefusal::NotRead, .detail = backup.error});
  for (const TExportedValue& value : backup.values) {
    if (!Undoable(value)) {
      return Refused({.refusal = TBackupReadRefusal::NotUndoable, .key = value.key, .name = value.name});
    }
  }
  TBackupNotes notes = ParseBackupNotes(read.bytes);
  if (notes.error) return Refused({.refusal = TBackupReadRefusal::NotRead, .detail = *notes.error});
  // A copy is the backup's own: beside it, under its name, never a file the note could steer to.
  const std::string own = std::string(path.substr(0, path.size() - std::min<std::size_t>(path.size(), 4)));
  const std::string own_name = FileNameOf(own) + std::string(kItemSuffix);
  for (TMovedItem& item : notes.items) {
    if (!item.copy.starts_with(own_name) || item.copy.size() == own_name.size() ||
        item.copy.substr(own_name.size()).find_first_not_of("0123456789") != std::string::npos) {
      return Refused({.refusal = TBackupReadRefusal::CopyNotOwn, .path = item.copy});
    }
    if (!IsInAStartupFolder(item.from)) {
      return Refused({.refusal = TBackupReadRefusal::NotStartupItem, .path = item.from});
    }
    item.copy = FolderOf(path) + item.copy;
  }
  // A rewritten value's note names a value of the backup, whose place's list it is.
  for (const TExportedValue& value : notes.rewritten) {
    const bool named = std::any_of(backup.values.begin(), backup.values.end(), [&](const TExportedValue& was) {
      return EqualsIgnoreCase(was.key, value.key) && was.name == value.name;
    });
    if (!named || !Undoable(value)) {
      return Refused({.refusal = TBackupReadRefusal::RewrittenNotHeld, .key = value.key, .name = value.name});
    }
  }
  return {std::move(backup.values), std::move(notes.items), std::move(notes.tasks), std::move(notes.rewritten),
          std::nullopt};
}
