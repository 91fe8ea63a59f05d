// What the modules rely on from the file service, checked on every implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory/memory_files.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/pinned_folder.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/windows_api.h"
#include "tests/support/child_process.h"
#include "tests/support/file_links.h"
#endif

namespace {

// How another program that holds a file open shares it.
enum class TSharing { Everything, ReadAndWrite, Nothing };

// What an ordinary user who may write the folder makes there.
enum class TLink { Symbolic, Hard, Folder };

// A check made unable to decide, for as long as `held` lives; the reason when this system cannot
// be made so.
struct TUndecidable {
  std::shared_ptr<void> held;
  std::optional<std::string> skipped;
};

struct TFilesUnderTest {
  std::string name;
  std::function<std::unique_ptr<TFiles>()> make;
  // A new, empty folder of the test's own.
  std::function<std::string(TFiles&, const std::string& test)> make_folder;
  std::function<void(TFiles&, const std::string& path)> add_folder;
  // The names of the files directly in the folder, sorted.
  std::function<std::vector<std::string>(TFiles&, const std::string& folder)> names_in;
  // Another program opens the file for writing, sharing it as told, until the answer goes.
  std::function<std::shared_ptr<void>(TFiles&, const std::string& path, TSharing sharing)> hold_for_writing;
  // The id of a process that ran and has ended.
  std::function<unsigned long()> ended_process_id;
  std::function<void(TFiles&, const std::string& path)> make_read_only;
  std::function<void(const std::string& folder)> remove_folder;
  // A link at the path to an existing file; the reason when this system cannot make one.
  std::function<std::optional<std::string>(TFiles&, const std::string& link, const std::string& target, TLink)>
      make_link;
  // Everyone may now write the file and change who may.
  std::function<bool(TFiles&, const std::string& path)> let_everyone_change;
  // A named pipe that a server offers until the answer goes.
  std::function<std::shared_ptr<void>(TFiles&, const std::string& path)> serve_pipe;
  // The folder (FolderNotOpened) or the file at the path cannot be checked.
  std::function<TUndecidable(TFiles&, const std::string& path, TUndecided)> make_undecidable;
  // A reparse point of this tag on the existing file; the reason when this system cannot make one.
  std::function<std::optional<std::string>(TFiles&, const std::string& path, std::uint32_t tag)> set_reparse_tag;
  // Whether a save replaces a file that another program holds open sharing deleting: Windows 10
  // 1607 and later on NTFS (POSIX semantics), which the in-memory service follows; not Wine 8,
  // which offers only the older rename and refuses to replace an open file.
  bool replaces_a_held_file = true;
  // The disk of the folder has this many bytes left (none: as it was); the reason when this system
  // cannot be made so.
  std::function<std::optional<std::string>(TFiles&, const std::string& folder, std::optional<std::uint64_t> room)>
      limit_space = [](TFiles&, const std::string&, std::optional<std::uint64_t>) -> std::optional<std::string> {
    return "no disk of a bounded size can be made here";
  };
};

void PrintTo(const TFilesUnderTest& files, std::ostream* out) { *out << files.name; }

#ifdef _WIN32
// A process of our own that never ran a line: it is started suspended. Ended when the answer goes.
// It is this test program itself: a start never needs a shell.
std::shared_ptr<TChildProcess> StartSuspendedProcess(unsigned long* process_id) {
  char self[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  TChildOptions suspended = TChildOptions::WithArgumentList({"--gtest_list_tests"});
  suspended.creation_flags = CREATE_SUSPENDED;
  auto child = std::make_shared<TChildProcess>(TChildProcess::Start(self, suspended));
  if (!child->Started()) {
    ADD_FAILURE() << self << " did not start: " << ::GetLastError();
    return nullptr;
  }
  *process_id = child->ProcessId();
  return child;
}

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

unsigned long EndedProcessId() {
  unsigned long process_id = 0;
  StartSuspendedProcess(&process_id);
  return process_id;
}
#endif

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
          if (path.rfind(folder + "\\", 0) != 0) continue;
          const std::string name = path.substr(folder.size() + 1);
          if (name.find('\\') == std::string::npos) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
      },
      [](TFiles& files, const std::string& path, TSharing sharing) {
        auto& memory = static_cast<TMemoryFiles&>(files);
        if (sharing == TSharing::Everything) return std::shared_ptr<void>();
        if (sharing == TSharing::Nothing) {
          memory.LockForReading(path);
        } else {
          memory.HoldWithoutSharingDelete(path);
        }
        return std::shared_ptr<void>(&memory, [path](TMemoryFiles* held) { held->ReleaseLock(path); });
      },
      [] { return 4242ul; },
      [](TFiles& files, const std::string& path) { static_cast<TMemoryFiles&>(files).RefuseWrites(path, 5); },
      [](const std::string&) {},
      [](TFiles& files, const std::string& link, const std::string& target, TLink) -> std::optional<std::string> {
        static_cast<TMemoryFiles&>(files).PutLink(link, target);
        return std::nullopt;
      },
      [](TFiles& files, const std::string& path) {
        static_cast<TMemoryFiles&>(files).SetOthersMayChange(path, true);
        return true;
      },
      [](TFiles& files, const std::string& path) {
        static_cast<TMemoryFiles&>(files).AddNamedPipe(path);
        return std::shared_ptr<void>();
      },
      [](TFiles& files, const std::string& path, TUndecided which) {
        // The folder as the Win32 case holds it: open elsewhere, sharing nothing.
        const std::int32_t code = which == TUndecided::FolderNotOpened ? kErrorSharingViolation : 0;
        static_cast<TMemoryFiles&>(files).CannotTell(path, which, code);
        return TUndecidable{};
      },
      [](TFiles& files, const std::string& path, std::uint32_t tag) -> std::optional<std::string> {
        static_cast<TMemoryFiles&>(files).SetReparseTag(path, tag);
        return std::nullopt;
      },
  });
  all.back().limit_space = [](TFiles& files, const std::string& folder, std::optional<std::uint64_t> room) {
    static_cast<TMemoryFiles&>(files).SetFreeSpace(folder, room);
    return std::optional<std::string>();
  };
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
      [](TFiles&, const std::string& path, TSharing sharing) {
        const DWORD share = sharing == TSharing::Everything      ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                            : sharing == TSharing::ReadAndWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                                : 0;
        HANDLE file =
            ::CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
        return std::shared_ptr<void>(file, [](HANDLE handle) {
          if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        });
      },
      EndedProcessId,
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
        if (!::RemoveDirectoryA(folder.c_str())) RemoveTreeUnderWine(folder);
      },
      [](TFiles&, const std::string& link, const std::string& target, TLink kind) {
        const TLinkKind made = kind == TLink::Hard     ? TLinkKind::Hard
                               : kind == TLink::Folder ? TLinkKind::Folder
                                                       : TLinkKind::Symbolic;
        return MakeLink(made, link, target);
      },
      [](TFiles&, const std::string& path) { return LetEveryoneChange(path); },
      [](TFiles&, const std::string& path) {
        HANDLE pipe = ::CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
        EXPECT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
        return std::shared_ptr<void>(pipe, [](HANDLE handle) {
          if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        });
      },
      [](TFiles&, const std::string& path, TUndecided which) -> TUndecidable {
        // A folder another program holds open sharing nothing cannot be opened to be checked; a
        // file's real path and attributes the system always gives here.
        if (which != TUndecided::FolderNotOpened) return {nullptr, "this system always tells a file's real path and attributes"};
        HANDLE folder = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE) return {nullptr, "the folder could not be held: " + std::to_string(::GetLastError())};
        return {std::shared_ptr<void>(folder, [](HANDLE handle) { ::CloseHandle(handle); }), std::nullopt};
      },
      [](TFiles&, const std::string&, std::uint32_t) -> std::optional<std::string> {
        // Wine keeps no reparse points; on Windows a tag without its filter makes the file unreadable.
        return "no reparse point of a chosen tag is made here";
      },
      !UnderWine(),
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
    const TFileError error = files_->ReplaceWholeFile(Path(name), bytes);
    ASSERT_FALSE(error.Failed()) << name << ": " << error.code << " " << error.reason;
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

