// What the launcher relies on from the shell, checked on every implementation: the recorder of
// launches natively, and under Wine the real shell starting a stand-in program of the test's own.
// Under Wine a file's access list is made from its Unix mode bits: its owner is the prefix's user
// (who also owns the system folder, and so is trusted), that user may do anything, and Everyone gets
// what the bits for others allow. A folder that others may write is made by letting Everyone change
// it, which Wine turns into o+w.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "platform/memory/memory_shell.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "tests/support/process_id.h"
#include "tests/support/scoped_service.h"
#include "tests/support/wait.h"

#ifdef _WIN32
#include "platform/win32/win32_shell.h"
#include "platform/win32/windows_api.h"
#include "tests/support/file_links.h"
#include "tests/support/host_files.h"
#endif

namespace {

using namespace std::chrono_literals;

// A shell, and a way to put a program where it can start it and to learn that it ran.
class TShellDriver {
 public:
  virtual ~TShellDriver() = default;
  virtual TShell& shell() = 0;
  // A program in a folder with a blank in its name, in a folder of its own, which only the
  // administrators may change; its path.
  virtual std::string PutProgram() = 0;
  // Whether the program at the path was started with these parameters, waiting a little for it.
  virtual bool Ran(const std::string& path, const std::string& parameters) = 0;
  // Whether the program at the path was started at all by now.
  virtual bool RanAtAll(const std::string& path) = 0;
  // The program's folder and the folder above it (after PutProgram).
  virtual std::string Folder() const = 0;
  virtual std::string Outer() const = 0;
  // Lets everyone change the file or folder.
  virtual void LetOthersChange(const std::string& path) = 0;
  // A link beside the program's folder that leads to it; its path, or why none can be made here.
  virtual std::string LinkToFolder(std::string& why_not) = 0;
};

class TMemoryShellDriver final : public TShellDriver {
 public:
  TShell& shell() override { return shell_; }
  std::string PutProgram() override {
    const std::string path = Folder() + "\\stand-in.exe";
    files_.PutFile(path, "MZ");
    return path;
  }
  bool Ran(const std::string& path, const std::string& parameters) override {
    for (const TLaunch& launch : shell_.Launches()) {
      if (launch.file == path && launch.parameters == parameters) return true;
    }
    return false;
  }
  bool RanAtAll(const std::string& path) override {
    for (const TLaunch& launch : shell_.Launches()) {
      if (launch.file == path) return true;
    }
    return false;
  }
  std::string Folder() const override { return Outer() + "\\Shell Contract"; }
  std::string Outer() const override { return "C:\\orvella contract"; }
  void LetOthersChange(const std::string& path) override {
    shell_.Trust().Mark(path, TProgramTrust::OthersMayChange, "everyone may change it");
  }
  std::string LinkToFolder(std::string&) override {
    const std::string link = Outer() + "\\link";
    files_.PutFile(link + "\\stand-in.exe", "MZ");
    shell_.Trust().Mark(link, TProgramTrust::CannotTell, "it is a link");
    return link;
  }

 private:
  TMemoryFiles files_;
  TScopedService<TFiles, &InstallFiles> installed_files_{files_};
  TMemoryShell shell_;
};

#ifdef _WIN32
// On Windows the tests run elevated: what they make is owned by the Administrators group. The
// folders are made below C:\, whose own access list lets signed-in users add folders only.
class TWin32ShellDriver final : public TShellDriver {
 public:
  ~TWin32ShellDriver() override {
    if (!outer_.empty() && RemoveTreeUnderWine(outer_)) return;
    if (!link_.empty()) ::RemoveDirectoryA(link_.c_str());
    for (const std::string& file : {path_, path_ + ".ran", path_ + ".moved"}) ::DeleteFileA(file.c_str());
    ::RemoveDirectoryA(Folder().c_str());
    ::RemoveDirectoryA(outer_.c_str());
  }
  TShell& shell() override { return shell_; }
  std::string PutProgram() override {
    outer_ = "C:\\orvella shell contract " + std::to_string(CurrentProcessId());
    ::CreateDirectoryA(outer_.c_str(), nullptr);
    EXPECT_TRUE(LetOnlyAdministratorsChange(outer_));
    ::CreateDirectoryA(Folder().c_str(), nullptr);
    EXPECT_TRUE(LetOnlyAdministratorsChange(Folder()));
    path_ = Folder() + "\\stand-in.exe";
    EXPECT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), path_.c_str(), FALSE));
    EXPECT_TRUE(LetOnlyAdministratorsChange(path_));
    return path_;
  }
  bool RanAtAll(const std::string& path) override {
    return ::GetFileAttributesA((path + ".ran").c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string Folder() const override { return outer_ + "\\shell contract"; }
  std::string Outer() const override { return outer_; }
  void LetOthersChange(const std::string& path) override { EXPECT_TRUE(LetEveryoneChange(path)) << path; }
  std::string LinkToFolder(std::string& why_not) override {
    link_ = outer_ + "\\link";
    if (auto failed = MakeLink(TLinkKind::Symbolic, link_, Folder())) {
      why_not = *failed;
      return {};
    }
    return link_;
  }
  // The stand-in leaves a record of its command line: its own path, then the parameters.
  bool Ran(const std::string& path, const std::string& parameters) override {
    std::optional<std::string> record;
    WaitUntil([&] { return (record = ReadFileBytes(path + ".ran")).has_value(); }, 10s);
    return record && record->find(parameters) != std::string::npos;
  }

 private:
  TWin32Shell shell_;
  std::string outer_;
  std::string link_;
  std::string path_;
};
#endif

struct TShellUnderTest {
  std::string name;
  std::function<std::unique_ptr<TShellDriver>()> make;
};

void PrintTo(const TShellUnderTest& shell, std::ostream* out) { *out << shell.name; }

std::vector<TShellUnderTest> ShellsUnderTest() {
  std::vector<TShellUnderTest> all;
  all.push_back({"Memory", [] { return std::make_unique<TMemoryShellDriver>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32ShellDriver>(); }});
#endif
  return all;
}

class ShellContract : public ::testing::TestWithParam<TShellUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }
  std::unique_ptr<TShellDriver> driver_;
};

