// What the modules rely on from the window and process services, checked on every implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/process_id.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// Runs each contract test against every desktop that DesktopsUnderTest() supplies. SetUp makes a
// driver from the test's parameter, a test starts a program with known windows through Start, and
// then compares what windows() and processes() report with what it asked for. The desktop can hold
// windows of other programs, so results are narrowed to the started program, mostly through
// WindowsOf, before they are counted or compared.
class DesktopContract : public ::testing::TestWithParam<TDesktopUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }

  TWindows& windows() { return driver_->windows(); }
  TProcesses& processes() { return driver_->processes(); }

  // Names of this test process's own, so that tests running side by side never meet.
  static std::string Unique(const std::string& name) { return name + std::to_string(CurrentProcessId()); }

  // A failed start is recorded but does not end the test here, since a gtest ASSERT cannot return
  // from a function that gives back a value. The caller goes on with process id 0.
  TStartedProgram Start(const std::vector<TProgramWindow>& program_windows, bool deny_access = false) {
    TStartedProgram program = driver_->StartProgram(Unique("orvella-contract-"), program_windows, deny_access);
    EXPECT_NE(program.process_id, 0u) << "the program did not start";
    return program;
  }

  // The process's windows of the test's own classes: a real desktop adds windows of the system's
  // own to every GUI thread (the input-method window).
  std::vector<TWindowInfo> WindowsOf(std::uint32_t process_id) {
    std::vector<TWindowInfo> found;
    for (TWindowInfo& window : windows().TopLevelWindows()) {
      // The prefix match is case-sensitive, so a test whose window class does not begin with
      // "Orvella" would find nothing here.
      if (window.process_id == process_id && window.class_name.starts_with("Orvella")) {
        found.push_back(std::move(window));
      }
    }
    // Sorting by text gives tests fixed indexes whatever the stacking order on the desktop.
    // Windows with equal texts would land in no particular order, so texts within one program must
    // differ.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.text < b.text; });
    return found;
  }

 protected:
  // Owned by the fixture and null until SetUp. It outlives the locals of a test body, so opened
  // processes are released before the driver goes.
  std::unique_ptr<TDesktopDriver> driver_;
};

TEST_P(DesktopContract, AProgramsWindowsAreListedWithTextClassAndVisibility) {
  const std::string main_class = Unique("OrvellaMain");
  const std::string tool_class = Unique("OrvellaTool");
  // Too long for a 256-character buffer, so a text cut to that size fails the comparison below.
  const std::string long_text(300, 'L');
  const TStartedProgram program = Start({
      {main_class, "A visible window", true},
      {main_class, "B hidden window", false},
      {tool_class, "", true},
      {tool_class, long_text, false},
  });

  // Sorted by text, the four come back as "", "A visible window", "B hidden window" and the run of
  // L's, so index 0 is the third window asked for.
  const std::vector<TWindowInfo> listed = WindowsOf(program.process_id);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].text, "");
  EXPECT_EQ(listed[0].class_name, tool_class);
  EXPECT_TRUE(listed[0].visible);
  EXPECT_EQ(listed[1].text, "A visible window");
  EXPECT_EQ(listed[1].class_name, main_class);
  EXPECT_TRUE(listed[1].visible);
  EXPECT_EQ(listed[2].text, "B hidden window");
  EXPECT_FALSE(listed[2].visible);
  EXPECT_EQ(listed[3].text, long_text) << "texts come back whole";
  EXPECT_EQ(listed[3].class_name, tool_class);
  EXPECT_FALSE(listed[3].visible);
  for (const TWindowInfo& window : listed) {
    EXPECT_NE(window.handle, 0u);
    EXPECT_NE(window.thread_id, 0u);
    EXPECT_EQ(window.thread_id, listed[0].thread_id) << "one thread created them all";
  }
}

