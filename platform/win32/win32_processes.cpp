#include "platform/win32/win32_processes.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_name.h"
#include "platform/text.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_file_identity.h"
#include "platform/win32/windows_api.h"

#include <tlhelp32.h>

extern "C" LONG NTAPI NtQueryInformationProcess(HANDLE process, int information_class, PVOID information,
                                                ULONG length, PULONG result_length);

namespace {

// The mark the system sets on processes whose end stops it; mingw declares neither the class nor
// the statuses that say the system has no such mark.
constexpr int kProcessBreakOnTermination = 29;
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003L);
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002L);

// The wide entry, by its own name so that the build's character set cannot swap in the other one:
// the ANSI one holds a name in 260 bytes, which a name of 260 characters in UTF-8 does not fit.
using TProcessEntry32 = tagPROCESSENTRY32W;
#ifdef _WIN64
static_assert(sizeof(TProcessEntry32) == 568);
#endif

using TCreateSnapshot = HANDLE(WINAPI*)(DWORD, DWORD);
using TProcessWalk = BOOL(WINAPI*)(HANDLE, TProcessEntry32*);

template <class Function>
Function As(void* address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

void* Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

TSystemError Error(DWORD code, const char* operation) {
  return {static_cast<std::int32_t>(code == 0 ? ERROR_GEN_FAILURE : code), operation};
}

class TWin32Process final : public TProcess {
 public:
  TWin32Process(TUniqueHandle handle, DWORD process_id) : handle_(std::move(handle)), process_id_(process_id) {}

  std::uint32_t Id() const override { return process_id_; }

  // Asked while the handle is held: the id names this process, and no other, until it is let go.
  TProcessProtection Protection() override {
    if (process_id_ == ::GetCurrentProcessId()) return TProcessProtection::Self;
    DWORD own_session = 0;
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session) ||
        !::ProcessIdToSessionId(process_id_, &session)) {
      return TProcessProtection::Unknown;
    }
    if (session != own_session) return TProcessProtection::OtherSession;
    ULONG critical = 0;
    const LONG status =
        NtQueryInformationProcess(handle_.get(), kProcessBreakOnTermination, &critical, sizeof critical, nullptr);
    if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented) return TProcessProtection::None;
    if (status < 0) return TProcessProtection::Unknown;
    return critical != 0 ? TProcessProtection::Critical : TProcessProtection::None;
  }

  std::optional<std::string> ImagePath() override {
    const std::optional<std::u16string> image = WideImagePath();
    if (!image) return std::nullopt;
    return WideToAnsi(*image);
  }

  // Asked of the image's own name in UTF-16: an ANSI spelling of it may name another file.
  TFileIdentityResult ImageIdentity() override {
    const std::optional<std::u16string> image = WideImagePath();
    if (!image) return {{}, {}, Error(::GetLastError(), "QueryFullProcessImageName")};
    return FileIdentityOfPath(*image);
  }

  TSystemError Terminate(std::uint32_t exit_code) override {
    if (::TerminateProcess(handle_.get(), exit_code)) return {};
    return Error(::GetLastError(), "TerminateProcess");
  }

  TExitWait WaitForExit(std::chrono::milliseconds bound) override {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(bound.count() > 0 ? bound.count() : 0);
    HANDLE handle = handle_.get();
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      // The form's messages keep flowing while we wait: the caller runs on the user-interface
      // thread. The process handle comes first, so an exit wins over waiting input.
      const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &handle, remaining, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (result == WAIT_OBJECT_0) return TExitWait::Exited;
      if (result == WAIT_TIMEOUT) return TExitWait::StillRunning;
      if (result != WAIT_OBJECT_0 + 1) return TExitWait::Failed;
      if (!DispatchWaiting()) return WaitWithoutMessages(deadline);
    }
  }

 private:
  // False when the program was asked to quit: the quit is posted again for the event loop, and
  // no more messages are taken here.
  static bool DispatchWaiting() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    return true;
  }

  TExitWait WaitWithoutMessages(ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    switch (::WaitForSingleObject(handle_.get(), remaining)) {
      case WAIT_OBJECT_0: return TExitWait::Exited;
      case WAIT_TIMEOUT: return TExitWait::StillRunning;
      default: return TExitWait::Failed;
    }
  }

  // The system's own form of the name, with its drive letter; a path reaches 32767 characters.
  std::optional<std::u16string> WideImagePath() const {
    std::vector<wchar_t> buffer(32768);
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!::QueryFullProcessImageNameW(handle_.get(), 0, buffer.data(), &length)) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
  }

  TUniqueHandle handle_;
  DWORD process_id_;
};

}  // namespace

