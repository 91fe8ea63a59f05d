// A test program for Windows: stands in for a first copy of the setup program whose window thread
// no longer answers. It creates the named lock and a top-level window bearing the same text, then
// never handles a message again: a message sent to that window waits for ever. It ends when the
// process that started it ends, after two minutes at the latest, or when it is killed.
//
//   hung_copy NAME MINIMIZED PARENT_ID
//
// MINIMIZED is 1 or 0; PARENT_ID is the process id of the process that started it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/windows_api.h"

namespace {

constexpr DWORD kLongestLifeMs = 120000;

int Usage() {
  std::fputs("usage: hung_copy NAME MINIMIZED PARENT_ID\n", stderr);
  return 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc != 4) return Usage();
  const std::string name = __argv[1];
  const bool minimized = std::string(__argv[2]) == "1";
  const auto parent_id = static_cast<DWORD>(std::strtoul(__argv[3], nullptr, 10));
  HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, parent_id);
  if (parent == nullptr) return 3;

  HANDLE lock = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (lock == nullptr) return 4;

  WNDCLASSA window_class{};
  window_class.lpfnWndProc = ::DefWindowProcA;
  window_class.hInstance = instance;
  window_class.lpszClassName = "OrvellaHungCopy";
  if (::RegisterClassA(&window_class) == 0) return 5;
  HWND window = ::CreateWindowExA(0, window_class.lpszClassName, name.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                  nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 6;
  ::ShowWindow(window, minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);

  // From here on no message is handled: the thread only waits for its parent.
  ::WaitForSingleObject(parent, kLongestLifeMs);
  ::CloseHandle(lock);
  ::CloseHandle(parent);
  return 0;
}
