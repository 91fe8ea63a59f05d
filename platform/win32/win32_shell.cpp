#include "platform/win32/win32_shell.h"

#include <shellapi.h>

#include <string>

std::intptr_t TWin32Shell::Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                   int show) {
  const std::string file_text(file);
  const std::string parameter_text(parameters);
  const std::string directory_text(directory);
  const HINSTANCE result =
      ::ShellExecuteA(owner_, nullptr, file_text.c_str(), parameter_text.empty() ? nullptr : parameter_text.c_str(),
                      directory_text.empty() ? nullptr : directory_text.c_str(), show);
  return reinterpret_cast<std::intptr_t>(result);
}

std::string TWin32Shell::SystemFolder() const {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0 || length > MAX_PATH) return "C:\\Windows\\System32";
  std::string folder(buffer, length);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}
