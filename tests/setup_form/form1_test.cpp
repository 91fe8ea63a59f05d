#include "setup_form/form1.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JustOne/workstation_lock.h"
#include "platform/clock.h"
#include "platform/memory/memory_application.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/memory_form.h"
#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_shell.h"
#include "platform/memory/memory_single_instance.h"
#include "platform/memory/memory_desktop.h"
#include "settings/registry_store.h"
#include "setup_form/keep_file.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/memory_workstation.h"
#include "tests/support/scoped_service.h"

namespace {

using TRows = std::vector<std::string>;

constexpr char kTitle[] = "Orvella Setup";
constexpr char kDir[] = "D:\\Orvella";
constexpr char kInstall[] = "D:\\Orvella\\";
constexpr char kKeep[] = "D:\\Orvella\\keep.ini";
constexpr char kServe[] = "D:\\Orvella\\orvellaserve9x.exe";
constexpr char kXp[] = "D:\\Orvella\\orvellaxp.exe";
constexpr char kNet[] = "C:\\windows\\system32\\net.exe";

// A copy of the program started now, beside the fixture's: its application, controls and form,
// created as the program creates them.
struct TStartedCopy {
  TStartedCopy() {
    application.SetTitle(kTitle);
    form.OnCreate(controls);
  }
  TMemoryApplication application;
  TMemoryFormControls controls{Form1Layout()};
  // Declared last, so the form is built after the application and controls it works with and
  // destroyed before them.
  TForm1 form{application};
};

// What was in place when a program was started.
struct TLaunchSeen {
  TLaunch launch;
  std::string ip;
  std::string port;
  std::optional<std::string> keep_file;
  std::string service_value;
};

class TWatchingShell final : public TShell {
 public:
  explicit TWatchingShell(const TMemoryFiles& files) : files_(files) {}
  TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                        int show) override {
    seen.push_back({{std::string(file), std::string(parameters), std::string(directory), show},
                    Setting(kSettingsKey, "ip"), Setting(kSettingsKey, "port"), files_.Contents(kKeep),
                    Setting(kRunServicesKey, "orvellaserve")});
    return {true, 33};
  }
  std::string SystemFolder() const override { return "C:\\windows\\system32"; }
  std::unique_ptr<TCheckedProgram> CheckProgram(std::string_view path) override {
    return CheckProgramIn(*this, trust, path);
  }

  // Reads from whichever registry is installed at the time of the call, so inside a TSeparateRun
  // it sees that run's settings. A missing value comes back as the marker text passed as the
  // default, which keeps it distinct from a value that is stored but blank.
  static std::string Setting(std::string_view key, std::string_view name) {
    return ReadRegistryValue(TRootKey::LocalMachine, key, name, Variant::String("<none>")).Text();
  }

  std::vector<TLaunchSeen> seen;
  TMemoryProgramTrust trust;

 private:
  const TMemoryFiles& files_;
};

// A run of the program of its own, with empty settings: the fixture's form holds the fixture's lock.
struct TSeparateRun {
  // OnCreate runs in the constructor body, after every member has been built, so the form takes
  // its lock in this run's own lock service instead of finding the fixture's. Settings for the run
  // must be written after it is constructed, because earlier writes go to the registry installed
  // before.
  explicit TSeparateRun(TApplication& application) : form(application) { form.OnCreate(controls); }

  TMemoryRegistry registry;
  TScopedRegistry installed_registry{registry};
  TMemorySingleInstance system;
  TScopedService<TSingleInstance, &InstallSingleInstance> installed_system{system};
  TMemoryFormControls controls{Form1Layout()};
  TForm1 form;
};

class Form1Test : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  // The client program and net.exe exist, the service program does not; a test that wants the
  // service path adds kServe itself. The form is created but not activated, so that a test can
  // still place settings, files and windows for activation to read.
  void SetUp() override {
    application_.SetTitle(kTitle);
    files_.PutFile(kNet, "MZ");
    files_.PutFile(kXp, "MZ");
    form_ = std::make_unique<TForm1>(application_);
    form_->OnCreate(controls_);
  }

  static void PutSetting(std::string_view name, Variant value) {
    WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, name, std::move(value));
  }
  static std::string Setting(std::string_view key, std::string_view name) { return TWatchingShell::Setting(key, name); }
  // The command serves as both value name and data, so different commands become separate values
  // and the same command twice would stay one.
  static void PutStartupCommand(const std::string& command) {
    WriteRegistryValue(TRootKey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", command,
                       Variant::String(command));
  }

  void ActivateIn(const std::string& dir) {
    PutSetting("dir", Variant::String(dir));
    form_->OnActivate();
  }

  TRows Kept() const { return controls_.Rows(kKeeplist); }

  TWatchingShell shell_{files_};
  TScopedService<TShell, &InstallShell> installed_shell_{shell_};
  TMemoryApplication application_;
  TMemoryFormControls controls_{Form1Layout()};
  std::unique_ptr<TForm1> form_;
};

