#include "setup_form/keep_file.h"

#include "platform/files.h"

namespace {

std::string FileErrorMessage(std::string_view what, std::string_view path, const TFileError& error) {
  return std::string(what) + " \"" + std::string(path) + "\". " + error.reason;
}

}  // namespace

std::vector<std::string> ParseKeepList(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      rows.emplace_back(bytes.substr(start));
      break;
    }
    rows.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return rows;
}

std::string FormatKeepList(const std::vector<std::string>& rows) {
  std::string bytes;
  for (const std::string& row : rows) bytes += row + "\r\n";
  return bytes;
}

TKeepListLoad LoadKeepList(std::string_view path) {
  TFileRead read = Files().ReadWholeFile(path);
  if (!read.Ok()) return {{}, FileErrorMessage("Cannot open file", path, read.error)};
  return {ParseKeepList(read.bytes), std::nullopt};
}

std::optional<std::string> SaveKeepList(std::string_view path, const std::vector<std::string>& rows) {
  const TFileError error = Files().ReplaceWholeFile(path, FormatKeepList(rows));
  if (error.Failed()) return FileErrorMessage("Cannot create file", path, error);
  return std::nullopt;
}
