#pragma once
// Installing window and process services for a test, and the desktops the contract tests run on.
#include "platform/memory/memory_desktop.h"
#include "platform/processes.h"
#include "platform/windows.h"

// Installs the services the modules use, for the lifetime of this object.
class TScopedWindows {
 public:
  explicit TScopedWindows(TWindows& windows) : previous_(InstallWindows(&windows)) {}
  ~TScopedWindows() { InstallWindows(previous_); }
  TScopedWindows(const TScopedWindows&) = delete;
  TScopedWindows& operator=(const TScopedWindows&) = delete;

 private:
  TWindows* previous_;
};

class TScopedProcesses {
 public:
  explicit TScopedProcesses(TProcesses& processes) : previous_(InstallProcesses(&processes)) {}
  ~TScopedProcesses() { InstallProcesses(previous_); }
  TScopedProcesses(const TScopedProcesses&) = delete;
  TScopedProcesses& operator=(const TScopedProcesses&) = delete;

 private:
  TProcesses* previous_;
};

// Both services from one desktop: the in-memory table in native tests, or the real one.
class TScopedDesktop {
 public:
  TScopedDesktop(TWindows& windows, TProcesses& processes) : windows_(windows), processes_(processes) {}
  explicit TScopedDesktop(TMemoryDesktop& desktop) : TScopedDesktop(desktop, desktop) {}

 private:
  TScopedWindows windows_;
  TScopedProcesses processes_;
};
