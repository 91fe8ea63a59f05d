#pragma once
// A Windows path's text as the system resolves its spelling, for comparing two spellings of one
// path where no file can be asked (a share, a file that is not there). Portable.
#include <string>
#include <string_view>

// "/" read as "\", repeated separators as one, "." names dropped and ".." taking the name before it
// away (never the drive or a share's server and share), the dots and blanks that end a name dropped,
// ASCII letters upper-cased: "c:/X/./y/../A.EXE." is "C:\X\A.EXE". A leading "\\" (a share) stays.
std::string FoldedPath(std::string_view path);

// "C:\..." or "C:/...": a full path on a drive.
bool IsDrivePath(std::string_view path);
