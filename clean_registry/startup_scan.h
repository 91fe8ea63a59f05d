#pragma once
// The startup-entry scanner. It walks the startup locations (each location's own values, then
// the values of its direct subkeys) and returns one row per matching extension for every value
// whose data text names a program or script file: the data, lower-cased (ASCII letters only).
//
// On 64-bit Windows a location is walked in the 64-bit registry view and then in the 32-bit view
// when that is a key of its own. A location or subkey that is not there, and a value that is not
// text, yields no row. A key that is there but cannot be opened or listed, and a value that cannot
// be read whole, yields no row either; the walk goes on with the rest of the key and the next
// ones, and the scans that say what was not read (ScanStartupLocations) name each.
//
// In clean mode every appended row runs CleanStartupEntry on the value that produced it. Clean
// mode needs the keep list: without one the scan only lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

using TKeepList = std::vector<std::string>;

std::vector<std::string> ScanStartupEntries(const TKeepList* KeepListBox, bool Clean);

// Whether Explorer's StartupApproved flags let an entry start, where they cover it.
enum class TStartupApproval { NotCovered, Enabled, Disabled };

// One row of the list-mode scan with where it came from.
struct TStartupEntry {
  std::string row;         // exactly as ScanStartupEntries lists it
  std::string key;         // the key's full name, root spelled out (see TRegistryKey::Path)
  TRootKey root = TRootKey::CurrentUser;  // where the key is opened from, in its view:
  std::string path;                       // the path from the root
  std::string value_name;  // empty for the key's default value
  TRegistryView view = TRegistryView::Only64Bit;  // the view the key was walked in
  std::uint32_t type = kRegSz;                     // kRegSz or kRegExpandSz
  TStartupApproval approval = TStartupApproval::NotCovered;
  // Whether the row is one of the scanner's (its command names one of the startup extensions);
  // false for a value that only a scan of every command lists.
  bool names_extension = true;
  std::string user_sid;  // the user whose hive holds the key, read below HKEY_USERS; empty otherwise
  std::string user;      // that user's account (DOMAIN\\name, or the profile folder's name)
  // The key's name as the registry gives it for the key opened from root and path, where that is not
  // `key`: a user's hive loaded under the program's own name. Empty: `key`.
  std::string registry_key;
};

// The name the registry gives the entry's key as opened from its root and path: what a check that
// the key reached is the key read compares with.
inline const std::string& RegistryKeyOf(const TStartupEntry& entry) {
  return entry.registry_key.empty() ? entry.key : entry.registry_key;
}

enum class TStartupScope {
  Listed,  // the scanner's rows: one per startup extension a command names
  Every,   // and one row for every other value that holds a command (text, not empty)
};

// A user's hive read below HKEY_USERS rather than the caller's own hive.
struct TUserHiveKeys {
  std::string key_name;  // the hive's key below HKEY_USERS: the user's SID, or a name the program loaded it under
  std::string sid;       // the user's, which the rows' keys name: "HKEY_USERS\<sid>\..."
  std::string account;   // the user's account, for the rows
};

// Which of the locations a walk reads.
enum class TStartupRoots {
  Both,         // the machine's and the caller's own
  MachineOnly,  // the machine's only (the caller's hive is no user's, or each user is read apart)
};

// Why a part of a startup location was not read: what it holds may start, and is not known.
enum class TStartupNotReadReason {
  ValueTooLarge,      // a value larger than a value is read (kMaxRegistryValueBytes)
  ValueKeepsGrowing,  // a value that was larger each time it was read again
  KeyNotOpened,       // a key that is there but cannot be opened (a location, or a subkey of one)
  ValuesNotListed,    // a key whose values cannot be listed
  SubkeysNotListed,   // a location whose subkeys cannot be listed
  KeyIsLink,          // a key that is a registry link, which a walk never follows
  SubkeysCut,         // a key with more subkeys than a walk reads: those past the bound
  BoundPassed,        // the walk's bound of time or bytes was passed here: this key and what follows
};

// A value or key of a startup location that the scan could not read.
struct TStartupNotRead {
  TStartupNotReadReason reason = TStartupNotReadReason::KeyNotOpened;
  std::string key;  // the key's full name, as TStartupEntry::key (a user's named by the SID)
  TRegistryView view = TRegistryView::Only64Bit;
  std::optional<std::string> value_name;  // the value's, for a value; none for a key
  std::uint32_t type = kRegNone;          // a value's type, as the registry gives it
  TSystemError error;                     // the registry's answer, for a key
  std::string user_sid;                   // as TStartupEntry's
  std::string user;
};

// A scan's entries, and what of the locations it could not read, each in the walk's order.
struct TStartupScan {
  std::vector<TStartupEntry> entries;
  std::vector<TStartupNotRead> not_read;
};

// The list-mode scan, row for row the same as ScanStartupEntries(nullptr, false), with each row's
// key, value, view, type and approval. With TStartupScope::Every a value whose command names none
// of the extensions gives one row too, in its place in the walk. Changes nothing.
std::vector<TStartupEntry> ListStartupEntries(TStartupScope scope = TStartupScope::Listed,
                                              TStartupRoots roots = TStartupRoots::Both);
// The same for the per-user locations of a user's hive, each opened there for reading only: the
// rows' keys name the user's SID (whatever name the hive is loaded under), their root is
// HKEY_USERS and their path leads from it to the key as loaded.
std::vector<TStartupEntry> ListUserStartupEntries(const TUserHiveKeys& user,
                                                  TStartupScope scope = TStartupScope::Listed);

// The same scans, with what they could not read.
TStartupScan ScanStartupLocations(TStartupScope scope = TStartupScope::Listed,
                                  TStartupRoots roots = TStartupRoots::Both);
TStartupScan ScanUserStartupLocations(const TUserHiveKeys& user, TStartupScope scope = TStartupScope::Listed);

// The rows of ScanStartupEntries(nullptr, false), the form's, with what the scan could not read.
struct TStartupRows {
  std::vector<std::string> rows;
  std::vector<TStartupNotRead> not_read;
};
TStartupRows ListStartupRows();
