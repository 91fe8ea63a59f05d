#include "tests/support/desktop_fixture.h"

#include <algorithm>

#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#include "tests/support/held_windows.h"
#endif

namespace {

class TMemoryDriver final : public TDesktopDriver {
 public:
  // The test process itself is the one asking, as on the real desktop.
  TMemoryDriver() { desktop_.SetCurrentProcess(static_cast<std::uint32_t>(CurrentProcessId())); }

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
    return {process_id, exe_name};
  }

 private:
  TMemoryDesktop desktop_;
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
    programs_.push_back(std::move(program));
    WaitForWindows(
        windows_,
        [&](const TWindowInfo& listed) {
          return listed.process_id == process_id &&
                 std::any_of(windows.begin(), windows.end(),
                             [&](const TProgramWindow& window) { return window.class_name == listed.class_name; });
        },
        windows.size());
    return {process_id, exe_name};
  }

 private:
  TWin32Windows windows_;
  TWin32Processes processes_;
  std::vector<std::unique_ptr<THeldWindows>> programs_;
};
#endif

}  // namespace

std::vector<TDesktopUnderTest> DesktopsUnderTest() {
  std::vector<TDesktopUnderTest> desktops;
  desktops.push_back({"Memory", [] { return std::make_unique<TMemoryDriver>(); }});
#ifdef _WIN32
  desktops.push_back({"Win32", [] { return std::make_unique<TWin32Driver>(); }});
#endif
  return desktops;
}
