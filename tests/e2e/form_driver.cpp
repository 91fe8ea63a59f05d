/*
 * Finds another process's windows by enumerating the top-level ones, then reads, fills and clicks
 * them with window messages. Nearly all of these pass through Send, whose time limit turns a
 * window that doesn't answer into a result of 0, which the readers take as empty text or no rows.
 * The waiting functions poll and return null or nullopt when time runs out. Text crosses as UTF-16
 * and is converted at the edges, so callers handle ANSI bytes.
 */
#include "tests/e2e/form_driver.h"

#include <sstream>
#include <thread>
#include <utility>

#include "platform/text.h"
#include "tests/support/host_files.h"

namespace {

constexpr UINT kMessageTimeoutMs = 5000;
constexpr int kMessageBoxTextId = 0xFFFF;

LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

std::string Narrow(const std::wstring& wide) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::wstring Widen(const std::string& text) {
  // MultiByteToWideChar fails for a length of 0, so empty text never reaches it.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures, the second fills. The explicit length leaves the terminator out
  // of the count; the wstring supplies its own for c_str().
  const int chars = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(chars), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), chars);
  return wide;
}

struct TSearch {
  DWORD process_id;
  const char* class_name;
  const std::optional<std::string>* text;
  bool visible_only;
  HWND found;
};

// Returning TRUE moves on to the next window, FALSE ends the enumeration with the match. The
// process is checked first and the text last, since WindowText sends messages and can wait on a
// window that doesn't answer; windows of other processes are never sent one.
BOOL CALLBACK Visit(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<TSearch*>(lparam);
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (process_id != search->process_id) return TRUE;
  if (search->visible_only && !::IsWindowVisible(window)) return TRUE;
  if (search->class_name != nullptr) {
    char class_name[256] = {};
    ::GetClassNameA(window, class_name, sizeof class_name);
    if (std::string(class_name) != search->class_name) return TRUE;
  }
  if (search->text->has_value() && WindowText(window) != **search->text) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

TChildProcess StartSetupProgram(const std::string& path) {
  TChildOptions options;
  options.guard = TStartGuard{std::chrono::seconds(15), {0}};
  return TChildProcess::Start(path, options);
}

HWND FindProcessWindow(DWORD process_id, const char* class_name, const std::optional<std::string>& text,
                       bool visible_only) {
  TSearch search{process_id, class_name, &text, visible_only, nullptr};
  ::EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForProcessWindow(DWORD process_id, const char* class_name, const std::optional<std::string>& text,
                          std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindProcessWindow(process_id, class_name, text)) != nullptr; }, timeout);
  return found;
}

std::string WindowText(HWND window) {
  const auto length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  // One unit more for the terminator, which WM_GETTEXT counts in the buffer size but not in its
  // result: for "abc" the length is 3, the buffer 4 and copied 3.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return Narrow(text);
}

void SetWindowTextTo(HWND window, const std::string& text) {
  const std::wstring wide = Widen(text);
  Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::vector<std::string> ListRows(HWND list) {
  std::vector<std::string> rows;
  const auto count = Send(list, LB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    const auto length = Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // LB_GETTEXT takes no buffer size, so the row must be measured first. An LB_ERR of -1 is taken
    // as 0 and the row still goes in as empty text, which keeps positions equal to list indexes.
    std::wstring row(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const auto copied = Send(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row.data()));
    row.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    rows.push_back(Narrow(row));
  }
  return rows;
}

void AddListRow(HWND list, const std::string& row) {
  const std::wstring wide = Widen(row);
  Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void SelectListRow(HWND list, int index) { Send(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void DoubleClickListRow(HWND list, int index) {
  // Selecting also scrolls the row into view, so the rectangle read next lies in the visible part.
  SelectListRow(list, index);
  RECT row{};
  Send(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row));
  // The middle of the row in client coordinates: a row from (0, 16) to (100, 32) is hit at (50,
  // 24).
  const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  // Sent, not posted: each is handled before the next, and all of them before this returns.
  Send(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  Send(list, WM_LBUTTONUP, 0, at);
  Send(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  Send(list, WM_LBUTTONUP, 0, at);
}

void PostClick(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

void Click(HWND button) { Send(button, BM_CLICK, 0, 0); }

std::optional<TMessageBoxSeen> WaitForMessageBox(DWORD process_id, std::chrono::milliseconds timeout) {
  HWND box = WaitForProcessWindow(process_id, "#32770", std::nullopt, timeout);
  if (box == nullptr) return std::nullopt;
  // The icon is a visible icon control; its id differs between Windows and Wine.
  bool has_icon = false;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const auto style = static_cast<DWORD>(::GetWindowLongA(child, GWL_STYLE));
    if ((style & SS_TYPEMASK) == SS_ICON && ::IsWindowVisible(child) &&
        Send(child, STM_GETICON, 0, 0) != 0) {
      has_icon = true;
    }
  }
  return TMessageBoxSeen{box, WindowText(::GetDlgItem(box, kMessageBoxTextId)), WindowText(box), has_icon};
}

void PressOk(const TMessageBoxSeen& box) { PostClick(::GetDlgItem(box.window, IDOK)); }

std::optional<TRan> WaitForRun(const std::string& program_path, std::chrono::milliseconds timeout) {
  std::optional<std::string> bytes;
  WaitUntil([&] { return (bytes = ReadFileBytes(program_path + ".ran")).has_value(); }, timeout);
  if (!bytes) return std::nullopt;
  std::istringstream lines(*bytes);
  TRan ran;
  // A record of "1234 tool.exe /x" gives created_at 1234; ignore(1) drops the one separator, and
  // the rest of the line, spaces included, becomes the command line.
  lines >> ran.created_at;
  lines.ignore(1);
  std::getline(lines, ran.command_line);
  return ran;
}
