// A stand-in for the product's workstation programs: records that it ran, when, and with which
// command line, in "<its own path>.ran", then ends. The end-to-end tests copy it into the install
// folder under the names the setup program starts.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  char own_path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, own_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;

  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const std::uint64_t created_at = (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;

  const std::string record = std::string(own_path) + ".ran";
  const std::string partial = record + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return 1;
  std::fprintf(file, "%llu\n%s\n", static_cast<unsigned long long>(created_at), command_line);
  std::fclose(file);
  // Whole or not there: the test may look at any moment.
  return ::MoveFileExA(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
