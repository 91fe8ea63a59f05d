#include "platform/win32/win32_windows.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/win32/windows_api.h"

namespace {

HWND ToHwnd(std::uint32_t handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

// Window handles carry 32 significant bits on Windows, also in 64-bit processes.
std::uint32_t FromHwnd(HWND window) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

std::string WindowText(HWND window) {
  // Nearly every text fits the first buffer; only longer ones pay for asking the length.
  std::string text(256, '\0');
  for (;;) {
    const int copied = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    if (copied <= 0) return {};
    if (static_cast<std::size_t>(copied) < text.size() - 1) {
      text.resize(static_cast<std::size_t>(copied));
      return text;
    }
    // The text may have been cut: make room for all of it (and for a text that grows meanwhile).
    const int length = ::GetWindowTextLengthA(window);
    const std::size_t wanted = static_cast<std::size_t>(length > 0 ? length : 0) + 2;
    if (wanted <= text.size()) {
      text.resize(static_cast<std::size_t>(copied));
      return text;
    }
    text.assign(wanted, '\0');
  }
}

std::string ClassName(HWND window) {
  char buffer[257] = {};  // class names hold at most 256 characters
  const int copied = ::GetClassNameA(window, buffer, static_cast<int>(sizeof buffer));
  return copied > 0 ? std::string(buffer, static_cast<std::size_t>(copied)) : std::string();
}

// Class names by class atom, for the windows of other processes in one enumeration. There the
// system answers GetClassName with the name of the class's atom, in two round trips; the atom alone
// costs one, and windows of one class are many. Our own windows answer from their class directly.
using TClassNames = std::unordered_map<ULONG_PTR, std::string>;

std::string ClassName(HWND window, TClassNames* cache) {
  if (cache == nullptr) return ClassName(window);
  const ULONG_PTR atom = ::GetClassLongPtrA(window, GCW_ATOM);
  if (atom == 0) return ClassName(window);
  auto found = cache->find(atom);
  if (found != cache->end()) return found->second;
  std::string name = ClassName(window);
  // A window that went away meanwhile gives no name; that says nothing about its class.
  if (!name.empty()) cache->emplace(atom, name);
  return name;
}

// A top-level window's parent is the desktop, which is always shown: the window is visible exactly
// when its own style says so. Asking the style is one round trip to the system; the general
// visibility test also walks the window's parents, a second one.
bool TopLevelWindowVisible(HWND window) { return (::GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

std::optional<TWindowInfo> Read(HWND window, bool top_level, TClassNames* class_names = nullptr) {
  DWORD process_id = 0;
  const DWORD thread_id = ::GetWindowThreadProcessId(window, &process_id);
  if (thread_id == 0) return std::nullopt;  // not a window (any more)
  TWindowInfo info;
  info.handle = FromHwnd(window);
  info.text = WindowText(window);
  info.class_name = ClassName(window, process_id == ::GetCurrentProcessId() ? nullptr : class_names);
  info.visible = top_level ? TopLevelWindowVisible(window) : ::IsWindowVisible(window) != FALSE;
  info.thread_id = thread_id;
  info.process_id = process_id;
  return info;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  // Nothing may be thrown through the system's enumeration: a failed append ends it.
  try {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

// Message-only windows are children of HWND_MESSAGE, not top-level windows. Windows leaves them
// out of a desktop's enumeration; Wine lists its own few there. They are found in one round trip
// each.
std::vector<HWND> MessageOnlyWindows() {
  std::vector<HWND> windows;
  HWND window = nullptr;
  while ((window = ::FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr) windows.push_back(window);
  return windows;
}

}  // namespace

std::vector<TWindowInfo> TWin32Windows::TopLevelWindows() {
  // The handles first, then the reading: a window procedure that answers WM_GETTEXT runs
  // outside the enumeration. EnumWindows lists the same windows in the same order, but under Wine
  // it asks the system once more per window whether it still exists; Read asks that anyway.
  std::vector<HWND> handles;
  handles.reserve(256);
  ::EnumDesktopWindows(nullptr, CollectWindow, reinterpret_cast<LPARAM>(&handles));
  const std::vector<HWND> message_only = MessageOnlyWindows();
  std::vector<TWindowInfo> windows;
  windows.reserve(handles.size());
  TClassNames class_names;
  for (HWND window : handles) {
    if (std::find(message_only.begin(), message_only.end(), window) != message_only.end()) continue;
    // A window destroyed since the enumeration is left out.
    if (auto info = Read(window, true, &class_names)) windows.push_back(std::move(*info));
  }
  return windows;
}

std::optional<TWindowInfo> TWin32Windows::ReadWindow(std::uint32_t handle) {
  if (handle == 0) return std::nullopt;
  return Read(ToHwnd(handle), false);
}
