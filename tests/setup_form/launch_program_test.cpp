/*
 * Calls LaunchProgram on in-memory files and an in-memory shell, then checks the launches the
 * shell recorded or the result handed back. The fixture fills the file table before each test,
 * with both services already installed by its members. A test adds what its own case needs, makes
 * the call and then reads the shell's list.
 */
#include "setup_form/launch_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "platform/memory/memory_shell.h"
#include "tests/support/scoped_service.h"

namespace {

class LaunchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.PutFile("C:\\windows\\system32\\net.exe", "MZ");
    files_.PutFile("C:\\windows\\system32\\tool.cmd", "@echo");
    files_.PutFile("D:\\Orvella Files\\orvellaxp.exe", "MZ");
    // "C:\Program Files\Orvella\orvellaxp.exe" cut at its first blank leaves "C:\Program". That
    // name exists here with and without .exe, so a launch by the shortened path would be recorded.
    files_.PutFile("C:\\Program.exe", "planted");
    files_.PutFile("C:\\Program", "planted");
    files_.PutFile("C:\\orv\\readme.txt", "a folder");
    files_.PutFile("C:orv x.exe", "MZ");
  }

  TMemoryFiles files_;
  TMemoryShell shell_;
  // Members are destroyed in reverse order, so these two go before the files and the shell they
  // refer to.
  TScopedService<TFiles, &InstallFiles> installed_files_{files_};
  TScopedService<TShell, &InstallShell> installed_shell_{shell_};
};

struct TLaunchCase {
  const char* label;
  std::string file;
  std::string parameters;
  TLaunch launched;
};

TEST_F(LaunchProgramTest, StartsWhatTheTextsName) {
  // The folder has 3 + 120 + 12 characters and "\orvellaxp.exe" adds 14: a path of 149, with two
  // blanks where it must not be split.
  const std::string long_folder = "D:\\" + std::string(120, 'f') + " with blanks";
  files_.PutFile(long_folder + "\\orvellaxp.exe", "MZ");
  // "net start" with "orvellaxp" is cut into net and start, and the given text is joined on: the
  // same launch as the case before it. notthere.exe is not in the file table, yet its launch is
  // expected.
  const TLaunchCase cases[] = {
      {"an existing file with blanks in its path is passed whole", "D:\\Orvella Files\\orvellaxp.exe", "",
       {"D:\\Orvella Files\\orvellaxp.exe", "", "", kShowShow}},
      {"a path past 80 characters is passed whole", long_folder + "\\orvellaxp.exe", "",
       {long_folder + "\\orvellaxp.exe", "", "", kShowShow}},
      {"a command line is split at its first blank", "net start orvellaxp", "",
       {"C:\\windows\\system32\\net.exe", "start orvellaxp", "", kShowShow}},
      {"given parameters follow those of the command line", "net start", "orvellaxp",
       {"C:\\windows\\system32\\net.exe", "start orvellaxp", "", kShowShow}},
      {"a program without a folder comes from the system folder", "net", "start x",
       {"C:\\windows\\system32\\net.exe", "start x", "", kShowShow}},
      {"the first extension found in the system folder is taken", "tool", "",
       {"C:\\windows\\system32\\tool.cmd", "", "", kShowShow}},
      {"a name with an extension is taken as it is", "notthere.exe", "",
       {"C:\\windows\\system32\\notthere.exe", "", "", kShowShow}},
      {"a path with a drive and no backslash is a path", "C:orv x.exe", "", {"C:orv x.exe", "", "", kShowShow}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LaunchProgram(c.file, c.parameters, "", kShowShow);
    // The shell's list grows over the cases, so the newest entry is compared; back() on an empty
    // list would be undefined.
    ASSERT_FALSE(shell_.Launches().empty());
    EXPECT_EQ(shell_.Launches().back(), c.launched);
  }
}

// Nothing but the file a path names is started: not a file that a part of the path names (split
// at its blank, a missing path started that one, with administrator rights), nor a folder (which
// the shell opens in a window), nor a file that is not there.
TEST_F(LaunchProgramTest, APathThatNamesNoFileStartsNothing) {
  files_.AddFolder("D:\\Orvella\\orvellaxp.exe");
  const std::pair<const char*, std::string> cases[] = {
      {"a missing file", "D:\\gone.exe"},
      {"a missing path with a blank", "D:\\Orvella Files\\gone.exe"},
      {"a missing path whose first part names a planted file", "C:\\Program Files\\Orvella\\orvellaxp.exe"},
      {"a missing path whose first part names a folder", "C:\\orv extra\\orvellaxp.exe"},
      {"a folder named like the program", "D:\\Orvella\\orvellaxp.exe"},
  };
  for (const auto& [label, file] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(LaunchProgram(file, "", "", kShowShow), kFileNotStarted);
  }
  // The result alone could say "not started" after the shell had been asked; the empty list rules
  // that out for all the cases.
  EXPECT_TRUE(shell_.Launches().empty());
}

// "net" planted beside the program must not run in place of the system's.
TEST_F(LaunchProgramTest, NeverLooksInTheCurrentFolder) {
  files_.PutFile("net.exe", "planted");
  files_.PutFile("net", "planted");
  // Catches a lookup that tries the whole command line as a file name before splitting it.
  files_.PutFile("net start orvellaxp", "planted");
  LaunchProgram("net start orvellaxp", "", "", kShowShow);
  EXPECT_EQ(shell_.Launches().back().file, "C:\\windows\\system32\\net.exe");
}

TEST_F(LaunchProgramTest, ReturnsTheShellsResult) {
  EXPECT_TRUE(LaunchProgram("D:\\Orvella Files\\orvellaxp.exe", "", "", kShowShow).started);
  EXPECT_EQ(LaunchProgram("D:\\gone.exe", "", "", kShowShow), kFileNotStarted);
}

TEST_F(LaunchProgramTest, PassesTheDirectoryAndShowMode) {
  // The directory and show mode differ from the empty text and kShowShow used elsewhere, so fixed
  // values would fail here.
  LaunchProgram("D:\\Orvella Files\\orvellaxp.exe", "-x", "D:\\Orvella Files", kShowNormal);
  EXPECT_EQ(shell_.Launches().back(),
            (TLaunch{"D:\\Orvella Files\\orvellaxp.exe", "-x", "D:\\Orvella Files", kShowNormal}));
}

}  // namespace