TEST_P(ShellContract, AProgramIsStartedByItsWholePathWithItsParameters) {
  const std::string program = driver_->PutProgram();
  const TLaunchResult result = driver_->shell().Execute(program, "-x 42", "", kShowShow);
  EXPECT_TRUE(result.started);
  EXPECT_GT(result.code, 32) << "the shell's own answer for a started file";
  EXPECT_TRUE(driver_->Ran(program, "-x 42"));
}

TEST_P(ShellContract, AMissingFileIsNotFound) {
  driver_->PutProgram();
  const TLaunchResult result = driver_->shell().Execute("C:\\Shell Contract\\nothing here.exe", "", "", kShowShow);
  EXPECT_FALSE(result.started);
  EXPECT_EQ(result.Kind(), TErrorKind::NotFound);
  EXPECT_EQ(result.code, kErrorFileNotFound);
}

// The system takes each text up to its first NUL: "tool.exe<NUL>.txt" would start tool.exe, and
// "-a<NUL> -b" would give the program "-a" only. Nothing is started with a text cut short.
TEST_P(ShellContract, ATextWithANulInsideStartsNothing) {
  using namespace std::string_literals;
  const std::string program = driver_->PutProgram();
  const std::unique_ptr<TCheckedProgram> checked = driver_->shell().CheckProgram(program);
  ASSERT_EQ(checked->Check().trust, TProgramTrust::Trusted) << checked->Check().reason;
  const struct {
    const char* label;
    std::function<TLaunchResult()> start;
    std::intptr_t code;
  } cases[] = {
      {"file", [&] { return driver_->shell().Execute(program + "\0.txt"s, "", "", kShowShow); }, kErrorFileNotFound},
      {"parameters", [&] { return driver_->shell().Execute(program, "-a\0 -b"s, "", kShowShow); },
       kErrorInvalidParameter},
      {"folder", [&] { return driver_->shell().Execute(program, "", driver_->Folder() + "\0\\x"s, kShowShow); },
       kErrorInvalidParameter},
      {"checked, parameters", [&] { return checked->Start("-a\0 -b"s, "", kShowShow); }, kErrorInvalidParameter},
      {"checked, folder", [&] { return checked->Start("", driver_->Folder() + "\0\\x"s, kShowShow); },
       kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TLaunchResult result = c.start();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.code, c.code);
  }
  EXPECT_FALSE(driver_->RanAtAll(program));
}

TEST_P(ShellContract, TheSystemFolderEndsWithoutASeparator) {
  const std::string folder = driver_->shell().SystemFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_NE(folder.find(':'), std::string::npos) << folder;
}

TEST_P(ShellContract, AProgramOnlyTheAdministratorsMayChangeIsStartedAsChecked) {
  const std::string program = driver_->PutProgram();
  const std::unique_ptr<TCheckedProgram> checked = driver_->shell().CheckProgram(program);
  EXPECT_EQ(checked->Check().trust, TProgramTrust::Trusted) << checked->Check().place << ": " << checked->Check().reason;
  EXPECT_EQ(checked->Check().place, "");
  const TLaunchResult result = checked->Start("-x 42", "", kShowShow);
  EXPECT_TRUE(result.started) << result.code;
  EXPECT_TRUE(driver_->Ran(program, "-x 42"));
}

