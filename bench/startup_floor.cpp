// The floors of the start-up time benchmark: the least a Windows program can do to show one empty
// window of the setup form's size, shown and activated; it ends when the window is closed. Built
// twice (bench/CMakeLists.txt):
// - startup_floor, caption "Floor": any program's defaults. No manifest, so the system's own
//   controls, no DPI awareness, and an input method; a dialog-framed window.
// - startup_floor_as_built, caption "Floor as built" (ORVELLA_FLOOR_AS_BUILT): the least a program
//   built like orvella-setup.exe can do. The program's own manifest and version resource (common
//   controls 6, DPI aware), no input method (switched off as the program does it, before its first
//   window), and the form's frame at the form's size in the system's pixels. This is the bar.
#include "platform/win32/windows_api.h"

#if defined(ORVELLA_FLOOR_AS_BUILT)
#include <imm.h>
#endif

namespace {

constexpr char kClass[] = "OrvellaFloor";
constexpr int kClientWidth = 388;  // the form's client area, in 96-dpi pixels
constexpr int kClientHeight = 383;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

#if defined(ORVELLA_FLOOR_AS_BUILT)
constexpr char kCaption[] = "Floor as built";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

// A DPI-aware program sizes its window in the system's pixels, as the form does.
RECT ClientArea() {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  return {0, 0, ::MulDiv(kClientWidth, dpi, 96), ::MulDiv(kClientHeight, dpi, 96)};
}
#else
constexpr char kCaption[] = "Floor";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

RECT ClientArea() { return {0, 0, kClientWidth, kClientHeight}; }
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#if defined(ORVELLA_FLOOR_AS_BUILT)
  ::ImmDisableIME(static_cast<DWORD>(-1));
#endif
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClass;
  if (::RegisterClassA(&window_class) == 0) return 1;
  RECT frame = ClientArea();
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  HWND window = ::CreateWindowExA(kExStyle, kClass, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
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
