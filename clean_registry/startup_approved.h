#pragma once
// Explorer's StartupApproved flags: where the user switched a startup entry off without deleting
// it. A binary value named like the entry, under ...\Explorer\StartupApproved\Run of the same
// root (Run32 for the 32-bit programs' own HKLM Run key); its first byte is even while the entry
// may start and odd once it was disabled. Only the Run keys' own values are covered.
#include <optional>
#include <string_view>

#include "clean_registry/startup_locations.h"
#include "clean_registry/startup_scan.h"
#include "platform/registry.h"

inline constexpr std::string_view kStartupApprovedRun =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::string_view kStartupApprovedRun32 =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";

// A value that is missing, empty or not binary covers nothing.
TStartupApproval DecodeStartupApproved(const std::optional<TRegistryValue>& flags);

// The key of flags that covers the location's own values when walked in the view; none for the
// locations Explorer does not cover. `own_32bit_key`: the 32-bit view is a key of its own.
std::optional<std::string_view> StartupApprovedKey(const TStartupLocation& location, TRegistryView view,
                                                   bool own_32bit_key);
