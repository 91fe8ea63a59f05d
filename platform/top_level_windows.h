#pragma once
// The window service: reading the desktop's top-level windows.
//
// Contract, held by every implementation and pinned by tests/contract/desktop_contract_test.cpp:
// - TopLevelWindows lists every top-level window, hidden ones and the caller's own included, in
//   the platform's order (on Windows: EnumWindows, topmost first).
// - A window's text and class name come back whole, as the system holds them; callers that keep
//   a bounded copy cut it themselves. A window without text has an empty one.
// - Handles and ids are 32-bit values: window handles fit in 32 bits on Windows.
// - ReadWindow answers for one handle; an empty answer when the handle names no window.
// - TopLevelHandles lists the same windows in the same order as TopLevelWindows, reading nothing
//   about them; ReadTopLevelWindows reads given top-level windows as TopLevelWindows would, in the
//   given order, leaving out a handle that names no window (any more).
// - Reading the caller's own windows asks their window procedures for their texts, on the threads
//   that made them; a read of OtherProcesses leaves the caller's own windows out unasked, and is
//   safe on any thread while those threads are busy.
// - Reading changes nothing; the Win32 service may be used from several threads at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/installed_service.h"
#include "platform/window_handle.h"

struct TWindowInfo {
  TWindowHandle handle = 0;
  std::string text;
  std::string class_name;
  bool visible = false;
  std::uint32_t thread_id = 0;   // the thread that created the window
  std::uint32_t process_id = 0;  // the process that owns it

  friend bool operator==(const TWindowInfo&, const TWindowInfo&) = default;
};

// Whose windows a read takes.
enum class TWindowOwners {
  Any,
  OtherProcesses,  // the caller's own windows are left out, never asked anything
};

class TWindows {
 public:
  virtual ~TWindows() = default;

  virtual std::vector<TWindowInfo> TopLevelWindows() = 0;
  virtual std::vector<TWindowHandle> TopLevelHandles() = 0;
  virtual std::vector<TWindowInfo> ReadTopLevelWindows(const std::vector<TWindowHandle>& handles,
                                                       TWindowOwners owners) = 0;
  virtual std::optional<TWindowInfo> ReadWindow(TWindowHandle handle) = 0;
};

// The window service the modules use. The program installs the Win32 one at start; tests install
// an in-memory desktop (see TScopedDesktop in tests/support/desktop_fixture.h).
inline TWindows& Windows() { return TInstalledService<TWindows>::Get("window service"); }
// Returns the service that was installed before.
inline TWindows* InstallWindows(TWindows* windows) { return TInstalledService<TWindows>::Install(windows); }
