// A test program for Windows: opens top-level windows with given texts, classes and visibility,
// optionally starts copies of itself holding the same windows, then waits until it is killed, one
// of its windows is closed, or (for a copy) the process that started it has ended.
//
//   window_holder [--ready EVENT] [--copies K] [--window CLASS TEXT VISIBLE]...
//                 [--many N CLASS PREFIX VISIBLE]...
//
// VISIBLE is 1 or 0. --many opens N windows whose texts are PREFIX followed by 0 to N-1. With
// --ready, the named event is set once every window is open and the copies have been started.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/support/child_process.h"
#include "tests/support/command_line.h"

namespace {

struct TWindowRequest {
  std::string class_name;
  std::string text;
  bool visible = false;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}


TChildProcess StartCopy(const std::vector<std::string>& window_arguments) {
  char path[MAX_PATH] = {};
  if (::GetModuleFileNameA(nullptr, path, MAX_PATH) == 0) return {};
  std::string arguments = "--parent " + std::to_string(::GetCurrentProcessId());
  if (!window_arguments.empty()) arguments.append(" ").append(QuotedArguments(window_arguments));
  return TChildProcess::Start(path, TChildOptions::WithArguments(arguments));
}

int Usage() {
  std::fputs("usage: window_holder [--ready EVENT] [--copies K] [--window CLASS TEXT VISIBLE]... "
             "[--many N CLASS PREFIX VISIBLE]...\n",
             stderr);
  return 2;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::vector<std::string> args(__argv + 1, __argv + __argc);
  std::vector<TWindowRequest> requests;
  std::vector<std::string> window_arguments;  // what a copy gets
  int copies = 0;
  DWORD parent = 0;
  std::string ready;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::size_t left = args.size() - i - 1;
    if (args[i] == "--ready" && left >= 1) {
      ready = args[++i];
    } else if (args[i] == "--copies" && left >= 1) {
      copies = std::atoi(args[++i].c_str());
    } else if (args[i] == "--parent" && left >= 1) {
      parent = static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (args[i] == "--window" && left >= 3) {
      window_arguments.insert(window_arguments.end(), args.begin() + static_cast<long>(i),
                              args.begin() + static_cast<long>(i) + 4);
      requests.push_back({args[i + 1], args[i + 2], args[i + 3] == "1"});
      i += 3;
    } else if (args[i] == "--many" && left >= 4) {
      window_arguments.insert(window_arguments.end(), args.begin() + static_cast<long>(i),
                              args.begin() + static_cast<long>(i) + 5);
      const int count = std::atoi(args[i + 1].c_str());
      for (int n = 0; n < count; ++n) requests.push_back({args[i + 2], args[i + 3] + std::to_string(n), args[i + 4] == "1"});
      i += 4;
    } else {
      return Usage();
    }
  }

  std::set<std::string> registered;
  for (const TWindowRequest& request : requests) {
    if (!registered.insert(request.class_name).second) continue;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = request.class_name.c_str();
    if (::RegisterClassA(&window_class) == 0) return 3;
  }
  for (const TWindowRequest& request : requests) {
    HWND window = ::CreateWindowExA(0, request.class_name.c_str(), request.text.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                    100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 4;
    if (request.visible) ::ShowWindow(window, SW_SHOWNOACTIVATE);
  }
  std::vector<TChildProcess> started;  // the copies; they end with this process in any case
  for (int n = 0; n < copies; ++n) {
    started.push_back(StartCopy(window_arguments));
    if (!started.back().Started()) return 5;
  }
  if (!ready.empty()) {
    TUniqueHandle event(::OpenEventA(EVENT_MODIFY_STATE, FALSE, ready.c_str()));
    if (!event || !::SetEvent(event.get())) return 5;
  }

  // A copy ends with the process that started it, so killing the first ends them all.
  TUniqueHandle parent_process(parent != 0 ? ::OpenProcess(SYNCHRONIZE, FALSE, parent) : nullptr);
  if (parent != 0 && !parent_process) return 0;
  const DWORD handle_count = parent_process ? 1 : 0;
  HANDLE waited = parent_process.get();
  for (;;) {
    const DWORD result =
        ::MsgWaitForMultipleObjectsEx(handle_count, &waited, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0 && handle_count == 1) return 0;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return 0;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
}