TEST_F(Form1Test, CreationSwitchesTheGuardOnUnderTheApplicationTitle) {
  EXPECT_TRUE(form_->XJustOne1.Enabled());
  EXPECT_TRUE(form_->XJustOne1.SwitchToPrevious());
  EXPECT_EQ(form_->XJustOne1.ApplicationTitle(), kTitle);
  EXPECT_TRUE(system_.LockExists(kTitle));
  EXPECT_FALSE(form_->Discarded());
  EXPECT_EQ(controls_.Text(kEdit1), kDefaultServerName);
  EXPECT_EQ(controls_.Text(kPort), "4777");
  EXPECT_EQ(controls_.Text(kLabel3), "-----");
}

TEST_F(Form1Test, ASecondFormIsDiscardedAndTheProgramEnds) {
  const TStartedCopy second;
  EXPECT_TRUE(second.form.Discarded());
  EXPECT_FALSE(second.application.ShowMainForm());
  EXPECT_EQ(second.application.TerminateCalls(), 1);
}

// The command line, run as SYSTEM, sees a form of another logon session only by this mark.
TEST_F(Form1Test, TheFirstCopyMarksItselfForEveryLogonSessionWhileItRuns) {
  EXPECT_TRUE(system_.LockExists(std::string(kMachineWideLockName)));
  { const TStartedCopy second; }
  EXPECT_TRUE(system_.LockExists(std::string(kMachineWideLockName))) << "a second copy takes nothing away";
  form_.reset();
  EXPECT_FALSE(system_.LockExists(std::string(kMachineWideLockName)));
}

// What holds the workstation when a form starts. The form, run by an operator while a deployment
// ran `setup`, `clean` or `undo`, opened over it with the old settings and saved them back.
struct THolderCase {
  const char* label;
  std::function<TLockPtr(TMemorySingleInstance&)> hold;
};

TEST_F(Form1Test, AFormDoesNotOpenWhileTheWorkstationIsChangedElsewhereAndSaysWhy) {
  const THolderCase cases[] = {
      {"the command line, as SYSTEM in session 0",
       [](TMemorySingleInstance& system) { return std::move(system.CreateNamedLock(kMachineWideLockName).lock); }},
      // It exists but may not be opened: that was read as "nobody".
      {"another account, which lets nobody else open the mark",
       [](TMemorySingleInstance& system) {
         return system.HoldLockOfAnotherAccount(std::string(kMachineWideLockName));
       }},
  };
  // The fixture's form would otherwise hold the title and the mark, and the copy would be
  // discarded as a second copy, without the busy message this test expects.
  form_.reset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the copy and inside the loop, so the lock outlives the copy and is let go
    // before the next case takes the same name.
    const TLockPtr holder = c.hold(system_);
    ASSERT_NE(holder, nullptr);
    const TStartedCopy copy;
    EXPECT_TRUE(copy.form.Discarded());
    EXPECT_FALSE(copy.application.ShowMainForm());
    EXPECT_EQ(copy.application.TerminateCalls(), 1);
    EXPECT_EQ(copy.controls.Boxes(),
              (std::vector<TShownBox>{{std::string(kWorkstationBusyMessage), kTitle, TMessageIcon::None}}));
  }
}

// A copy in this session holds the title and the mark for every session: it is brought to the
// front, and nothing is said.
TEST_F(Form1Test, ASecondFormInTheSameSessionSaysNothing) {
  // A fresh lock service in which the fixture's form is unknown, so the first form here really is
  // the first. Both applications are built on it, which lets the second copy find the first one's
  // window and lets the test read which window is in front.
  TMemorySingleInstance desktop;
  TScopedService<TSingleInstance, &InstallSingleInstance> installed(desktop);
  TMemoryApplication first(desktop);
  first.SetTitle(kTitle);
  TMemoryFormControls first_controls(Form1Layout());
  TForm1 first_form(first);
  first_form.OnCreate(first_controls);
  ASSERT_FALSE(first_form.Discarded());
  TMemoryApplication second(desktop);
  second.SetTitle(kTitle);
  TMemoryFormControls second_controls(Form1Layout());
  TForm1 second_form(second);
  second_form.OnCreate(second_controls);
  EXPECT_TRUE(second_form.Discarded());
  EXPECT_TRUE(second_controls.Boxes().empty());
  EXPECT_EQ(desktop.Foreground(), first.Window());
}

