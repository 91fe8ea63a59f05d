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
#include <string>
#include <vector>

using TKeepList = std::vector<std::string>;

std::vector<std::string> ScanStartupEntries(const TKeepList* KeepListBox, bool Clean);
