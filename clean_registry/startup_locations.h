#pragma once
// Where Windows keeps the commands it starts at boot, and the file extensions that make such a
// command a startup program or script.
#include <array>
#include <string_view>

#include "platform/registry.h"

struct TStartupLocation {
  TRootKey root;
  std::string_view path;  // from the root; the leading "\" makes that explicit
};

// Walked in this order.
inline constexpr std::array<TStartupLocation, 16> StartupLocations = {{
    {TRootKey::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {TRootKey::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {TRootKey::LocalMachine, "\\System\\CurrentControlSet\\Control\\VMM32Files"},
    {TRootKey::LocalMachine, "\\System\\CurrentControlSet\\services\\VxD"},
    {TRootKey::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
    {TRootKey::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {TRootKey::CurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {TRootKey::LocalMachine, "\\SOFTWARE\\Classes\\exefile\\shell\\open\\command"},
    {TRootKey::LocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run-"},
    {TRootKey::LocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices-"},
    {TRootKey::CurrentUser, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run-"},
}};

// Matched in this order, each as a plain substring of the lower-cased command. ".vb" is a prefix
// of ".vbs" and both stay: a ".vbs" command gives a row for each.
inline constexpr std::array<std::string_view, 10> StartupExtensions = {
    ".exe", ".cmd", ".wsh", ".bat", ".vb", ".vbs", ".pif", ".scr", ".scf", ".ocx",
};
