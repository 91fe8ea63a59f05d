#pragma once
// The cleaning step of a clean-mode scan, for one value of the key being walked. A value whose
// lower-cased data contains "orvella" or "explorer", equals an item of the keep list exactly, or
// names no ".exe" stays. Otherwise the program it names (the text up to and including its first
// ".exe") is terminated in every instance when it runs, and the value is deleted, whether or not
// the termination was confirmed.
#include <optional>
#include <string>
#include <string_view>

#include "clean_registry/startup_scan.h"
#include "platform/registry.h"

void CleanStartupEntry(TRegistryKey& key, std::string_view value_name, const TKeepList& KeepListBox);

// The rule of the step above, for a value's lower-cased data text: the program to end before the
// value is deleted (the text up to and including its first ".exe"), or none when the value stays.
std::optional<std::string> ProgramToClean(std::string_view text, const TKeepList& KeepListBox);

// The strict rule, for sites that want every command gone that is not kept: a value goes when its
// row is not an item of the keep list, whatever its command (no extension, another one, a
// protected word), unless it is the product's own start entry exactly as setup writes it.
// `own_start_command`: the command setup writes there (the install folder's serve program).
bool StrictlyCleaned(const TStartupEntry& entry, const TKeepList& KeepListBox, std::string_view own_start_command);

// The product's own start entry: the value "orvellaserve" of HKEY_LOCAL_MACHINE's RunServices key
// itself, in the 32-bit view where setup writes it, holding the command setup writes, letter case
// aside. A command that merely contains the word, anywhere else or naming another file, is not it.
bool IsOwnStartEntry(const TStartupEntry& entry, std::string_view own_start_command);

// The program whose processes a clean ends for a row: the text up to and including its first
// ".exe"; empty for a command that names none (the interpreter of "powershell -c ...",
// "rundll32 x.dll,f" or "mshta URL" runs other work too, and is not ended by a file's name).
std::string ProgramOfRow(std::string_view row);

// The protected word the lower-cased text contains, when it contains one ("orvella", "explorer").
std::optional<std::string_view> ProtectedWordIn(std::string_view text);
