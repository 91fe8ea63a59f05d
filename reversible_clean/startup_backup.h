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
// Besides, a key of a place of the catalogue where a value of its own names what starts (see
// clean_registry/catalogue.h), for the machine or a user, named so too.
bool IsUndoKey(TRootKey root, std::string_view path);

// The registry view a backup's key (named as the registry editor names it) was cleaned in, as the
// clean named it: the 32-bit view for a 32-bit view's own key (HKEY_LOCAL_MACHINE, under
// SOFTWARE\Wow6432Node), the 64-bit view for any other (the current user's keys are one in both).
TRegistryView BackupKeyView(std::string_view key);

// Whether undo would accept the value and a backup gives it back exactly: written and read again,
// it is the same key, name, type and bytes, in a key undo restores, as text.
bool BackupRestoresExactly(const TExportedValue& value);

// A Startup folder's item that a clean takes: its path, and its bytes as read when the clean was
// planned (the item is removed only while it holds them).
struct TStartupItemBackup {
  std::string path;
  std::string bytes;
};

// What a backup notes beside the registry's values, in comment lines that the registry editor
// passes over: each Startup-folder item moved into a copy beside it, and each task switched off.
struct TMovedItem {
  std::string from;  // where it was, directly in a Startup folder
  std::string copy;  // the copy's path: the backup's own name with ".item-<n>" for ".reg"
  friend bool operator==(const TMovedItem&, const TMovedItem&) = default;
};

// Why no backup was made.
enum class TBackupRefusal {
  ValueNameNotWritable,  // a value's name cannot be written to a backup file
  TaskNameNotWritable,   // a task's name cannot be written to a backup file
  FileNameNotWritable,   // a file's name cannot be written to a backup file
  TooLarge,              // the values are more than a backup holds
  NoRandom,              // the system's random number generator failed (code): a name must be unforeseeable
  CopyNotMade,           // the copy of an item (item) cannot be made (reason)
  CopyNotAsWritten,      // the copy of an item (item) does not read back as it was written
  NotMade,               // the file cannot be made (reason)
  NotReadBack,           // the file made cannot be read back (reason)
  OthersMayChange,       // others than the administrators could change the file where it was made
  NotAsWritten,          // the file made does not read back as it was written
  EveryNameTaken,        // every name for it is taken
};

struct TBackupError {
  TBackupRefusal refusal = TBackupRefusal::NotMade;
  std::string item{};     // for CopyNotMade and CopyNotAsWritten: the item's path
  std::string reason{};   // for CopyNotMade, NotMade and NotReadBack: the system's reason
  std::int32_t code = 0;  // for NoRandom: the system's answer
};

struct TBackupWrite {
  std::string path;  // the file made (for a failure, the one made and removed again); empty when none was
  std::vector<TMovedItem> items;  // beside the items given, with their copies' paths
  std::optional<TBackupError> error;  // why there is no backup

  bool Ok() const { return !error; }
};

// Writes the values to a new file "startup-backup-<local time>-<16 random hex digits>.reg" in the
// folder (the digits from the system's random generator: no name can be taken before the clean
// makes it), that only administrators and the system may change, and reads it back: only a file
// that gives back exactly these values, and that undo would take (one only administrators could
// change), is a backup. A generator that fails gives no backup.
// The items are copied first, each into a new file "<backup's name>.item-<n>" that only
// administrators and the system may change, read back; then the backup, which names them and the
// tasks. A failure leaves no copy behind.
[[nodiscard]] TBackupWrite WriteBackup(const std::string& folder, const std::vector<TExportedValue>& values,
                                       const std::vector<TStartupItemBackup>& items = {},
                                       const std::vector<std::string>& tasks = {},
                                       const std::vector<TExportedValue>& rewritten = {});

// Why undo refuses a file as a backup.
enum class TBackupReadRefusal {
  TooLarge,          // it is larger than any backup is (kMaxBackupBytes)
  NotOpened,         // it cannot be opened (reason)
  OthersMayChange,   // others than the administrators could have written or changed it
  CutOff,            // it was cut off while it was written (cut)
  NotRead,           // it cannot be read (detail: the reader's account, naming the line)
  NotUndoable,       // it holds a value (key, name) that is no startup entry a clean deletes
  CopyNotOwn,        // it names a moved file's copy (path) that is not one of its own
  NotStartupItem,    // it names a moved file (path) that is no item of a Startup folder
  RewrittenNotHeld,  // it notes a value (key, name) as rewritten that it does not hold
};

// Where a backup cut off while it was written ends.
enum class TBackupCut {
  Empty,                 // it is empty
  InsideLine,            // it ends inside a line
  InsideContinuedValue,  // it ends inside a value continued on the next line
};

struct TBackupReadError {
  TBackupReadRefusal refusal = TBackupReadRefusal::NotRead;
  TBackupCut cut = TBackupCut::Empty;  // for CutOff
  std::string reason{};                // for NotOpened: the system's reason
  std::string detail{};                // for NotRead
  std::string key{};                   // for NotUndoable and RewrittenNotHeld
  std::string name{};                  // for NotUndoable and RewrittenNotHeld
  std::string path{};                  // for CopyNotOwn and NotStartupItem

  friend bool operator==(const TBackupReadError&, const TBackupReadError&) = default;
};

struct TBackupRead {
  std::vector<TExportedValue> values;
  std::vector<TMovedItem> items;
  std::vector<std::string> tasks;  // switched off by the clean, as the scheduler names them
  // A list value the clean wrote back without some of its elements: its key, name and what the
  // clean wrote. Undo writes the value as it was (in `values`) over exactly that, and nothing else.
  std::vector<TExportedValue> rewritten;
  std::optional<TBackupReadError> refused;  // why nothing of the file may be restored
};

// Reads a backup for undo: a regular file of at most kMaxBackupBytes that only administrators and
// the system could have written, in the format, every value a text value of a key undo restores.
// Each item's place directly in one of the two Startup folders (as the system names them now) with
// its copy beside the backup, under the backup's own name; each task a scheduler's path. A note it
// cannot read, or anything else, refuses the whole file.
[[nodiscard]] TBackupRead ReadBackup(std::string_view path);

// The backup's notes as they follow its values: one line each, texts as hexadecimal UTF-8 (any
// name, whatever the file's version), the copy named by its bare name.
std::string FormatBackupNotes(const std::vector<TMovedItem>& items, const std::vector<std::string>& tasks,
                              const std::vector<TExportedValue>& rewritten = {});
struct TBackupNotes {
  std::vector<TMovedItem> items;  // the copy as a bare name
  std::vector<std::string> tasks;
  std::vector<TExportedValue> rewritten;
  std::optional<std::string> error;  // a note that cannot be read
};
// The notes of a backup's text (either version of the format).
TBackupNotes ParseBackupNotes(std::string_view bytes);
