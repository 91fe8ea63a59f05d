#pragma once
// The backup a clean writes before it deletes anything, and the rules of the undo that puts it
// back. Undo runs with administrator rights and restores what a file says: it accepts only text
// values of the Run keys, and only a file that nobody but administrators could have written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "reversible_clean/registry_export.h"

// A backup is a few startup values: a file larger than this is none, and is not read.
inline constexpr std::uint64_t kMaxBackupBytes = std::uint64_t{64} << 20;

// Whether the text is a well-formed SID of a person's account: a local or domain account
// ("S-1-5-21-" and four numbers or more) or an Entra ID one ("S-1-12-1-" and four numbers). The
// system's and the services' own (S-1-5-18, -19, -20), ".DEFAULT" and the groups are none.
bool IsUserSid(std::string_view text);

// Whether undo may put a value back into the key, named from its root: one of the Run keys (Run,
// RunOnce, RunOnceEx, RunServices, RunServicesOnce, Run-, RunServices-) or a direct subkey of
// one, in either view (a 32-bit view's own key under its Wow6432Node); below HKEY_USERS, a user's
// own (HKEY_USERS\\<user SID>\\...), never the default user's or a service account's. Letter case
// does not matter.
bool IsUndoKey(TRootKey root, std::string_view path);

// The registry view a backup's key (named as the registry editor names it) was cleaned in, as the
// clean named it: the 32-bit view for a 32-bit view's own key (HKEY_LOCAL_MACHINE, under
// SOFTWARE\Wow6432Node), the 64-bit view for any other (the current user's keys are one in both).
TRegistryView BackupKeyView(std::string_view key);

// Whether undo would accept the value and a backup gives it back exactly: written and read again,
// it is the same key, name, type and bytes, in a key undo restores, as text.
bool BackupRestoresExactly(const TExportedValue& value);

struct TBackupWrite {
  std::string path;  // the file made; empty when none was
  // Why there is no backup: the system's reason, or that it did not read back as written.
  std::string error;

  bool Ok() const { return error.empty(); }
};

// Writes the values to a new file "startup-backup-<local time>-<16 random hex digits>.reg" in the
// folder (the digits from the system's random generator: no name can be taken before the clean
// makes it), that only administrators and the system may change, and reads it back: only a file
// that gives back exactly these values is a backup. A generator that fails gives no backup.
[[nodiscard]] TBackupWrite WriteBackup(const std::string& folder, const std::vector<TExportedValue>& values);

struct TBackupRead {
  std::vector<TExportedValue> values;
  std::optional<std::string> refused;  // why nothing of the file may be restored
};

// Reads a backup for undo: a regular file of at most kMaxBackupBytes that only administrators and
// the system could have written, in the format, every value a text value of a key undo restores.
// Anything else refuses the whole file.
[[nodiscard]] TBackupRead ReadBackup(std::string_view path);
