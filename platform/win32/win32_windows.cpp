#include "platform/win32/win32_windows.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <future>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/text.h"
#include "platform/win32/window_handle_win32.h"
#include "platform/win32/windows_api.h"

namespace {

// The texts are asked in UTF-16 and converted once: the ANSI calls' lengths count UTF-16 units
// or guess, and a buffer sized by them may cut a UTF-8 text (three bytes for one unit).
std::string WindowText(HWND window) {
  // Nearly every text fits the first buffer; only longer ones pay for asking the length.
  std::wstring text(256, L'\0');
  for (;;) {
    const int copied = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    if (copied <= 0) return {};
    if (static_cast<std::size_t>(copied) >= text.size() - 1) {
      // The text may have been cut: make room for all of it (and for a text that grows meanwhile).
      const int length = ::GetWindowTextLengthW(window);
      const std::size_t wanted = static_cast<std::size_t>(length > 0 ? length : 0) + 2;
      if (wanted > text.size()) {
        text.assign(wanted, L'\0');
        continue;
      }
    }
    return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), static_cast<std::size_t>(copied)));
  }
}

std::string ClassName(HWND window) {
  wchar_t buffer[257] = {};  // class names hold at most 256 characters
  const int copied = ::GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  if (copied <= 0) return {};
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(copied)));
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

// Which windows a reader takes.
enum class TOwner { Any, OtherProcesses };

// What a reader makes of one handle: nothing when it names no window (any more); left for the
// caller when the reader takes only other processes' windows and this one is the program's own.
struct TRead {
  std::optional<TWindowInfo> info;
  bool left = false;
};

TRead Read(HWND window, bool top_level, TClassNames* class_names = nullptr, TOwner owner = TOwner::Any) {
  DWORD process_id = 0;
  const DWORD thread_id = ::GetWindowThreadProcessId(window, &process_id);
  if (thread_id == 0) return {};  // not a window (any more)
  const bool own = process_id == ::GetCurrentProcessId();
  if (own && owner == TOwner::OtherProcesses) return {.info = std::nullopt, .left = true};
  TWindowInfo info;
  info.handle = FromHwnd(window);
  info.text = WindowText(window);
  info.class_name = ClassName(window, own ? nullptr : class_names);
  info.visible = top_level ? TopLevelWindowVisible(window) : ::IsWindowVisible(window) != FALSE;
  info.thread_id = thread_id;
  info.process_id = process_id;
  return {.info = std::move(info)};
}

// Reads handles[begin, end) into read[begin, end).
void ReadTopLevel(const std::vector<HWND>& handles, std::size_t begin, std::size_t end, std::vector<TRead>& read,
                  TOwner owner) {
  TClassNames class_names;
  for (std::size_t i = begin; i < end; ++i) read[i] = Read(handles[i], true, &class_names, owner);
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

// Fewer windows than this are read faster by one reader than it takes to start a second.
constexpr std::size_t kSecondReaderFrom = 64;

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
  return ReadTopLevelWindows(TopLevelHandles(), TWindowOwners::Any);
}

std::vector<std::uint32_t> TWin32Windows::TopLevelHandles() {
  // The handles first, then the reading: a window procedure that answers WM_GETTEXT runs
  // outside the enumeration. EnumWindows lists the same windows in the same order, but under Wine
  // it asks the system once more per window whether it still exists; Read asks that anyway.
  std::vector<HWND> handles;
  handles.reserve(256);
  ::EnumDesktopWindows(nullptr, CollectWindow, reinterpret_cast<LPARAM>(&handles));
  const std::vector<HWND> message_only = MessageOnlyWindows();
  std::vector<std::uint32_t> listed;
  listed.reserve(handles.size());
  for (HWND window : handles) {
    if (std::find(message_only.begin(), message_only.end(), window) == message_only.end()) {
      listed.push_back(FromHwnd(window));
    }
  }
  return listed;
}

std::vector<TWindowInfo> TWin32Windows::ReadTopLevelWindows(const std::vector<std::uint32_t>& listed,
                                                            TWindowOwners owners) {
  std::vector<HWND> handles;
  handles.reserve(listed.size());
  for (std::uint32_t handle : listed) handles.push_back(ToHwnd(handle));
  const TOwner first_owner = owners == TWindowOwners::Any ? TOwner::Any : TOwner::OtherProcesses;

  // Under Wine every question about another process's window is a round trip to the server, and
  // most of a round trip is waiting: a second reader takes the later half and overlaps its waits
  // with ours. It leaves the program's own windows to this thread: their texts come from their
  // window procedures, which run on threads of ours that may be waiting for this very call.
  std::vector<TRead> read(handles.size());
  std::size_t half = handles.size() >= kSecondReaderFrom ? handles.size() / 2 : handles.size();
  std::future<void> second;
  if (half < handles.size()) {
    try {
      second = std::async(std::launch::async, ReadTopLevel, std::cref(handles), half, handles.size(), std::ref(read),
                          TOwner::OtherProcesses);
    } catch (const std::system_error&) {
      half = handles.size();  // no thread to be had: this one reads them all
    }
  }
  ReadTopLevel(handles, 0, half, read, first_owner);
  if (second.valid()) second.get();
  std::vector<TWindowInfo> windows;
  windows.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    // The program's own: no class cache needed. A read of other processes' windows leaves them.
    if (read[i].left && owners == TWindowOwners::Any) read[i] = Read(handles[i], true);
    // A window destroyed since the enumeration is left out.
    if (read[i].info) windows.push_back(std::move(*read[i].info));
  }
  return windows;
}

std::optional<TWindowInfo> TWin32Windows::ReadWindow(std::uint32_t handle) {
  if (handle == 0) return std::nullopt;
  return Read(ToHwnd(handle), false).info;
}