// An install folder and files named in any alphabet (Cyrillic, Greek, CJK, a character outside the
// basic plane): every operation finds them by their exact names, and a listing gives those back.
TEST_P(FilesContract, NamesOfAnyAlphabetAreTheFilesOwn) {
  const std::string folder = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B \xCE\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80";
  GetParam().add_folder(*files_, Path(folder));
  const std::string keep = folder + "\\keep.ini";
  const std::string log = folder + "\\\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log";
  const std::string backup = folder + "\\\xE5\x82\x99\xE4\xBB\xBD\xF0\x9F\x98\x80.reg";
  Put(keep, "\xEF\xBB\xBF\xD1\x82\xD0\xB5\xD1\x81\xD1\x82\r\n");
  ASSERT_FALSE(files_->AppendToFile(Path(log), "one\r\n").Failed());
  ASSERT_FALSE(files_->AppendToFile(Path(log), "two\r\n").Failed());
  ASSERT_FALSE(files_->CreateNewFile(Path(backup), "REGEDIT4\r\n").Failed());
  EXPECT_TRUE(files_->FileExists(Path(keep)));
  EXPECT_EQ(files_->ReadWholeFile(Path(keep)).bytes, "\xEF\xBB\xBF\xD1\x82\xD0\xB5\xD1\x81\xD1\x82\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path(log)).bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path(backup)).bytes, "REGEDIT4\r\n");
  Put(keep, "again\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path(keep)).bytes, "again\r\n");
  std::vector<std::string> names = GetParam().names_in(*files_, Path(folder));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.ini", "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log",
                                              "\xE5\x82\x99\xE4\xBB\xBD\xF0\x9F\x98\x80.reg"}));
}

// A file far larger than a keep list stalled the form while it was read whole.
TEST_P(FilesContract, AFileLargerThanTheBoundIsNotRead) {
  Put("keep.ini", "0123456789");
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini"), 10).bytes, "0123456789");
  const TFileRead read = files_->ReadWholeFile(Path("keep.ini"), 9);
  EXPECT_EQ(read.error.code, kErrorFileTooLarge);
  ExpectReason(read.error);
  EXPECT_TRUE(read.bytes.empty());
}

TEST_P(FilesContract, ReadingWhatIsNotThereFailsWithTheSystemsReason) {
  const TFileRead missing = files_->ReadWholeFile(Path("missing.ini"));
  EXPECT_EQ(missing.error.code, 2);
  ExpectReason(missing.error);
  const TFileRead no_folder = files_->ReadWholeFile(Path("missing\\keep.ini"));
  EXPECT_EQ(no_folder.error.code, 3);
  ExpectReason(no_folder.error);
}

// The read once shared reading only: a file an editor or a sync tool held open could not be read,
// and the operator's rows were taken for none.
TEST_P(FilesContract, AFileOpenForWritingElsewhereIsReadUnlessItIsHeldWithoutSharing) {
  const struct {
    const char* label;
    TSharing sharing;
    std::int32_t code;
  } cases[] = {
      {"shared fully", TSharing::Everything, 0},
      {"shared for reading and writing", TSharing::ReadAndWrite, 0},
      {"not shared", TSharing::Nothing, 32},
  };
  Put("keep.ini", "row\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto held = GetParam().hold_for_writing(*files_, Path("keep.ini"), c.sharing);
    const TFileRead read = files_->ReadWholeFile(Path("keep.ini"));
    EXPECT_EQ(read.error.code, c.code);
    EXPECT_EQ(read.bytes, c.code == 0 ? "row\r\n" : "");
    if (read.error.Failed()) ExpectReason(read.error);
    held.reset();
    EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "row\r\n") << "once the other program lets go";
  }
}