// A form started while the first one's box said why it did not open showed a second box and waited
// for its own OK; it brings the first one's box to the front, says nothing and ends.
TEST_F(Form1Test, ASecondFormWhileTheFirstSaysWhyBringsThatBoxToTheFront) {
  form_.reset();
  const TLockPtr command = std::move(system_.CreateNamedLock(kMachineWideLockName).lock);
  TMemoryApplication first(system_);
  first.SetTitle(kTitle);
  TMemoryFormControls first_controls(Form1Layout());
  TForm1 first_form(first);
  TMemoryApplication second(system_);
  second.SetTitle(kTitle);
  TMemoryFormControls second_controls(Form1Layout());
  TForm1 second_form(second);
  TWindowHandle box = 0;
  first_controls.WhileABoxWaits([&] {
    box = system_.AddWindow(kTitle);
    second_form.OnCreate(second_controls);
  });
  first_form.OnCreate(first_controls);
  EXPECT_TRUE(first_form.Discarded());
  EXPECT_EQ(first_controls.Boxes().size(), 1u);
  EXPECT_TRUE(second_form.Discarded());
  EXPECT_TRUE(second_controls.Boxes().empty());
  EXPECT_FALSE(second.ShowMainForm());
  EXPECT_EQ(second.TerminateCalls(), 1);
  EXPECT_EQ(system_.Foreground(), box);
}

struct TDirCase {
  const char* label;
  std::optional<Variant> dir;
  std::string install_dir;
};

