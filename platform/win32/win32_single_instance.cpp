#include "platform/win32/win32_single_instance.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace {

HWND Window(TTopWindow window) { return reinterpret_cast<HWND>(window); }

}  // namespace

// The mutex is never owned and never waited on: only its existence under the name counts.
TNamedLock TWin32SingleInstance::CreateNamedLock(std::string_view name) {
  const std::string text(name);
  const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, text.c_str());
  const DWORD error = ::GetLastError();  // straight after the call that set it
  return {reinterpret_cast<TLockHandle>(mutex), error == ERROR_ALREADY_EXISTS};
}

void TWin32SingleInstance::CloseNamedLock(TLockHandle handle) {
  if (handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::optional<TTopWindow> TWin32SingleInstance::FindWindowByText(std::string_view text) const {
  const std::string name(text);
  const HWND found = ::FindWindowA(nullptr, name.c_str());
  if (found == nullptr) return std::nullopt;
  return reinterpret_cast<TTopWindow>(found);
}

bool TWin32SingleInstance::IsMinimized(TTopWindow window) const { return ::IsIconic(Window(window)) != FALSE; }

void TWin32SingleInstance::Restore(TTopWindow window) { ::ShowWindow(Window(window), SW_RESTORE); }

void TWin32SingleInstance::BringToTop(TTopWindow window) { ::BringWindowToTop(Window(window)); }

void TWin32SingleInstance::SetForeground(TTopWindow window) { ::SetForegroundWindow(Window(window)); }
