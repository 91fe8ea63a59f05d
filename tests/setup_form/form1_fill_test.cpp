// The startup list of the setup form: the scanner's rows, then one row per top-level window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "platform/memory/memory_application.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/memory_form.h"
#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_single_instance.h"
#include "settings/registry_store.h"
#include "setup_form/form1.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/memory_workstation.h"

namespace {

using TRows = std::vector<std::string>;

constexpr char kDir[] = "D:\\Orvella";
constexpr char kKeep[] = "D:\\Orvella\\keep.ini";
const std::string kUserRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kMachineRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

struct TWindowRowCase {
  const char* label;
  TProcessInfo window;
  std::string row;
};

TEST(WindowRow, JoinsExeCaptionAndClassWithHyphensInSmallLetters) {
  const TWindowRowCase cases[] = {
      {"the usual window", {"APP.EXE", "Main", true, 1, "TMainWnd", 2, 3}, "app.exe-main-tmainwnd"},
      {"no text", {"APP.EXE", "", true, 1, "Cls", 2, 3}, "app.exe--cls"},
      {"no text and no known process", {"", "", false, 1, "TSomething", 2, 3}, "--tsomething"},
      {"hyphens and blanks stay as they are", {"A-B.EXE", " x - y ", true, 1, "c", 2, 3}, "a-b.exe- x - y -c"},
      // Only A to Z fold: letters beyond ASCII keep their case and every byte of their UTF-8.
      {"letters outside A to Z", {"\xC3\x84PP.EXE", "\xC3\x84rger \xD0\x9FZ", true, 1, "Z\xCE\xA9\xF0\x9F\x98\x80", 2, 3},
       "\xC3\x84pp.exe-\xC3\x84rger \xD0\x9Fz-z\xCE\xA9\xF0\x9F\x98\x80"},
      {"everything empty", {}, "--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WindowRow(c.window), c.row);
  }
}

class Form1FillTest : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void SetUp() override {
    WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(kDir));
    files_.AddFolder(kDir);
    form_.OnCreate(controls_);
  }

  void PutCommand(TRootKey root, const std::string& path, const std::string& name, const std::string& text) {
    PutRegistryText(registry_, root, path, name, text);
  }

  TRows Startup() const { return controls_.Rows(kBanlist); }

  TMemoryApplication application_;
  TMemoryFormControls controls_{Form1Layout()};
  TForm1 form_{application_};
};

TEST_F(Form1FillTest, StartupRowsComeFirstThenEveryWindowInTheDesktopsOrder) {
  PutCommand(TRootKey::CurrentUser, kUserRun, "tray", "\"C:\\Tools\\Tray.EXE\" /min");
  PutCommand(TRootKey::CurrentUser, kUserRun, "both", "wscript c:\\jobs\\a.vbs c:\\x\\B.exe");
  PutCommand(TRootKey::LocalMachine, kMachineRunServices, "svc", "c:\\svc\\svc.bat");
  PutCommand(TRootKey::CurrentUser, kUserRun, "no program", "rundll32 shell32,Control_RunDLL");
  const std::uint32_t zeta = desktop_.AddProcess("ZETA.EXE");
  const std::uint32_t setup = desktop_.AddProcess("ORVELLA-SETUP.EXE");
  desktop_.AddWindow(zeta, "Zeta Main", "TZeta");
  desktop_.AddWindow(zeta, "Hidden Helper", "TZetaHelper", false);
  desktop_.AddWindow(setup, "Orvella Setup", "OrvellaApplication", false);
  desktop_.AddWindow(setup, "Setup workstation", "OrvellaForm");
  desktop_.AddWindow(zeta, "Twin", "TTwin");
  desktop_.AddWindow(zeta, "Twin", "TTwin");
  desktop_.AddWindow({0, "", "Orphan", true, 0, 4242});  // its process is gone from the snapshot

  form_.OnActivate();

  // The scanner's rows in its order (locations, then values as written), one per extension the
  // command names: ".exe", ".vb" and ".vbs" give three.
  TRows expected = {"\"c:\\tools\\tray.exe\" /min", "wscript c:\\jobs\\a.vbs c:\\x\\b.exe",
                    "wscript c:\\jobs\\a.vbs c:\\x\\b.exe", "wscript c:\\jobs\\a.vbs c:\\x\\b.exe",
                    "c:\\svc\\svc.bat"};
  for (const char* row : {"zeta.exe-zeta main-tzeta", "zeta.exe-hidden helper-tzetahelper",
                          "orvella-setup.exe-orvella setup-orvellaapplication",
                          "orvella-setup.exe-setup workstation-orvellaform", "zeta.exe-twin-ttwin",
                          "zeta.exe-twin-ttwin", "--orphan"}) {
    expected.push_back(row);
  }
  EXPECT_EQ(Startup(), expected);
}