TEST_F(Form1Test, TheInstallFolderIsDirWithOneBackslash) {
  const TDirCase cases[] = {
      {"no value", std::nullopt, "C:\\"},
      {"a folder", Variant::String("D:\\Orvella"), "D:\\Orvella\\"},
      {"a folder ending in a backslash", Variant::String("D:\\Orvella\\"), "D:\\Orvella\\\\"},
      {"stored as a number", Variant::Integer(7), "C:\\"},
      // "\keep.ini" was the root of whatever drive the current folder was on.
      {"empty text", Variant::String(""), "C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TSeparateRun run(application_);
    TForm1& form = run.form;
    TMemoryFormControls& controls = run.controls;
    if (c.dir) PutSetting("dir", *c.dir);
    form.OnActivate();
    EXPECT_EQ(form.InstallDir(), c.install_dir);
    EXPECT_EQ(controls.Text(kLabel3), c.install_dir);
  }
}

TEST_F(Form1Test, ActivationShowsTheStoredSettingsOrTheirDefaults) {
  form_->OnActivate();
  EXPECT_EQ(controls_.Text(kEdit1), kDefaultServerName);
  EXPECT_EQ(controls_.Text(kPort), "4777");
  EXPECT_EQ(controls_.Focused(), kEdit1);

  TSeparateRun run(application_);
  TForm1& form = run.form;
  TMemoryFormControls& controls = run.controls;
  PutSetting("ip", Variant::String(" 10.0.0.9 "));
  PutSetting("port", Variant::Integer(5000));  // not text: the default shows
  form.OnActivate();
  EXPECT_EQ(controls.Text(kEdit1), " 10.0.0.9 ");
  EXPECT_EQ(controls.Text(kPort), "4777");
}

// Startup rows are registry commands first, then open windows, all in lower case: C:\X.EXE becomes
// c:\x.exe, and process Y.EXE with Z and W becomes y.exe-z-w. Rows from keep.ini go to the other
// list in file order.
TEST_F(Form1Test, ActivationLoadsTheKeepListThenFillsTheStartupList) {
  files_.PutFile(kKeep, "c:\\a.exe\nb-c-d");
  PutStartupCommand("C:\\X.EXE");
  desktop_.AddWindow(desktop_.AddProcess("Y.EXE"), "Z", "W");
  ActivateIn(kDir);
  EXPECT_EQ(Kept(), (TRows{"c:\\a.exe", "b-c-d"}));
  EXPECT_EQ(controls_.Rows(kBanlist), (TRows{"c:\\x.exe", "y.exe-z-w"}));
  EXPECT_EQ(controls_.Focused(), kEdit1);
}

TEST_F(Form1Test, ActivationRunsOncePerRun) {
  PutStartupCommand("c:\\first.exe");
  ActivateIn(kDir);
  controls_.SetText(kEdit1, "edited");
  PutSetting("ip", Variant::String("changed meanwhile"));
  PutStartupCommand("c:\\later.exe");
  desktop_.AddWindow(desktop_.AddProcess("LATER.EXE"), "later");
  form_->OnActivate();
  form_->OnActivate();
  // One snapshot means the second and third activations did not look at the desktop again; a
  // repeat would also have replaced the typed server name and added the later command.
  EXPECT_EQ(desktop_.SnapshotCount(), 1);
  EXPECT_EQ(controls_.Rows(kBanlist), TRows{"c:\\first.exe"});
  EXPECT_EQ(controls_.Text(kEdit1), "edited");
}

TEST_F(Form1Test, AKeepFileThatCannotBeOpenedStopsTheActivationWithTheErrorBox) {
  files_.PutFile(kKeep, "a\r\n");
  files_.LockForReading(kKeep);
  PutStartupCommand("c:\\x.exe");
  desktop_.AddWindow(desktop_.AddProcess("Y.EXE"), "window");
  controls_.Focus(kButton1);
  ActivateIn(kDir);
  ASSERT_EQ(controls_.Boxes().size(), 1u);
  EXPECT_EQ(controls_.Boxes()[0],
            (TShownBox{"Cannot open file \"D:\\Orvella\\keep.ini\". The process cannot access the file because it "
                       "is being used by another process.",
                       kTitle, TMessageIcon::Error}));
  // The folder label and the settings are filled before keep.ini is read, so they are in place;
  // the startup list, the desktop snapshot and the focus come after it and are left alone.
  EXPECT_EQ(controls_.Text(kLabel3), kInstall);
  EXPECT_EQ(controls_.Text(kEdit1), kDefaultServerName);
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(controls_.Rows(kBanlist).empty());
  EXPECT_EQ(desktop_.SnapshotCount(), 0);
  EXPECT_EQ(controls_.Focused(), kButton1);
}

// A keep.ini of line ends alone just under 256 MiB held the form for minutes: it is refused whole,
// named in the error box, and Accept & Run leaves it as it is.
TEST_F(Form1Test, AKeepFilePastTheRowBoundStopsTheActivationAndIsLeftAsItIs) {
  const std::string line_ends(3 * kMaxKeepRows, '\n');
  files_.PutFile(kKeep, line_ends);
  PutStartupCommand("c:\\x.exe");
  ActivateIn(kDir);
  ASSERT_EQ(controls_.Boxes().size(), 1u);
  EXPECT_EQ(controls_.Boxes()[0],
            (TShownBox{"Cannot open file \"D:\\Orvella\\keep.ini\". It holds more than 100,000 rows, which no keep "
                       "list does.",
                       kTitle, TMessageIcon::Error}));
  EXPECT_TRUE(Kept().empty());
  EXPECT_TRUE(controls_.Rows(kBanlist).empty());
  form_->OnClick(kButton1);
  EXPECT_EQ(files_.Contents(kKeep), line_ends);
}

// Accept & Run saved the empty list over the rows it could not read.
TEST_F(Form1Test, AcceptLeavesAKeepFileThatCouldNotBeReadAndStillStoresAndStarts) {
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kKeep, "a\r\nb\r\n");
  files_.LockForReading(kKeep);
  ActivateIn(kDir);
  files_.ReleaseLock(kKeep);  // the other program let go: a save would now succeed
  controls_.SetText(kEdit1, "10.1.1.1");
  const auto locked = [] { return TWorkstationLock(kApplicationTitle, kMachineWideLockName).HeldByAnyoneElse(); };
  ASSERT_TRUE(locked()) << "the open form holds the lock";
  // A box after the work that nobody answered kept every deployment step out with exit code 4.
  std::optional<bool> locked_while_the_box_waits;
  controls_.WhileABoxWaits([&] { locked_while_the_box_waits = locked(); });
  form_->OnClick(kButton1);
  EXPECT_EQ(locked_while_the_box_waits, false);

  ASSERT_EQ(controls_.Boxes().size(), 2u);
  EXPECT_EQ(controls_.Boxes()[1],
            (TShownBox{"The keep list was not saved: \"D:\\Orvella\\keep.ini\" could not be read whole when the form "
                       "opened and is left as it is.",
                       kTitle, TMessageIcon::Error}));
  EXPECT_EQ(files_.Contents(kKeep), "a\r\nb\r\n");
  ASSERT_EQ(shell_.seen.size(), 2u);
  EXPECT_EQ(shell_.seen[0].ip, "10.1.1.1");
  EXPECT_EQ(shell_.seen[0].service_value, kServe);
  EXPECT_EQ(shell_.seen[1].launch, (TLaunch{kXp, "", "", kShowShow}));
  EXPECT_EQ(controls_.CloseCalls(), 1);
}

