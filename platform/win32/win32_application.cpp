#include "platform/win32/win32_application.h"

#include <commctrl.h>

#include <string>

namespace {

constexpr char kApplicationClass[] = "OrvellaApplication";

// The main form's window, for the application window's procedure (one application per process).
HWND g_main_form = nullptr;

}  // namespace

TWin32Application::TWin32Application(HINSTANCE instance) : instance_(instance) {}

TWin32Application::~TWin32Application() {
  main_form_.reset();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void TWin32Application::Initialize() {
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
                              top, 0, 0, nullptr, nullptr, instance_, nullptr);
}

std::string TWin32Application::Title() const {
  char buffer[kMaxTitleLength + 1] = {};
  const int length = ::GetWindowTextA(window_, buffer, static_cast<int>(sizeof buffer));
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

void TWin32Application::SetTitle(std::string_view title) { ::SetWindowTextA(window_, std::string(title).c_str()); }

void TWin32Application::Terminate() { ::PostQuitMessage(0); }

TWin32Form& TWin32Application::CreateForm(const TFormSpec& spec, TFormEvents& events) {
  auto form = std::make_unique<TWin32Form>(instance_, window_, spec, events);
  TWin32Form& created = *form;
  if (!main_form_) {
    main_form_ = std::move(form);
    g_main_form = created.Handle();
  } else {
    form.release();  // owned by its window from here on; not used by this program
  }
  return created;
}

void TWin32Application::DiscardMainForm() {
  g_main_form = nullptr;
  main_form_.reset();
}

void TWin32Application::Run() {
  if (show_main_form_ && main_form_ && main_form_->Handle() != nullptr) {
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    main_form_->Show();
  }
  MSG message{};
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    HWND form = MainFormWindow();
    if (form != nullptr && ::IsDialogMessageA(form, &message)) {
      if (main_form_->Handle() == nullptr) break;
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    // Closing the main form ends the program.
    if (main_form_ && main_form_->Handle() == nullptr) break;
  }
}

LRESULT CALLBACK TWin32Application::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // The form goes with its application window: hidden when minimized, back when restored.
      if (g_main_form != nullptr && wparam == SIZE_MINIMIZED) ::ShowWindow(g_main_form, SW_HIDE);
      if (g_main_form != nullptr && wparam == SIZE_RESTORED && !::IsWindowVisible(g_main_form)) {
        ::ShowWindow(g_main_form, SW_SHOW);
      }
      break;
    case WM_SETFOCUS:
      // Activating the application (from the taskbar or another copy) activates the form.
      if (g_main_form != nullptr && ::IsWindowVisible(g_main_form) && ::IsWindowEnabled(g_main_form)) {
        ::SetForegroundWindow(g_main_form);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (g_main_form != nullptr) ::PostMessageA(g_main_form, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}
