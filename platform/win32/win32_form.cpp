#include "platform/win32/win32_form.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/text.h"
#include "platform/win32/unique_handle.h"

namespace {

constexpr char kFormClass[] = "OrvellaForm";
// Activation is handled after the activating message is done, as the desktop expects.
constexpr UINT kActivated = WM_APP + 1;
constexpr UINT_PTR kMakeTooltipTimer = 1;

const char* WindowClassOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::Label: return "STATIC";
    case TControlKind::Edit: return "EDIT";
    case TControlKind::ListBox: return "LISTBOX";
    case TControlKind::Button: return "BUTTON";
  }
  return "STATIC";
}

DWORD StyleOf(const TControlLayout& layout) {
  DWORD style = WS_CHILD | WS_VISIBLE | (layout.tab_stop ? WS_TABSTOP : 0);
  switch (layout.kind) {
    case TControlKind::Label: return style | (layout.centred ? SS_CENTER : SS_LEFT) | SS_NOPREFIX;
    case TControlKind::Edit: return style | ES_AUTOHSCROLL;
    case TControlKind::ListBox: return style | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    case TControlKind::Button: return style | BS_PUSHBUTTON;
  }
  return style;
}

DWORD ExStyleOf(TControlKind kind) {
  return kind == TControlKind::Edit || kind == TControlKind::ListBox ? WS_EX_CLIENTEDGE : 0;
}

// Texts and rows go to the controls and come back in their wide form, converted here once: under
// Wine the ANSI calls of a control count UTF-8 texts wrongly (a field's length read as none).
std::wstring Wide(std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

void TWin32Form::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &TWin32Form::WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  window_class.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
  window_class.lpszClassName = kFormClass;
  ::RegisterClassExA(&window_class);
}

TWin32Form::TWin32Form(HINSTANCE instance, HWND owner, const TFormLayout& layout, TFormEvents& events)
    : instance_(instance), layout_(layout), events_(events) {
  dpi_ = ::GetDeviceCaps(TScreenDc().get(), LOGPIXELSY);
  if (dpi_ <= 0) dpi_ = 96;

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, Scale(layout.client_width), Scale(layout.client_height)};
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Made where it is first shown, centred on the desktop: moving it there when it is shown cost
  // under Wine some 9 ms of the start.
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const std::string caption(layout.caption);
  ::CreateWindowExA(ex_style, kFormClass, caption.c_str(), style, left, top, width, height, owner, nullptr, instance,
                    this);
}

TWin32Form::~TWin32Form() {
  // The window goes before its fonts: its controls use them to the end.
  if (window_ != nullptr) ::DestroyWindow(window_);
}

int TWin32Form::Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void TWin32Form::Show() {
  if (window_ == nullptr) return;
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

void TWin32Form::CreateControls() {
  const std::string font_name(layout_.font_name);
  const int height = -::MulDiv(layout_.font_points, dpi_, 72);
  for (auto [font, weight] : {std::pair{&font_, FW_NORMAL}, std::pair{&bold_font_, FW_BOLD}}) {
    font->reset(::CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, font_name.c_str()));
  }
  ::SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  // Controls are made in table order, which is also the order the Tab key follows.
  for (const TControlLayout& control : layout_.controls) CreateControl(control);
}

void TWin32Form::CreateTooltip() {
  tooltip_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               instance_, nullptr);
  if (tooltip_ == nullptr) return;
  tooltip_texts_.reserve(layout_.controls.size());
  for (const TControlLayout& control : layout_.controls) {
    if (!control.tooltip.empty()) AddTooltip(Control(control.id), control.tooltip);
  }
}

