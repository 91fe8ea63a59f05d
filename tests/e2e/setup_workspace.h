#pragma once
// The end-to-end tests' workspace under Wine: an install folder of the test's own, the settings
// pointed at it and put back afterwards, and the files the programs leave there removed.
// ORVELLA_SETUP_EXE names the program, FAKE_WORKSTATION_EXE the stand-in workstation program
// (tests/programs/fake_workstation).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1_layout.h"
#include "setup_form/workstation.h"
#include "tests/e2e/form_driver.h"
#include "tests/support/file_links.h"
#include "tests/support/host_files.h"

// A text value of the settings, kept when the object is made and put back (or deleted again) when
// it goes; read and written through the registry service, in the 32-bit view where the program
// keeps its settings.
class TRegistryValueKeeper {
 public:
  TRegistryValueKeeper(std::string key, std::string name) : key_(std::move(key)), name_(std::move(name)) {
    saved_ = Read();
  }
  ~TRegistryValueKeeper() {
    if (saved_) {
      Write(*saved_);
    } else {
      Delete();
    }
  }
  TRegistryValueKeeper(const TRegistryValueKeeper&) = delete;
  TRegistryValueKeeper& operator=(const TRegistryValueKeeper&) = delete;

  std::optional<std::string> Read() const {
    auto key = registry_.OpenKey(TRootKey::LocalMachine, key_, TKeyAccess::Read, TRegistryView::Only32Bit);
    if (!key.Ok() || !key.value->ValueExists(name_)) return std::nullopt;
    return key.value->ReadString(name_);
  }
  void Write(const std::string& text) const {
    auto key = registry_.CreateKey(TRootKey::LocalMachine, key_, TKeyAccess::Write, TRegistryView::Only32Bit);
    ASSERT_TRUE(key.Ok()) << key.error.code;
    ASSERT_FALSE(key.value->WriteString(name_, text).Failed());
  }
  void Delete() const {
    auto key = registry_.OpenKey(TRootKey::LocalMachine, key_, TKeyAccess::Write, TRegistryView::Only32Bit);
    // A value that is not there is as good as deleted.
    if (key.Ok()) static_cast<void>(key.value->DeleteValue(name_));
  }

 private:
  mutable TWin32Registry registry_;
  std::string key_;
  std::string name_;
  std::optional<std::string> saved_;
};

inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A registry value put in place for a test (its key made when missing), deleted again when the
// object goes. The data are the bytes stored: a string brings its own NUL.
class TScratchValue {
 public:
  TScratchValue(HKEY root, std::string key, std::string name, DWORD type, const std::string& data, REGSAM view = 0)
      : root_(root), key_(std::move(key)), name_(std::move(name)), view_(view) {
    HKEY opened = nullptr;
    EXPECT_EQ(::RegCreateKeyExA(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &opened, nullptr),
              ERROR_SUCCESS)
        << key_;
    if (opened == nullptr) return;
    EXPECT_EQ(::RegSetValueExA(opened, name_.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name_;
    ::RegCloseKey(opened);
  }
  ~TScratchValue() {
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(root_, key_.c_str(), 0, KEY_SET_VALUE | view_, &opened) == ERROR_SUCCESS) {
      ::RegDeleteValueA(opened, name_.c_str());
      ::RegCloseKey(opened);
    }
  }
  TScratchValue(const TScratchValue&) = delete;
  TScratchValue& operator=(const TScratchValue&) = delete;

 private:
  HKEY root_;
  std::string key_;
  std::string name_;
  REGSAM view_;
};

// Another program's handle on a file, with the sharing it allows others; closed when the object goes.
class TFileHolder {
 public:
  TFileHolder(const std::string& path, DWORD access, DWORD sharing)
      : handle_(::CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~TFileHolder() { Release(); }
  TFileHolder(const TFileHolder&) = delete;
  TFileHolder& operator=(const TFileHolder&) = delete;

  bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

inline constexpr std::chrono::seconds kStartTimeout{60};
inline constexpr std::chrono::seconds kTimeout{30};

// The workspace, and the setup form started in it.
class SetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a "/", which would name a folder in a folder never made.
    std::string name = test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = std::string(temp) + "orvella-e2e-" + std::to_string(::GetCurrentProcessId()) + "-" + name;
    ::CreateDirectoryA(dir_.c_str(), nullptr);
    // The programs start only from a folder that others may not change.
    EXPECT_TRUE(LetOnlyAdministratorsChange(dir_));
    dir_value_.Write(dir_);
    ip_.Delete();
    port_.Delete();
    service_.Delete();
  }

  void TearDown() override {
    program_.Kill();
    for (const std::string& path : extra_files_) {
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileA(path.c_str());
    }
    for (auto folder = extra_folders_.rbegin(); folder != extra_folders_.rend(); ++folder) {
      ::RemoveDirectoryA(folder->c_str());
    }
    // Every file the programs left in the workspace (keep.ini, the log, backups and the items
    // moved beside them); a link among them goes itself, never what it names.
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA(File("*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::string path = File(found.cFileName);
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(path.c_str());
      } while (::FindNextFileA(search, &found));
      ::FindClose(search);
    }
    ::RemoveDirectoryA(dir_.c_str());
  }

  std::string File(const std::string& name) const { return dir_ + "\\" + name; }

  void PutStandIn(const char* name) {
    ASSERT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), File(name).c_str(), FALSE));
  }

  std::optional<TRan> WaitForRun(const char* name) { return ::WaitForRun(File(name), kTimeout); }

  // The service program was registered and started, and then the client.
  void ExpectServiceProgramThenClientStarted() {
    EXPECT_EQ(service_.Read(), File("orvellaserve9x.exe"));
    const auto serve = WaitForRun("orvellaserve9x.exe");
    const auto client = WaitForRun("orvellaxp.exe");
    ASSERT_TRUE(serve.has_value());
    ASSERT_TRUE(client.has_value());
    EXPECT_LT(serve->created_at, client->created_at) << "the service program starts first";
  }

  // Starts the program and waits until its form is shown.
  void StartAndWaitForWindow() {
    program_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
    ASSERT_TRUE(program_.Started());
    form_ = WaitForProcessWindow(program_.ProcessId(), nullptr, std::string(kForm1Caption), kStartTimeout);
    ASSERT_NE(form_, nullptr) << "the form did not appear";
  }

  // Starts the program and waits until its form is shown and has put the focus on the server field.
  void StartAndWaitForForm() {
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(program_.ThreadId()) == Control(kEdit1); }, kTimeout))
        << "the first activation did not end with the focus on the server field";
  }

  HWND Control(TControlId id) const { return ::GetDlgItem(form_, id); }

  void ExpectExitCodeZero() {
    const auto code = program_.WaitForExit(kTimeout);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0u);
  }

  std::string dir_;
  TRegistryValueKeeper dir_value_{std::string(kSettingsKey), "dir"};
  TRegistryValueKeeper ip_{std::string(kSettingsKey), "ip"};
  TRegistryValueKeeper port_{std::string(kSettingsKey), "port"};
  TRegistryValueKeeper service_{std::string(kRunServicesKey), "orvellaserve"};
  std::vector<std::string> extra_files_;    // removed after the test, before the folders
  std::vector<std::string> extra_folders_;  // removed after the test, the last one first
  TRunningProgram program_;
  HWND form_ = nullptr;
};
