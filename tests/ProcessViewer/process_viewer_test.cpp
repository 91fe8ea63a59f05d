// The process viewer on the in-memory desktop: rows and lists, program keys, termination.
#include "ProcessViewer/process_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/memory/memory_desktop.h"
#include "platform/text.h"
#include "tests/support/desktop_fixture.h"

namespace {

using TEnding = TMemoryDesktop::TEnding;

// installed_ is built from desktop_, so desktop_ is declared first: members are destroyed in
// reverse order, and the desktop outlives its installation.
class ProcessViewerTest : public ::testing::Test {
 protected:
  TMemoryDesktop desktop_;
  TScopedDesktop installed_{desktop_};
};

// Every list holds the text form of the same field of ProcessList, row by row.
void ExpectListsMirrorRows() {
  const auto& rows = ProcessList();
  // The sizes are asserted before the loop because it indexes each list by the row number; a
  // shorter list would be read past its end. A failed ASSERT leaves this helper, not the test that
  // called it.
  ASSERT_EQ(ExeNameList().size(), rows.size());
  ASSERT_EQ(CaptionList().size(), rows.size());
  ASSERT_EQ(VisibleList().size(), rows.size());
  ASSERT_EQ(HandleList().size(), rows.size());
  ASSERT_EQ(ClassNameList().size(), rows.size());
  ASSERT_EQ(ThreadIdList().size(), rows.size());
  ASSERT_EQ(ProcessIdList().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ExeNameList()[i], rows[i].ExeName);
    EXPECT_EQ(CaptionList()[i], rows[i].Caption);
    // Flags become "1" or "0", and handles and ids become decimal text.
    EXPECT_EQ(VisibleList()[i], rows[i].Visible ? "1" : "0");
    EXPECT_EQ(HandleList()[i], std::to_string(rows[i].Handle));
    EXPECT_EQ(ClassNameList()[i], rows[i].ClassName);
    EXPECT_EQ(ThreadIdList()[i], std::to_string(rows[i].ThreadId));
    EXPECT_EQ(ProcessIdList()[i], std::to_string(rows[i].ProcessId));
  }
}

TEST_F(ProcessViewerTest, RowsFollowTheWindowOrderWithEveryField) {
  desktop_.AddProcess(100, "notepad.exe");
  // Ids and handles above 2147483647 show that the numbers stay unsigned: through a signed 32-bit
  // integer, 2147483648 would turn into a negative text.
  desktop_.AddProcess(2147483648u, "Caf\xE9.exe");
  // A window is given as handle, caption, class, visible, thread id and process id. The expected
  // rows below start with the program's name and put visible and handle before the class.
  desktop_.AddWindow({0x80000000u, "Untitled - Notepad", "Notepad", true, 4294967295u, 100});
  desktop_.AddWindow({4294967295u, "", "Hidden", false, 2147483649u, 2147483648u});
  desktop_.AddWindow({12, "second", "Notepad", true, 7, 100});
  // Its process ended before the snapshot: the row stays, without a name.
  desktop_.AddWindow({14, "orphan", "Gone", true, 9, 555});

  RefreshProcessList();

  // Program names are upper-cased in ASCII only, so the byte E9 passes through unchanged, while
  // captions and classes keep their case.
  const std::vector<TProcessInfo> expected = {
      {"NOTEPAD.EXE", "Untitled - Notepad", true, 0x80000000u, "Notepad", 4294967295u, 100},
      {"CAF\xE9.EXE", "", false, 4294967295u, "Hidden", 2147483649u, 2147483648u},
      {"NOTEPAD.EXE", "second", true, 12, "Notepad", 7, 100},
      {"", "orphan", true, 14, "Gone", 9, 555},
  };
  EXPECT_EQ(ProcessList(), expected);
  EXPECT_EQ(HandleList(), (std::vector<std::string>{"2147483648", "4294967295", "12", "14"}));
  EXPECT_EQ(VisibleList(), (std::vector<std::string>{"1", "0", "1", "1"}));
  EXPECT_EQ(ProcessIdList(), (std::vector<std::string>{"100", "2147483648", "100", "555"}));
  ExpectListsMirrorRows();
}

