#pragma once
// Windows only: which window of another program's thread has the keyboard focus, which is its
// active window, and whether a window still waits to be drawn. A program is ready for the operator
// when the focus is where it puts it at the start and what it shows is drawn: tests wait on the
// focus, the start-up benchmark on both, and none on a window merely being shown.
#include "platform/win32/windows_api.h"

namespace focus_detail {

inline GUITHREADINFO GuiThreadInfo(DWORD thread_id) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(thread_id, &info)) return GUITHREADINFO{};
  return info;
}

}  // namespace focus_detail

// Null when the thread has no focus, or no input queue (it has not made a window yet, or ended).
inline HWND FocusOf(DWORD thread_id) { return focus_detail::GuiThreadInfo(thread_id).hwndFocus; }

// Null when no window of the thread is active.
inline HWND ActiveWindowOf(DWORD thread_id) { return focus_detail::GuiThreadInfo(thread_id).hwndActive; }

// True while the window, or a shown window in it, has a part that waits for its paint; any
// program's window may be asked.
inline bool WaitsToBeDrawn(HWND window) {
  if (::GetUpdateRect(window, nullptr, FALSE)) return true;
  bool waits = false;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        if (!::IsWindowVisible(child) || !::GetUpdateRect(child, nullptr, FALSE)) return TRUE;
        *reinterpret_cast<bool*>(context) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&waits));
  return waits;
}
