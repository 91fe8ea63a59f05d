/*
 * Asks the Windows service manager for its services and drivers and answers those set to start
 * automatically, plus those whose settings could not be read. Read walks the enumeration in
 * batches, keeping its place in a resume value, and hands each entry to ReadConfiguration, which
 * opens the service and decides whether it is listed. A failure on one service stays in that
 * service's record, while a failed enumeration empties the list and leaves only the error.
 */
#include "platform/win32/win32_autostart_services.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/unique_handle.h"

namespace {

struct TScHandleTraits {
  using THandle = SC_HANDLE;
  static SC_HANDLE Invalid() { return nullptr; }
  static void Close(SC_HANDLE handle) { ::CloseServiceHandle(handle); }
};
using TUniqueScHandle = TUniqueResource<TScHandleTraits>;

std::string Ansi(const wchar_t* text) {
  if (text == nullptr) return {};
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

// Call it straight after the failing call: another API call in between may replace the thread's
// error code.
TSystemError LastError(const char* operation) { return {static_cast<std::int32_t>(::GetLastError()), operation}; }

// A buffer of DWORDs (the answers hold pointers and DWORDs, so they need that alignment).
class TAnswerBuffer {
 public:
  BYTE* data() { return reinterpret_cast<BYTE*>(words_.data()); }
  DWORD size() const { return static_cast<DWORD>(words_.size() * sizeof(ULONGLONG)); }
  // Rounds up to whole 8-byte words, so size() may exceed the request: 8193 bytes become 1025
  // words, or 8200 bytes. The storage may move, so pointers taken from data() earlier are no
  // longer valid.
  void Grow(DWORD bytes) {
    words_.resize((static_cast<std::size_t>(bytes) + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
  }

 private:
  std::vector<ULONGLONG> words_ = std::vector<ULONGLONG>(1024);
};

// The configuration's start type; Unknown with the error when it cannot be read. Only automatic
// services carry on to the image path.
void ReadConfiguration(SC_HANDLE manager, const wchar_t* name, TAutostartService& service, bool& listed) {
  listed = true;
  const TUniqueScHandle handle(::OpenServiceW(manager, name, SERVICE_QUERY_CONFIG));
  if (handle.get() == nullptr) {
    service.config_error = LastError("OpenServiceW");
    // A service deleted since it was enumerated is left out; another failure, such as a denied
    // open, keeps it listed with the error.
    listed = service.config_error.code != kErrorServiceDoesNotExist;
    return;
  }
  TAnswerBuffer buffer;
  DWORD needed = 0;
  for (int attempt = 0;; ++attempt) {
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (::QueryServiceConfigW(handle.get(), config, buffer.size(), &needed)) break;
    const DWORD error = ::GetLastError();
    // At most four queries and three growths, as the configuration may change between calls. When
    // the needed size already fits, growing would not help.
    if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 3 || needed <= buffer.size()) {
      service.config_error = {static_cast<std::int32_t>(error), "QueryServiceConfigW"};
      return;
    }
    buffer.Grow(needed);
  }
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (config->dwStartType != SERVICE_AUTO_START) {
    listed = false;
    return;
  }
  service.image_path = Ansi(config->lpBinaryPathName);
  service.start = TServiceStart::Automatic;
  SERVICE_DELAYED_AUTO_START_INFO delayed{};
  if (!::QueryServiceConfig2W(handle.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                              reinterpret_cast<BYTE*>(&delayed), sizeof delayed, &needed)) {
    // A manager that does not know the flag (Wine's) has no delayed start: nothing is unknown.
    if (::GetLastError() != ERROR_INVALID_LEVEL) service.config_error = LastError("QueryServiceConfig2W");
    return;
  }
  if (delayed.fDelayedAutostart) service.start = TServiceStart::DelayedAutomatic;
}

}  // namespace

TAutostartServiceList TWin32AutostartServices::Read() const {
  TAutostartServiceList answer;
  const TUniqueScHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (manager.get() == nullptr) {
    answer.error = LastError("OpenSCManagerW");
    return answer;
  }
  // Drivers too: a driver set to start automatically is loaded at boot like a service.
  constexpr DWORD kTypes = SERVICE_WIN32 | SERVICE_DRIVER;
  TAnswerBuffer buffer;
  DWORD resume = 0;
  std::uint32_t seen = 0;
  for (bool more = true; more;) {
    DWORD needed = 0;
    DWORD returned = 0;
    if (::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, kTypes, SERVICE_STATE_ALL, buffer.data(),
                                buffer.size(), &needed, &returned, &resume, nullptr)) {
      more = false;
    } else if (::GetLastError() == ERROR_MORE_DATA) {
      // What fitted is answered; a buffer too small for even one entry grows.
      if (returned == 0) {
        if (needed <= buffer.size()) {
          answer.error = LastError("EnumServicesStatusExW");
          answer.services.clear();
          return answer;
        }
        buffer.Grow(needed);
        continue;
      }
    } else {
      answer.error = LastError("EnumServicesStatusExW");
      answer.services.clear();
      return answer;
    }
    // The entries' names point into buffer, so this batch is used up before the next call
    // overwrites it; ReadConfiguration has a buffer of its own.
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
      // seen counts enumerated entries, listed or not, so the limit bounds how many services are
      // opened. Exactly that many cut nothing short; one more sets the flag and keeps what was
      // gathered.
      if (seen >= kMaxServicesListed) {
        answer.cut_short = true;
        return answer;
      }
      ++seen;
      const ENUM_SERVICE_STATUS_PROCESSW& entry = entries[i];
      TAutostartService service;
      service.name = Ansi(entry.lpServiceName);
      service.display_name = Ansi(entry.lpDisplayName);
      service.key = ServiceRegistryKey(service.name);
      service.kind = (entry.ServiceStatusProcess.dwServiceType & SERVICE_DRIVER) != 0 ? TServiceKind::Driver
                                                                                      : TServiceKind::Process;
      bool listed = false;
      // Opened by the UTF-16 name, since the ANSI copy may have lost characters to "?".
      ReadConfiguration(manager.get(), entry.lpServiceName, service, listed);
      if (listed) answer.services.push_back(std::move(service));
    }
  }
  return answer;
}