TEST_F(ProcessViewerTest, TextsAreCutTo254Characters) {
  struct TCase {
    std::size_t length;
    std::size_t kept;
  };
  // The limit is tested from both sides: 254 characters stay whole, and 255 is the first length
  // that loses one.
  const TCase cases[] = {{0, 0}, {253, 253}, {254, 254}, {255, 254}, {300, 254}};
  const std::uint32_t process = desktop_.AddProcess("app.exe");
  for (const TCase& c : cases) {
    // Different letters for caption and class would show one text standing in the other's place.
    desktop_.AddWindow(process, std::string(c.length, 't'), std::string(c.length, 'c'));
  }
  RefreshProcessList();
  // One row for each case, in the order added, lets the loop use the same index for both.
  ASSERT_EQ(ProcessList().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].length);
    EXPECT_EQ(ProcessList()[i].Caption, std::string(cases[i].kept, 't'));
    EXPECT_EQ(ProcessList()[i].ClassName, std::string(cases[i].kept, 'c'));
  }
  ExpectListsMirrorRows();
}

// A text past the bound of other alphabets is cut after its last whole character: half of one
// would be no text at all in the form's list, in keep.ini and in list /json.
TEST_F(ProcessViewerTest, ACutNeverEndsInsideACharacter) {
  struct TCase {
    const char* label;
    std::string character;  // UTF-8
    std::size_t count;
    std::size_t kept;       // whole characters
  };
  const TCase cases[] = {
      {"two-byte letters that fill the bound exactly", "\xD0\x96", 127, 127},
      {"two-byte letters past it", "\xD0\x96", 128, 127},
      {"three-byte characters one byte past it", "\xE6\x97\xA5", 85, 84},
      {"three-byte characters far past it", "\xE6\x97\xA5", 100, 84},
      {"four-byte characters past it", "\xF0\x9F\x98\x80", 64, 63},
      {"four-byte characters that fit", "\xF0\x9F\x98\x80", 63, 63},
  };
  const std::uint32_t process = desktop_.AddProcess("app.exe");
  const auto repeated = [](const std::string& character, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += character;
    return text;
  };
  // The class name's first byte is a letter: its cut falls elsewhere in the character.
  const auto class_name_of = [&](const TCase& c) { return std::string(1, 'c').append(repeated(c.character, c.count)); };
  for (const TCase& c : cases) desktop_.AddWindow(process, repeated(c.character, c.count), class_name_of(c));
  RefreshProcessList();
  ASSERT_EQ(ProcessList().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ProcessList()[i].Caption, repeated(c.character, c.kept));
    // The whole characters that fit, and no more.
    const std::string given = class_name_of(c);
    const std::string& kept = ProcessList()[i].ClassName;
    EXPECT_LE(kept.size(), kMaxWindowText);
    EXPECT_TRUE(IsUtf8(kept)) << kept.size();
    EXPECT_TRUE(given.starts_with(kept));
    EXPECT_GT(kept.size() + c.character.size(), std::min(kMaxWindowText, given.size()));
  }
  ExpectListsMirrorRows();
}

TEST_F(ProcessViewerTest, ARefreshReplacesTheLastSnapshotWhole) {
  const std::uint32_t process = desktop_.AddProcess("app.exe");
  const std::uint32_t first = desktop_.AddWindow(process, "one");
  desktop_.AddWindow(process, "two");
  RefreshProcessList();
  ASSERT_EQ(ProcessList().size(), 2u);

  // Removing the first of two windows shows that old rows are dropped: a refresh that appended
  // would leave three rows, and one that only overwrote would leave a stale second row.
  desktop_.RemoveWindow(first);
  RefreshProcessList();
  ASSERT_EQ(ProcessList().size(), 1u);
  EXPECT_EQ(ProcessList()[0].Caption, "two");
  ExpectListsMirrorRows();

  // With the last window gone the refresh has nothing to list, and the text lists must become
  // empty along with the rows.
  desktop_.RemoveWindow(ProcessList()[0].Handle);
  RefreshProcessList();
  EXPECT_TRUE(ProcessList().empty());
  ExpectListsMirrorRows();
}

