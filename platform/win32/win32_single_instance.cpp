#include "platform/win32/win32_single_instance.h"

#include <string>
#include <utility>

#include "platform/win32/unique_handle.h"
#include "platform/win32/window_handle_win32.h"
#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs.
#include <sddl.h>

namespace {

// The private namespace's handle: closed, not destroyed, so that the other holders keep it.
struct TNamespaceTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE space) { ::ClosePrivateNamespace(space, 0); }
};

struct TBoundaryTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE boundary) { ::DeleteBoundaryDescriptor(boundary); }
};

struct TLocalMemoryTraits {
  using THandle = PSECURITY_DESCRIPTOR;
  static PSECURITY_DESCRIPTOR Invalid() { return nullptr; }
  static void Close(PSECURITY_DESCRIPTOR memory) { ::LocalFree(memory); }
};

using TUniqueNamespace = TUniqueResource<TNamespaceTraits>;

class TWin32Lock final : public TLock {
 public:
  explicit TWin32Lock(TUniqueHandle mutex, TUniqueNamespace space = TUniqueNamespace())
      : space_(std::move(space)), mutex_(std::move(mutex)) {}

 private:
  TUniqueNamespace space_;  // declared first: it goes after the mutex made in it
  TUniqueHandle mutex_;
};

// The names here are the program's own, in ASCII.
std::wstring Widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// The namespace's alias, which only names it inside this process.
constexpr wchar_t kNamespaceAlias[] = L"OrvellaAdministrators";
// Administrators and the system may open the namespace and make objects in it; nobody else.
constexpr wchar_t kNamespaceAccess[] = L"D:(A;;GA;;;BA)(A;;GA;;;SY)";

TNamedLock Failed(DWORD error, const char* operation) {
  return {nullptr, false, {static_cast<std::int32_t>(error == 0 ? ERROR_GEN_FAILURE : error), operation}};
}

TNamedLock Answer(TUniqueHandle mutex, DWORD error, TUniqueNamespace space = TUniqueNamespace()) {
  // CreateMutex answers ERROR_INVALID_HANDLE when the name is an event's, a semaphore's, a file
  // mapping's or another object's of the namespace: the name exists, it is just not a mutex.
  if (!mutex && error == ERROR_INVALID_HANDLE) {
    return {nullptr, false, {static_cast<std::int32_t>(error), "CreateMutex", TErrorKind::Exists}};
  }
  if (!mutex) return Failed(error, "CreateMutex");
  return {std::make_unique<TWin32Lock>(std::move(mutex), std::move(space)), error == ERROR_ALREADY_EXISTS, {}};
}

}  // namespace

// The mutex is never owned and never waited on: only its existence under the name counts.
TNamedLock TWin32SingleInstance::CreateNamedLock(std::string_view name) {
  const std::string text(name);
  TUniqueHandle mutex(::CreateMutexA(nullptr, FALSE, text.c_str()));
  const DWORD error = ::GetLastError();  // straight after the call that set it
  return Answer(std::move(mutex), error);
}

// A private namespace whose boundary holds the Administrators group: only a caller with that group
// in its token can make or open it, and its own access list lets in only administrators and the
// system, so no ordinary account can make the lock in it first.
std::optional<TNamedLock> CreateAdministratorsMutex(std::wstring_view boundary_name, std::wstring_view alias,
                                                    std::wstring_view mutex_name) {
  const std::wstring boundary_text(boundary_name);
  const std::wstring alias_text(alias);
  // Wine 8 answers NULL here, and ends the process in CreatePrivateNamespaceW: nothing below may
  // run on a system that gave no boundary descriptor.
  TUniqueResource<TBoundaryTraits> boundary(::CreateBoundaryDescriptorW(boundary_text.c_str(), 0));
  if (!boundary) return std::nullopt;
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size)) {
    return Failed(::GetLastError(), "CreateWellKnownSid");
  }
  HANDLE descriptor = boundary.release();
  const BOOL added = ::AddSIDToBoundaryDescriptor(&descriptor, administrators);  // may move the descriptor
  const DWORD add_error = ::GetLastError();
  boundary.reset(descriptor);
  if (!added) return Failed(add_error, "AddSIDToBoundaryDescriptor");

  TUniqueResource<TLocalMemoryTraits> access;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kNamespaceAccess, SDDL_REVISION_1, access.put(),
                                                              nullptr)) {
    return Failed(::GetLastError(), "ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, access.get(), FALSE};
  TUniqueNamespace space(::CreatePrivateNamespaceW(&attributes, boundary.get(), alias_text.c_str()));
  if (!space) {
    DWORD error = ::GetLastError();
    const char* operation = "CreatePrivateNamespace";
    if (error == ERROR_ALREADY_EXISTS) {
      space.reset(::OpenPrivateNamespaceW(boundary.get(), alias_text.c_str()));
      error = ::GetLastError();
      operation = "OpenPrivateNamespace";
    }
    // Refused (access denied): the caller is not an administrator (or runs without the group enabled).
    if (!space) return Failed(error, operation);
  }
  const std::wstring lock_name = alias_text + L"\\" + std::wstring(mutex_name);
  TUniqueHandle mutex(::CreateMutexW(nullptr, FALSE, lock_name.c_str()));
  const DWORD error = ::GetLastError();  // straight after the call that set it
  return Answer(std::move(mutex), error, std::move(space));
}

std::optional<TNamedLock> TWin32SingleInstance::CreateAdministratorsLock(std::string_view name) {
  const std::wstring boundary_name = Widen(name);
  return CreateAdministratorsMutex(boundary_name, kNamespaceAlias, boundary_name);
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