// The rows after a NUL were never shown, and Accept & Run saved over them.
TEST_F(Form1Test, AKeepFileWithANulShowsTheRowsBeforeItAndIsLeftAsItIs) {
  const std::string bytes("first\r\nsec\0ond\r\nthird\r\n", 22);
  files_.PutFile(kKeep, bytes);
  PutStartupCommand("c:\\x.exe");
  ActivateIn(kDir);
  // The second row is cut at the NUL and kept as sec; the third is not shown. Unlike a file that
  // cannot be opened, this one still lets the startup list be filled and the focus move.
  EXPECT_EQ(Kept(), (TRows{"first", "sec"}));
  ASSERT_EQ(controls_.Boxes().size(), 1u);
  EXPECT_EQ(controls_.Boxes()[0].text, "\"D:\\Orvella\\keep.ini\" holds a NUL character: the rows after it are not "
                                       "read, and Accept & Run will leave the file as it is.");
  EXPECT_EQ(controls_.Rows(kBanlist).front(), "c:\\x.exe") << "the activation goes on";
  EXPECT_EQ(controls_.Focused(), kEdit1);
  form_->OnClick(kButton1);
  EXPECT_EQ(files_.Contents(kKeep), bytes);
  ASSERT_EQ(controls_.Boxes().size(), 2u);
  EXPECT_NE(controls_.Boxes()[1].text.find("The keep list was not saved"), std::string::npos);
  EXPECT_EQ(shell_.seen.size(), 2u);
}

struct TValidationCase {
  const char* label;
  std::string server;
  std::string port;
  std::optional<std::string> message;  // none: accepted
};

