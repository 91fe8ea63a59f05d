#include "platform/memory/memory_files.h"

#include <algorithm>

#include <iterator>

#include "platform/file_name.h"
#include "platform/text.h"

namespace {


// A path as the system keeps it: "\" separators, a run of them one, as on Windows
// ("C:\dir\\keep.ini" is "C:\dir\keep.ini"), except the two that begin a network path; no
// trailing separator.
std::string Tidy(std::string_view path) {
  std::string tidy;
  tidy.reserve(path.size());
  for (const char c : path) {
    const bool separator = c == '/' || c == '\\';
    // The size test lets a second leading separator through, so "//srv/a" becomes "\\srv\a"; a
    // third one is dropped.
    if (separator && tidy.size() > 1 && tidy.back() == '\\') continue;
    tidy.push_back(separator ? '\\' : c);
  }
  while (tidy.size() > 1 && tidy.back() == '\\') tidy.pop_back();
  return tidy;
}

// The lookup key of a path: tidied, in ASCII lower case.
std::string Fold(std::string_view path) { return ToLowerAscii(Tidy(path)); }

std::string NameOf(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// "<name>.<digits>.<16 hex digits>.new" (or "<name>.<digits>.new", as earlier versions named it):
// what a save of <name> that never finished leaves beside it.
bool IsTemporaryOf(const std::string& name, const std::string& target_name) {
  constexpr std::string_view kSuffix = ".new";
  if (name.size() <= target_name.size() + 1 + kSuffix.size()) return false;
  if (name.compare(0, target_name.size(), target_name) != 0 || name[target_name.size()] != '.') return false;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
  std::string_view digits(name);
  digits = digits.substr(target_name.size() + 1, name.size() - target_name.size() - 1 - kSuffix.size());
  if (const auto dot = digits.find('.'); dot != std::string_view::npos) {
    const std::string_view random = digits.substr(dot + 1);
    if (random.size() != 16 || !std::all_of(random.begin(), random.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
      return false;
    }
    digits = digits.substr(0, dot);
  }
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A bare name has the empty parent, which FolderExists accepts.
std::string ParentOf(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Tidying has already cut the trailing separator, so "C:\" arrives here as "c:".
bool IsDriveRoot(const std::string& key) { return key.size() == 2 && key[1] == ':'; }

TFileError Error(std::int32_t code) { return {code, SystemErrorText(code)}; }

}  // namespace

std::string SystemErrorText(std::int32_t code) {
  switch (code) {
    case 2: return "The system cannot find the file specified";
    case 3: return "The system cannot find the path specified";
    case 5: return "Access is denied";
    case 32: return "The process cannot access the file because it is being used by another process";
    case 80: return "The file exists";
    case 123: return "The filename, directory name, or volume label syntax is incorrect";
    case kErrorDiskFull: return "There is not enough space on the disk";
    case 223: return "The file size exceeds the limit allowed and cannot be saved";
    default: return "Error " + std::to_string(code);
  }
}

void TMemoryFiles::AddFolder(std::string_view path) {
  // Adds the folder and the folders above it: "C:\a\b" stores "c:\a\b" and "c:\a", then stops at
  // "c:". Each parent is shorter than its key, so the walk ends even without a drive.
  for (std::string key = Fold(path); !key.empty() && !IsDriveRoot(key); key = ParentOf(key)) folders_.insert(key);
}

void TMemoryFiles::PutFile(std::string_view path, std::string_view bytes) {
  const std::string key = Fold(path);
  AddFolder(ParentOf(key));
  // Replaces the whole entry, so a link at this path becomes a plain file and others_may_change
  // goes back to false.
  files_[key] = {Tidy(path), std::string(bytes), false, {}};
}

void TMemoryFiles::RemoveFile(std::string_view path) { files_.erase(Fold(path)); }

void TMemoryFiles::LockForReading(std::string_view path) { read_locked_.insert(Fold(path)); }

void TMemoryFiles::ReleaseLock(std::string_view path) {
  read_locked_.erase(Fold(path));
  delete_locked_.erase(Fold(path));
}

// The code must not be 0, which WriteRefusal returns for a write that may go on. A second call for
// the same path replaces the code.
void TMemoryFiles::RefuseWrites(std::string_view path, std::int32_t code) { refused_writes_[Fold(path)] = code; }

void TMemoryFiles::SetFreeSpace(std::string_view folder, std::optional<std::uint64_t> bytes) {
  if (bytes) {
    free_space_[Fold(folder)] = *bytes;
  } else {
    free_space_.erase(Fold(folder));
  }
}

std::int32_t TMemoryFiles::TakeRoom(const std::string& key, std::uint64_t bytes) {
  for (std::string folder = ParentOf(key); !folder.empty(); folder = ParentOf(folder)) {
    const auto disk = free_space_.find(folder);
    if (disk == free_space_.end()) continue;
    if (disk->second < bytes) return kErrorDiskFull;
    disk->second -= bytes;
    return 0;
  }
  return 0;
}

void TMemoryFiles::SetOthersMayChange(std::string_view path, bool others_may_change) {
  const auto file = files_.find(Fold(path));
  if (file != files_.end()) file->second.others_may_change = others_may_change;
}

// The target is stored folded, so a read can look it up directly; it need not exist.
void TMemoryFiles::PutLink(std::string_view path, std::string_view target) {
  const std::string key = Fold(path);
  AddFolder(ParentOf(key));
  files_[key] = {Tidy(path), {}, false, Fold(target)};
}

void TMemoryFiles::AddNamedPipe(std::string_view path) { pipes_.insert(Fold(path)); }

// A device name with an extension ("nul.txt") is a device to a write, which refuses it by its name;
// a read opens what the system gives for it, and the in-memory service gives a device for a bare one.
bool TMemoryFiles::IsDevice(const std::string& key) const {
  const std::string name = NameOf(key);
  return pipes_.count(key) > 0 || (IsDosDeviceName(name) && name.find('.') == std::string::npos);
}

void TMemoryFiles::SetReparseTag(std::string_view path, std::uint32_t tag) {
  const auto file = files_.find(Fold(path));
  if (file != files_.end()) file->second.reparse_tag = tag;
}

void TMemoryFiles::CannotTell(std::string_view path, TUndecided which, std::int32_t code) {
  undecided_[Fold(path)] = {which, code};
}

void TMemoryFiles::HoldWithoutSharingDelete(std::string_view path) { delete_locked_.insert(Fold(path)); }

std::string TMemoryFiles::Resolve(const std::string& key) const {
  std::string path = key;
  for (int hops = 0; hops < 32; ++hops) {
    bool followed = false;
    for (std::size_t end = 0; end <= path.size() && !followed; ++end) {
      if (end < path.size() && path[end] != '\\') continue;
      const auto link = files_.find(path.substr(0, end));
      if (link != files_.end() && !link->second.link_to.empty()) {
        path = link->second.link_to + path.substr(end);
        followed = true;
      }
    }
    if (!followed) break;
  }
  return path;
}

std::optional<TFileError> TMemoryFiles::FolderRefusal(const std::string& key) const {
  switch (KindOfFileName(NameOf(key))) {
    case TFileNameKind::Device: return NotADiskFileError();
    case TFileNameKind::NotPlain: return NotAPlainNameError();
    case TFileNameKind::Plain: break;
  }
  if (key.rfind("\\\\.\\", 0) == 0) return NotADiskFileError();
  const std::string parent = ParentOf(key);
  // The folder is opened, checked, then its real path compared: a link anywhere on the way shows.
  const auto undecided = undecided_.find(parent);
  if (undecided != undecided_.end() && undecided->second.which == TUndecided::FolderNotOpened) {
    return CannotTellError(TUndecided::FolderNotOpened, Error(undecided->second.code));
  }
  for (std::size_t end = 0; end <= parent.size(); ++end) {
    if (end < parent.size() && parent[end] != '\\') continue;
    const auto link = files_.find(parent.substr(0, end));
    if (link != files_.end() && !link->second.link_to.empty()) return FolderIsALinkError();
    if (link != files_.end() && IsNameSurrogateTag(link->second.reparse_tag)) return FolderIsALinkError();
  }
  if (!FolderExists(parent)) return Error(kErrorPathNotFound);
  if (undecided != undecided_.end()) return CannotTellError(undecided->second.which, Error(undecided->second.code));
  return std::nullopt;
}

std::optional<TFileError> TMemoryFiles::Undecided(const std::string& key) const {
  const auto undecided = undecided_.find(key);
  if (undecided == undecided_.end() || undecided->second.which == TUndecided::FolderNotOpened) return std::nullopt;
  return CannotTellError(undecided->second.which, Error(undecided->second.code));
}

std::optional<TFileError> TMemoryFiles::NotPlain(const std::string& key) const {
  if (IsDevice(key) || folders_.count(key)) return NotADiskFileError();
  const auto file = files_.find(key);
  if (file == files_.end()) return std::nullopt;
  if (const auto undecided = Undecided(key)) return undecided;
  if (!file->second.link_to.empty() || IsNameSurrogateTag(file->second.reparse_tag)) return FileIsALinkError();
  return std::nullopt;
}

// Looks at the entry itself, past any lock and without following links, so a link yields empty
// bytes.
std::optional<std::string> TMemoryFiles::Contents(std::string_view path) const {
  const auto file = files_.find(Fold(path));
  if (file == files_.end()) return std::nullopt;
  return file->second.bytes;
}

std::vector<std::string> TMemoryFiles::FilePaths() const {
  std::vector<std::string> paths;
  for (const auto& [key, file] : files_) paths.push_back(file.path);
  return paths;
}

bool TMemoryFiles::FolderExists(const std::string& key) const {
  return key.empty() || IsDriveRoot(key) || folders_.count(key) > 0;
}

// A link at the last part counts as a file, as its attributes are the link's own.
bool TMemoryFiles::FileExists(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return false;
  const std::string key = Fold(path);
  if (key.find('\\') == std::string::npos) return files_.count(key) > 0;
  return files_.count(Resolve(ParentOf(key)) + "\\" + NameOf(key)) > 0;
}

TFileRead TMemoryFiles::ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const {
  if (path.find('\0') != std::string_view::npos) return {{}, Error(kErrorInvalidName)};
  std::string key = Fold(path);
  if (IsDevice(key)) return {{}, NotADiskFileError()};
  if (key.rfind("\\\\.\\pipe\\", 0) == 0) return {{}, Error(kErrorFileNotFound)};  // no server offers it
  // A read follows links, as the system does, in the folders on the way and at the file.
  const std::string named = key;
  key = Resolve(key);
  if (IsDevice(key)) return {{}, NotADiskFileError()};
  if (!FolderExists(ParentOf(key))) return {{}, Error(kErrorPathNotFound)};
  if (folders_.count(key)) return {{}, NotADiskFileError()};
  const auto file = files_.find(key);
  if (file == files_.end() || !file->second.link_to.empty()) return {{}, Error(kErrorFileNotFound)};
  if (read_locked_.count(key)) return {{}, Error(kErrorSharingViolation)};
  if (file->second.bytes.size() > max_bytes) return {{}, Error(kErrorFileTooLarge)};
  return {file->second.bytes, {}, file->second.others_may_change,
          key != named || NotPlain(named).has_value() || FolderRefusal(named).has_value()};
}

TFileError TMemoryFiles::ReplaceWholeFile(std::string_view path, std::string_view bytes) {
  const std::string key = Fold(path);
  const std::string parent = ParentOf(key);
  if (const auto refused = FolderRefusal(key)) return *refused;
  if (const std::int32_t refusal = WriteRefusal(key)) return Error(refusal);
  if (delete_locked_.count(key)) return Error(kErrorSharingViolation);
  if (const auto refused = NotPlain(key)) return *refused;
  // What the save makes in the target's place is checked as it is made: refused, it goes again.
  if (const auto undecided = Undecided(key)) return *undecided;
  // No process of this service is ever saving: every temporary beside the target is a leftover,
  // removed unless it is a link.
  const std::string target_name = NameOf(key);
  for (auto other = files_.begin(); other != files_.end();) {
    const bool leftover = ParentOf(other->first) == parent && IsTemporaryOf(NameOf(other->first), target_name) &&
                          other->second.link_to.empty() && !IsNameSurrogateTag(other->second.reparse_tag);
    other = leftover ? files_.erase(other) : std::next(other);
  }
  // The new bytes are written beside the old ones before they take their place.
  if (const std::int32_t full = TakeRoom(key, bytes.size())) return Error(full);
  auto& file = files_[key];
  if (file.path.empty()) file.path = Tidy(path);
  file.bytes = std::string(bytes);
  file.reparse_tag = 0;  // a new file took the old one's name
  return {};
}

std::int32_t TMemoryFiles::WriteRefusal(const std::string& key) const {
  if (IsDevice(key)) return 0;  // refused as what it is
  const std::string parent = ParentOf(key);
  // The file's own code wins over its folder's. Only the direct parent is asked, so a refusal on
  // "c:\a" does not reach "c:\a\b\x.ini".
  for (const std::string& place : {key, parent}) {
    const auto refused = refused_writes_.find(place);
    if (refused != refused_writes_.end()) return refused->second;
  }
  if (!FolderExists(parent)) return kErrorPathNotFound;
  if (read_locked_.count(key)) return kErrorSharingViolation;
  return 0;
}

TFileError TMemoryFiles::CreateNewFile(std::string_view path, std::string_view bytes, TFileAccess /*access*/) {
  // A new file starts with no ordinary user's rights on it, whichever access it is made with.
  const std::string key = Fold(path);
  if (const auto refused = FolderRefusal(key)) return *refused;
  if (IsDevice(key)) return NotADiskFileError();
  if (files_.count(key) || folders_.count(key)) return Error(kErrorFileExists);
  if (const std::int32_t refusal = WriteRefusal(key)) return Error(refusal);
  // Made, checked, refused: removed again, so it is never there.
  if (const auto undecided = Undecided(key)) return *undecided;
  if (const std::int32_t full = TakeRoom(key, bytes.size())) return Error(full);
  files_[key] = {Tidy(path), std::string(bytes), false, {}};
  return {};
}

TFileError TMemoryFiles::AppendToFile(std::string_view path, std::string_view bytes, TAppendStart start) {
  const std::string key = Fold(path);
  if (const auto refused = FolderRefusal(key)) return *refused;
  if (const std::int32_t refusal = WriteRefusal(key)) return Error(refusal);
  if (const auto refused = NotPlain(key)) return *refused;
  if (const auto undecided = Undecided(key)) return *undecided;
  const auto held = files_.find(key);
  const std::string_view line_end =
      start == TAppendStart::OnANewLine && held != files_.end() ? LineEndAfter(held->second.bytes) : std::string_view();
  // Whole or not at all: the disk takes every byte or none.
  if (const std::int32_t full = TakeRoom(key, line_end.size() + bytes.size())) return Error(full);
  auto& file = files_[key];
  if (file.path.empty()) file.path = Tidy(path);
  file.bytes.append(line_end).append(bytes);
  return {};
}

TFileError TMemoryFiles::RemoveFileHolding(std::string_view path, std::string_view bytes) {
  const std::string key = Fold(path);
  if (const auto refused = FolderRefusal(key)) return *refused;
  if (const auto refused = NotPlain(key)) return *refused;
  const auto file = files_.find(key);
  if (file == files_.end()) return Error(kErrorFileNotFound);
  if (const auto undecided = Undecided(key)) return *undecided;
  // A holder that writes or keeps deleting to itself stops the exclusive open.
  if (read_locked_.count(key) || delete_locked_.count(key)) return Error(kErrorSharingViolation);
  if (const std::int32_t refusal = WriteRefusal(key)) return Error(refusal);
  if (file->second.bytes != bytes) return FileChangedError();
  files_.erase(file);
  return {};
}