// Titles and class names of Cyrillic, Greek, CJK and a character outside the basic plane come back
// exactly and whole: a title of 12,000 UTF-16 units (33,000 bytes of UTF-8), a class name near its
// 256 characters.
TEST_P(DesktopContract, TextsAndClassNamesOfAnyAlphabetComeBackWhole) {
  std::string class_name = Unique("Orvella\xCE\xA9");
  while (class_name.size() < 3 * 200) class_name += "\xE6\x97\xA5";
  std::string title;
  for (int i = 0; i < 3000; ++i) title += "\xD0\x9F\xE6\x97\xA5\xF0\x9F\x98\x80";
  const TStartedProgram program = Start({{class_name, title, true}, {class_name, "\xCE\xB1\xCE\xB2", false}});
  const std::vector<TWindowInfo> listed = WindowsOf(program.process_id);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].text, "\xCE\xB1\xCE\xB2");
  EXPECT_TRUE(listed[1].text == title) << listed[1].text.size() << " bytes";
  for (const TWindowInfo& window : listed) EXPECT_EQ(window.class_name, class_name);
}

TEST_P(DesktopContract, ReadingOneWindowGivesWhatTheListGives) {
  const TStartedProgram program = Start({{Unique("OrvellaRead"), "read me", false}});
  const std::vector<TWindowInfo> listed = WindowsOf(program.process_id);
  ASSERT_EQ(listed.size(), 1u);
  // ReadWindow gives an optional: an empty one never equals a window, so this also proves that the
  // read succeeded.
  EXPECT_EQ(windows().ReadWindow(listed[0].handle), listed[0]);
  EXPECT_EQ(windows().ReadWindow(0), std::nullopt);
}

// The window service's two halves of a listing: the handles alone, then a read of given handles.
TEST_P(DesktopContract, TheHandlesComeInTheListsOrderAndReadAsTheListReadsThem) {
  const std::string held_class = Unique("OrvellaHandles");
  const TStartedProgram program =
      Start({{held_class, "first", true}, {held_class, "second", false}, {held_class, "", true}});
  // Serves only as the set of the program's handles. Its order is by text and says nothing about
  // the desktop's order.
  const std::vector<TWindowInfo> listed = WindowsOf(program.process_id);
  ASSERT_EQ(listed.size(), 3u);

  // Other tests open and close windows meanwhile: only the program's are compared.
  auto program_handles = [&](const std::vector<std::uint32_t>& handles) {
    // Keeps the order of its input, so comparing two filtered lists compares relative order: with
    // 4, 7 and 2 the program's, {9, 4, 7, 2} becomes {4, 7, 2}.
    std::vector<std::uint32_t> found;
    for (std::uint32_t handle : handles) {
      if (std::any_of(listed.begin(), listed.end(), [&](const TWindowInfo& w) { return w.handle == handle; })) {
        found.push_back(handle);
      }
    }
    return found;
  };
  // Taken from the unsorted list, because WindowsOf would lose the order being checked.
  std::vector<std::uint32_t> in_list_order;
  for (const TWindowInfo& window : windows().TopLevelWindows()) in_list_order.push_back(window.handle);
  const std::vector<std::uint32_t> handles = windows().TopLevelHandles();
  EXPECT_EQ(program_handles(handles), program_handles(in_list_order));

  const std::vector<std::uint32_t> wanted = program_handles(handles);
  // Two empty lists would also have compared equal above; this rules that out.
  ASSERT_EQ(wanted.size(), 3u);
  // Three distinct handles reversed always differ from the enumeration's order, so a read that
  // falls back to that order is caught.
  const std::vector<std::uint32_t> reversed(wanted.rbegin(), wanted.rend());
  const std::vector<TWindowInfo> read = windows().ReadTopLevelWindows(reversed, TWindowOwners::Any);
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].handle, reversed[i]) << "in the order given";
    EXPECT_EQ(read[i], windows().ReadWindow(reversed[i]));
  }
}