// The server is checked before the port, and only the first blank field found is reported, reset
// to its default and given the focus. The other field keeps what was typed: with both blank, the
// server returns to its default and the port stays a single space.
TEST_F(Form1Test, BlankFieldsAreRejectedAndReset) {
  // The rejected cases must stay ahead of the accepted ones: the in-memory files are shared by all
  // the cases, an accepted case writes keep.ini, and a rejected case expects that file to be
  // absent.
  const TValidationCase cases[] = {
      {"empty server", "", "4777", "Please type a valid server name or IP"},
      {"blank server", "   ", "4777", "Please type a valid server name or IP"},
      {"251 blanks", std::string(251, ' '), "4777", "Please type a valid server name or IP"},
      {"both blank: the server first", " ", " ", "Please type a valid server name or IP"},
      {"empty port", "srv", "", "Please type a valid Port"},
      {"blank port", "srv", "  ", "Please type a valid Port"},
      {"a tab is text", "\t", "4777", std::nullopt},
      {"blanks around a name are kept", "  srv  ", "4777", std::nullopt},
      {"any port text", "srv", "abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TSeparateRun run(application_);
    TForm1& form = run.form;
    TMemoryFormControls& controls = run.controls;
    PutSetting("dir", Variant::String(kDir));
    form.OnActivate();
    controls.SetRows(kBanlist, {"s1", "s2"});
    controls.SetRows(kKeeplist, {"k1"});
    controls.SetText(kEdit1, c.server);
    controls.SetText(kPort, c.port);
    const std::size_t launches = shell_.seen.size();
    form.OnClick(kButton1);
    if (!c.message) {
      EXPECT_TRUE(controls.Boxes().empty());
      EXPECT_EQ(Setting(kSettingsKey, "ip"), c.server);
      EXPECT_EQ(Setting(kSettingsKey, "port"), c.port);
      EXPECT_EQ(controls.CloseCalls(), 1);
      continue;
    }
    ASSERT_EQ(controls.Boxes().size(), 1u);
    EXPECT_EQ(controls.Boxes()[0], (TShownBox{*c.message, kTitle, TMessageIcon::None}));
    // Tells the two messages apart by the word server, which the port message does not contain;
    // the checks below then follow from which field was rejected.
    const bool server_rejected = c.message->find("server") != std::string::npos;
    EXPECT_EQ(controls.Text(kEdit1), server_rejected ? std::string(kDefaultServerName) : c.server);
    EXPECT_EQ(controls.Text(kPort), server_rejected ? c.port : "4777");
    EXPECT_EQ(controls.Focused(), server_rejected ? kEdit1 : kPort);
    EXPECT_EQ(controls.Rows(kBanlist), (TRows{"s1", "s2"}));
    EXPECT_EQ(controls.Rows(kKeeplist), TRows{"k1"});
    EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
    EXPECT_EQ(Setting(kSettingsKey, "port"), "<none>");
    EXPECT_FALSE(files_.FileExists(kKeep));
    EXPECT_EQ(shell_.seen.size(), launches);
    EXPECT_EQ(controls.CloseCalls(), 0);
  }
}

TEST_F(Form1Test, AcceptWithTheServiceProgramRegistersAndStartsItThenTheClient) {
  files_.PutFile(kServe, "MZ");
  ActivateIn(kDir);
  controls_.SetText(kEdit1, "10.1.1.1");
  controls_.SetText(kPort, "5000");
  controls_.SetRows(kKeeplist, {"c:\\a.exe", "b-c-d"});
  form_->OnClick(kButton1);

  ASSERT_EQ(shell_.seen.size(), 2u);
  EXPECT_EQ(shell_.seen[0].launch, (TLaunch{kServe, "", "", kShowShow}));
  EXPECT_EQ(shell_.seen[1].launch, (TLaunch{kXp, "", "", kShowShow}));
  // Everything is written before the first program starts.
  EXPECT_EQ(shell_.seen[0].ip, "10.1.1.1");
  EXPECT_EQ(shell_.seen[0].port, "5000");
  EXPECT_EQ(shell_.seen[0].keep_file, "c:\\a.exe\r\nb-c-d\r\n");
  EXPECT_EQ(shell_.seen[0].service_value, kServe);
  EXPECT_EQ(controls_.CloseCalls(), 1);
  EXPECT_TRUE(controls_.Boxes().empty());
  // Every change is a line of the log.
  EXPECT_EQ(files_.Contents("D:\\Orvella\\orvella-setup.log"),
            "2026-01-02T03:04:05+00:00 form Wrote ip = \"10.1.1.1\" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)\r\n"
            "2026-01-02T03:04:05+00:00 form Wrote port = \"5000\" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)\r\n"
            "2026-01-02T03:04:05+00:00 form Saved D:\\Orvella\\keep.ini with 2 rows\r\n"
            "2026-01-02T03:04:05+00:00 form Wrote orvellaserve = \"D:\\Orvella\\orvellaserve9x.exe\" to HKEY_LOCAL_MACHINE\\"
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices (32-bit view)\r\n"
            "2026-01-02T03:04:05+00:00 form Started D:\\Orvella\\orvellaserve9x.exe\r\n"
            "2026-01-02T03:04:05+00:00 form Started D:\\Orvella\\orvellaxp.exe\r\n");
}

// The log holds changes: a setting that was as typed already is none, nor a service start value
// that named the program already (it was logged as written on every run). What failed goes in too.
TEST_F(Form1Test, AcceptLogsOnlyTheSettingsItChangedAndWhatFailed) {
  PutSetting("ip", Variant::String("10.1.1.1"));
  PutSetting("port", Variant::Integer(5000));  // the form shows 4777; Accept & Run writes it as text
  files_.PutFile(kServe, "MZ");
  ASSERT_FALSE(
      TryWriteRegistryValue(TRootKey::LocalMachine, kRunServicesKey, "orvellaserve", Variant::String(kServe)).Failed());
  files_.RemoveFile(kXp);
  ActivateIn(kDir);
  controls_.SetText(kEdit1, "10.1.1.1");
  controls_.SetText(kPort, "5000");
  form_->OnClick(kButton1);

  EXPECT_EQ(Setting(kSettingsKey, "port"), "5000");
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), kServe);
  EXPECT_EQ(files_.Contents("D:\\Orvella\\orvella-setup.log"),
            "2026-01-02T03:04:05+00:00 form Wrote port = \"5000\" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella "
            "(32-bit view)\r\n"
            "2026-01-02T03:04:05+00:00 form Saved D:\\Orvella\\keep.ini with 0 rows\r\n"
            "2026-01-02T03:04:05+00:00 form Started D:\\Orvella\\orvellaserve9x.exe\r\n"
            "2026-01-02T03:04:05+00:00 form Not started: D:\\Orvella\\orvellaxp.exe (the file was not found)\r\n");
}