// On Windows a rename-replace failed while any program held keep.ini open, whatever it shared: an
// indexer or a virus scanner made Accept & Run fail with "Access is denied". Where the system
// renames with POSIX semantics, a holder that shares deleting no longer stops a save; one that does
// not still does. Wine 8 refuses to replace an open file (ERROR_ACCESS_DENIED), as older Windows
// does. The old file stays whole whenever the save fails.
TEST_P(FilesContract, SavingOverAFileHeldOpenElsewhereDependsOnWhetherTheHolderSharesDeleting) {
  const std::int32_t held_sharing_deleting = GetParam().replaces_a_held_file ? 0 : kErrorAccessDenied;
  const struct {
    const char* label;
    TSharing sharing;
    std::int32_t save;
    std::int32_t append;
  } cases[] = {
      {"shared fully, deleting included", TSharing::Everything, held_sharing_deleting, 0},
      {"shared for reading and writing, not deleting", TSharing::ReadAndWrite, kErrorSharingViolation, 0},
      {"not shared", TSharing::Nothing, kErrorSharingViolation, kErrorSharingViolation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Put("keep.ini", "old\r\n");
    {
      auto held = GetParam().hold_for_writing(*files_, Path("keep.ini"), c.sharing);
      const TFileError saved = files_->ReplaceWholeFile(Path("keep.ini"), "new\r\n");
      EXPECT_EQ(saved.code, c.save) << saved.reason;
      if (saved.Failed()) ExpectReason(saved);
      const TFileError appended = files_->AppendToFile(Path("keep.ini"), "more\r\n");
      EXPECT_EQ(appended.code, c.append) << appended.reason;
    }
    const std::string expected = std::string(c.save == 0 ? "new\r\n" : "old\r\n") + (c.append == 0 ? "more\r\n" : "");
    EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, expected);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"}) << "nothing left beside it";
  }
}