// A read of other processes' windows may run on any thread: it never asks the caller's own.
TEST_P(DesktopContract, AReadOfOtherProcessesLeavesTheCallersOwnWindowsOut) {
  const std::string held_class = Unique("OrvellaOthers");
  const std::string own_class = Unique("OrvellaOwn");
  const TStartedProgram program = Start({{held_class, "held", true}});
  const std::uint32_t own = driver_->OpenOwnWindow(own_class, "own window");
  const std::uint32_t closed = driver_->OpenOwnWindow(own_class, "closed");
  ASSERT_NE(own, 0u);
  ASSERT_NE(closed, 0u);
  // Must come after both own windows open and before one closes, so that the reads below are
  // handed a handle that has since gone.
  const std::vector<std::uint32_t> handles = windows().TopLevelHandles();
  driver_->CloseOwnWindow(closed);
  const std::uint32_t held = WindowsOf(program.process_id).at(0).handle;

  // The iterator points into the vector passed in, so callers pass a named list and compare with
  // that same list's end().
  auto find = [](const std::vector<TWindowInfo>& read, std::uint32_t handle) {
    return std::find_if(read.begin(), read.end(), [&](const TWindowInfo& w) { return w.handle == handle; });
  };
  const std::vector<TWindowInfo> others = windows().ReadTopLevelWindows(handles, TWindowOwners::OtherProcesses);
  EXPECT_EQ(find(others, own), others.end());
  ASSERT_NE(find(others, held), others.end());
  EXPECT_EQ(find(others, held)->text, "held");
  EXPECT_EQ(find(others, closed), others.end()) << "a window gone since the enumeration is left out";

  // The same handles with no owner filter: finding the own window here shows that the filter, not
  // a missing handle, left it out above.
  const std::vector<TWindowInfo> any = windows().ReadTopLevelWindows(handles, TWindowOwners::Any);
  ASSERT_NE(find(any, own), any.end());
  EXPECT_EQ(find(any, own)->text, "own window");
  EXPECT_EQ(find(any, own)->class_name, own_class);
  EXPECT_FALSE(find(any, own)->visible);
  EXPECT_NE(find(any, held), any.end());
  EXPECT_EQ(find(any, closed), any.end());
}

// A program's file name of any alphabet comes back exactly. (Under Wine a name has at most the 255
// bytes of a Linux file name; on Windows 255 UTF-16 units, up to 765 bytes in UTF-8, which the
// snapshot's ANSI entry of 260 bytes did not hold.)
TEST_P(DesktopContract, TheSnapshotNamesTheProgramsExecutable) {
  std::string cjk = "orvella-\xD0\x9F\xCE\xA9\xF0\x9F\x98\x80-";
  while (cjk.size() < 200) cjk += "\xE6\x97\xA5";
  for (const std::string& tag : {Unique("orvella-contract-"), cjk}) {
    const TStartedProgram program = driver_->StartProgram(tag, {{Unique("OrvellaSnap"), "w", true}}, false);
    ASSERT_NE(program.process_id, 0u) << "the program did not start";
    const std::vector<TProcessEntry> snapshot = processes().Snapshot();
    auto entry = std::find_if(snapshot.begin(), snapshot.end(),
                              [&](const TProcessEntry& e) { return e.process_id == program.process_id; });
    ASSERT_NE(entry, snapshot.end());
    EXPECT_EQ(entry->exe_name, program.exe_name) << "the bare file name, in the case it was started with";
  }
}

TEST_P(DesktopContract, ATerminatedProgramExitsAndLeavesSnapshotAndDesktop) {
  const TStartedProgram program = Start({{Unique("OrvellaEnd"), "one", true}, {Unique("OrvellaEnd"), "two", false}});
  TOpenProcessResult opened = processes().OpenProcess(program.process_id);
  ASSERT_TRUE(opened.Ok()) << opened.error.code;
  EXPECT_EQ(opened.process->WaitForExit(30ms), TExitWait::StillRunning);
  ASSERT_FALSE(opened.process->Terminate(0).Failed());
  EXPECT_EQ(opened.process->WaitForExit(30s), TExitWait::Exited);
  EXPECT_EQ(opened.process->WaitForExit(0ms), TExitWait::Exited);

  const auto snapshot = processes().Snapshot();
  EXPECT_TRUE(std::none_of(snapshot.begin(), snapshot.end(),
                           [&](const TProcessEntry& e) { return e.process_id == program.process_id; }));
  EXPECT_TRUE(WaitUntil([&] { return WindowsOf(program.process_id).empty(); }, 30s));
}

