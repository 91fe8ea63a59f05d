#include "reversible_clean/startup_backup.h"

#include "clean_registry/startup_locations.h"
#include "platform/clock.h"
#include "platform/random.h"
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
  return std::string(path);
}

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

bool IsText(const TRegistryValue& value) { return value.type == kRegSz || value.type == kRegExpandSz; }

bool Undoable(const TExportedValue& value) {
  const auto name = ParseKeyName(value.key);
  return name && IsText(value.value) && IsUndoKey(name->root, name->path);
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
  return false;
}

TRegistryView BackupKeyView(std::string_view key) {
  const auto name = ParseKeyName(key);
  constexpr std::string_view kOwn32BitKeys = "Software\\Wow6432Node\\";
  const bool own = name && name->root == TRootKey::LocalMachine && name->path.size() >= kOwn32BitKeys.size() &&
                   EqualsIgnoreCase(std::string_view(name->path).substr(0, kOwn32BitKeys.size()), kOwn32BitKeys);
  return own ? TRegistryView::Only32Bit : TRegistryView::Only64Bit;
}

bool BackupRestoresExactly(const TExportedValue& value) {
  if (!Undoable(value)) return false;
  const auto written = FormatRegExport({value});
  if (!written) return false;
  const TRegImport read = ParseRegExport(*written);
  return read.error.empty() && read.values.size() == 1 && read.values.front() == value;
}

TBackupWrite WriteBackup(const std::string& folder, const std::vector<TExportedValue>& values) {
  const auto bytes = FormatRegExport(values);
  if (!bytes) return {{}, "a value's name cannot be written to a backup file"};
  if (bytes->size() > kMaxBackupBytes) return {{}, "the values are more than a backup holds"};
  const std::string stem = folder + "startup-backup-" + CompactLocalTime(Clock().Now()) + "-";
  for (int attempt = 1; attempt <= kMaxBackupNames; ++attempt) {
    const TRandomBytes random = Random().Bytes(kBackupNameRandomBytes);
    if (!random.Ok()) {
      return {{}, "the system's random number generator failed (system error " + std::to_string(random.error.code) +
                      "), and a backup's name must be one nobody can foresee"};
    }
    const std::string path = stem + HexDigits(random.bytes) + ".reg";
    const TFileError error = Files().CreateNewFile(path, *bytes, TFileAccess::AdministratorsOnly);
    if (error.Kind() == TErrorKind::Exists) continue;
    if (error.Failed()) return {{}, error.reason};
    // What undo will read is what counts: the file as the disk gives it back.
    const TFileRead back = Files().ReadWholeFile(path, kMaxBackupBytes);
    if (!back.Ok()) return {path, "it cannot be read back: " + back.error.reason};
    const TRegImport read = ParseRegExport(back.bytes);
    if (!read.error.empty() || read.values != values) return {path, "it does not read back as it was written"};
    return {path, {}};
  }
  return {{}, "every name for it is taken"};
}

TBackupRead ReadBackup(std::string_view path) {
  const TFileRead read = Files().ReadWholeFile(path, kMaxBackupBytes);
  if (read.error.Kind() == TErrorKind::TooLarge) return {{}, "it is larger than 64 MiB, which no backup is"};
  if (!read.Ok()) return {{}, "it cannot be opened: " + read.error.reason};
  if (read.others_may_change) {
    return {{}, "others than the administrators could have written or changed it"};
  }
  TRegImport backup = ParseRegExport(read.bytes);
  if (!backup.error.empty()) return {{}, "it cannot be read, " + backup.error};
  for (const TExportedValue& value : backup.values) {
    if (!Undoable(value)) {
      return {{}, "it holds " + value.key + " \"" + value.name + "\", which is no startup entry a clean deletes"};
    }
  }
  return {std::move(backup.values), std::nullopt};
}