// A save that never finished (a crash, a power cut) left its temporary beside keep.ini for good.
TEST_P(FilesContract, ATemporaryLeftByAnEarlierSaveIsRemovedAtTheNextSave) {
  const std::string leftover = "keep.ini." + std::to_string(GetParam().ended_process_id()) + ".new";
  const std::vector<std::string> others = {"keep.ini.1x.new", "keep.ini.bak", "keep.ini.new", "other.ini.12.new"};
  Put(leftover, "half a save");
  for (const std::string& other : others) Put(other, "the operator's");
  Put("keep.ini", "rows\r\n");
  std::vector<std::string> expected = others;
  expected.push_back("keep.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "rows\r\n");
}

// A leftover of the new form goes the same way; one whose digits are not the system's kind stays.
TEST_P(FilesContract, ATemporaryOfTheRandomFormIsALeftoverToo) {
  const std::string id = std::to_string(GetParam().ended_process_id());
  Put("keep.ini." + id + ".0123456789abcdef.new", "half a save");
  Put("keep.ini." + id + ".0123.new", "the operator's");
  Put("keep.ini", "rows\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"keep.ini", "keep.ini." + id + ".0123.new"}));
}

// Tried under Wine: folders (or hard links) planted under "keep.ini.<process id>.new" for every
// process id a save could have made every save fail, the form's and setup's alike. The temporary's
// name holds digits nobody can foresee: what was planted stays as it was, and the save goes on.
TEST_P(FilesContract, FoldersAndLinksPlantedUnderTheTemporariesNamesDoNotStopASave) {
  const std::string own = "keep.ini." + std::to_string(CurrentProcessId()) + ".new";
  GetParam().add_folder(*files_, Path(own));
  Put("target.txt", "the user's\r\n");
  const std::string linked = "keep.ini." + std::to_string(CurrentProcessId()) + ".0000000000000000.new";
  const bool link_made = !GetParam().make_link(*files_, Path(linked), Path("target.txt"), TLink::Hard).has_value();
  Put("keep.ini", "old\r\n");
  ASSERT_FALSE(files_->ReplaceWholeFile(Path("keep.ini"), "new\r\n").Failed());
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "new\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path("target.txt")).bytes, "the user's\r\n");
  std::vector<std::string> expected = {"keep.ini", "target.txt"};
  if (link_made) expected.push_back(linked);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected) << "the planted folder is no file, and stays";
}

// A folder that ends in "\" gives "...\\keep.ini": one separator on Windows, two in memory once.
// A backup is never written over an earlier one.
TEST_P(FilesContract, ANewFileIsMadeOnlyWhereNoneIs) {
  ASSERT_FALSE(files_->CreateNewFile(Path("backup.reg"), "first\r\n").Failed());
  const TFileError again = files_->CreateNewFile(Path("BACKUP.reg"), "second\r\n");
  EXPECT_EQ(again.code, kErrorFileExists);
  ExpectReason(again);
  EXPECT_EQ(files_->ReadWholeFile(Path("backup.reg")).bytes, "first\r\n");
  EXPECT_EQ(files_->CreateNewFile(Path("missing\\backup.reg"), "x").code, 3) << "a missing folder";
  EXPECT_EQ(Names(), std::vector<std::string>{"backup.reg"});
}

TEST_P(FilesContract, AppendingAddsAtTheEndAndMakesAMissingFile) {
  ASSERT_FALSE(files_->AppendToFile(Path("orvella-setup.log"), "one\r\n").Failed());
  ASSERT_FALSE(files_->AppendToFile(Path("orvella-setup.log"), "two\r\n").Failed());
  EXPECT_EQ(files_->ReadWholeFile(Path("orvella-setup.log")).bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(files_->AppendToFile(Path("missing\\orvella-setup.log"), "x").code, 3);
}

// A line that lacked its end took the next line as its rest, under the first one's time.
TEST_P(FilesContract, AnAppendOnANewLineEndsALastLineThatLacksItsEnd) {
  struct TCase {
    const char* held;  // none: no file
    TAppendStart start;
    const char* after;
  };
  const TCase cases[] = {
      {nullptr, TAppendStart::OnANewLine, "two\r\n"},
      {"", TAppendStart::OnANewLine, "two\r\n"},
      {"one\r\n", TAppendStart::OnANewLine, "one\r\ntwo\r\n"},
      {"one\n", TAppendStart::OnANewLine, "one\ntwo\r\n"},
      {"on", TAppendStart::OnANewLine, "on\r\ntwo\r\n"},
      {"one\r", TAppendStart::OnANewLine, "one\r\ntwo\r\n"},
      {"on", TAppendStart::AtTheEnd, "ontwo\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.held != nullptr ? c.held : "no file");
    static_cast<void>(files_->RemoveFileHolding(Path("orvella-setup.log"),
                                                files_->ReadWholeFile(Path("orvella-setup.log")).bytes));
    if (c.held != nullptr) Put("orvella-setup.log", c.held);
    ASSERT_FALSE(files_->AppendToFile(Path("orvella-setup.log"), "two\r\n", c.start).Failed());
    EXPECT_EQ(files_->ReadWholeFile(Path("orvella-setup.log")).bytes, c.after);
  }
}

// A full disk took the front of a line and refused its rest: the cut line stayed, without its end.
TEST_P(FilesContract, AnAppendTheDiskCannotTakeWholeAddsNothing) {
  Put("orvella-setup.log", "one\r\n");
  if (const auto skipped = GetParam().limit_space(*files_, folder_, 4)) GTEST_SKIP() << *skipped;
  const TFileError full = files_->AppendToFile(Path("orvella-setup.log"), "a line longer than the room\r\n");
  EXPECT_EQ(full.code, kErrorDiskFull);
  ExpectReason(full);
  EXPECT_EQ(files_->ReadWholeFile(Path("orvella-setup.log")).bytes, "one\r\n");
  EXPECT_EQ(files_->AppendToFile(Path("orvella-setup.log"), "line\r\n", TAppendStart::OnANewLine).code,
            kErrorDiskFull)
      << "the line end and the line go together";
  EXPECT_EQ(files_->AppendToFile(Path("new.log"), "a line longer than the room\r\n").code, kErrorDiskFull);
  EXPECT_FALSE(files_->FileExists(Path("new.log")) &&
               !files_->ReadWholeFile(Path("new.log")).bytes.empty())
      << "a file it made holds nothing";

  static_cast<void>(GetParam().limit_space(*files_, folder_, std::nullopt));
  ASSERT_FALSE(files_->AppendToFile(Path("orvella-setup.log"), "two\r\n").Failed());
  EXPECT_EQ(files_->ReadWholeFile(Path("orvella-setup.log")).bytes, "one\r\ntwo\r\n");
}

TEST_P(FilesContract, ADoubledSeparatorIsOne) {
  const std::string doubled = folder_ + "\\\\keep.ini";
  ASSERT_FALSE(files_->ReplaceWholeFile(doubled, "rows\r\n").Failed());
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"});
  EXPECT_TRUE(files_->FileExists(doubled));
  EXPECT_TRUE(files_->FileExists(Path("keep.ini")));
  EXPECT_EQ(files_->ReadWholeFile(doubled).bytes, "rows\r\n");
  ASSERT_FALSE(files_->ReplaceWholeFile(Path("keep.ini"), "again\r\n").Failed());
  EXPECT_EQ(files_->ReadWholeFile(doubled).bytes, "again\r\n");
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

// A keep list or a backup is a file on a disk: "/keep NUL" read as an empty list saved an empty
// keep.ini over the operator's rows, and a clean planned to delete every entry.
TEST_P(FilesContract, ADeviceAPipeOrAFolderIsNotReadAsAFile) {
  const std::string pipe = "\\\\.\\pipe\\orvella-files-" + std::to_string(CurrentProcessId());
  auto served = GetParam().serve_pipe(*files_, pipe);
  GetParam().add_folder(*files_, Path("sub"));
  for (const std::string& path : {std::string("NUL"), Path("nul"), Path("sub"), pipe}) {
    SCOPED_TRACE(path);
    const TFileRead read = files_->ReadWholeFile(path);
    EXPECT_EQ(read.error.code, kErrorNotADiskFile);
    EXPECT_EQ(read.error.reason, NotADiskFileError().reason);
    EXPECT_TRUE(read.bytes.empty());
  }
  // The console: a device on Windows; Wine opens none for a program without one.
  EXPECT_TRUE(files_->ReadWholeFile("CON").error.Failed());
}

TEST_P(FilesContract, NothingIsWrittenToADeviceOrAFolder) {
  GetParam().add_folder(*files_, Path("sub"));
  for (const std::string& path : {std::string("NUL"), Path("nul"), Path("sub")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files_->ReplaceWholeFile(path, "rows\r\n").code, kErrorNotADiskFile);
    EXPECT_EQ(files_->AppendToFile(path, "line\r\n").code, kErrorNotADiskFile);
  }
  EXPECT_EQ(files_->CreateNewFile(Path("nul"), "x").code, kErrorNotADiskFile);
  EXPECT_TRUE(Names().empty());
}

// An ordinary user who may write the install folder links orvella-setup.log or keep.ini to
// another file: the log was appended to that file, and a save deleted it.
TEST_P(FilesContract, AWriteNeverGoesThroughALink) {
  const struct {
    const char* label;
    TLink kind;
  } kinds[] = {{"symbolic link", TLink::Symbolic}, {"hard link", TLink::Hard}};
  const struct {
    const char* label;
    std::function<TFileError(TFiles&, const std::string&)> write;
    std::int32_t code;
  } writes[] = {
      {"save", [](TFiles& files, const std::string& path) { return files.ReplaceWholeFile(path, "rows\r\n"); },
       kErrorFileIsALink},
      {"append", [](TFiles& files, const std::string& path) { return files.AppendToFile(path, "line\r\n"); },
       kErrorFileIsALink},
      {"new file", [](TFiles& files, const std::string& path) { return files.CreateNewFile(path, "backup"); },
       kErrorFileExists},
  };
  for (const auto& kind : kinds) {
    for (const auto& write : writes) {
      SCOPED_TRACE(std::string(kind.label) + ", " + write.label);
      Put("target.txt", "the user's\r\n");
      const auto skipped = GetParam().make_link(*files_, Path("keep.ini"), Path("target.txt"), kind.kind);
      if (skipped) {
        GTEST_SKIP() << *skipped;
      }
      const TFileError error = write.write(*files_, Path("keep.ini"));
      EXPECT_EQ(error.code, write.code) << error.reason;
      if (write.code == kErrorFileIsALink) {
        EXPECT_EQ(error.reason, FileIsALinkError().reason);
      }
      EXPECT_EQ(files_->ReadWholeFile(Path("target.txt")).bytes, "the user's\r\n");
      EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "the user's\r\n") << "the link stays as it is";
      EXPECT_EQ(Names(), (std::vector<std::string>{"keep.ini", "target.txt"}));
      GetParam().remove_folder(folder_);
      folder_ = GetParam().make_folder(*files_, std::string("links-") + kind.label[0] + write.label[0]);
    }
  }
}

// A Startup folder's item moved into a backup goes from its folder only as the bytes the backup
// holds: one that changed meanwhile, or a link in its place, stays.
TEST_P(FilesContract, AFileIsRemovedOnlyWhileItHoldsTheBytesGiven) {
  using namespace std::string_literals;
  const std::string shortcut = "L\0\0\0\x01\x14\x02shortcut"s;
  const struct {
    const char* label;
    std::optional<std::string> holds;  // none: no file of the name
    std::string given;
    std::int32_t code;
  } cases[] = {
      {"the same bytes", shortcut, shortcut, 0},
      {"an empty file", ""s, ""s, 0},
      {"other bytes", "L\0\0\0\x01\x14\x02shortcuT"s, shortcut, kErrorFileChanged},
      {"more bytes", shortcut + "!", shortcut, kErrorFileChanged},
      {"fewer bytes", shortcut.substr(1), shortcut, kErrorFileChanged},
      {"no file", std::nullopt, "x"s, kErrorFileNotFound},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    const std::string holds = each.holds.value_or("");
    const std::string& given = each.given;
    if (each.holds) Put("item.lnk", holds);
    const TFileError error = files_->RemoveFileHolding(Path("item.lnk"), given);
    EXPECT_EQ(error.code, each.code) << error.reason;
    if (error.Failed()) ExpectReason(error);
    const bool stays = each.holds && each.code != 0;
    EXPECT_EQ(files_->FileExists(Path("item.lnk")), stays);
    if (stays) {
      EXPECT_EQ(files_->ReadWholeFile(Path("item.lnk")).bytes, holds);
    }
    EXPECT_TRUE(Names().empty() || stays) << "nothing is left beside it";
    if (stays) static_cast<void>(files_->RemoveFileHolding(Path("item.lnk"), holds));
  }
}

TEST_P(FilesContract, AFileHeldForWritingOrALinkIsNotRemoved) {
  std::string nul_bytes("lnk\0body", 8);
  Put("held.lnk", nul_bytes);
  for (const TSharing sharing : {TSharing::ReadAndWrite, TSharing::Nothing}) {
    const auto held = GetParam().hold_for_writing(*files_, Path("held.lnk"), sharing);
    const TFileError error = files_->RemoveFileHolding(Path("held.lnk"), nul_bytes);
    EXPECT_EQ(error.code, kErrorSharingViolation) << error.reason;
  }
  EXPECT_FALSE(files_->RemoveFileHolding(Path("held.lnk"), nul_bytes).Failed()) << "let go, it goes";
  EXPECT_FALSE(files_->FileExists(Path("held.lnk")));

  for (const TLink kind : {TLink::Symbolic, TLink::Hard}) {
    SCOPED_TRACE(kind == TLink::Hard ? "hard link" : "symbolic link");
    Put("target.exe", "the user's");
    if (const auto skipped = GetParam().make_link(*files_, Path("item.lnk"), Path("target.exe"), kind)) {
      GTEST_SKIP() << *skipped;
    }
    const TFileError error = files_->RemoveFileHolding(Path("item.lnk"), "the user's");
    EXPECT_EQ(error.code, kErrorFileIsALink) << error.reason;
    EXPECT_EQ(files_->ReadWholeFile(Path("item.lnk")).bytes, "the user's") << "the link stays as it is";
    EXPECT_EQ(files_->ReadWholeFile(Path("target.exe")).bytes, "the user's");
    GetParam().remove_folder(folder_);
    folder_ = GetParam().make_folder(*files_, std::string("remove-link-") + (kind == TLink::Hard ? "h" : "s"));
  }
}

TEST_P(FilesContract, ADeviceOrAFolderIsNotRemoved) {
  GetParam().add_folder(*files_, Path("sub"));
  EXPECT_EQ(files_->RemoveFileHolding(Path("sub"), "").code, kErrorNotADiskFile);
  EXPECT_EQ(files_->RemoveFileHolding(Path("nul"), "").code, kErrorNotADiskFile);
  EXPECT_EQ(files_->RemoveFileHolding(Path("item.lnk:stream"), "").code, kErrorInvalidName);
}

// The three writes, as the cases below try each.
struct TWrite {
  const char* label;
  std::function<TFileError(TFiles&, const std::string&)> write;
};
const TWrite kWrites[] = {
    {"save", [](TFiles& files, const std::string& path) { return files.ReplaceWholeFile(path, "rows\r\n"); }},
    {"append", [](TFiles& files, const std::string& path) { return files.AppendToFile(path, "line\r\n"); }},
    {"new file", [](TFiles& files, const std::string& path) { return files.CreateNewFile(path, "backup"); }},
};

// Where the folder could not be opened or a final path not read, the check let the write through:
// on Windows a mount point to an object directory makes both fail, and the elevated save, the
// log and a backup could be steered to any file. A file the write made and then refused stayed.
TEST_P(FilesContract, AWriteWhoseCheckCannotDecideIsRefusedAndWhatItMadeIsRemoved) {
  const struct {
    const char* label;
    TUndecided check;
  } checks[] = {
      {"folder not opened", TUndecided::FolderNotOpened},
      {"final path not read", TUndecided::FinalPathNotRead},
      {"attributes not read", TUndecided::AttributesNotRead},
  };
  int round = 0;
  for (const auto& check : checks) {
    for (const bool existing : {true, false}) {
      for (const TWrite& write : kWrites) {
        if (existing && std::string(write.label) == "new file") continue;  // refused as existing
        SCOPED_TRACE(std::string(check.label) + ", " + write.label + (existing ? " over a file" : " of a new file"));
        GetParam().remove_folder(folder_);
        folder_ = GetParam().make_folder(*files_, "undecided-" + std::to_string(++round));
        if (existing) Put("keep.ini", "old\r\n");
        const std::string checked = check.check == TUndecided::FolderNotOpened ? folder_ : Path("keep.ini");
        TUndecidable undecidable = GetParam().make_undecidable(*files_, checked, check.check);
        if (undecidable.skipped) continue;  // what this system cannot be made to show
        const TFileError error = write.write(*files_, Path("keep.ini"));
        undecidable.held.reset();
        EXPECT_TRUE(error.Failed());
        EXPECT_EQ(error.reason.rfind(UndecidedReason(check.check), 0), 0u) << error.reason;
        ExpectReason(error);
        if (check.check == TUndecided::FolderNotOpened) {
          EXPECT_EQ(error.code, kErrorSharingViolation) << "the system's code stays";
        }
        EXPECT_EQ(Names(), existing ? std::vector<std::string>{"keep.ini"} : std::vector<std::string>{})
            << "nothing the write made is left";
        if (existing) {
          EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "old\r\n");
        }
      }
    }
  }
}

// A name is refused before anything is opened: a stream of keep.ini, a device, or a name the
// system would read otherwise never reaches the file system. Names like those that are none stay
// plain files.
TEST_P(FilesContract, ANameThatIsNoPlainFilesIsRefusedBeforeAnyOpen) {
  const struct {
    const char* name;
    std::int32_t code;
  } names[] = {
      {"keep.ini:stream", kErrorInvalidName}, {"keep.ini::$DATA", kErrorInvalidName},
      {"CON", kErrorNotADiskFile},            {"con.txt", kErrorNotADiskFile},
      {"Nul.ini", kErrorNotADiskFile},        {"aux  ", kErrorNotADiskFile},
      {"COM1", kErrorNotADiskFile},           {"lpt9.log", kErrorNotADiskFile},
      {"prn .txt", kErrorNotADiskFile},       {"conout$", kErrorNotADiskFile},
      {"COM\xC2\xB9.log", kErrorNotADiskFile},  {"lpt\xC2\xB3", kErrorNotADiskFile},
      {"keep.ini.", kErrorInvalidName},       {"keep.ini ", kErrorInvalidName},
      {"..", kErrorInvalidName},              {"a*b", kErrorInvalidName},
      {"a?b", kErrorInvalidName},             {"a\"b", kErrorInvalidName},
      {"a<b", kErrorInvalidName},             {"a|b", kErrorInvalidName},
      {"a\tb", kErrorInvalidName},            {"console.txt", 0},
      {"com0", 0},                            {"com10.log", 0},
      {"nul-and-void.txt", 0},                {"lpt.ini", 0},
  };
  int round = 0;
  for (const auto& name : names) {
    for (const TWrite& write : kWrites) {
      SCOPED_TRACE(std::string(name.name) + ", " + write.label);
      const TFileError error = write.write(*files_, Path(name.name));
      EXPECT_EQ(error.code, name.code) << error.reason;
      if (name.code == kErrorInvalidName) {
        EXPECT_EQ(error.reason, NotAPlainNameError().reason);
      }
      if (name.code == 0) {
        EXPECT_TRUE(files_->FileExists(Path(name.name)));
      } else {
        EXPECT_TRUE(Names().empty()) << "nothing made";
      }
      GetParam().remove_folder(folder_);
      folder_ = GetParam().make_folder(*files_, "names-" + std::to_string(++round));
    }
  }
}

// The system takes a path up to its first NUL: "keep.ini\0.bak" would read keep.ini, and a path
// checked or shown with its tail would name another file than the one read. Such a path names no
// file, for a read as for a write.
TEST_P(FilesContract, APathWithANulInsideNamesNoFile) {
  Put("keep.ini", "kept");
  const std::string paths[] = {Path("keep.ini") + '\0' + ".bak", Path("keep.ini") + '\0',
                               folder_ + '\0' + "\\keep.ini"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path.substr(path.find('\0') + 1));
    const TFileRead read = files_->ReadWholeFile(path);
    EXPECT_EQ(read.error.code, kErrorInvalidName);
    ExpectReason(read.error);
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_FALSE(files_->FileExists(path));
    for (const TWrite& write : kWrites) EXPECT_TRUE(write.write(*files_, path).Failed()) << write.label;
    EXPECT_TRUE(files_->RemoveFileHolding(path, "kept").Failed());
    EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"});
  }
}

// Tried under Wine: with the install folder a link to a folder of the user's, keep.ini, the log and
// the backups landed in the link's target, because the folder's real path was compared with
// itself. A folder that is a link, or lies below one, is refused; a read still follows it.
TEST_P(FilesContract, AFolderThatIsALinkOrLiesBelowOneIsNotWrittenThrough) {
  GetParam().add_folder(*files_, Path("real"));
  GetParam().add_folder(*files_, Path("real\\sub"));
  Put("real\\keep.ini", "the user's\r\n");
  const auto skipped = GetParam().make_link(*files_, Path("linked"), Path("real"), TLink::Folder);
  if (skipped) GTEST_SKIP() << *skipped;
  for (const std::string& through : {Path("linked\\keep.ini"), Path("linked\\new.ini"), Path("linked\\sub\\keep.ini")}) {
    for (const TWrite& write : kWrites) {
      SCOPED_TRACE(through + ", " + write.label);
      const TFileError error = write.write(*files_, through);
      EXPECT_EQ(error.code, kErrorFileIsALink) << error.reason;
      EXPECT_EQ(error.reason, FolderIsALinkError().reason);
    }
  }
  EXPECT_EQ(GetParam().names_in(*files_, Path("real")), std::vector<std::string>{"keep.ini"});
  EXPECT_TRUE(GetParam().names_in(*files_, Path("real\\sub")).empty());
  EXPECT_EQ(files_->ReadWholeFile(Path("linked\\keep.ini")).bytes, "the user's\r\n") << "a read follows it";
}

// Only a reparse point that stands for another name is a link: a cloud placeholder or a
// deduplicated keep.ini was refused as one.
TEST_P(FilesContract, AReparsePointIsALinkOnlyWhenItsTagIsANameSurrogate) {
  const struct {
    const char* label;
    std::uint32_t tag;
    bool link;
  } tags[] = {
      {"cloud placeholder", 0x9000001Au, false},
      {"deduplicated", 0x80000013u, false},
      {"symbolic link", 0xA000000Cu, true},
      {"mount point", 0xA0000003u, true},
  };
  for (const auto& tag : tags) {
    for (const TWrite& write : {kWrites[0], kWrites[1]}) {
      SCOPED_TRACE(std::string(tag.label) + ", " + write.label);
      Put("keep.ini", "old\r\n");
      const auto skipped = GetParam().set_reparse_tag(*files_, Path("keep.ini"), tag.tag);
      if (skipped) GTEST_SKIP() << *skipped;
      const TFileError error = write.write(*files_, Path("keep.ini"));
      EXPECT_EQ(error.code, tag.link ? kErrorFileIsALink : 0) << error.reason;
      EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes == "old\r\n", tag.link);
      GetParam().remove_folder(folder_);
      folder_ = GetParam().make_folder(*files_, std::string("tags-") + tag.label[0] + write.label[0]);
    }
  }
}