// The tooltip learns where the mouse is from the messages the event loop hands it. Letting it
// subclass the tools instead costs a window-property lookup on every message a list box gets: under
// Wine a round trip to the server each, which made filling the startup list ten times slower.
// It is made when the mouse first comes: making it costs more than all the controls together, and
// no tooltip shows before the mouse rests on a list. It waits for the form to be drawn, though: a
// form that appears under the mouse gets a mouse message before its first paint, and the operator
// would see the form only after the tooltip was made (under Wine some 35 ms later). A timer's
// message comes only when nothing waits to be drawn; the tooltip then learns where the mouse is
// from the latest mouse message.
void TWin32Form::RelayMouseMessage(const MSG& message) {
  if (message.message < WM_MOUSEFIRST || message.message > WM_MOUSELAST) return;
  if (!tooltip_made_) {
    last_mouse_message_ = message;
    if (!tooltip_due_) tooltip_due_ = ::SetTimer(window_, kMakeTooltipTimer, USER_TIMER_MINIMUM, nullptr) != 0;
    if (!tooltip_due_) MakeDueTooltip();
    return;
  }
  if (tooltip_ == nullptr) return;
  MSG relayed = message;
  ::SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void TWin32Form::MakeDueTooltip() {
  if (tooltip_due_) ::KillTimer(window_, kMakeTooltipTimer);
  tooltip_due_ = false;
  tooltip_made_ = true;
  CreateTooltip();
  if (tooltip_ != nullptr && ::IsWindow(last_mouse_message_.hwnd)) {
    ::SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&last_mouse_message_));
  }
}

HWND TWin32Form::CreateControl(const TControlLayout& layout) {
  const std::string text(layout.text);
  HWND control = ::CreateWindowExA(ExStyleOf(layout.kind), WindowClassOf(layout.kind), text.c_str(),
                                   StyleOf(layout), Scale(layout.left), Scale(layout.top), Scale(layout.width),
                                   Scale(layout.height), window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance_, nullptr);
  if (control == nullptr) return nullptr;
  ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>((layout.bold ? bold_font_ : font_).get()), FALSE);
  if (layout.row_height > 0) ::SendMessageA(control, LB_SETITEMHEIGHT, 0, Scale(layout.row_height));
  return control;
}

void TWin32Form::AddTooltip(HWND control, std::string_view text) {
  if (tooltip_ == nullptr) return;
  tooltip_texts_.emplace_back(text);
  TTTOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V1_SIZE;  // understood by every version of the common controls
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = tooltip_texts_.back().data();
  ::SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK TWin32Form::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TWin32Form*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    form->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TWin32Form*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcA(window, message, wparam, lparam);
  // Nothing may be thrown through the system's code: a failure ends in a box, not a crash.
  try {
    return form->Dispatch(message, wparam, lparam);
  } catch (const std::exception& error) {
    ::MessageBoxW(window, Wide(error.what()).c_str(), nullptr, MB_OK | MB_ICONERROR);
  } catch (...) {
    ::MessageBoxA(window, "Unexpected error", nullptr, MB_OK | MB_ICONERROR);
  }
  return 0;
}

LRESULT TWin32Form::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      events_.OnCreate(*this);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        // The control that had the focus gets it back when the form is active again (after a
        // message box, another program, or a minimize and restore), as in a dialog.
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window_, focus)) focus_before_ = focus;
        break;
      }
      ::PostMessageA(window_, kActivated, 0, 0);
      if (focus_before_ != nullptr && ::IsWindow(focus_before_) && HIWORD(wparam) == 0) {
        ::SetFocus(focus_before_);
        return 0;
      }
      break;
    case kActivated:
      events_.OnActivate();
      return 0;
    case WM_TIMER:
      if (wparam != kMakeTooltipTimer) break;
      MakeDueTooltip();
      return 0;
    case WM_COMMAND: {
      const auto control = static_cast<TControlId>(LOWORD(wparam));
      if (lparam == 0) break;  // menus and accelerators: IDOK and IDCANCEL from Enter and Escape
      if (HIWORD(wparam) == BN_CLICKED && control != IDOK && control != IDCANCEL) events_.OnClick(control);
      if (HIWORD(wparam) == LBN_DBLCLK) events_.OnDoubleClick(control);
      return 0;
    }
    case WM_CLOSE:
      ::DestroyWindow(window_);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      tooltip_ = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcA(window_, message, wparam, lparam);
}

