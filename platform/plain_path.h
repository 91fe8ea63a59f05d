#pragma once
// A plain full path on a drive, as a check of a program's way from the root reads it:
// "C:\dir\prog.exe". A run of separators ("\" or "/") is one; "." and ".." are no names, and a
// path with one is not plain, nor is a relative path, "C:prog.exe", a share or a device path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TPlainPath {
  std::string root;                // the drive: "C:"
  std::vector<std::string> names;  // each folder, then the file; never empty
};

std::optional<TPlainPath> PlainPath(std::string_view path);
