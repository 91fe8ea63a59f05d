#include "platform/win32/win32_shell.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/plain_path.h"
#include "platform/text.h"
#include "platform/win32/pinned_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_security.h"

namespace {

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

using TShellExecuteA = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

// The shell's library is loaded when the first program is started, not with the program: the
// form is up sooner, and most runs start programs only as they end. Taken from the system
// folder, never from beside the program.
TShellExecuteA ShellExecuteEntry() {
  static const TShellExecuteA entry = [] {
    HMODULE shell = ::LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shell == nullptr ? nullptr
                            : reinterpret_cast<TShellExecuteA>(
                                  reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteA")));
  }();
  return entry;
}

}  // namespace

TLaunchResult TWin32Shell::Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                   int show) {
  // The shell takes each text up to its first NUL: a file, parameters or folder cut short there
  // would start another file, or the program with less than it was given.
  if (HasNul(file)) return kFileNotStarted;
  if (HasNul(parameters) || HasNul(directory)) return {false, ERROR_INVALID_PARAMETER};
  const std::string file_text(file);
  const std::string parameter_text(parameters);
  const std::string directory_text(directory);
  const TShellExecuteA shell_execute = ShellExecuteEntry();
  if (shell_execute == nullptr) return {false, SE_ERR_DLLNOTFOUND};
  const HINSTANCE result =
      shell_execute(owner_, nullptr, file_text.c_str(), parameter_text.empty() ? nullptr : parameter_text.c_str(),
                      directory_text.empty() ? nullptr : directory_text.c_str(), show);
  // The shell's way of saying "started": an answer above 32.
  const auto code = reinterpret_cast<std::intptr_t>(result);
  return {code > 32, code};
}

std::string TWin32Shell::SystemFolder() const {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0 || length > MAX_PATH) return "C:\\Windows\\System32";
  std::string folder(buffer, length);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

namespace {

// The path the system holds for an open object (see ReadFinalPath); "" when it cannot tell.
std::string FinalPath(HANDLE object) {
  std::wstring path;
  if (!ReadFinalPath(object, &path)) return {};
  return WideToAnsi(std::u16string(path.begin(), path.end()));
}

std::string Shown(const std::string& place) { return place.size() == 2 ? place + "\\" : place; }

TProgramCheck Refused(TProgramTrust trust, const std::string& place, std::string reason) {
  return {trust, Shown(place), std::move(reason)};
}

TProgramTrust TrustOf(TAccessVerdict verdict) {
  return verdict == TAccessVerdict::OthersMayChange ? TProgramTrust::OthersMayChange : TProgramTrust::CannotTell;
}

class TWin32CheckedProgram final : public TCheckedProgram {
 public:
  explicit TWin32CheckedProgram(std::string_view path) { check_ = Walk(std::string(path)); }

  const TProgramCheck& Check() const override { return check_; }

  // By the checked path, with CreateProcess: no file association (which HKCU can override) and no
  // search decide what runs. The file and every folder on the way are held while it starts.
  TLaunchResult Start(std::string_view parameters, std::string_view directory, int show) override {
    if (check_.trust != TProgramTrust::Trusted) return kProgramRefused;
    if (HasNul(parameters) || HasNul(directory)) return {false, ERROR_INVALID_PARAMETER};
    std::string command_line = "\"" + checked_path_ + "\"";
    if (!parameters.empty()) command_line.append(" ").append(parameters);
    const std::string folder(directory);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(checked_path_.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      return {false, static_cast<std::intptr_t>(::GetLastError())};
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    constexpr std::intptr_t kStarted = 33;  // what the shell answers for a started file
    return {true, kStarted};
  }

 private:
  // Opens the drive's root and each name below it as itself, checks it and keeps it open: a folder
  // shared for reading and writing but not deleting, so that it cannot be renamed or replaced; the
  // file for reading only. Each later name is opened below a folder held that way, which only the
  // trusted accounts may change, so the way to it cannot change meanwhile.
  TProgramCheck Walk(const std::string& path) {
    const std::optional<TPlainPath> plain = PlainPath(path);
    if (!plain) {
      return Refused(TProgramTrust::CannotTell, path,
                     "it is not a plain full path on a drive (a letter, a colon, a backslash, and no \".\" or \"..\")");
    }
    const std::string root = plain->root + "\\";
    const UINT drive = ::GetDriveTypeA(root.c_str());
    if (drive == DRIVE_NO_ROOT_DIR) return Refused(TProgramTrust::Missing, plain->root, "there is no such drive");
    if (drive != DRIVE_FIXED && drive != DRIVE_RAMDISK) {
      return Refused(TProgramTrust::CannotTell, plain->root,
                     "it is not a fixed disk of this computer (a network drive, removable media): others keep "
                     "its access list");
    }
    std::string expected = plain->root;
    std::string open_name = root;
    const std::size_t last = plain->names.size();
    for (std::size_t index = 0; index <= last; ++index) {
      if (index > 0) {
        expected += "\\" + plain->names[index - 1];
        open_name = expected;
      }
      const bool file = index == last;
      const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES | (file ? FILE_READ_DATA | FILE_EXECUTE : FILE_LIST_DIRECTORY);
      const DWORD sharing = file ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
      TUniqueFile opened(::CreateFileA(open_name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS |
                                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                       nullptr));
      if (!opened) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
          return Refused(TProgramTrust::Missing, expected, "it is not there");
        }
        return Refused(TProgramTrust::CannotTell, expected, "it cannot be opened: " + Win32ErrorText(error));
      }
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileType(opened.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(opened.get(), &info)) {
        return Refused(TProgramTrust::CannotTell, expected, "it is not a file or folder on a disk");
      }
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Refused(TProgramTrust::CannotTell, expected,
                       "it is a link (a symbolic link, a junction or mount point) or another reparse point, which is "
                       "not followed");
      }
      if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == file) {
        return Refused(TProgramTrust::CannotTell, expected, file ? "it is a folder" : "it is not a folder");
      }
      // Wine opens a Unix symbolic link as what it names, with no reparse point: only the real path
      // shows it. A short name shows the same way, and is refused with it.
      const std::string final_path = FinalPath(opened.get());
      if (final_path.empty()) return Refused(TProgramTrust::CannotTell, expected, "its real path cannot be read");
      if (!EqualsIgnoreCase(final_path, expected)) {
        return Refused(TProgramTrust::CannotTell, expected,
                       "its real path is " + Shown(final_path) +
                           ": it is reached through a link, or by a name that is not its own (a short name)");
      }
      expected = final_path;
      const ACCESS_MASK rights = file ? kProgramRights : index + 1 == last ? kProgramFolderRights : kFolderAboveRights;
      const TAccessAnswer answer = WhoMayChange(opened.get(), rights, TSelf::NotTrusted);
      if (answer.verdict != TAccessVerdict::OnlyTrusted) {
        return Refused(TrustOf(answer.verdict), expected, answer.why);
      }
      held_.push_back(std::move(opened));
    }
    checked_path_ = expected;
    return {TProgramTrust::Trusted, {}, {}};
  }

  TProgramCheck check_;
  std::string checked_path_;
  std::vector<TUniqueFile> held_;
};

}  // namespace

std::unique_ptr<TCheckedProgram> TWin32Shell::CheckProgram(std::string_view path) {
  return std::make_unique<TWin32CheckedProgram>(path);
}
