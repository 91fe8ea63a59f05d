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