TEST_F(ProcessViewerTest, ARefreshTakesOneProcessSnapshotForAllWindows) {
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t process = desktop_.AddProcess(std::string("p").append(std::to_string(i)).append(".exe"));
    for (int w = 0; w < 5; ++w) desktop_.AddWindow(process, "w");
  }
  // The count is compared as a difference, so snapshots taken before this point do not matter.
  const int before = desktop_.SnapshotCount();
  RefreshProcessList();
  // Twenty processes with five windows each give 100 rows; a snapshot for each window would count
  // 100 here instead of 1.
  EXPECT_EQ(desktop_.SnapshotCount() - before, 1);
  EXPECT_EQ(ProcessList().size(), 100u);
  // Row 99 is the last window of the last process, i = 19, so its name also shows that the one
  // snapshot served the rows to the end.
  EXPECT_EQ(ProcessList()[99].ExeName, "P19.EXE");
}

TEST_F(ProcessViewerTest, AWindowsExeNameComesAsTheSnapshotSpellsIt) {
  const std::uint32_t process = desktop_.AddProcess("MixedCase.exe");
  const std::uint32_t window = desktop_.AddWindow(process, "w");
  const std::uint32_t orphan = desktop_.AddWindow({0, "o", "c", true, 0, 999});
  // Unlike ExeName in the rows, this name is not upper-cased, so it cannot be compared with a
  // ProgramKey as it stands.
  EXPECT_EQ(GetWindowExeName(window), "MixedCase.exe");
  EXPECT_EQ(GetWindowExeName(orphan), "");
  // A handle without a window answers the same empty text as a window whose process is gone.
  EXPECT_EQ(GetWindowExeName(0xDEAD), "");
}

// The windows read ahead are put together with the windows there at the refresh: the rows are the
// windows of the enumeration then, in its order; a window read ahead keeps the data read then, and
// every other window is read at the refresh. Texts say which read a row came from.
class ProcessViewerPrefetchTest : public ProcessViewerTest {
 protected:
  void SetUp() override {
    own_ = desktop_.AddProcess("ORVELLA-SETUP.EXE");
    // The desktop has to know which process is the program itself, since PrefetchWindows leaves
    // that process's windows out.
    desktop_.SetOwnProcess(own_);
    mail_ = desktop_.AddProcess("mail.exe");
    chat_ = desktop_.AddProcess("Chat.exe");
  }

  // What a reader would have delivered: the window as it was read then, under its handle now.
  static TWindowInfo ReadAhead(std::uint32_t handle, std::uint32_t process_id, const std::string& text) {
    // The class "Ahead" marks a row as read ahead, as the windows added in these tests have other
    // classes. The thread id is merely the process id plus one.
    return TWindowInfo{handle, text, "Ahead", true, process_id + 1, process_id};
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    // Program, caption and class joined in one text show both whose window a row is and which read
    // its data came from.
    for (const TProcessInfo& row : ProcessList()) rows.push_back(row.ExeName + "|" + row.Caption + "|" + row.ClassName);
    return rows;
  }

  std::uint32_t own_ = 0;
  std::uint32_t mail_ = 0;
  std::uint32_t chat_ = 0;
};

