#pragma once
// A user profile as the system keeps one, for tests and benchmarks under Wine: a hive file saved
// from a scratch key (Wine's own hive format, which its RegLoadKeyW reads), and the folders of a
// profile. Windows only.
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/windows_api.h"

// Loading, saving and unloading hives need the backup and restore privileges, which the test
// process enables for itself (an administrator's token holds both; Wine grants them).
void EnableHivePrivileges();

struct TRunValue {
  std::wstring name;
  DWORD type = REG_SZ;
  std::wstring data;
};

// Saves a hive at `file` (replaced) whose Software\Microsoft\Windows\CurrentVersion\Run holds the
// values: made below the scratch key HKCU\Software\<scratch>, saved, and the scratch key removed.
LSTATUS SaveRunHive(const std::wstring& file, const std::wstring& scratch, const std::vector<TRunValue>& values);

// The profile's default Startup folder (AppData\Roaming\...\Startup), made where missing.
std::wstring MakeDefaultStartupFolder(const std::wstring& profile);

// Under Wine: gives the folder the Unix mode 700, from which Wine makes an access list that lets
// only the prefix's user (its owner) and the system in (Wine keeps no access list it is given on
// a file system without its extended attributes). False where it could not.
bool KeepFolderToItsOwnerUnderWine(const std::wstring& folder);