// A link named like the temporary of a save that never finished made every save delete the file
// it named.
TEST_P(FilesContract, ALeftoverTemporaryThatIsALinkStaysAndWhatItNamesIsUntouched) {
  const std::string leftover = "keep.ini." + std::to_string(GetParam().ended_process_id()) + ".new";
  Put("target.txt", "the user's\r\n");
  const auto skipped = GetParam().make_link(*files_, Path(leftover), Path("target.txt"), TLink::Symbolic);
  if (skipped) GTEST_SKIP() << *skipped;
  Put("keep.ini", "rows\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "rows\r\n");
  EXPECT_EQ(files_->ReadWholeFile(Path("target.txt")).bytes, "the user's\r\n");
  std::vector<std::string> expected = {"keep.ini", leftover, "target.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

// A keep list given on the command line may be a link the administrator made: it is read.
TEST_P(FilesContract, AReadFollowsALink) {
  Put("target.txt", "rows\r\n");
  const auto skipped = GetParam().make_link(*files_, Path("list.ini"), Path("target.txt"), TLink::Symbolic);
  if (skipped) GTEST_SKIP() << *skipped;
  EXPECT_EQ(files_->ReadWholeFile(Path("list.ini")).bytes, "rows\r\n");
}

// Someone who may write the install folder put keep.ini there as a link to a file they could never
// write (an empty one): an elevated clean read that file's rows as the administrators' word. A read
// follows the link and says so; a file of its own, in a plain folder, is no link.
TEST_P(FilesContract, AReadTellsWhetherItsPathLedToTheFileThroughALink) {
  GetParam().add_folder(*files_, Path("real"));
  Put("real\\keep.ini", "rows\r\n");
  Put("target.txt", "rows\r\n");
  EXPECT_FALSE(files_->ReadWholeFile(Path("target.txt")).reached_through_link);
  EXPECT_FALSE(files_->ReadWholeFile(Path("real\\\\keep.ini")).reached_through_link) << "a doubled separator";
  const struct {
    const char* label;
    const char* link;
    const char* target;
    TLink kind;
    const char* read;
  } links[] = {
      {"a symbolic link", "list.ini", "target.txt", TLink::Symbolic, "list.ini"},
      {"a second name", "second.ini", "target.txt", TLink::Hard, "second.ini"},
      {"a folder on the way", "linked", "real", TLink::Folder, "linked\\keep.ini"},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.label);
    const auto skipped = GetParam().make_link(*files_, Path(link.link), Path(link.target), link.kind);
    if (skipped) continue;  // this system cannot make that kind
    const TFileRead read = files_->ReadWholeFile(Path(link.read));
    ASSERT_TRUE(read.Ok()) << read.error.reason;
    EXPECT_EQ(read.bytes, "rows\r\n");
    EXPECT_TRUE(read.reached_through_link);
  }
}

// A backup that an ordinary user planted or changed in a writable install folder was restored
// with administrator rights. Under Wine an access list is the file's Unix mode bits: the owner is
// always the Wine user and a group entry is not kept, so there "everyone may write" is what shows.
TEST_P(FilesContract, AReadTellsWhetherOthersCouldHaveChangedTheFile) {
  ASSERT_FALSE(files_->CreateNewFile(Path("backup.reg"), "kept\r\n", TFileAccess::AdministratorsOnly).Failed());
  const TFileRead made = files_->ReadWholeFile(Path("backup.reg"));
  ASSERT_TRUE(made.Ok());
  EXPECT_EQ(made.bytes, "kept\r\n");
  EXPECT_FALSE(made.others_may_change);

  Put("written.reg", "written\r\n");
  EXPECT_FALSE(files_->ReadWholeFile(Path("written.reg")).others_may_change) << "written by this process";

  ASSERT_TRUE(GetParam().let_everyone_change(*files_, Path("written.reg")));
  const TFileRead changed = files_->ReadWholeFile(Path("written.reg"));
  ASSERT_TRUE(changed.Ok());
  EXPECT_TRUE(changed.others_may_change);
}

#ifdef _WIN32
// What only the real file system carries.
using Win32FilesContract = FilesContract;

// The save once moved a new file over the old one: the old file's attributes were lost.
TEST_P(Win32FilesContract, TheOldFilesAttributesSurviveASave) {
  Put("keep.ini", "old\r\n");
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesA(Path("keep.ini").c_str(), attributes));
  Put("keep.ini", "new\r\n");
  EXPECT_EQ(::GetFileAttributesA(Path("keep.ini").c_str()), attributes);
  EXPECT_EQ(files_->ReadWholeFile(Path("keep.ini")).bytes, "new\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.ini"});
}

