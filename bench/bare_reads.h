#pragma once
// The plain reads of the places a program starts from, straight on the API, for the floor of
// list /all: each answers how many rows or bytes it found, so that both sides can be compared.
// Windows only; COM must be initialised on the calling thread. (Apart from the services'
// headers: the shell's declare classes named like their accessors.)
#include <cstddef>
#include <string>

// Every top-level window with its text, class, visibility and program.
std::size_t BareWindows();
// The files of the user's or the all-users Startup folder, every shortcut read through the shell.
std::size_t BareFolder(bool all_users);
// The same for a folder named by its path (another user's).
std::size_t BareFolderAt(const std::wstring& folder);
// The programs of every task with a logon or boot trigger, one for a task that starts none.
std::size_t BareTasks();
// The services and drivers that start by themselves, each with its configuration.
std::size_t BareServices();
