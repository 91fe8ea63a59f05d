// What the modules rely on from the file service, checked on every implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory/memory_files.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/win32_files.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

struct TFilesUnderTest {
  std::string name;
  std::function<std::unique_ptr<TFiles>()> make;
  // A new, empty folder of the test's own.
  std::function<std::string(TFiles&, const std::string& test)> make_folder;
  std::function<void(TFiles&, const std::string& path)> add_folder;
  // The names of the files directly in the folder, sorted.
  std::function<std::vector<std::string>(TFiles&, const std::string& folder)> names_in;
  // Another program opens the file for writing until the answer goes.
  std::function<std::shared_ptr<void>(TFiles&, const std::string& path)> hold_for_writing;
  std::function<void(TFiles&, const std::string& path)> make_read_only;
  std::function<void(const std::string& folder)> remove_folder;
};

void PrintTo(const TFilesUnderTest& files, std::ostream* out) { *out << files.name; }

std::vector<TFilesUnderTest> FilesUnderTest() {
  std::vector<TFilesUnderTest> all;
  all.push_back({
      "Memory",
      [] { return std::make_unique<TMemoryFiles>(); },
      [](TFiles& files, const std::string& test) {
        const std::string folder = "C:\\scratch\\" + test;
        static_cast<TMemoryFiles&>(files).AddFolder(folder);
        return folder;
      },
      [](TFiles& files, const std::string& path) { static_cast<TMemoryFiles&>(files).AddFolder(path); },
      [](TFiles& files, const std::string& folder) {
        std::vector<std::string> names;
        for (const std::string& path : static_cast<TMemoryFiles&>(files).FilePaths()) {
          if (path.rfind(folder + "\\", 0) == 0) names.push_back(path.substr(folder.size() + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
      },
      [](TFiles& files, const std::string& path) {
        static_cast<TMemoryFiles&>(files).LockForReading(path);
        return std::shared_ptr<void>();
      },
      [](TFiles& files, const std::string& path) { static_cast<TMemoryFiles&>(files).RefuseWrites(path, 5); },
      [](const std::string&) {},
  });
#ifdef _WIN32
  all.push_back({
      "Win32",
      [] { return std::make_unique<TWin32Files>(); },
      [](TFiles&, const std::string& test) {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        const std::string folder =
            std::string(temp) + "orvella-files-" + std::to_string(CurrentProcessId()) + "-" + test;
        ::CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
      },
      [](TFiles&, const std::string& path) { ::CreateDirectoryA(path.c_str(), nullptr); },
      [](TFiles&, const std::string& folder) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
          if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
      },
      [](TFiles&, const std::string& path) {
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return std::shared_ptr<void>(file, [](HANDLE handle) {
          if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        });
      },
      [](TFiles&, const std::string& path) { ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); },
      [](const std::string& folder) {
        WIN32_FIND_DATAA found{};
        HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
          do {
            const std::string path = folder + "\\" + found.cFileName;
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
              ::RemoveDirectoryA(path.c_str());
            } else {
              ::DeleteFileA(path.c_str());
            }
          } while (::FindNextFileA(search, &found));
          ::FindClose(search);
        }
        ::RemoveDirectoryA(folder.c_str());
      },
  });
#endif
  return all;
}

class FilesContract : public ::testing::TestWithParam<TFilesUnderTest> {
 protected:
  void SetUp() override {
    files_ = GetParam().make();
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) {
      if (c == '/') c = '_';
    }
    folder_ = GetParam().make_folder(*files_, test);
  }
  void TearDown() override { GetParam().remove_folder(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_FALSE(files_->ReplaceWholeFile(Path(name), bytes).Failed());
  }
  std::vector<std::string> Names() { return GetParam().names_in(*files_, folder_); }

  static void ExpectReason(const TFileError& error) {
    ASSERT_FALSE(error.reason.empty());
    const char last = error.reason.back();
    EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << error.reason;
  }

  std::unique_ptr<TFiles> files_;
  std::string folder_;
};

TEST_P(FilesContract, OnlyAnExistingFileExists) {
  Put("keep.ini", "x");
  GetParam().add_folder(*files_, Path("sub"));
  EXPECT_TRUE(files_->FileExists(Path("keep.ini")));
  EXPECT_TRUE(files_->FileExists(Path("KEEP.INI")));
  EXPECT_FALSE(files_->FileExists(Path("sub")));
  EXPECT_FALSE(files_->FileExists(Path("missing.ini")));
  EXPECT_FALSE(files_->FileExists(Path("missing\\keep.ini")));
}

TEST_P(FilesContract, EveryByteComesBackAndNothingIsLeftBeside) {
  const std::string cases[] = {"", "a\r\nb\n", std::string("\0\x01\xff\r", 4), std::string(100000, 'z')};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    Put("keep.ini", bytes);
    const TFileRead read = files_->ReadWholeFile(Path("keep.ini"));
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.bytes, bytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"});
  }
}

TEST_P(FilesContract, ReadingWhatIsNotThereFailsWithTheSystemsReason) {
  const TFileRead missing = files_->ReadWholeFile(Path("missing.ini"));
  EXPECT_EQ(missing.error.code, 2);
  ExpectReason(missing.error);
  const TFileRead no_folder = files_->ReadWholeFile(Path("missing\\keep.ini"));
  EXPECT_EQ(no_folder.error.code, 3);
  ExpectReason(no_folder.error);
}

TEST_P(FilesContract, AFileOpenForWritingElsewhereCannotBeRead) {
  Put("keep.ini", "x");
  auto held = GetParam().hold_for_writing(*files_, Path("keep.ini"));
  const TFileRead read = files_->ReadWholeFile(Path("keep.ini"));
  EXPECT_EQ(read.error.code, 32);
  ExpectReason(read.error);
}

TEST_P(FilesContract, SavingIntoAMissingFolderFailsAndCreatesNothing) {
  const TFileError error = files_->ReplaceWholeFile(Path("missing\\keep.ini"), "x");
  EXPECT_EQ(error.code, 3);
  ExpectReason(error);
  EXPECT_FALSE(files_->FileExists(Path("missing\\keep.ini")));
  EXPECT_TRUE(Names().empty());
}

TEST_P(FilesContract, AFailedSaveLeavesTheEarlierFileWhole) {
  Put("keep.ini", "old\r\n");
  GetParam().make_read_only(*files_, Path("keep.ini"));
  const TFileError error = files_->ReplaceWholeFile(Path("keep.ini"), "new\r\n");
  EXPECT_EQ(error.code, 5);
  ExpectReason(error);
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "old\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"});
}

TEST_P(FilesContract, AFolderIsNotReplacedByAFile) {
  GetParam().add_folder(*files_, Path("keep.ini"));
  EXPECT_TRUE(files_->ReplaceWholeFile(Path("keep.ini"), "x").Failed());
  EXPECT_FALSE(files_->FileExists(Path("keep.ini")));
  EXPECT_TRUE(Names().empty());
}

INSTANTIATE_TEST_SUITE_P(Every, FilesContract, ::testing::ValuesIn(FilesUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