TWin32Processes::TWin32Processes(std::string toolhelp_module) : module_name_(std::move(toolhelp_module)) {}

TWin32Processes::TToolhelp TWin32Processes::Bind() {
  const std::lock_guard<std::mutex> lock(bind_mutex_);
  if (toolhelp_.present) return toolhelp_;
  // Only an already-loaded module: nothing is loaded from disk on the program's behalf.
  HMODULE module = ::GetModuleHandleA(module_name_.c_str());
  if (module == nullptr) return toolhelp_;  // looked up again at the next use
  toolhelp_.create_snapshot = Lookup(module, "CreateToolhelp32Snapshot");
  toolhelp_.first = Lookup(module, "Process32FirstW");
  toolhelp_.next = Lookup(module, "Process32NextW");
  toolhelp_.present = toolhelp_.create_snapshot != nullptr;
  return toolhelp_;
}

std::vector<TProcessEntry> TWin32Processes::Snapshot() {
  std::vector<TProcessEntry> entries;
  const TToolhelp toolhelp = Bind();
  if (!toolhelp.present || toolhelp.first == nullptr || toolhelp.next == nullptr) return entries;
  TUniqueSnapshot snapshot(As<TCreateSnapshot>(toolhelp.create_snapshot)(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return entries;
  const auto first = As<TProcessWalk>(toolhelp.first);
  const auto next = As<TProcessWalk>(toolhelp.next);
  TProcessEntry32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL delivered = first(snapshot.get(), &entry); delivered; delivered = next(snapshot.get(), &entry)) {
    // The name is NUL-ended within its 260 characters; a full buffer without a NUL is kept whole.
    std::size_t length = 0;
    while (length < std::size(entry.szExeFile) && entry.szExeFile[length] != L'\0') ++length;
    entries.push_back(
        {entry.th32ProcessID, WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(entry.szExeFile), length))});
    entry.dwSize = sizeof entry;
  }
  return entries;
}

TOpenProcessResult TWin32Processes::OpenProcess(std::uint32_t process_id) {
  // The rights to end it, to learn that it has ended, and to ask its image and protection.
  TUniqueHandle handle(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!handle) {
    const DWORD code = ::GetLastError();
    // The system refuses an id that names no process as an invalid parameter.
    if (code == ERROR_INVALID_PARAMETER) {
      return {nullptr, {kErrorInvalidParameter, "OpenProcess", TErrorKind::NotFound}};
    }
    return {nullptr, Error(code, "OpenProcess")};
  }
  return {std::make_unique<TWin32Process>(std::move(handle), process_id), {}};
}

TFileIdentityResult TWin32Processes::FileIdentity(std::string_view path) {
  return FileIdentityOfPath(AnsiToWide(path));
}

namespace {

// The name as the system is handed it: before Windows 10 1903 the text is in the legacy code page,
// where every byte is a character.
std::optional<std::u16string> WideName(std::string_view name) {
  if (TextIsUtf8()) return FileNameUnits(name);
  return AnsiToWide(name);
}

}  // namespace

bool TWin32Processes::FileNamesEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto wide_a = WideName(a);
  const auto wide_b = WideName(b);
  if (!wide_a || !wide_b) return false;
  // The system counts in int: a name of 2^31 units is no file's.
  constexpr std::size_t kMost = 0x7FFFFFFF;
  if (wide_a->size() != wide_b->size() || wide_a->size() > kMost) return false;
  const int length = static_cast<int>(wide_a->size());
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wide_a->data()), length,
                                reinterpret_cast<const wchar_t*>(wide_b->data()), length, TRUE) == CSTR_EQUAL;
}
