#pragma once
// Shortcuts and Startup folders as the shell makes them, for tests and benchmarks. Windows only.
// The shell's headers stay in the source: they declare classes named like the services'
// accessors (Shell, ScheduledTasks).
#include <string>

#include "platform/win32/windows_api.h"

// Saves a shortcut as the shell does (IShellLinkW, IPersistFile::Save); COM must be initialised on
// the calling thread. Answers the call's result: S_OK when the shortcut was saved at the path.
HRESULT SaveShortcut(const std::wstring& path, const std::wstring& target, const std::wstring& arguments);

// The user's Startup folder, or the all-users one; made where missing; empty when the system has none.
std::wstring StartupFolderPath(bool all_users);
