// End to end: a keep.ini that PowerShell's Out-File wrote (UTF-16 LE with a byte-order mark, CR LF)
// read by the real orvella-setup.exe and saved back by Accept & Run in ANSI.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"
#include "tests/support/host_files.h"
#include "tests/support/registry_fixture.h"

namespace {

using namespace std::chrono_literals;
using TRows = std::vector<std::string>;

constexpr auto kStartTimeout = 20s;
constexpr auto kTimeout = 10s;

std::string Utf16LeWithMark(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class KeepEncoding : public ::testing::Test {
 protected:
  struct TSaved {
    std::string key;
    std::string name;
    std::optional<std::string> text;
  };

  void SetUp() override {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "orvella-keep-encoding-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(dir_.c_str(), nullptr);
    // The settings and the service start value live in the 32-bit view, where the program keeps them.
    for (const char* name : {"dir", "ip", "port"}) Save(std::string(kSettingsKey), name);
    Save(std::string(kRunServicesKey), "orvellaserve");
    PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kSettingsKey), "dir", dir_,
                    TRegistryView::Only32Bit);
  }

  void TearDown() override {
    program_.Kill();
    for (const TSaved& saved : saved_) Restore(saved);
    for (const char* name : {"keep.ini", "orvellaserve9x.exe", "orvellaxp.exe", "orvellaserve9x.exe.ran",
                             "orvellaxp.exe.ran"}) {
      ::DeleteFileA(File(name).c_str());
    }
    ::RemoveDirectoryA(dir_.c_str());
  }

  void Save(const std::string& key, const std::string& name) {
    auto open = registry_.OpenKey(TRootKey::LocalMachine, key, TKeyAccess::Read, TRegistryView::Only32Bit);
    std::optional<std::string> text;
    if (open.Ok() && open.value->ValueExists(name)) text = open.value->ReadString(name);
    saved_.push_back({key, name, text});
  }
  void Restore(const TSaved& saved) {
    auto key = registry_.CreateKey(TRootKey::LocalMachine, saved.key, TKeyAccess::ReadWrite, TRegistryView::Only32Bit);
    if (!key.Ok()) return;
    if (saved.text) {
      key.value->WriteString(saved.name, *saved.text);
    } else {
      key.value->DeleteValue(saved.name);
    }
  }

  std::string File(const std::string& name) const { return dir_ + "\\" + name; }
  HWND Control(TControlId id) const { return ::GetDlgItem(form_, id); }

  std::string dir_;
  TWin32Registry registry_;
  std::vector<TSaved> saved_;
  TRunningProgram program_;
  HWND form_ = nullptr;
};

// The program read such a file as one row "\xFF\xFEk" and Accept & Run saved that row over it.
TEST_F(KeepEncoding, AKeepFileWrittenByPowerShellShowsItsRowsAndIsSavedBackInAnsi) {
  WriteFileBytes(File("keep.ini"),
                 Utf16LeWithMark(u"c:\\tools\\agent.exe /q\r\nnotepad.exe-caf\u00E9 \u4E2D-notepad\r\n"));
  // The stand-ins keep Accept & Run from running "net start".
  for (const char* name : {"orvellaserve9x.exe", "orvellaxp.exe"}) {
    ASSERT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), File(name).c_str(), FALSE));
  }
  // In the ANSI code page; in Western code pages (Wine's default) that is "caf\xE9 ?".
  const std::string caption = WideToAnsi(u"caf\u00E9 \u4E2D");
  if (::GetACP() == 1252) {
    EXPECT_EQ(caption, "caf\xE9 ?");
  }
  const TRows rows = {"c:\\tools\\agent.exe /q", "notepad.exe-" + caption + "-notepad"};

  program_ = TRunningProgram::Start(WindowsPath(ORVELLA_SETUP_EXE));
  ASSERT_TRUE(program_.Started());
  form_ = WaitForProcessWindow(program_.ProcessId(), nullptr, std::string(kForm1Caption), kStartTimeout);
  ASSERT_NE(form_, nullptr) << "the form did not appear";
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(program_.ThreadId()) == Control(kEdit1); }, kTimeout))
      << "the first activation did not end";
  EXPECT_EQ(ListRows(Control(kKeeplist)), rows);

  PostClick(Control(kButton1));
  const auto code = program_.WaitForExit(kTimeout);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), rows[0] + "\r\n" + rows[1] + "\r\n");
}

}  // namespace