// Another copy may be between writing its temporary and putting it in place: its file stays.
TEST_P(Win32FilesContract, TheTemporaryOfACopyThatStillRunsStays) {
  unsigned long running = 0;
  auto process = StartSuspendedProcess(&running);
  ASSERT_NE(process, nullptr);
  const std::string temporary = "keep.ini." + std::to_string(running) + ".new";
  Put(temporary, "its save");
  Put("keep.ini", "rows\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"keep.ini", temporary}));
}

// A backup is made so that only the system and the administrators may change it, whatever its
// folder passes on. Wine keeps no access list of its own for a file (only Unix mode bits): there
// the list reads back as the owner's and the system's, and only the refusal of others is pinned.
TEST_P(Win32FilesContract, ABackupsAccessListLetsOnlyTheSystemAndAdministratorsChangeIt) {
  ASSERT_FALSE(files_->CreateNewFile(Path("backup.reg"), "kept\r\n", TFileAccess::AdministratorsOnly).Failed());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(Path("backup.reg").c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &access, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(access, nullptr);
  const bool under_wine = UnderWine();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  if (!under_wine) {
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the folder";
  }
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof system;
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size);
  size = sizeof administrators;
  ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
  size = sizeof everyone;
  ::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  for (DWORD index = 0; index < access->AceCount; ++index) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(access, index, &entry));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool trusted = ::EqualSid(sid, system) || ::EqualSid(sid, administrators);
    if (under_wine && !trusted) {
      EXPECT_FALSE(::EqualSid(sid, everyone) && (allowed->Mask & FILE_WRITE_DATA) != 0) << "everyone may write";
      continue;
    }
    if (!trusted) {
      EXPECT_EQ(allowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER), 0u);
    }
  }
  ::LocalFree(descriptor);
}

