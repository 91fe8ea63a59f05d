// The change log: each line's time with its offset from UTC, and the size bound past which the
// log moves to its ".1" file, through the writes that never act through a link.
#include "setup_form/change_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "tests/support/memory_workstation.h"

namespace {

TEST(ClockText, TheLocalTimeCarriesItsOffsetAndTheUtcTimeIsTheSameMoment) {
  struct TCase {
    TLocalTime time;
    const char* local;
    const char* utc;
  };
  const TCase cases[] = {
      {{2026, 12, 15, 9, 8, 7, 60}, "2026-12-15T09:08:07+01:00", "2026-12-15T08:08:07Z"},
      {{2026, 12, 15, 9, 8, 7, 0}, "2026-12-15T09:08:07+00:00", "2026-12-15T09:08:07Z"},
      // Behind UTC, into the next day; a zone of a half hour's and three quarters' offset.
      {{2026, 12, 31, 21, 30, 0, -300}, "2026-12-31T21:30:00-05:00", "2027-01-01T02:30:00Z"},
      {{2027, 1, 1, 0, 15, 0, 345}, "2027-01-01T00:15:00+05:45", "2026-12-31T18:30:00Z"},
      {{2028, 3, 1, 1, 0, 0, 120}, "2028-03-01T01:00:00+02:00", "2028-02-29T23:00:00Z"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(IsoLocalTime(c.time), c.local);
    EXPECT_EQ(IsoUtcTime(c.time), c.utc);
  }
  EXPECT_EQ(CompactLocalTime(cases[0].time), "20261215-090807") << "backup names stay as they were";
}

TEST(ChangeLogText, OnlyLinesThatBeginWithTheirTimeAreALogsLines) {
  struct TCase {
    std::string bytes;
    bool log;
  };
  const TCase cases[] = {
      {"", true},
      {"2026-12-15T09:08:07+01:00 form Started x\r\n2026-12-15T09:08:07-05:30 setup y\r\n", true},
      {"2026-12-15T09:08:07 clean End X.EXE (process 1): done\r\n", true},  // as lines were written before
      {"2026-12-15T09:08:07+01:00 undo a line cut short", true},         // a crash mid-line
      {"secret\r\n", false},
      {"2026-12-15T09:08:07+01:00 form x\r\nsecret\r\n", false},
      {"2026-12-15T09:08:07+01:00 form x\nsecret\n", false},  // only CR LF ends a line of the log
      {"2026-12-15T09:08:07+01:00 form x\r\n2026-12-15T09:08:07+01:00form\r\n", false},
      {std::string("2026-12-15T09:08:07+01:00 form \0\r\n", 34), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(IsChangeLogText(c.bytes), c.log);
  }
}

class ChangeLogTest : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  static constexpr char kLog[] = "D:\\Orvella\\orvella-setup.log";
  static constexpr char kOld[] = "D:\\Orvella\\orvella-setup.log.1";

  void SetUp() override {
    files_.AddFolder("D:\\Orvella");
    clock_.Set({2026, 12, 15, 9, 8, 7, 60});
  }

  // A log of whole lines, of at most the size and less than a line short of it.
  static std::string LogOf(std::size_t bytes) {
    const std::string line = "2026-12-14T10:00:00+01:00 clean " + std::string(90, 'x') + "\r\n";
    std::string log;
    while (log.size() + line.size() <= bytes) log += line;
    return log;
  }

  TChangeLog log_{"D:\\Orvella\\", "setup"};
};

constexpr char kLine[] = "2026-12-15T09:08:07+01:00 setup Wrote ip\r\n";

TEST_F(ChangeLogTest, ALineIsAppendedWithItsTimeAndCommand) {
  files_.PutFile(kLog, "2026-12-14T10:00:00+01:00 form Started x\r\n");
  const TLogWrite written = log_.Write("Wrote ip");
  EXPECT_FALSE(written.error.Failed());
  EXPECT_EQ(written.not_moved, std::nullopt);
  EXPECT_EQ(files_.Contents(kLog), "2026-12-14T10:00:00+01:00 form Started x\r\n" + std::string(kLine));
  EXPECT_FALSE(files_.FileExists(kOld));
}

// Half of a surrogate pair is no UTF-8, and a bidirectional control reorders a line in an editor:
// the log writes both out by their codes, as the command's lines do.
TEST_F(ChangeLogTest, HalvesOfPairsAndBidiControlsAreWrittenOutByTheirCodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Delete \"Acc\xED\xA0\x80\"", "Delete \"Acc<U+D800>\""},
      {"Leave \"Acc\xEF\xBF\xBD\"", "Leave \"Acc\xEF\xBF\xBD\""},
      {"Leave \"a\xE2\x80\xAEgpj.exe\"", "Leave \"a<U+202E>gpj.exe\""},
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "<U+200E><U+200F><U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069>"},
  };
  std::string expected;
  for (const auto& [what, written] : cases) {
    EXPECT_FALSE(log_.Write(what).error.Failed());
    expected += "2026-12-15T09:08:07+01:00 setup " + written + "\r\n";
  }
  EXPECT_EQ(files_.Contents(kLog), expected);
}

