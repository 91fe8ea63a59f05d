#include "tests/support/desktop_fixture.h"

#include <algorithm>

#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/windows_api.h"
#include "tests/support/held_windows.h"
#endif

namespace {

class TMemoryDriver final : public TDesktopDriver {
 public:
  // The test process itself is the caller, as on the real desktop.
  TMemoryDriver() : own_process_(static_cast<std::uint32_t>(CurrentProcessId())) {
    desktop_.AddProcess(own_process_, "orvella-test.exe");
    desktop_.SetOwnProcess(own_process_);
  }

  // Both services are the same table, so the process id on a window always refers to the process
  // list a test reads beside it.
  TWindows& windows() override { return desktop_; }
  TProcesses& processes() override { return desktop_; }

  TStartedProgram StartProgram(const std::string& tag, const std::vector<TProgramWindow>& windows,
                               bool deny_access) override {
    const std::string exe_name = tag + ".exe";
    const std::uint32_t process_id = desktop_.AddProcess(
        exe_name, deny_access ? TMemoryDesktop::TEnding::DenyOpen : TMemoryDesktop::TEnding::Normal);
    for (const TProgramWindow& window : windows) {
      desktop_.AddWindow(process_id, window.text, window.class_name, window.visible);
    }
    const std::string image_path = "C:\\Program Files\\Orvella Tests\\" + exe_name;
    desktop_.SetImagePath(process_id, image_path);
    return {process_id, exe_name, image_path};
  }

  std::uint32_t OpenOwnWindow(const std::string& class_name, const std::string& text) override {
    return desktop_.AddWindow(own_process_, text, class_name, false);
  }

  void CloseOwnWindow(std::uint32_t handle) override { desktop_.RemoveWindow(handle); }

 private:
  TMemoryDesktop desktop_;
  std::uint32_t own_process_;
};

#ifdef _WIN32
class TWin32Driver final : public TDesktopDriver {
 public:
  TWindows& windows() override { return windows_; }
  TProcesses& processes() override { return processes_; }

  TStartedProgram StartProgram(const std::string& tag, const std::vector<TProgramWindow>& windows,
                               bool deny_access) override {
    std::vector<THeldWindow> held;
    for (const TProgramWindow& window : windows) held.push_back({window.class_name, window.text, window.visible});
    auto program = THeldWindows::Start(tag, THeldWindows::WindowArguments(held), deny_access);
    if (!program) return {};
    const std::uint32_t process_id = program->process_id();
    const std::string exe_name = program->exe_name();
    const std::string image_path = program->exe_path();
    programs_.push_back(std::move(program));  // its windows are open once it has started
    return {process_id, exe_name, image_path};
  }

  std::uint32_t OpenOwnWindow(const std::string& class_name, const std::string& text) override {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    // A class name can be registered only once for a module, so a second window of the same class
    // must skip this step.
    if (std::find(classes_.begin(), classes_.end(), class_name) == classes_.end()) {
      WNDCLASSA own{};
      own.lpfnWndProc = ::DefWindowProcA;
      own.hInstance = instance;
      own.lpszClassName = class_name.c_str();
      if (::RegisterClassA(&own) == 0) return 0;
      classes_.push_back(class_name);
    }
    // WS_POPUP without WS_VISIBLE and without a parent gives a hidden top-level window.
    HWND window = ::CreateWindowExA(0, class_name.c_str(), text.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    instance, nullptr);
    if (window == nullptr) return 0;
    own_windows_.push_back(window);
    // Window handles have 32 significant bits even in a 64-bit process, so the shortened value
    // still identifies the window.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
  }

  void CloseOwnWindow(std::uint32_t handle) override {
    // Taking the window off the list keeps the destructor from destroying it again; an unknown
    // handle changes nothing. DestroyWindow works only on the thread that made the window, so both
    // calls belong on one thread.
    std::erase_if(own_windows_, [&](HWND window) {
      if (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)) != handle) return false;
      ::DestroyWindow(window);
      return true;
    });
  }

  ~TWin32Driver() override {
    // Windows go before their classes, because a class with an open window cannot be unregistered.
    // The held programs follow when the members are destroyed, each ending its process.
    for (HWND window : own_windows_) ::DestroyWindow(window);
    for (const std::string& name : classes_) ::UnregisterClassA(name.c_str(), ::GetModuleHandleA(nullptr));
  }

 private:
  TWin32Windows windows_;
  TWin32Processes processes_;
  std::vector<std::unique_ptr<THeldWindows>> programs_;
  std::vector<HWND> own_windows_;
  std::vector<std::string> classes_;
};
#endif

}  // namespace

std::vector<TDesktopUnderTest> DesktopsUnderTest() {
  std::vector<TDesktopUnderTest> desktops;
  // Only the way to make a driver is stored, so each call of make gives a fresh desktop.
  desktops.push_back({"Memory", [] { return std::make_unique<TMemoryDriver>(); }});
#ifdef _WIN32
  desktops.push_back({"Win32", [] { return std::make_unique<TWin32Driver>(); }});
#endif
  return desktops;
}
