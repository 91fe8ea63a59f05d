// Two spellings of one path where no file can be asked: a share's, or a file that cannot be opened.
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(FoldedPath, SpellsAPathAsTheSystemResolvesIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Tools\\tool.exe", "C:\\TOOLS\\TOOL.EXE"},
      {"c:/tools/./tool.exe", "C:\\TOOLS\\TOOL.EXE"},
      {"C:\\Tools\\\\sub\\..\\tool.exe", "C:\\TOOLS\\TOOL.EXE"},
      {"C:\\Tools\\tool.exe. . ", "C:\\TOOLS\\TOOL.EXE"},
      {"C:\\..\\..\\tool.exe", "C:\\TOOL.EXE"},  // ".." never takes the drive away
      {"C:\\", "C:\\"},
      {"C:\\x\\..", "C:\\"},
      {"\\\\server\\share\\..\\..\\a.exe", "\\\\SERVER\\SHARE\\A.EXE"},  // nor a share's server and share
      {"//server/share/./a.exe", "\\\\SERVER\\SHARE\\A.EXE"},
      {"tools\\..\\..\\a.exe", "A.EXE"},
      {"", ""},
  };
  for (const auto& [path, folded] : cases) EXPECT_EQ(FoldedPath(path), folded) << path;
}

TEST(IsDrivePath, IsALetterAColonAndASeparator) {
  for (const char* path : {"C:\\a.exe", "z:/a.exe", "C:\\"}) EXPECT_TRUE(IsDrivePath(path)) << path;
  for (const char* path : {"C:a.exe", "\\\\server\\a.exe", "1:\\a.exe", "C:", "", "\\\\?\\C:\\a.exe"}) {
    EXPECT_FALSE(IsDrivePath(path)) << path;
  }
}

}  // namespace