// A full disk cut a line short, and the next line, once there was room, was glued onto it: a
// collector read it under the cut line's time.
TEST_F(ChangeLogTest, ALineIsWholeOrAbsentAndACutLineIsEndedBeforeTheNext) {
  const std::string cut = "2026-12-14T10:00:00+01:00 clean Can";
  files_.PutFile(kLog, cut);
  EXPECT_FALSE(log_.Write("Wrote ip").error.Failed());
  EXPECT_EQ(files_.Contents(kLog), cut + "\r\n" + kLine);

  files_.SetFreeSpace("D:\\", 10);
  const TLogWrite refused = log_.Write("Wrote port");
  EXPECT_EQ(refused.error.code, kErrorDiskFull);
  EXPECT_EQ(refused.error.reason, "There is not enough space on the disk");
  EXPECT_EQ(files_.Contents(kLog), cut + "\r\n" + kLine);

  files_.SetFreeSpace("D:\\", std::nullopt);
  EXPECT_FALSE(log_.Write("Wrote ip").error.Failed());
  EXPECT_EQ(files_.Contents(kLog), cut + "\r\n" + kLine + kLine);
}

TEST_F(ChangeLogTest, ALogPastItsBoundMovesToItsOldFileReplacingTheOneBefore) {
  const std::string full = LogOf(kLogSizeBound + 200);
  ASSERT_GT(full.size(), kLogSizeBound);
  files_.PutFile(kLog, full);
  files_.PutFile(kOld, "2026-01-01T00:00:00+01:00 form the one before\r\n");
  EXPECT_EQ(log_.Write("Wrote ip").not_moved, std::nullopt);
  EXPECT_EQ(files_.Contents(kOld), full);
  EXPECT_EQ(files_.Contents(kLog), kLine);
  // Checked once per command: a second line is appended, not measured again.
  EXPECT_FALSE(log_.Write("Wrote port").error.Failed());
  EXPECT_EQ(files_.Contents(kLog)->size(), 2 * (sizeof kLine - 1) + 2);

  // At the bound exactly it is still whole.
  const std::string at_bound = LogOf(kLogSizeBound);
  files_.PutFile(kLog, at_bound);
  TChangeLog next("D:\\Orvella\\", "setup");
  EXPECT_EQ(next.Write("Wrote ip").not_moved, std::nullopt);
  EXPECT_EQ(files_.Contents(kLog), at_bound + kLine);
  EXPECT_EQ(files_.Contents(kOld), full);
}

// What cannot be moved stays whole where it is, and the line still goes in: nothing is lost.
TEST_F(ChangeLogTest, ALogThatCannotBeMovedIsKeptWholeAndGrowsOn) {
  const std::string full = LogOf(kLogSizeBound + 200);
  struct TCase {
    const char* label;
    std::function<void(TMemoryFiles&)> arrange;
    std::string why;  // the start of what not_moved says
  };
  const TCase cases[] = {
      {"the old file refuses the write", [](TMemoryFiles& files) { files.RefuseWrites(kOld, 5); },
       "\"D:\\Orvella\\orvella-setup.log.1\" cannot be written: "},
      {"the old file is a link", [](TMemoryFiles& files) { files.PutLink(kOld, "C:\\Windows\\win.ini"); },
       "\"D:\\Orvella\\orvella-setup.log.1\" cannot be written: It is a link"},
      {"lines that are not this program's",
       [&](TMemoryFiles& files) { files.PutFile(kLog, full + "not a line of the log\r\n"); },
       "it holds lines that are not this program's"},
      {"larger than any log of this program's",
       [](TMemoryFiles& files) { files.PutFile(kLog, LogOf(kLogMoveBound + 200)); },
       "it is larger than 64 MiB, which no log of this program's is"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    files_ = TMemoryFiles();
    files_.AddFolder("D:\\Orvella");
    files_.PutFile(kLog, full);
    c.arrange(files_);
    const std::string before = *files_.Contents(kLog);
    TChangeLog log("D:\\Orvella\\", "setup");
    const TLogWrite written = log.Write("Wrote ip");
    ASSERT_TRUE(written.not_moved.has_value());
    EXPECT_EQ(written.not_moved->substr(0, c.why.size()), c.why) << *written.not_moved;
    EXPECT_FALSE(written.error.Failed());
    EXPECT_EQ(files_.Contents(kLog), before + kLine);
  }
}

// An ordinary user who may write the install folder links the log to a file only administrators
// may read: its bytes must not be copied into a ".1" file that user may read.
TEST_F(ChangeLogTest, ALogThatIsALinkToAnotherFileHasNothingOfItCopied) {
  const std::string secret = std::string(kLogSizeBound + 1, 's');
  files_.PutFile("C:\\Windows\\secret.dat", secret);
  files_.PutLink(kLog, "C:\\Windows\\secret.dat");
  files_.PutFile(kOld, "");
  const TLogWrite written = log_.Write("Wrote ip");
  EXPECT_TRUE(written.error.Failed()) << "no line is written through a link";
  EXPECT_EQ(files_.Contents(kOld), "");
  EXPECT_EQ(files_.Contents("C:\\Windows\\secret.dat"), secret);
}

}  // namespace