// The folder's real path is compared with the one given: spelt with a short name, the "\\?\\"
// prefix, another letter case or doubled and forward separators, it is the same folder and no link.
TEST_P(Win32FilesContract, AFolderSpeltOtherwiseIsNoLink) {
  char short_path[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameA(folder_.c_str(), short_path, MAX_PATH);
  ASSERT_GT(length, 0u) << ::GetLastError();
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  std::string doubled = folder_;
  for (std::size_t at = doubled.find('\\'); at != std::string::npos; at = doubled.find('\\', at + 2)) {
    doubled.replace(at, 1, "\\\\");
  }
  std::string slashes = folder_;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string upper = folder_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& folder : {std::string(short_path), "\\\\?\\" + folder_, upper, doubled, slashes}) {
    SCOPED_TRACE(folder);
    for (const TWrite& write : kWrites) {
      SCOPED_TRACE(write.label);
      const TFileError error = write.write(*files_, folder + "\\keep.ini");
      EXPECT_FALSE(error.Failed()) << error.code << " " << error.reason;
      ::DeleteFileA(Path("keep.ini").c_str());
    }
  }
}

// Every open in a pinned folder asks the system not to follow a reparse point (OBJ_DONT_REPARSE);
// Windows 10 and Wine 8 take the flag. A system that refused it would be told by
// STATUS_INVALID_PARAMETER and the opens would go on without it.
TEST_P(Win32FilesContract, TheOpensInAPinnedFolderAskNotToReparse) {
  Put("keep.ini", "rows\r\n");
  ASSERT_FALSE(files_->AppendToFile(Path("orvella-setup.log"), "line\r\n").Failed());
  EXPECT_TRUE(RelativeOpensRefuseReparse());
}

INSTANTIATE_TEST_SUITE_P(Real, Win32FilesContract, ::testing::Values(FilesUnderTest().back()),
                         [](const auto& param_info) { return param_info.param.name; });
#endif

INSTANTIATE_TEST_SUITE_P(Every, FilesContract, ::testing::ValuesIn(FilesUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
