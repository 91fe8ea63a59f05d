// Under Wine: the console program's entry ends every failure nobody planned for with exit code 10
// and one line on stderr, through a test program that shares the entry and fails on request. The
// runtime's abort ended such a program with 3, which reads as "a file error".
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
#include "tests/support/child_process.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/host_files.h"
#include "tests/support/process_id.h"

namespace {

// Starts a helper program once for each kind of failure, with its stdout and stderr sent to
// temporary files, and compares the exit code and both texts exactly. RunProgram makes two
// TCapturedStream objects, lends their handles to the child, waits for it to end and then reads
// both files into a TRun. The wait has to come before the reading, since Read gives up the handle
// and takes whatever the file holds at that moment.
struct TRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// A file the child writes to, readable once it has ended.
class TCapturedStream {
 public:
  explicit TCapturedStream(const std::string& name) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps test processes running side by side out of each other's files; the name
    // keeps the two streams of one run apart.
    path_ = std::string(temp) + "orvella-entry-" + std::to_string(CurrentProcessId()) + "-" + name;
    // TRUE makes the handle inheritable, without which the child could not write through it.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    file_.reset(::CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  ~TCapturedStream() {
    // The handle was opened without delete sharing, so the file could not be deleted while it is
    // still open.
    file_.reset();
    ::DeleteFileA(path_.c_str());
  }
  TCapturedStream(const TCapturedStream&) = delete;
  TCapturedStream& operator=(const TCapturedStream&) = delete;

  HANDLE Handle() const { return file_.get(); }
  std::string Read() {
    // Handle() gives nothing usable after this. The marker below keeps a file that could not be
    // read from passing for an empty stream.
    file_.reset();
    return ReadFileBytes(path_).value_or("<none>");
  }

 private:
  std::string path_;
  TUniqueFile file_;
};

TRun RunProgram(const std::string& how) {
  TCapturedStream out("out");
  TCapturedStream err("err");
  TChildOptions options = TChildOptions::WithArguments(how);
  options.creation_flags = CREATE_NO_WINDOW;
  options.std_output = out.Handle();
  options.std_error = err.Handle();
  options.guard = TStartGuard{std::chrono::seconds(10), {0, 10}};
  const TChildProcess program = TChildProcess::Start(WindowsPath(INTERNAL_ERROR_PROGRAM_EXE), options);
  TRun run;
  if (!program.Started()) {
    ADD_FAILURE() << "the test program could not be started: " << ::GetLastError();
    // The exit code here is still 0, the code of a good ending, but the empty out fails the check
    // for "started".
    return run;
  }
  const auto code = program.WaitForExit(std::chrono::seconds(30));
  if (!code) ADD_FAILURE() << "the test program did not end";
  // 99 is neither of the codes the tests expect, so a child that hangs fails that comparison too.
  run.exit_code = code.value_or(99);
  run.out = out.Read();
  run.err = err.Read();
  return run;
}

TEST(ConsoleEntryUnderWine, EveryFailureNobodyPlannedForEndsWithTenAndOneLine) {
  const struct {
    const char* how;
    const char* said;  // inside the parentheses of the line
  } cases[] = {
      {"bad_alloc", "out of memory"},
      {"huge", "out of memory"},
      {"system_error", "a call to the system failed: thread: Resource temporarily unavailable"},
      {"exception", "two?lines"},
      {"unknown", "an exception of no known type"},
      {"from_a_thread", "out of a thread"},
      {"from_noexcept", "thrown where nothing may be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const TRun run = RunProgram(c.how);
    EXPECT_EQ(run.exit_code, 10u) << run.err;
    // Output printed before the failure must still reach the file; losing it on the way out would
    // leave this empty.
    EXPECT_EQ(run.out, "started\r\n");
    const std::string line = std::string("orvella-setup-cli: internal error (") + c.said +
                             "). The command stopped here: what it did before is printed above and written in "
                             "the change log.";
    // Comparing whole lists allows exactly one line: a message broken in two, or a second report,
    // fails.
    EXPECT_EQ(CrLfLines(run.err), std::vector<std::string>{line}) << run.err;
  }
}

TEST(ConsoleEntryUnderWine, ABodyThatEndsWellKeepsItsCode) {
  const TRun run = RunProgram("done");
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.out, "started\r\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
