#include "platform/win32/win32_shell.h"

#include <shellapi.h>

#include <string>

namespace {

using TShellExecuteA = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

// The shell's library is loaded when the first program is started, not with the program: the
// form is up sooner, and most runs start programs only as they end. Taken from the system
// folder, never from beside the program.
TShellExecuteA ShellExecuteEntry() {
  static const TShellExecuteA entry = [] {
    HMODULE shell = ::LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shell == nullptr ? nullptr
                            : reinterpret_cast<TShellExecuteA>(
                                  reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteA")));
  }();
  return entry;
}

}  // namespace

TLaunchResult TWin32Shell::Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                   int show) {
  const std::string file_text(file);
  const std::string parameter_text(parameters);
  const std::string directory_text(directory);
  const TShellExecuteA shell_execute = ShellExecuteEntry();
  if (shell_execute == nullptr) return {false, SE_ERR_DLLNOTFOUND};
  const HINSTANCE result =
      shell_execute(owner_, nullptr, file_text.c_str(), parameter_text.empty() ? nullptr : parameter_text.c_str(),
                      directory_text.empty() ? nullptr : directory_text.c_str(), show);
  // The shell's way of saying "started": an answer above 32.
  const auto code = reinterpret_cast<std::intptr_t>(result);
  return {code > 32, code};
}

std::string TWin32Shell::SystemFolder() const {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0 || length > MAX_PATH) return "C:\\Windows\\System32";
  std::string folder(buffer, length);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}
