#pragma once
// Installing window and process services for a test, and the desktops the contract tests run on.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory/memory_desktop.h"
#include "platform/processes.h"
#include "platform/top_level_windows.h"
#include "tests/support/scoped_service.h"

// Install the services the modules use, for the lifetime of the object.
using TScopedWindows = TScopedService<TWindows, InstallWindows>;
using TScopedProcesses = TScopedService<TProcesses, InstallProcesses>;

// Both services from one desktop: the in-memory table in native tests, or the real one.
class TScopedDesktop {
 public:
  TScopedDesktop(TWindows& windows, TProcesses& processes) : windows_(windows), processes_(processes) {}
  explicit TScopedDesktop(TMemoryDesktop& desktop) : TScopedDesktop(desktop, desktop) {}

 private:
  TScopedWindows windows_;
  TScopedProcesses processes_;
};

struct TStartedProgram {
  std::uint32_t process_id = 0;  // 0 when it could not be started
  std::string exe_name;
  std::string image_path;  // the file it was started from
};

struct TProgramWindow {
  std::string class_name;
  std::string text;
  bool visible = true;
};

// One implementation of both services, and a way to put a program with windows on it: on the
// in-memory table by adding rows, on the real desktop by starting tests/programs/window_holder.
class TDesktopDriver {
 public:
  virtual ~TDesktopDriver() = default;
  virtual TWindows& windows() = 0;
  virtual TProcesses& processes() = 0;
  // Starts a program holding the windows and answers once all of them are listed. With
  // deny_access, nobody may open the process.
  virtual TStartedProgram StartProgram(const std::string& tag, const std::vector<TProgramWindow>& windows,
                                       bool deny_access = false) = 0;
  // A hidden top-level window of the caller's own (the test's process), made on this thread;
  // answers its handle. CloseOwnWindow destroys it; the rest go with the driver.
  virtual std::uint32_t OpenOwnWindow(const std::string& class_name, const std::string& text) = 0;
  virtual void CloseOwnWindow(std::uint32_t handle) = 0;
};

struct TDesktopUnderTest {
  std::string name;
  std::function<std::unique_ptr<TDesktopDriver>()> make;
};

std::vector<TDesktopUnderTest> DesktopsUnderTest();

inline void PrintTo(const TDesktopUnderTest& desktop, std::ostream* out) { *out << desktop.name; }
