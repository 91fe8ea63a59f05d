#include "platform/win32/win32_single_instance.h"

#include <string>
#include <utility>

#include "platform/win32/unique_handle.h"
#include "platform/win32/window_handle_win32.h"
#include "platform/win32/windows_api.h"

namespace {

class TWin32Lock final : public TLock {
 public:
  explicit TWin32Lock(TUniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  TUniqueHandle mutex_;
};

}  // namespace

// The mutex is never owned and never waited on: only its existence under the name counts.
TNamedLock TWin32SingleInstance::CreateNamedLock(std::string_view name) {
  const std::string text(name);
  TUniqueHandle mutex(::CreateMutexA(nullptr, FALSE, text.c_str()));
  const DWORD error = ::GetLastError();  // straight after the call that set it
  TLockPtr lock = mutex ? std::make_unique<TWin32Lock>(std::move(mutex)) : nullptr;
  return {std::move(lock), error == ERROR_ALREADY_EXISTS};
}

std::optional<TWindowHandle> TWin32SingleInstance::FindWindowByText(std::string_view text) const {
  const std::string name(text);
  const HWND found = ::FindWindowA(nullptr, name.c_str());
  if (found == nullptr) return std::nullopt;
  return FromHwnd(found);
}

// The window found is another program's, and its thread may be busy or hung: nothing here waits
// for that thread. The state is read from the window itself, and every change is queued for the
// thread to carry out when it next handles its messages.
bool TWin32SingleInstance::IsMinimized(TWindowHandle window) const { return ::IsIconic(ToHwnd(window)) != FALSE; }

void TWin32SingleInstance::Restore(TWindowHandle window) { ::ShowWindowAsync(ToHwnd(window), SW_RESTORE); }

// BringWindowToTop, without waiting for the window's thread to carry it out.
void TWin32SingleInstance::BringToTop(TWindowHandle window) {
  ::SetWindowPos(ToHwnd(window), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

// The input goes to the window's thread at once; the window activates itself when that thread
// handles the notice, which is queued, not sent, for a thread of another process.
void TWin32SingleInstance::SetForeground(TWindowHandle window) { ::SetForegroundWindow(ToHwnd(window)); }
