// The floor of the start-up time benchmark: the least a Windows program can do to show a window of
// the setup form's size. One window class, one empty window with a dialog border and a client area
// of 388 x 383 pixels, shown and activated; it ends when the window is closed.
#include "platform/win32/windows_api.h"

namespace {

constexpr char kClass[] = "OrvellaFloor";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClass;
  if (::RegisterClassA(&window_class) == 0) return 1;
  constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  RECT frame{0, 0, 388, 383};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, WS_EX_DLGMODALFRAME);
  HWND window = ::CreateWindowExA(WS_EX_DLGMODALFRAME, kClass, "Floor", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                  nullptr);
  if (window == nullptr) return 1;
  ::ShowWindow(window, SW_SHOW);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}
