#pragma once
// The system's upper-casing of file names, as a table: what the in-memory desktop compares file
// names and paths by, as the real one asks CompareStringOrdinal (see FileNamesEqual in
// platform/processes.h).
#include <string>
#include <string_view>

// One UTF-16 unit upper-cased as the system's table does it: simple, one unit for one, no locale.
char16_t SystemUpcase(char16_t unit);

// Whether the two names are one file name to the system (see TProcesses::FileNamesEqual).
bool SystemFileNamesEqual(std::string_view a, std::string_view b);

// A name's spelling as the system matches it: its units upper-cased, as bytes; a name whose bytes
// are no text (see FileNameUnits) is its own spelling, apart from every name that is.
std::string SystemUpcasedName(std::string_view name);