// Without the service program the form runs net.exe from the shell's system folder to start the
// service, and registers nothing under RunServices.
TEST_F(Form1Test, AcceptWithoutTheServiceProgramStartsTheServiceThenTheClient) {
  ActivateIn(kDir);
  form_->OnClick(kButton1);
  ASSERT_EQ(shell_.seen.size(), 2u);
  EXPECT_EQ(shell_.seen[0].launch, (TLaunch{kNet, "start orvellaxp", "", kShowShow}));
  EXPECT_EQ(shell_.seen[1].launch, (TLaunch{kXp, "", "", kShowShow}));
  EXPECT_EQ(shell_.seen[0].ip, kDefaultServerName);
  EXPECT_EQ(shell_.seen[0].port, "4777");
  EXPECT_EQ(shell_.seen[0].keep_file, "");
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), "<none>");
  EXPECT_EQ(controls_.CloseCalls(), 1);
}

// An elevated Accept & Run started whatever an ordinary user had planted in a folder they may write.
TEST_F(Form1Test, AProgramOthersMayChangeIsNotStartedAndTheBoxSaysWhy) {
  struct TCase {
    const char* label;
    const char* marked;  // the file or folder others may change
    std::vector<TLaunch> started;
    std::vector<std::string> refused;  // the programs named in the box, in order
  };
  const TLaunch net{kNet, "start orvellaxp", "", kShowShow};
  const TLaunch xp{kXp, "", "", kShowShow};
  const TCase cases[] = {
      // The service command is the system folder's program: it takes the refused one's place.
      {"the install folder", kDir, {net}, {kServe, kXp}},
      {"a folder above it", "D:\\", {net}, {kServe, kXp}},
      {"the service program alone", kServe, {net, xp}, {kServe}},
      {"the client alone", kXp, {{kServe, "", "", kShowShow}}, {kXp}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TSeparateRun run(application_);
    files_.PutFile(kServe, "MZ");
    files_.RemoveFile("D:\\Orvella\\orvella-setup.log");
    TWatchingShell shell(files_);
    TScopedService<TShell, &InstallShell> installed(shell);
    shell.trust.Mark(c.marked, TProgramTrust::OthersMayChange, "its access list lets Everyone change it");
    PutSetting("dir", Variant::String(kDir));
    run.form.OnActivate();
    std::optional<bool> locked_while_the_box_waits;
    run.controls.WhileABoxWaits([&] {
      locked_while_the_box_waits = TWorkstationLock(kApplicationTitle, kMachineWideLockName).HeldByAnyoneElse();
    });
    run.form.OnClick(kButton1);
    EXPECT_EQ(locked_while_the_box_waits, false) << "the work was done before the box";

    std::vector<TLaunch> started;
    for (const TLaunchSeen& seen : shell.seen) started.push_back(seen.launch);
    EXPECT_EQ(started, c.started);
    const bool serve_started = c.refused.front() != std::string(kServe);
    // A start value that names a file others may change is the same hole.
    EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), serve_started ? kServe : "<none>");
    ASSERT_EQ(run.controls.Boxes().size(), 1u);
    const TShownBox& box = run.controls.Boxes()[0];
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.icon, TMessageIcon::Error);
    std::string wanted;
    const std::optional<std::string> log = files_.Contents("D:\\Orvella\\orvella-setup.log");
    ASSERT_TRUE(log.has_value());
    for (const std::string& file : c.refused) {
      const std::string line = "Not started: " + file + ": others than the administrators may be able to change " +
                               c.marked + " (its access list lets Everyone change it)";
      wanted += line + ".\n";
      EXPECT_NE(log->find("2026-01-02T03:04:05+00:00 form " + line + "\r\n"), std::string::npos) << *log;
    }
    EXPECT_EQ(box.text, wanted + std::string(kRefusedProgramAdvice));
    EXPECT_EQ(run.controls.CloseCalls(), 1);
    files_.RemoveFile(kServe);
  }
}

// The settings are stored before the keep list is saved, so ip and port are already written when
// the save fails. The registration, the launches and the close come after it and do not happen,
// which leaves the form open with the edited row still in its list.
TEST_F(Form1Test, AKeepFileThatCannotBeSavedStopsAcceptWithTheErrorBox) {
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kKeep, "old\r\n");
  ActivateIn(kDir);
  controls_.SetRows(kKeeplist, {"new"});
  files_.RefuseWrites(kKeep, 5);
  form_->OnClick(kButton1);

  ASSERT_EQ(controls_.Boxes().size(), 1u);
  EXPECT_EQ(controls_.Boxes()[0], (TShownBox{"Cannot create file \"D:\\Orvella\\keep.ini\". Access is denied.",
                                             kTitle, TMessageIcon::Error}));
  EXPECT_EQ(files_.Contents(kKeep), "old\r\n");
  EXPECT_EQ(Setting(kSettingsKey, "ip"), kDefaultServerName);
  EXPECT_EQ(Setting(kSettingsKey, "port"), "4777");
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), "<none>");
  EXPECT_TRUE(shell_.seen.empty());
  EXPECT_EQ(controls_.CloseCalls(), 0);
  EXPECT_EQ(Kept(), TRows{"new"});
}