TEST_P(ShellContract, AProgramOthersMayChangeOrWhoseFoldersTheyMayIsNotStarted) {
  struct TCase {
    const char* label;
    std::function<std::string(TShellDriver&)> opened;  // what others may change
  };
  const TCase cases[] = {
      {"the file", [](TShellDriver& driver) { return driver.Folder() + "\\stand-in.exe"; }},
      {"its folder", [](TShellDriver& driver) { return driver.Folder(); }},
      {"the folder above", [](TShellDriver& driver) { return driver.Outer(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::unique_ptr<TShellDriver> driver = GetParam().make();
    const std::string program = driver->PutProgram();
    const std::string opened = c.opened(*driver);
    driver->LetOthersChange(opened);
    const std::unique_ptr<TCheckedProgram> checked = driver->shell().CheckProgram(program);
    EXPECT_EQ(checked->Check().trust, TProgramTrust::OthersMayChange);
    EXPECT_TRUE(EqualsIgnoreCase(checked->Check().place, opened)) << checked->Check().place;
    EXPECT_FALSE(checked->Check().reason.empty());
    EXPECT_EQ(checked->Start("", "", kShowShow), kProgramRefused);
    EXPECT_FALSE(driver->RanAtAll(program));
  }
}

TEST_P(ShellContract, ACheckedProgramThatIsNotThereIsMissing) {
  const std::string program = driver_->PutProgram();
  const std::unique_ptr<TCheckedProgram> checked = driver_->shell().CheckProgram(driver_->Folder() + "\\none.exe");
  EXPECT_EQ(checked->Check().trust, TProgramTrust::Missing);
  EXPECT_FALSE(checked->Start("", "", kShowShow).started);
}

TEST_P(ShellContract, AProgramReachedThroughALinkOrByAPathThatIsNotPlainIsNotStarted) {
  const std::string program = driver_->PutProgram();
  std::string why_not;
  const std::string link = driver_->LinkToFolder(why_not);
  std::vector<std::string> paths = {
      driver_->Folder() + "\\..\\" + driver_->Folder().substr(driver_->Outer().size() + 1) + "\\stand-in.exe",
      "stand-in.exe",
      "\\\\localhost\\c$\\stand-in.exe",
      "C:stand-in.exe",
  };
  if (!link.empty()) paths.push_back(link + "\\stand-in.exe");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::unique_ptr<TCheckedProgram> checked = driver_->shell().CheckProgram(path);
    EXPECT_EQ(checked->Check().trust, TProgramTrust::CannotTell) << checked->Check().reason;
    EXPECT_FALSE(checked->Check().reason.empty());
    EXPECT_EQ(checked->Start("", "", kShowShow), kProgramRefused);
  }
  EXPECT_FALSE(driver_->RanAtAll(program));
  if (link.empty()) GTEST_SKIP() << "no link: " << why_not;
}

INSTANTIATE_TEST_SUITE_P(Every, ShellContract, ::testing::ValuesIn(ShellsUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

#ifdef _WIN32
// While the answer lives, the file cannot be written, renamed or deleted, nor its folders renamed:
// what starts is what was checked. Wine keeps these sharing rules too.
TEST(Win32ShellCheck, TheCheckedProgramAndItsFoldersStayAsCheckedUntilTheAnswerGoes) {
  TWin32ShellDriver driver;
  const std::string program = driver.PutProgram();
  {
    const std::unique_ptr<TCheckedProgram> checked = driver.shell().CheckProgram(program);
    ASSERT_EQ(checked->Check().trust, TProgramTrust::Trusted) << checked->Check().reason;
    EXPECT_FALSE(::MoveFileA(program.c_str(), (program + ".moved").c_str()));
    EXPECT_FALSE(::DeleteFileA(program.c_str()));
    const HANDLE writer = ::CreateFileA(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    EXPECT_FALSE(::MoveFileA(driver.Folder().c_str(), (driver.Folder() + " moved").c_str()));
    EXPECT_FALSE(::MoveFileA(driver.Outer().c_str(), (driver.Outer() + " moved").c_str()));
    EXPECT_TRUE(checked->Start("", "", kShowShow).started);
    EXPECT_TRUE(driver.Ran(program, ""));
  }
  EXPECT_TRUE(::MoveFileA(program.c_str(), (program + ".moved").c_str())) << ::GetLastError();
}
#endif

}  // namespace
