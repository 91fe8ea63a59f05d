// What the launcher relies on from the shell, checked on every implementation: the recorder of
// launches natively, and under Wine the real shell starting a stand-in program of the test's own.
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
#include "tests/support/process_id.h"
#include "tests/support/scoped_service.h"
#include "tests/support/wait.h"

#ifdef _WIN32
#include "platform/win32/win32_shell.h"
#include "platform/win32/windows_api.h"
#include "tests/support/host_files.h"
#endif

namespace {

using namespace std::chrono_literals;

// A shell, and a way to put a program where it can start it and to learn that it ran.
class TShellDriver {
 public:
  virtual ~TShellDriver() = default;
  virtual TShell& shell() = 0;
  // A program in a folder with a blank in its name; its path.
  virtual std::string PutProgram() = 0;
  // Whether the program at the path was started with these parameters, waiting a little for it.
  virtual bool Ran(const std::string& path, const std::string& parameters) = 0;
};

class TMemoryShellDriver final : public TShellDriver {
 public:
  TShell& shell() override { return shell_; }
  std::string PutProgram() override {
    const std::string path = "C:\\Shell Contract\\stand-in.exe";
    files_.PutFile(path, "MZ");
    return path;
  }
  bool Ran(const std::string& path, const std::string& parameters) override {
    for (const TLaunch& launch : shell_.Launches()) {
      if (launch.file == path && launch.parameters == parameters) return true;
    }
    return false;
  }

 private:
  TMemoryFiles files_;
  TScopedService<TFiles, &InstallFiles> installed_files_{files_};
  TMemoryShell shell_;
};

#ifdef _WIN32
class TWin32ShellDriver final : public TShellDriver {
 public:
  ~TWin32ShellDriver() override {
    for (const std::string& file : {path_, path_ + ".ran"}) ::DeleteFileA(file.c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }
  TShell& shell() override { return shell_; }
  std::string PutProgram() override {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "shell contract " + std::to_string(CurrentProcessId());
    ::CreateDirectoryA(folder_.c_str(), nullptr);
    path_ = folder_ + "\\stand-in.exe";
    EXPECT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), path_.c_str(), FALSE));
    return path_;
  }
  // The stand-in leaves a record of its command line: its own path, then the parameters.
  bool Ran(const std::string& path, const std::string& parameters) override {
    std::optional<std::string> record;
    WaitUntil([&] { return (record = ReadFileBytes(path + ".ran")).has_value(); }, 10s);
    return record && record->find(parameters) != std::string::npos;
  }

 private:
  TWin32Shell shell_;
  std::string folder_;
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

TEST_P(ShellContract, TheSystemFolderEndsWithoutASeparator) {
  const std::string folder = driver_->shell().SystemFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_NE(folder.find(':'), std::string::npos) << folder;
}

INSTANTIATE_TEST_SUITE_P(Every, ShellContract, ::testing::ValuesIn(ShellsUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
