#pragma once
// The one conversion between the services' window handle and the system's.
#include <cstdint>

#include "platform/win32/windows_api.h"
#include "platform/window_handle.h"

// Only the low 32 bits of a window handle are significant; the system sign-extends them.
inline HWND ToHwnd(TWindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(window)));
}
inline TWindowHandle FromHwnd(HWND window) {
  return static_cast<TWindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}
