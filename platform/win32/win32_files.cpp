#include "platform/win32/win32_files.h"

#include <algorithm>
#include <string>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace {

// CreateFile's failure is INVALID_HANDLE_VALUE, not null.
struct TFileHandleTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
using TUniqueFile = TUniqueResource<TFileHandleTraits>;

TFileError LastError() {
  const DWORD code = ::GetLastError();
  return {static_cast<std::int32_t>(code), Win32ErrorText(code)};
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string Win32ErrorText(unsigned long code) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = "System error " + std::to_string(code);
  return text;
}

bool TWin32Files::FileExists(std::string_view path) const {
  const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TFileRead TWin32Files::ReadWholeFile(std::string_view path) const {
  TUniqueFile file(::CreateFileA(std::string(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {{}, LastError()};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return {{}, LastError()};
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return {std::move(bytes), {}};
}

TFileError TWin32Files::ReplaceWholeFile(std::string_view path, std::string_view bytes) {
  const std::string target(path);
  // Windows refuses to move a file over a read-only one; Wine does not. Refused here, a read-only
  // file stays whole on both.
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {ERROR_ACCESS_DENIED, Win32ErrorText(ERROR_ACCESS_DENIED)};
  }
  const std::string temporary = target + "." + std::to_string(::GetCurrentProcessId()) + ".new";
  {
    TUniqueFile file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    if (!WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
      TFileError error = LastError();
      file.reset();
      ::DeleteFileA(temporary.c_str());
      return error;
    }
  }
  if (!::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    TFileError error = LastError();
    ::DeleteFileA(temporary.c_str());
    return error;
  }
  return {};
}
