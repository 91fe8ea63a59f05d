#include "setup_form/keep_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "tests/support/scoped_service.h"

namespace {

using TRows = std::vector<std::string>;

struct TParseCase {
  const char* label;
  std::string bytes;
  TRows rows;
};

TEST(KeepFile, EveryLineEndEndsARow) {
  const TParseCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"last line without an end", "a\r\nlast", {"a", "last"}},
      {"LF then CR gives an empty row between", "a\n\rb", {"a", "", "b"}},
      {"empty lines are rows", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"a NUL ends the text", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"a NUL first", std::string("\0a\r\n", 4), {}},
      {"bytes above 127 unchanged", "caf\xe9\r\n", {"caf\xe9"}},
      {"blanks kept", "  a b  \r\n", {"  a b  "}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(c.bytes), c.rows) << c.label;
}

TEST(KeepFile, EveryWrittenLineEndsWithCrLf) {
  EXPECT_EQ(FormatKeepList({}), "");
  EXPECT_EQ(FormatKeepList({""}), "\r\n");
  EXPECT_EQ(FormatKeepList({"c:\\a.exe", "x-Y-z"}), "c:\\a.exe\r\nx-Y-z\r\n");
}

TEST(KeepFile, LinesEndingInLfAloneComeBackWithCrLf) {
  EXPECT_EQ(FormatKeepList(ParseKeepList("a\nb")), "a\r\nb\r\n");
}

class KeepFileOnDisk : public ::testing::Test {
 protected:
  TMemoryFiles files_;
  TScopedService<TFiles, &InstallFiles> installed_{files_};
};

TEST_F(KeepFileOnDisk, LoadsAndSaves) {
  files_.PutFile("D:\\Orvella\\keep.ini", "one\ntwo\n");
  const TKeepListLoad loaded = LoadKeepList("D:\\Orvella\\keep.ini");
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.rows, (TRows{"one", "two"}));

  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", {}), std::nullopt);
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "");
}

TEST_F(KeepFileOnDisk, ErrorsNameTheFileAndTheSystemsReason) {
  files_.PutFile("D:\\Orvella\\keep.ini", "old\r\n");
  files_.LockForReading("D:\\Orvella\\keep.ini");
  EXPECT_EQ(LoadKeepList("D:\\Orvella\\keep.ini").error,
            "Cannot open file \"D:\\Orvella\\keep.ini\". The process cannot access the file because it is being "
            "used by another process");

  EXPECT_EQ(SaveKeepList("D:\\Missing\\keep.ini", {"a"}),
            "Cannot create file \"D:\\Missing\\keep.ini\". The system cannot find the path specified");
  files_.RefuseWrites("D:\\Orvella\\keep.ini", 5);
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", {"new"}),
            "Cannot create file \"D:\\Orvella\\keep.ini\". Access is denied");
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "old\r\n");
}

}  // namespace
