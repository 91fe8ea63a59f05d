#pragma once
// The startup-entry scanner. It walks the startup locations (each location's own values, then
// the values of its direct subkeys) and returns one row per matching extension for every value
// whose data text names a program or script file: the data, lower-cased (ASCII letters only).
//
// On 64-bit Windows a location is walked in the 64-bit registry view and then in the 32-bit view
// when that is a key of its own. A location or subkey that cannot be opened, and a value that is
// not text or cannot be read, yields no row; the walk goes on. Nothing is reported.
//
// In clean mode every appended row runs CleanStartupEntry on the value that produced it. Clean
// mode needs the keep list: without one the scan only lists.
#include <cstdint>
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
};

enum class TStartupScope {
  Listed,  // the scanner's rows: one per startup extension a command names
  Every,   // and one row for every other value that holds a command (text, not empty)
};

// The list-mode scan, row for row the same as ScanStartupEntries(nullptr, false), with each row's
// key, value, view, type and approval. With TStartupScope::Every a value whose command names none
// of the extensions gives one row too, in its place in the walk. Changes nothing.
std::vector<TStartupEntry> ListStartupEntries(TStartupScope scope = TStartupScope::Listed);