TEST_P(DesktopContract, OpeningAnIdOfNoProcessFailsWithInvalidParameter) {
  TOpenProcessResult opened = processes().OpenProcess(0x7FFFFFF0u);
  EXPECT_EQ(opened.error.code, kErrorInvalidParameter);
  EXPECT_EQ(opened.error.Kind(), TErrorKind::NotFound);
  EXPECT_EQ(opened.process, nullptr);
}

TEST_P(DesktopContract, AProcessThatDeniesAccessCannotBeOpened) {
  const TStartedProgram program = Start({{Unique("OrvellaDeny"), "guarded", true}}, /*deny_access=*/true);
  TOpenProcessResult opened = processes().OpenProcess(program.process_id);
  EXPECT_EQ(opened.error.code, kErrorAccessDenied);
  EXPECT_EQ(opened.process, nullptr);
  // Denied access stops only the opening: the window is still listed.
  EXPECT_EQ(WindowsOf(program.process_id).size(), 1u);
}

// A clean must never end the program running it; a program of the test's own may be ended. Each
// answer is about the process held open, whatever its id names later.
TEST_P(DesktopContract, AnOpenProcessTellsItsImageAndProtection) {
  const TStartedProgram program = Start({{Unique("OrvellaPlain"), "plain", true}});
  TOpenProcessResult own = processes().OpenProcess(static_cast<std::uint32_t>(CurrentProcessId()));
  ASSERT_TRUE(own.Ok()) << own.error.code;
  EXPECT_EQ(own.process->Protection(), TProcessProtection::Self);
  EXPECT_EQ(own.process->Id(), static_cast<std::uint32_t>(CurrentProcessId()));

  TOpenProcessResult opened = processes().OpenProcess(program.process_id);
  ASSERT_TRUE(opened.Ok()) << opened.error.code;
  EXPECT_EQ(opened.process->Id(), program.process_id);
  EXPECT_EQ(opened.process->Protection(), TProcessProtection::None);
  const std::optional<std::string> image = opened.process->ImagePath();
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(EqualsIgnoreCase(*image, program.image_path)) << *image << " is not " << program.image_path;

  // Once it has ended, the handle still names it, whatever process takes its id.
  ASSERT_FALSE(opened.process->Terminate(0).Failed());
  ASSERT_EQ(opened.process->WaitForExit(30s), TExitWait::Exited);
  EXPECT_EQ(opened.process->Id(), program.process_id);
  EXPECT_EQ(opened.process->WaitForExit(0ms), TExitWait::Exited);
}

// A clean compares a process's image with an entry's program as files: "C:\x\.\a.exe", "C:/x/a.exe"
// and "c:\X\A.EXE" are all the file that runs.
TEST_P(DesktopContract, AFileIsToldByWhatItIsHoweverItsPathIsSpelt) {
  const TStartedProgram program = Start({{Unique("OrvellaFile"), "file", true}});
  TOpenProcessResult opened = processes().OpenProcess(program.process_id);
  ASSERT_TRUE(opened.Ok()) << opened.error.code;
  const std::optional<std::string> image = opened.process->ImagePath();
  ASSERT_TRUE(image.has_value());
  const TFileIdentityResult running = opened.process->ImageIdentity();
  ASSERT_TRUE(running.Ok()) << running.error.code << " " << running.error.operation;
  EXPECT_TRUE(EqualsIgnoreCase(running.name, image->substr(image->rfind('\\') + 1))) << running.name;

  const std::size_t slash = image->rfind('\\');
  const std::string folder = image->substr(0, slash);
  const std::string file = image->substr(slash + 1);
  std::string forward = *image;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::string parent = folder.substr(folder.rfind('\\') + 1);
  for (const std::string& spelling : {*image, folder + "\\.\\" + file, forward, ToUpperAscii(*image), ToLowerAscii(*image),
                                      folder + "\\..\\" + parent + "\\" + file}) {
    const TFileIdentityResult named = processes().FileIdentity(spelling);
    ASSERT_TRUE(named.Ok()) << spelling << ": " << named.error.code;
    EXPECT_EQ(named.identity, running.identity) << spelling;
  }
  EXPECT_EQ(processes().FileIdentity(folder + "\\orvella-not-there.exe").error.Kind(), TErrorKind::NotFound);
  EXPECT_TRUE(processes().FileIdentity(folder).error.Failed()) << "a folder is no program's file";
  // Never opened: a share's server, or a pipe's, would get the caller's credentials.
  for (const char* unopened : {"\\\\server\\share\\a.exe", "\\\\.\\pipe\\a.exe", "a.exe", "\\x\\a.exe"}) {
    EXPECT_EQ(processes().FileIdentity(unopened).error.code, kErrorBadPathname) << unopened;
  }
  EXPECT_EQ(processes().FileIdentity(*image + ":stream").error.code, kErrorBadPathname) << "a stream is no file";
}