TEST_F(ProcessViewerPrefetchTest, ReadAheadWindowsKeepTheirDataInTheOrderOfTheRefresh) {
  const std::uint32_t inbox = desktop_.AddWindow(mail_, "Inbox now", "Mail");
  const std::uint32_t form = desktop_.AddWindow(own_, "Setup workstation", "OrvellaForm");
  const std::uint32_t talk = desktop_.AddWindow(chat_, "Talk now", "Chat");
  const std::uint32_t later = desktop_.AddWindow(chat_, "Opened later", "Chat");
  // Read ahead in another order, with texts that have changed since; one window has gone since.
  const TWindowPrefetch prefetch{{ReadAhead(talk, chat_, "Talk then"), ReadAhead(0x7000, mail_, "Closed since"),
                                  ReadAhead(inbox, mail_, "Inbox then")},
                                 desktop_.Snapshot()};
  // Counted after the prefetch took its own snapshot, so a difference later can come only from the
  // refresh.
  const int snapshots = desktop_.SnapshotCount();

  RefreshProcessList(prefetch);

  // The prefetch lists talk, a closed window, then inbox; the refresh lists inbox, form, talk and
  // later. The closed window therefore drops out, form and later are read now, and the other two
  // keep their earlier captions in the new order.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MAIL.EXE|Inbox then|Ahead",
                                              "ORVELLA-SETUP.EXE|Setup workstation|OrvellaForm",
                                              "CHAT.EXE|Talk then|Ahead", "CHAT.EXE|Opened later|Chat"}));
  // The joined rows leave out the handles, so these are compared separately to show that each row
  // belongs to the right window.
  std::vector<std::uint32_t> handles;
  for (const TProcessInfo& row : ProcessList()) handles.push_back(row.Handle);
  EXPECT_EQ(handles, (std::vector<std::uint32_t>{inbox, form, talk, later}));
  EXPECT_EQ(desktop_.SnapshotCount(), snapshots) << "every process was in the snapshot read ahead";
  ExpectListsMirrorRows();
}

TEST_F(ProcessViewerPrefetchTest, AWindowOfAProcessStartedSinceTakesAFreshSnapshot) {
  const std::uint32_t inbox = desktop_.AddWindow(mail_, "Inbox", "Mail");
  const TWindowPrefetch prefetch{{ReadAhead(inbox, mail_, "Inbox then")}, desktop_.Snapshot()};
  // The editor is added after the prefetch's snapshot, so its process id is not in it, and the
  // name has to come from a newer one.
  const std::uint32_t editor = desktop_.AddProcess("Editor.exe");
  desktop_.AddWindow(editor, "Untitled", "Edit");
  const int snapshots = desktop_.SnapshotCount();

  RefreshProcessList(prefetch);

  EXPECT_EQ(Rows(), (std::vector<std::string>{"MAIL.EXE|Inbox then|Ahead", "EDITOR.EXE|Untitled|Edit"}));
  // Exactly one more: the fresh snapshot is for the refresh as a whole, while the inbox row still
  // keeps its read-ahead texts.
  EXPECT_EQ(desktop_.SnapshotCount(), snapshots + 1);
}

TEST_F(ProcessViewerPrefetchTest, NothingReadAheadReadsEveryWindowAtTheRefresh) {
  desktop_.AddWindow(mail_, "Inbox", "Mail");
  desktop_.AddWindow(own_, "Orvella Setup", "OrvellaApplication");
  // With an empty prefetch the program names must come from a snapshot taken by the refresh
  // itself, and the program's own window gets a row like the others.
  RefreshProcessList(TWindowPrefetch{});
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{"MAIL.EXE|Inbox|Mail", "ORVELLA-SETUP.EXE|Orvella Setup|OrvellaApplication"}));
}

TEST_F(ProcessViewerPrefetchTest, TheReaderLeavesTheProgramsOwnWindowsAndTakesTheSnapshotAfterTheWindows) {
  // This window is hidden, which shows that the reader takes windows whether they are visible or
  // not.
  const std::uint32_t inbox = desktop_.AddWindow(mail_, "Inbox", "Mail", false);
  desktop_.AddWindow(own_, "Setup workstation", "OrvellaForm");
  const std::uint32_t talk = desktop_.AddWindow(chat_, "Talk", "Chat");
  RefreshProcessList();
  // A copy is needed: a reference would compare the module's list with itself at the end and could
  // not show a change.
  const std::vector<TProcessInfo> refreshed = ProcessList();

  const TWindowPrefetch prefetch = PrefetchWindows();

  // Three windows exist and two are read ahead; the one left out is the program's own form.
  ASSERT_EQ(prefetch.windows.size(), 2u);
  EXPECT_EQ(prefetch.windows[0], desktop_.ReadWindow(inbox));
  EXPECT_EQ(prefetch.windows[1], desktop_.ReadWindow(talk));
  EXPECT_EQ(prefetch.processes, desktop_.Snapshot());
  EXPECT_EQ(ProcessList(), refreshed) << "reading ahead leaves the module's snapshot alone";
}