TEST_F(Form1FillTest, RowsTheKeepListHoldsAreStillListed) {
  files_.PutFile(kKeep, "c:\\kept.exe\r\nkept.exe-kept-tkept\r\n");
  PutCommand(TRootKey::CurrentUser, kUserRun, "kept", "C:\\KEPT.EXE");
  desktop_.AddWindow(desktop_.AddProcess("KEPT.EXE"), "Kept", "TKept");
  form_.OnActivate();
  EXPECT_EQ(controls_.Rows(kKeeplist), (TRows{"c:\\kept.exe", "kept.exe-kept-tkept"}));
  EXPECT_EQ(Startup(), (TRows{"c:\\kept.exe", "kept.exe-kept-tkept"}));
}

TEST_F(Form1FillTest, AnEmptyRegistryAndDesktopLeaveTheListEmpty) {
  form_.OnActivate();
  EXPECT_TRUE(Startup().empty());
  EXPECT_EQ(controls_.Focused(), kEdit1);
}

// Read ahead (as the program does), the form fills the same rows: the startup scan and the other
// processes' windows come from threads started at the form's creation, the program's own windows
// are read at the first activation, on the form's thread.
class Form1ReadAheadTest : public Form1FillTest {
 protected:
  void SetUp() override {}  // the form is made in the test, once the desktop is laid out

  void CreateForm() {
    Form1FillTest::SetUp();  // writes the settings, then makes the form, which starts the readers
  }

  TForm1& ReadingAhead() {
    form_.SetReadStartupListAhead(true);
    return form_;
  }
};

TEST_F(Form1ReadAheadTest, FillsTheRowsTheFormFillsWithoutReadingAhead) {
  PutCommand(TRootKey::CurrentUser, kUserRun, "tray", "\"C:\\Tools\\Tray.EXE\" /min");
  PutCommand(TRootKey::LocalMachine, kMachineRunServices, "svc", "c:\\svc\\svc.bat");
  const std::uint32_t zeta = desktop_.AddProcess("ZETA.EXE");
  const std::uint32_t setup = desktop_.AddProcess("ORVELLA-SETUP.EXE");
  desktop_.SetOwnProcess(setup);
  desktop_.AddWindow(zeta, "Zeta Main", "TZeta");
  desktop_.AddWindow(setup, "Orvella Setup", "OrvellaApplication", false);
  desktop_.AddWindow(setup, "Setup workstation", "OrvellaForm");
  desktop_.AddWindow(zeta, "Twin", "TTwin");
  desktop_.AddWindow({0, "", "Orphan", true, 0, 4242});  // its process is gone from the snapshot

  ReadingAhead();
  CreateForm();
  form_.OnActivate();

  EXPECT_EQ(Startup(), (TRows{"\"c:\\tools\\tray.exe\" /min", "c:\\svc\\svc.bat", "zeta.exe-zeta main-tzeta",
                              "orvella-setup.exe-orvella setup-orvellaapplication",
                              "orvella-setup.exe-setup workstation-orvellaform", "zeta.exe-twin-ttwin", "--orphan"}));
  EXPECT_EQ(controls_.Focused(), kEdit1);
  EXPECT_EQ(desktop_.SnapshotCount(), 1) << "the snapshot read ahead served every window";
}

TEST_F(Form1FillTest, AddRaAppendsTheWindowsOfAFreshSnapshot) {
  controls_.SetRows(kBanlist, {"first"});
  desktop_.AddWindow(desktop_.AddProcess("A.EXE"), "One");
  form_.add_ra();
  desktop_.AddWindow(desktop_.AddProcess("B.EXE"), "Two");
  form_.add_ra();
  EXPECT_EQ(Startup(), (TRows{"first", "a.exe-one-testclass", "a.exe-one-testclass", "b.exe-two-testclass"}));
  EXPECT_EQ(desktop_.SnapshotCount(), 2);
}

}  // namespace