// A clean looked for a program's processes with ASCII letters folded alone: the entry
// "C:\Программы\ТЕСТ.exe" found no running "тест.exe", and the entry went while its program ran on.
// Names compare as the system compares them in a folder, unit by unit, without a locale.
TEST_P(DesktopContract, FileNamesAreEqualAsTheSystemMatchesThemInAFolder) {
  struct TCase {
    const char* label;
    std::string a;
    std::string b;
    bool equal;
  };
  const TCase cases[] = {
      {"ASCII", "NOTEPAD.EXE", "notepad.exe", true},
      {"another name", "a.exe", "b.exe", false},
      {"a blank more", "a.exe", "a.exe ", false},
      {"empty", "", "", true},
      {"Cyrillic", "ТЕСТ.EXE", "тест.exe", true},
      {"Cyrillic beyond the basic alphabet", "ЁЖІЇЄЎ.exe", "ёжіїєў.EXE", true},
      {"Cyrillic letters that only look alike", "тест.exe", "tect.exe", false},
      {"Greek", "ΑΒΓΔΣΩ.exe", "αβγδσω.exe", true},
      {"Latin-1", "ÄÖÜÉÇÑ.exe", "äöüéçñ.exe", true},
      {"Latin-1's last letter", "ÿ.exe", "Ÿ.exe", true},
      {"dotted capital I and small i: no Turkish rule", "İ.exe", "i.exe", false},
      {"dotless small i and capital I", "ı.exe", "I.exe", false},
      {"dotless and dotted small i", "ı.exe", "i.exe", false},
      {"sharp s beside other letters", "straße.exe", "STRAßE.EXE", true},
      {"sharp s is no SS", "straße.exe", "STRASSE.EXE", false},
      {"sharp s is not its capital", "ß.exe", "ẞ.exe", false},
      {"Georgian", "ⴀⴁⴂ.exe", "ႠႡႢ.exe", true},
      {"Georgian letters of other scripts", "ა.exe", "Ⴀ.exe", false},
      {"a pair outside the basic plane is not folded", "\xF0\x90\x90\xA8.exe", "\xF0\x90\x90\x80.exe", false},
      {"a pair outside the basic plane is itself", "\xF0\x90\x90\xA8" "a.exe", "\xF0\x90\x90\xA8" "A.EXE", true},
      {"a lone surrogate is itself", "\xED\xA0\x80" "a.exe", "\xED\xA0\x80" "A.EXE", true},
      {"a lone surrogate is no other", "\xED\xA0\x80.exe", "\xED\xA0\x81.exe", false},
      {"bytes that are no text: the same bytes", "a\xFF.exe", "a\xFF.exe", true},
      {"bytes that are no text: other bytes", "a\xFF.exe", "a\xFE.exe", false},
      {"bytes that are no text: no other case", "a\xFF.exe", "A\xFF.EXE", false},
      {"bytes that are no text: not the stand-in character", "a\xFF.exe", "a\xEF\xBF\xBD.exe", false},
      {"an overlong form is no letter", "\xC1\x81.exe", "A.exe", false},
      {"a character cut off", "\xD0", "\xD1", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(processes().FileNamesEqual(c.a, c.b), c.equal) << c.label;
    EXPECT_EQ(processes().FileNamesEqual(c.b, c.a), c.equal) << c.label << ", the other way";
  }
}

// gtest puts this into the test's name, so each desktop's name must be unique and hold only
// letters, digits and underscores.
std::string DesktopName(const ::testing::TestParamInfo<TDesktopUnderTest>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Every, DesktopContract, ::testing::ValuesIn(DesktopsUnderTest()), DesktopName);

}  // namespace
