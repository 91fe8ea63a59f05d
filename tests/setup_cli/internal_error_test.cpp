// Failures nobody planned for: out of memory, a thread the system will not start, any exception
// that reaches the command line. Each ends with exit code 10 and one line on stderr; a reader of
// list /all that cannot be started is a source not read.
#include "setup_cli/internal_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "inventory/bounded_read.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/inventory.h"
#include "tests/setup_cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEnd =
    "). The command stopped here: what it did before is printed above and written in the change log.\r\n";

std::string LineFor(std::exception_ptr failure) {
  char buffer[512];
  return std::string(InternalErrorLine(std::move(failure), buffer));
}

template <class E>
std::exception_ptr Thrown(E failure) {
  return std::make_exception_ptr(std::move(failure));
}

TEST(InternalErrorLine, NamesTheFailureInOneLine) {
  const struct {
    const char* label;
    std::exception_ptr failure;
    std::string said;
  } cases[] = {
      {"out of memory", Thrown(std::bad_alloc()), "out of memory"},
      {"a thread that cannot start",
       Thrown(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
       "a call to the system failed: thread: " +
           std::make_error_code(std::errc::resource_unavailable_try_again).message()},
      {"any exception, its line ends kept out", Thrown(std::runtime_error("a\r\nb\tc\x7f")), "a??b?c?"},
      {"no exception of the standard's", Thrown(42), "an exception of no known type"},
      {"the runtime's end without an exception", nullptr, "the program was ended by its runtime"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LineFor(c.failure), "orvella-setup-cli: internal error (" + c.said + std::string(kEnd));
  }
}

TEST(InternalErrorLine, ALongTextIsCutAndASmallBufferStillGetsTheLineEnd) {
  const std::string line = LineFor(Thrown(std::runtime_error(std::string(100000, 'x'))));
  EXPECT_LT(line.size(), 512u);
  EXPECT_TRUE(line.ends_with(kEnd)) << "the what() is cut, not the line's own words";
  EXPECT_EQ(line.find('\n'), line.size() - 1);

  char small[24];
  const std::string_view cut = InternalErrorLine(Thrown(std::bad_alloc()), small);
  EXPECT_EQ(cut.size(), sizeof small);
  EXPECT_TRUE(cut.ends_with("\r\n")) << cut;
  EXPECT_TRUE(cut.starts_with("orvella-setup-cli: in")) << cut;
}

// An output that cannot take the line (as a test's may run out of memory itself) ends nothing.
class TRefusingOutput final : public TCliOutput {
 public:
  void Out(std::string_view) override {}
  void Error(std::string_view) override { throw std::bad_alloc(); }
};

TEST(CatchInternalErrors, AnswersTheBodysCodeOrTenWithTheLine) {
  TCapturedOutput output;
  EXPECT_EQ(CatchInternalErrors([] { return TExitCode::Differs; }, output), TExitCode::Differs);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(CatchInternalErrors([]() -> TExitCode { throw std::bad_alloc(); }, output), TExitCode::Internal);
  EXPECT_EQ(output.err, "orvella-setup-cli: internal error (out of memory" + std::string(kEnd));
  EXPECT_EQ(static_cast<int>(TExitCode::Internal), 10);

  TRefusingOutput refusing;
  EXPECT_EQ(CatchInternalErrors([]() -> TExitCode { throw 1; }, refusing), TExitCode::Internal);
}

// An out-of-memory in a command reached the runtime, which ended the program with 3: "a file error".
TEST_F(CommandLineTest, AFailureNobodyPlannedForEndsTheCommandWithTenAndOneLine) {
  TFailingWindows failing;
  const TScopedService<TWindows, &InstallWindows> installed(failing);
  EXPECT_EQ(Run({"list"}), TExitCode::Internal);
  EXPECT_EQ(output_.out, "");
  EXPECT_EQ(output_.err, "orvella-setup-cli: internal error (out of memory" + std::string(kEnd));
  // A command that keeps the log logs the line too, as every line of its error output.
  files_.PutFile(kKeep, "");
  EXPECT_EQ(Run({"clean"}), TExitCode::Internal);
  const std::string log = files_.Contents("D:\\Orvella\\orvella-setup.log").value_or("");
  EXPECT_NE(log.find(" clean orvella-setup-cli: internal error (out of memory"), std::string::npos) << log;
  EXPECT_NE(log.find(" clean Exit code 10: internal error\r\n"), std::string::npos) << log;
  EXPECT_EQ(Run({"help"}), TExitCode::Done) << "what needs no window is not touched";
  EXPECT_NE(output_.out.find("\r\n 10  internal error: "), std::string::npos) << "the usage names the code";
}

// A thread the system would not start: the reader's making threw, and the readers made before it
// were joined in the unwinding, which waits for ever on one that is blocked.
TEST(BoundedRead, AReaderThatCannotBeStartedAnswersAtOnceWithWhy) {
  const struct {
    const char* label;
    TStartThread start;
    std::string why;
  } cases[] = {
      {"the system refuses a thread",
       [](std::function<void()>) -> std::jthread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       std::make_error_code(std::errc::resource_unavailable_try_again).message()},
      {"memory runs out", [](std::function<void()>) -> std::jthread { throw std::bad_alloc(); },
       std::bad_alloc().what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    bool read = false;
    TBoundedRead<int> reader([&] {
      read = true;
      return 1;
    }, c.start);
    EXPECT_FALSE(reader.Started());
    EXPECT_FALSE(reader.Blocked());
    try {
      static_cast<void>(reader.WaitUntil(std::chrono::steady_clock::now() + 1h));
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& failure) {
      EXPECT_EQ(std::string(failure.what()), c.why);
    }
    EXPECT_FALSE(read);
  }
  TBoundedRead<int> started([] { return 7; });
  EXPECT_TRUE(started.Started());
  EXPECT_EQ(started.WaitUntil(std::chrono::steady_clock::now() + 1h), 7);
}

TEST_F(CommandLineTest, AReaderOfListAllThatCannotBeStartedIsASourceNotRead) {
  sources_.tasks.AddTask("\\", {"T", true, {TTaskTriggerKind::Logon}, {{true, "c:\\t.exe", ""}}});
  sources_.services.AddService({"S", "", "c:\\s.exe", kServiceAutoStart});
  int starts = 0;
  // The folders' two readers start; the tasks' does not; the services' does.
  const TStartThread start = [&](std::function<void()> work) {
    if (++starts == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::jthread(std::move(work));
  };
  TOtherSources sources(kSourceReadBound, start);
  const TOtherSourceRows read = sources.Collect();
  ASSERT_EQ(read.left_out.size(), 1u);
  EXPECT_EQ(read.left_out[0].source, TOtherSource::Tasks);
  EXPECT_EQ(read.left_out[0].reason, TLeftOutReason::ReaderNotStarted);
  EXPECT_EQ(LeftOutText(read.left_out[0]),
            "Not read: the scheduled tasks: its reader could not be started, " +
                std::make_error_code(std::errc::resource_unavailable_try_again).message() + ".");
  ASSERT_EQ(read.rows.size(), 1u) << "the service is read";
  EXPECT_EQ(read.rows[0].row, "c:\\s.exe");
  EXPECT_FALSE(sources.ReadersBlocked());
}

}  // namespace