// Activation shows no box although there is no keep.ini to read; the one box comes from the save,
// which cannot create the file in a folder that does not exist.
TEST_F(Form1Test, AMissingInstallFolderShowsTheCreateErrorWithTheFilesPath) {
  ActivateIn("E:\\Nowhere");
  form_->OnClick(kButton1);
  ASSERT_EQ(controls_.Boxes().size(), 1u);
  EXPECT_EQ(controls_.Boxes()[0].text,
            "Cannot create file \"E:\\Nowhere\\keep.ini\". The system cannot find the path specified.");
  EXPECT_TRUE(shell_.seen.empty());
}

TEST_F(Form1Test, AKeepFileWithLfEndsIsWrittenBackWithCrLf) {
  files_.PutFile(kKeep, "a\nb\n");
  ActivateIn(kDir);
  form_->OnClick(kButton1);
  EXPECT_EQ(files_.Contents(kKeep), "a\r\nb\r\n");
}

TEST_F(Form1Test, ClearThenAcceptWritesAnEmptyFile) {
  files_.PutFile(kKeep, "a\r\n");
  ActivateIn(kDir);
  form_->OnClick(kButton4);
  EXPECT_TRUE(Kept().empty());
  form_->OnClick(kButton1);
  EXPECT_EQ(files_.Contents(kKeep), "");
}

class Form1EditingTest : public Form1Test {
 protected:
  void SetUp() override {
    Form1Test::SetUp();
    ActivateIn(kDir);
    // Set after activation, which fills this list itself. Rows 0 and 2 are equal and rows 1 and 3
    // differ only in letter case, for the duplicate checks below.
    controls_.SetRows(kBanlist, {"c:\\a.exe", "B-c-D", "c:\\a.exe", "b-c-d"});
  }
  void SelectStartupRow(std::size_t index) { controls_.SelectRow(kBanlist, index); }
};

TEST_F(Form1EditingTest, AddSelectedAppendsARowOnlyOnce) {
  SelectStartupRow(1);
  form_->OnClick(kButton3);
  form_->OnDoubleClick(kBanlist);
  EXPECT_EQ(Kept(), TRows{"B-c-D"});
  SelectStartupRow(3);  // differs only in letter case: another row
  form_->OnDoubleClick(kBanlist);
  EXPECT_EQ(Kept(), (TRows{"B-c-D", "b-c-d"}));
}

TEST_F(Form1EditingTest, AddSelectedWithoutASelectionDoesNothing) {
  form_->OnClick(kButton3);
  form_->banlistDblClick();
  EXPECT_TRUE(Kept().empty());
}

// Adding all does not go through the duplicate check of adding one row: the old row goes and all
// four startup rows arrive, c:\a.exe twice.
TEST_F(Form1EditingTest, AddAllReplacesTheKeepListDuplicatesIncluded) {
  controls_.SetRows(kKeeplist, {"dropped"});
  form_->OnClick(kButton2);
  EXPECT_EQ(Kept(), (TRows{"c:\\a.exe", "B-c-D", "c:\\a.exe", "b-c-d"}));
}

TEST_F(Form1EditingTest, DoubleClickInTheKeepListDeletesTheSelectedRow) {
  controls_.SetRows(kKeeplist, {"one", "two", "three"});
  form_->OnDoubleClick(kKeeplist);  // nothing selected
  EXPECT_EQ(Kept().size(), 3u);
  controls_.SelectRow(kKeeplist, 1);
  form_->OnDoubleClick(kKeeplist);
  EXPECT_EQ(Kept(), (TRows{"one", "three"}));
  // No row is selected after the deletion, so another double click would not remove three, which
  // has moved up to index 1.
  EXPECT_EQ(controls_.SelectedRow(kKeeplist), std::nullopt);
}

TEST_F(Form1EditingTest, EditingWritesNothing) {
  SelectStartupRow(0);
  form_->OnClick(kButton3);
  form_->OnClick(kButton2);
  form_->OnClick(kButton4);
  EXPECT_TRUE(files_.FilePaths() == (std::vector<std::string>{kNet, kXp}));
  EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
}

}  // namespace
