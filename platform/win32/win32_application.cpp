#include "platform/win32/win32_application.h"

#include <commctrl.h>
#include <imm.h>

#include <string>

namespace {

constexpr char kApplicationClass[] = "OrvellaApplication";

}  // namespace

TWin32Application::TWin32Application(HINSTANCE instance) : instance_(instance) {}

TWin32Application::~TWin32Application() {
  forms_.clear();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void TWin32Application::Initialize() {
  // The form's fields take a server's name and a port number, which no input method helps to
  // type. Without one the program makes no input-method window, which under Wine cost each start
  // some 90 ms on a desktop of 300 windows: set up with the first window and at the first focus.
  // Before any window of the program: the system decides with the first one.
  ::ImmDisableIME(static_cast<DWORD>(-1));
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &TWin32Application::WindowProc;
  window_class.hInstance = instance_;
  window_class.hIcon = ::LoadIconA(instance_, MAKEINTRESOURCEA(1));
  window_class.lpszClassName = kApplicationClass;
  ::RegisterClassExA(&window_class);
  TWin32Form::RegisterWindowClass(instance_);

  // A window of no size in the middle of the screen: it is there for its taskbar button and its
  // title, and gives the form a place to come back to when restored.
  const int left = ::GetSystemMetrics(SM_CXSCREEN) / 2;
  const int top = ::GetSystemMetrics(SM_CYSCREEN) / 2;
  window_ = ::CreateWindowExA(0, kApplicationClass, "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, left,
                              top, 0, 0, nullptr, nullptr, instance_, this);
}

std::string TWin32Application::Title() const {
  char buffer[kMaxTitleLength + 1] = {};
  const int length = ::GetWindowTextA(window_, buffer, static_cast<int>(sizeof buffer));
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

void TWin32Application::SetTitle(std::string_view title) { ::SetWindowTextA(window_, std::string(title).c_str()); }

void TWin32Application::Terminate() { ::PostQuitMessage(0); }

TWin32Form& TWin32Application::CreateForm(const TFormLayout& layout, TFormEvents& events) {
  forms_.push_back(std::make_unique<TWin32Form>(instance_, window_, layout, events));
  return *forms_.back();
}

void TWin32Application::DiscardMainForm() {
  if (!forms_.empty()) forms_.front().reset();
}

HWND TWin32Application::MainFormWindow() const {
  return forms_.empty() || !forms_.front() ? nullptr : forms_.front()->Handle();
}

void TWin32Application::Run() {
  if (show_main_form_) {
    // A form that could not be made (no desktop to show it on) leaves nothing to wait for.
    if (MainFormWindow() == nullptr) return;
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    main_form_shown_ = true;
    forms_.front()->Show();
  }
  MSG message{};
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    HWND form = MainFormWindow();
    if (form != nullptr) forms_.front()->RelayMouseMessage(message);
    if (form == nullptr || !::IsDialogMessageA(form, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    // Closing the main form ends the program.
    if (form != nullptr && MainFormWindow() == nullptr) break;
  }
}

// The form goes with its application window: hidden while the window is minimized, shown and
// active again whenever the window is restored, by whatever route (the taskbar, the system menu,
// another copy, any program's ShowWindow). What hid the form does not matter: the shell's
// minimize hides it as an owned window before this sees the window minimized.
void TWin32Application::FormFollowsWindow(WPARAM size_type) {
  HWND form = MainFormWindow();
  if (form == nullptr || !main_form_shown_) return;
  if (size_type == SIZE_MINIMIZED) {
    if (::IsWindowVisible(form)) ::ShowWindow(form, SW_HIDE);
  } else if ((size_type == SIZE_RESTORED || size_type == SIZE_MAXIMIZED) && !::IsWindowVisible(form)) {
    ::ShowWindow(form, SW_SHOW);
  }
}

LRESULT CALLBACK TWin32Application::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = static_cast<TWin32Application*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* application = reinterpret_cast<TWin32Application*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  HWND main_form = application != nullptr ? application->MainFormWindow() : nullptr;
  switch (message) {
    case WM_SIZE:
      if (application != nullptr) application->FormFollowsWindow(wparam);
      break;
    case WM_SETFOCUS:
      // Activating the application (from the taskbar or another copy) activates the form.
      if (main_form != nullptr && ::IsWindowVisible(main_form) && ::IsWindowEnabled(main_form)) {
        ::SetForegroundWindow(main_form);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (main_form != nullptr) ::PostMessageA(main_form, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}
