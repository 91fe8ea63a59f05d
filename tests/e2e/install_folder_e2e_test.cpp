// End to end: what an ordinary user who may write the install folder plants there (links to other
// files, a link named like a save's leftover temporary), and devices, pipes and folders given as
// the keep list, against the real orvella-setup-cli.exe and orvella-setup.exe, which run with
// administrator rights.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/child_process.h"
#include "tests/support/file_links.h"
#include "tests/support/host_files.h"

namespace {


constexpr char kVictim[] = "someone-elses.txt";
constexpr char kVictimBytes[] = "another program's file\r\n";

class InstallFolderTest : public CliProgramTest {
 protected:
  void SetUp() override {
    CliProgramTest::SetUp();
    if (HasFatalFailure()) return;
    WriteFileBytes(File(kVictim), kVictimBytes);
    extra_files_.push_back(File(kVictim));
  }

  // Links are removed from the Unix side under Wine, where deleting one deletes what it names.
  void TearDown() override {
    CliProgramTest::TearDown();
    if (::GetFileAttributesA(dir_.c_str()) != INVALID_FILE_ATTRIBUTES) RemoveTreeUnderWine(dir_);
  }

  // The link in the install folder to the other file; skips the test where none can be made.
  bool Link(const std::string& name, TLinkKind kind = TLinkKind::Symbolic) {
    const auto skipped = MakeLink(kind, File(name), File(kVictim));
    if (skipped) {
      skip_reason_ = *skipped;
      return false;
    }
    extra_files_.push_back(File(name));
    return true;
  }

  // A file of the install folder, as an argument.
  std::string Quoted(const std::string& name) const { return QuotedArgument(File(name)); }

  // The keep list a setup is given.
  std::string KeepList() {
    WriteFileBytes(File("list.ini"), "kept.exe\r\n");
    extra_files_.push_back(File("list.ini"));
    return Quoted("list.ini");
  }

  void ExpectVictimWhole() { EXPECT_EQ(ReadFileBytes(File(kVictim)), kVictimBytes) << "the linked file"; }

  std::string skip_reason_;
};

// The log was appended through a link to the file it named, with entry names and data a user
// controls.
TEST_F(InstallFolderTest, TheLogIsNotAppendedThroughALink) {
  if (!Link("orvella-setup.log")) GTEST_SKIP() << skip_reason_;
  const TCliRun run = RunCli("setup /server orvella-links /port 4777 /norun");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_NE(run.err.find("Warning: the change log"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(FileIsALinkError().reason), std::string::npos) << run.err;
  ExpectVictimWhole();
  EXPECT_EQ(ip_.Read(), "orvella-links") << "the work goes on without the log";
}

// With keep.ini a link, a save deleted the file it named (a symbolic link), or made a new keep.ini
// beside a second name of another file (a hard link).
TEST_F(InstallFolderTest, AKeepIniThatIsALinkIsRefusedAndWhatItNamesIsKept) {
  for (const TLinkKind kind : {TLinkKind::Symbolic, TLinkKind::Hard}) {
    SCOPED_TRACE(kind == TLinkKind::Symbolic ? "symbolic link" : "hard link");
    if (!Link("keep.ini", kind)) GTEST_SKIP() << skip_reason_;
    const TCliRun run = RunCli("setup /server orvella-links /port 4777 /keep " + KeepList() + " /norun");
    EXPECT_EQ(run.exit_code, 3u) << run.out << run.err;
    const std::string said = "Cannot create file \"" + File("keep.ini") + "\". " + FileIsALinkError().reason + ".";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    ExpectVictimWhole();
    EXPECT_EQ(ReadFileBytes(File("keep.ini")), kVictimBytes) << "the link is left as it is";
    RemoveTreeUnderWine(File("keep.ini"));
    ::DeleteFileA(File("keep.ini").c_str());  // the hard link's own name (Windows)
  }
}

// Tried under Wine: with the install folder itself a link to a folder of the user's, keep.ini and
// the log landed in the link's target. Now nothing is written there, and setup says why.
TEST_F(InstallFolderTest, AnInstallFolderThatIsALinkIsNotWrittenThrough) {
  const std::string real = File("users-folder");
  ASSERT_TRUE(::CreateDirectoryA(real.c_str(), nullptr));
  const auto skipped = MakeLink(TLinkKind::Folder, File("linked"), real);
  if (skipped) GTEST_SKIP() << *skipped;
  const std::string list = KeepList();
  dir_value_.Write(File("linked"));
  const TCliRun run = RunCli("setup /server orvella-links /port 4777 /keep " + list + " /norun");
  EXPECT_EQ(run.exit_code, 3u) << run.out << run.err;
  const std::string said =
      "Cannot create file \"" + File("linked") + "\\keep.ini\". " + FolderIsALinkError().reason + ".";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Warning: the change log"), std::string::npos) << "the log is left out too: " << run.err;
  for (const char* name : {"keep.ini", "orvella-setup.log"}) {
    EXPECT_EQ(ReadFileBytes(real + "\\" + name), std::nullopt) << name << " written through the link";
  }
}

// A link named like a save's leftover temporary made every save delete the file it named.
TEST_F(InstallFolderTest, ALinkNamedLikeALeftoverTemporaryIsLeftAndWhatItNamesIsKept) {
  // 4242 is no process: Windows' and Wine's process ids are multiples of four.
  if (!Link("keep.ini.4242.new")) GTEST_SKIP() << skip_reason_;
  const TCliRun run = RunCli("setup /server orvella-links /port 4777 /keep " + KeepList() + " /norun");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "kept.exe\r\n");
  ExpectVictimWhole();
  EXPECT_EQ(ReadFileBytes(File("keep.ini.4242.new")), kVictimBytes) << "the link stays";
}

// The form shows its usual error box for a keep.ini it may not save over, and the linked file
// stays whole.
TEST_F(InstallFolderTest, TheFormCannotCreateAKeepIniThatIsALink) {
  if (!Link("keep.ini")) GTEST_SKIP() << skip_reason_;
  PutStandIn("orvellaxp.exe");
  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), std::vector<std::string>{"another program's file"});
  Click(Control(kButton4));  // Clear
  PostClick(Control(kButton1));

  const auto box = WaitForMessageBox(program_.ProcessId(), kTimeout);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "Cannot create file \"" + File("keep.ini") + "\". " + FileIsALinkError().reason + ".");
  PressOk(*box);
  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(box->window); }, kTimeout));
  ExpectVictimWhole();
  EXPECT_EQ(ReadFileBytes(File("orvellaxp.exe.ran")), std::nullopt) << "nothing is started after a failed save";
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
}