TEST(ProgramKeyTest, IsTheFileNamePartUpperCasedWithoutQuotes) {
  // A colon ends the folder part just as a backslash does, and a quote is dropped even without its
  // partner. A text that ends in a separator has no file name and gives an empty key.
  const std::pair<const char*, const char*> cases[] = {
      {"notepad.exe", "NOTEPAD.EXE"},
      {"C:\\Windows\\notepad.EXE", "NOTEPAD.EXE"},
      {"C:notepad.exe", "NOTEPAD.EXE"},
      {"\"C:\\Program Files\\App\\app.exe\"", "APP.EXE"},
      {"\"app.exe", "APP.EXE"},
      {"C:\\dir\\", ""},
      {"C:", ""},
      {"", ""},
      {"d:\\caf\xE9.exe", "CAF\xE9.EXE"},
  };
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(ProgramKey(name), key) << name;
  }
}

TEST(ExeNameMatchesTest, MatchesAWholeFileNameOnly) {
  struct TCase {
    const char* exe_name;
    const char* key;
    bool matches;
  };
  // The key has to start the name or follow a separator. "NOTEPAD.EXE" ends in "PAD.EXE" but an E
  // stands before it, so it does not match. An empty key matches nothing, not even the empty name
  // a window without a process has.
  const TCase cases[] = {
      {"NOTEPAD.EXE", "NOTEPAD.EXE", true},
      {"C:\\WINDOWS\\NOTEPAD.EXE", "NOTEPAD.EXE", true},
      {"NOTEPAD.EXE", "PAD.EXE", false},
      {"CHROME.EXE", "E.EXE", false},
      {"IEXPLORE.EXE", "E.EXE", false},
      {"NOTEPAD.EXE", "NOTEPAD", false},
      {"NOTEPAD.EXE.BAK", "NOTEPAD.EXE", false},
      {"NOTEPAD.EXE", "notepad.exe", false},  // keys and names arrive upper-cased
      {"", "NOTEPAD.EXE", false},
      {"NOTEPAD.EXE", "", false},
      {"", "", false},
      {"CAF\xE9.EXE", "CAF\xE9.EXE", true},
      {"CAF\xC9.EXE", "CAF\xE9.EXE", false},  // letters outside ASCII compare byte for byte
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ExeNameMatches(c.exe_name, c.key), c.matches) << c.exe_name << " / " << c.key;
  }
}

TEST_F(ProcessViewerTest, IsProgramRunningLooksUpAFreshSnapshotByFileName) {
  const std::uint32_t process = desktop_.AddProcess("notepad.exe");
  // The window is hidden, and its program still counts as running.
  desktop_.AddWindow(process, "Untitled", "Notepad", false);
  struct TCase {
    const char* name;
    bool running;
  };
  // No refresh comes before these calls, so each answer rests on a snapshot the function takes
  // itself. "C:\Windows\" leaves an empty key and finds nothing.
  const TCase cases[] = {
      {"notepad.exe", true},   {"C:\\Windows\\NOTEPAD.exe", true}, {"\"notepad.exe\"", true},
      {"pad.exe", false},      {"notepad", false},                 {"C:\\Windows\\", false},
      {"calc.exe", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsProgramRunning(c.name), c.running) << c.name;
  }
}

TEST_F(ProcessViewerTest, IsProgramRunningSeesProgramsStartedSinceTheLastRefresh) {
  // This leaves a snapshot without late.exe; an answer taken from it would still be false after
  // the program has started.
  RefreshProcessList();
  EXPECT_FALSE(IsProgramRunning("late.exe"));
  desktop_.AddWindow(desktop_.AddProcess("late.exe"), "w");
  EXPECT_TRUE(IsProgramRunning("late.exe"));
}

TEST_F(ProcessViewerTest, AnEmptyNameLeavesTheSnapshotUntouched) {
  desktop_.AddWindow(desktop_.AddProcess("app.exe"), "w");
  RefreshProcessList();
  // A second program is started after the refresh, so a hidden refresh in the calls below would
  // show as two rows instead of one.
  desktop_.AddWindow(desktop_.AddProcess("other.exe"), "w");
  const int snapshots = desktop_.SnapshotCount();

  EXPECT_FALSE(IsProgramRunning(""));
  // An empty name answers false, unlike a name such as "C:\dir\", which has text but no file name
  // and answers true in the test of programs without a match.
  EXPECT_FALSE(TerminateProgram("", true));
  EXPECT_FALSE(TerminateProgram("", false));

  EXPECT_EQ(desktop_.SnapshotCount(), snapshots);
  EXPECT_EQ(ProcessList().size(), 1u);
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
}