std::string TWin32Form::Text(TControlId control) const {
  HWND handle = Control(control);
  const int length = ::GetWindowTextLengthW(handle);
  if (length <= 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = ::GetWindowTextW(handle, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return WideToAnsi(text);
}

void TWin32Form::SetText(TControlId control, std::string_view text) {
  ::SetWindowTextW(Control(control), Wide(text).c_str());
}

// Rows are read back in their wide form too: under Wine the ANSI messages convert through a fixed
// buffer of the system's, which a row of some 540 characters overran.
std::vector<std::string> TWin32Form::Rows(TControlId list) const {
  HWND handle = Control(list);
  const LRESULT count = ::SendMessageW(handle, LB_GETCOUNT, 0, 0);
  std::vector<std::string> rows;
  if (count <= 0) return rows;
  rows.reserve(static_cast<std::size_t>(count));
  std::u16string row;
  for (LRESULT index = 0; index < count; ++index) {
    const LRESULT length = ::SendMessageW(handle, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) break;
    row.assign(static_cast<std::size_t>(length) + 1, u'\0');
    const LRESULT copied =
        ::SendMessageW(handle, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row.data()));
    row.resize(copied == LB_ERR ? 0 : std::min(static_cast<std::size_t>(copied), row.size() - 1));
    rows.push_back(WideToAnsi(row));
  }
  return rows;
}

void TWin32Form::SetRows(TControlId list, const std::vector<std::string>& rows) {
  HWND handle = Control(list);
  // A shown list that gains a scroll bar draws it twice, for its new frame and again for its new
  // size, and a themed scroll bar takes milliseconds to draw: the startup list's fill spent most of
  // its time there. Hidden while it takes its rows, the list is drawn once, when shown again. One
  // that has the focus stays shown, as hiding it would take the focus away.
  const bool hide = ::IsWindowVisible(handle) != FALSE && ::GetFocus() != handle;
  if (hide) ::ShowWindow(handle, SW_HIDE);
  ::SendMessageA(handle, WM_SETREDRAW, FALSE, 0);
  ::SendMessageA(handle, LB_RESETCONTENT, 0, 0);
  for (const std::string& row : rows) {
    ::SendMessageW(handle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
  }
  ::SendMessageA(handle, WM_SETREDRAW, TRUE, 0);
  if (hide) {
    ::ShowWindow(handle, SW_SHOWNA);
  } else {
    ::InvalidateRect(handle, nullptr, TRUE);
  }
}

void TWin32Form::AddRow(TControlId list, std::string_view row) {
  ::SendMessageW(Control(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
}

void TWin32Form::DeleteRow(TControlId list, std::size_t index) {
  ::SendMessageA(Control(list), LB_DELETESTRING, index, 0);
}

std::optional<std::size_t> TWin32Form::SelectedRow(TControlId list) const {
  const LRESULT selected = ::SendMessageA(Control(list), LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR || selected < 0) return std::nullopt;
  return static_cast<std::size_t>(selected);
}

void TWin32Form::SelectRow(TControlId list, std::optional<std::size_t> index) {
  ::SendMessageA(Control(list), LB_SETCURSEL, index ? static_cast<WPARAM>(*index) : static_cast<WPARAM>(-1), 0);
}

void TWin32Form::Focus(TControlId control) { ::SetFocus(Control(control)); }

void TWin32Form::ShowMessageBox(std::string_view text, std::string_view caption, TMessageIcon icon) {
  ::MessageBoxW(window_, Wide(text).c_str(), Wide(caption).c_str(),
                MB_OK | (icon == TMessageIcon::Error ? MB_ICONERROR : 0u));
}

void TWin32Form::Close() {
  if (window_ != nullptr) ::SendMessageA(window_, WM_CLOSE, 0, 0);
}