// A named pipe of the test's own, offered until the object goes.
class TPipeServer {
 public:
  explicit TPipeServer(const std::string& name)
      : pipe_(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr)) {}
  ~TPipeServer() {
    if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
  }
  TPipeServer(const TPipeServer&) = delete;
  TPipeServer& operator=(const TPipeServer&) = delete;
  bool Serves() const { return pipe_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE pipe_;
};

// "/keep NUL" saved an empty keep.ini over the operator's rows and exited 0; a pipe's server
// waited the program out (or could have fed it rows); the console was read.
TEST_F(InstallFolderTest, SetupTakesNoDeviceAPipeOrAFolderForTheKeepList) {
  const std::string pipe = "\\\\.\\pipe\\orvella-keep-" + std::to_string(::GetCurrentProcessId());
  const TPipeServer server(pipe);
  ASSERT_TRUE(server.Serves());
  ::CreateDirectoryA(File("folder.ini").c_str(), nullptr);
  extra_folders_.push_back(File("folder.ini"));
  WriteFileBytes(File("keep.ini"), "the operator's row\r\n");
  for (const std::string& keep : {std::string("NUL"), Quoted("nul"), std::string("CON"), pipe, Quoted("folder.ini")}) {
    SCOPED_TRACE(keep);
    const TCliRun run = RunCli("setup /server orvella-devices /port 4777 /keep " + keep + " /norun");
    EXPECT_EQ(run.exit_code, 3u) << run.out << run.err;
    EXPECT_NE(run.err.find("Cannot open file"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(File("keep.ini")), "the operator's row\r\n");
    EXPECT_EQ(ip_.Read(), std::nullopt) << "nothing is written";
  }
  const TCliRun run = RunCli("setup /server orvella-devices /port 4777 /keep NUL /norun");
  EXPECT_NE(run.err.find(NotADiskFileError().reason), std::string::npos) << run.err;
}

// "clean /keep NUL /dryrun" planned to delete every entry.
TEST_F(InstallFolderTest, CleanTakesNoDeviceForTheKeepList) {
  const TScratchValue entry(HKEY_CURRENT_USER, kRunKey, "orvella-devices-" + std::to_string(::GetCurrentProcessId()),
                            REG_SZ, std::string("C:\\Tools\\updater.exe /tray") + '\0');
  const TCliRun run = RunCli("clean /keep NUL /dryrun");
  EXPECT_EQ(run.exit_code, 3u) << run.out << run.err;
  EXPECT_NE(run.err.find(NotADiskFileError().reason), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Delete"), std::string::npos) << run.out;
}

// An ordinary user who may write keep.ini planted an empty list: the elevated clean deleted every
// entry that is not protected. Under Wine the file's access list is its Unix mode bits.
TEST_F(InstallFolderTest, CleanRefusesAKeepIniOthersCouldHaveWritten) {
  const std::string name = "orvella-untrusted-" + std::to_string(::GetCurrentProcessId());
  const TScratchValue entry(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, std::string("C:\\Tools\\updater.exe /tray") + '\0');
  WriteFileBytes(File("keep.ini"), "");
  ASSERT_FALSE(TWin32Files().ReadWholeFile(File("keep.ini")).others_may_change) << "the test's own file";
  const auto unix_path = file_links_detail::UnixPathUnderWine(File("keep.ini"));
  if (!unix_path) GTEST_SKIP() << "not under Wine: the access list is changed by mode bits there";
  ASSERT_TRUE(file_links_detail::StartUnixProgram("/bin/chmod", "o+w " + file_links_detail::Quoted(*unix_path)));
  ASSERT_TRUE(WaitUntil([&] { return TWin32Files().ReadWholeFile(File("keep.ini")).others_may_change; }, kTimeout));

  for (const char* command : {"clean", "clean /dryrun"}) {
    SCOPED_TRACE(command);
    const TCliRun run = RunCli(command);
    EXPECT_EQ(run.exit_code, 3u) << run.out << run.err;
    EXPECT_NE(run.err.find("\"" + File("keep.ini") + "\" could have been written by others than the administrators"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Delete"), std::string::npos) << run.out;
  }
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
      << "the entry is deleted";
  ::RegCloseKey(key);
  WIN32_FIND_DATAA found{};
  EXPECT_FALSE(TUniqueFind(::FindFirstFileA(File("startup-backup-*.reg").c_str(), &found))) << "a backup was made";

  // The administrator's own choice of list is taken, that very file included.
  const TCliRun chosen = RunCli("clean /dryrun /keep " + Quoted("keep.ini"));
  EXPECT_EQ(chosen.exit_code, 0u) << chosen.err;
  EXPECT_NE(chosen.out.find("\"" + name + "\""), std::string::npos) << chosen.out;
}

}  // namespace