TEST_F(ProcessViewerTest, TerminateProcessByIdAnswersWhetherTheProcessHasEnded) {
  struct TCase {
    const char* label;
    TEnding ending;
    bool windowless;
    bool ended;
  };
  const TCase cases[] = {
      {"ends", TEnding::Normal, false, true},
      {"ends, owning no window", TEnding::Normal, true, true},
      {"cannot be opened", TEnding::DenyOpen, false, false},
      {"refuses termination", TEnding::RefuseTermination, false, false},
      // A live process without windows was once reported as ended.
      {"survives, owning no window", TEnding::Survive, true, false},
      {"survives", TEnding::Survive, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Victims that survive stay on the desktop under the same name; this does no harm, as the call
    // goes by process id and each case gets a new one.
    const std::uint32_t process = desktop_.AddProcess("victim.exe", c.ending);
    if (!c.windowless) desktop_.AddWindow(process, "w");
    EXPECT_EQ(TerminateProcessById(process), c.ended);
    // The answer is checked against the desktop, so a process that is still running cannot be
    // reported as ended.
    EXPECT_EQ(desktop_.IsRunning(process), !c.ended);
  }
}

TEST_F(ProcessViewerTest, TerminateProcessByIdOfNoProcess) {
  // Gone already: what was asked for has happened.
  EXPECT_TRUE(TerminateProcessById(4242));
  // Id 0 is never a process that can be ended.
  EXPECT_FALSE(TerminateProcessById(0));
}

TEST_F(ProcessViewerTest, TerminateProcessByIdLeavesASnapshotTakenAfterTheEnd) {
  const std::uint32_t process = desktop_.AddProcess("victim.exe");
  desktop_.AddWindow(process, "w");
  RefreshProcessList();
  ASSERT_EQ(ProcessList().size(), 1u);
  EXPECT_TRUE(TerminateProcessById(process));
  // No refresh is called here: the empty list shows that TerminateProcessById took a new snapshot
  // after the process had ended.
  EXPECT_TRUE(ProcessList().empty());
}

TEST_F(ProcessViewerTest, TerminateProgramWithoutAMatchEndsNothing) {
  const std::uint32_t chrome = desktop_.AddProcess("chrome.exe");
  desktop_.AddWindow(chrome, "w");
  for (bool all : {false, true}) {
    // True means that no such program is left, so finding nothing to end is a success. "e.exe" is
    // also the tail of "chrome.exe", which must not be hit.
    EXPECT_TRUE(TerminateProgram("e.exe", all));
    EXPECT_TRUE(TerminateProgram("C:\\dir\\", all));
    EXPECT_TRUE(TerminateProgram("missing.exe", all));
  }
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
}

TEST_F(ProcessViewerTest, TerminateProgramEndsOnlyTheFirstMatchingProcess) {
  const std::uint32_t other = desktop_.AddProcess("other.exe");
  const std::uint32_t first = desktop_.AddProcess("app.exe");
  const std::uint32_t second = desktop_.AddProcess("APP.EXE");
  desktop_.AddWindow(other, "w");
  desktop_.AddWindow(second, "w");  // the platform lists this one first
  desktop_.AddWindow(first, "w");

  // The folder is ignored and the case does not matter: the path comes down to APP.EXE, which both
  // processes match.
  EXPECT_TRUE(TerminateProgram("C:\\Apps\\App.exe", false));
  // The first match goes by the order of the windows, not by the order in which the processes were
  // added.
  EXPECT_EQ(desktop_.TerminatedProcesses(), std::vector<std::uint32_t>{second});
  EXPECT_TRUE(desktop_.IsRunning(first));
  EXPECT_TRUE(desktop_.IsRunning(other));
}

TEST_F(ProcessViewerTest, TerminateProgramAnswersTheSingleTerminationsResult) {
  const std::uint32_t stubborn = desktop_.AddProcess("app.exe", TEnding::RefuseTermination);
  const std::uint32_t other = desktop_.AddProcess("app.exe");
  desktop_.AddWindow(stubborn, "w");
  desktop_.AddWindow(other, "w");
  // With a single termination asked for, the refusal of the first match is the answer; the call
  // does not go on to the next instance, which would have ended.
  EXPECT_FALSE(TerminateProgram("app.exe", false));
  EXPECT_TRUE(desktop_.IsRunning(other));
}

TEST_F(ProcessViewerTest, TerminateProgramEndsEveryInstanceOncePerProcess) {
  std::vector<std::uint32_t> instances;
  for (int i = 0; i < 3; ++i) instances.push_back(desktop_.AddProcess("app.exe"));
  // The bystander's name ends in "app.exe", so a match on the tail of the name would end it too.
  const std::uint32_t bystander = desktop_.AddProcess("myapp.exe");
  desktop_.AddWindow(bystander, "w");
  for (std::uint32_t process : instances) {
    desktop_.AddWindow(process, "main");
    // A second, hidden window gives each process two rows, six in all, yet each process may be
    // ended just once.
    desktop_.AddWindow(process, "tool", "Tool", false);
  }

  EXPECT_TRUE(TerminateProgram("app.exe", true));
  // The list equals instances in order and length, so a process ended twice would fail here as
  // well.
  EXPECT_EQ(desktop_.TerminatedProcesses(), instances);
  EXPECT_TRUE(desktop_.IsRunning(bystander));
}

TEST_F(ProcessViewerTest, AnUnconfirmedTerminationStopsThePasses) {
  struct TCase {
    const char* label;
    TEnding second;
  };
  const TCase cases[] = {
      {"cannot be opened", TEnding::DenyOpen},
      {"refuses termination", TEnding::RefuseTermination},
      {"survives", TEnding::Survive},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a desktop of its own, because instances left running by one case would match
    // "app.exe" in the next.
    TMemoryDesktop desktop;
    TScopedDesktop installed(desktop);
    const std::uint32_t first = desktop.AddProcess("app.exe");
    const std::uint32_t second = desktop.AddProcess("app.exe", c.second);
    const std::uint32_t third = desktop.AddProcess("app.exe");
    // The order of the windows decides the order of the passes: first ends, second fails, and
    // third is not reached.
    for (std::uint32_t process : {first, second, third}) desktop.AddWindow(process, "w");

    EXPECT_FALSE(TerminateProgram("app.exe", true));
    EXPECT_FALSE(desktop.IsRunning(first));
    EXPECT_TRUE(desktop.IsRunning(second));
    EXPECT_TRUE(desktop.IsRunning(third));
    // A process can be running because its termination failed; this check shows that third was not
    // even tried.
    EXPECT_FALSE(desktop.WasTerminated(third));
  }
}

TEST_F(ProcessViewerTest, TheAllInstancesPassesStopAtTheCap) {
  // Something starts the program again after every termination.
  desktop_.AddWindow(desktop_.AddProcess("phoenix.exe", TEnding::Restart), "w");
  // Each pass ends one process and finds its successor, so without a limit the call would not
  // return. Stopping with a match still there answers false.
  EXPECT_FALSE(TerminateProgram("phoenix.exe", true));
  EXPECT_EQ(desktop_.TerminatedProcesses().size(), static_cast<std::size_t>(kMaxTerminationPasses));
}

TEST_F(ProcessViewerTest, AsManyInstancesAsTheCapAllEnd) {
  // Exactly as many instances as passes tests the edge of the cap: using up the last pass is a
  // failure only if the program is still running afterwards, so here the answer must be true.
  for (int i = 0; i < kMaxTerminationPasses; ++i) desktop_.AddWindow(desktop_.AddProcess("app.exe"), "w");
  EXPECT_TRUE(TerminateProgram("app.exe", true));
  EXPECT_EQ(desktop_.TerminatedProcesses().size(), static_cast<std::size_t>(kMaxTerminationPasses));
}

}  // namespace
