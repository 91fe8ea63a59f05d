#include "setup_cli/cli_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/setup_cli/cli_fixture.h"

namespace {

using namespace std::string_literals;

constexpr char kLog[] = "D:\\Orvella\\orvella-setup.log";
// The fixture's clock: 09:08:07 at one hour east of UTC.
const std::string kStamp = "2026-12-15T09:08:07+01:00 ";

TEST_F(CommandLineTest, SetupStoresSavesRegistersAndStartsAsAcceptAndRunDoes) {
  // The content does not matter: the two programs only have to exist, or setup takes the other way
  // that the test without them shows.
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kXp, "MZ");
  files_.PutFile(kKeep, "old\r\n");
  files_.PutFile(kRows, "c:\\a.exe\nb-c-d\r\n");
  EXPECT_EQ(Run({"setup", "/server", " srv ", "/port", "abc", "/keep", kRows}), TExitCode::Done);

  // The blanks around the server are stored as typed, and "abc" passes as a port: setup refuses
  // blank fields but does not check what the others mean.
  EXPECT_EQ(Setting(kSettingsKey, "ip"), " srv ");
  EXPECT_EQ(Setting(kSettingsKey, "port"), "abc");
  // The first row of the source ended in a bare LF. The list is read into rows and written anew,
  // so both rows now end in CR LF.
  EXPECT_EQ(files_.Contents(kKeep), "c:\\a.exe\r\nb-c-d\r\n");
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), kServe);
  EXPECT_EQ(shell_.Launches(), (std::vector<TLaunch>{{kServe, "", "", kShowShow}, {kXp, "", "", kShowShow}}));
  EXPECT_EQ(CrLfLines(output_.out),
            (TLines{"Wrote ip = \" srv \" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)",
                    "Wrote port = \"abc\" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)",
                    "Saved D:\\Orvella\\keep.ini with 2 rows",
                    "Wrote orvellaserve = \"D:\\Orvella\\orvellaserve9x.exe\" to "
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices (32-bit view)",
                    "Started D:\\Orvella\\orvellaserve9x.exe", "Started D:\\Orvella\\orvellaxp.exe"}));
  EXPECT_EQ(output_.err, "");
  EXPECT_FALSE(system_.LockExists(std::string(kApplicationTitle))) << "the form's lock is given back";
}

TEST_F(CommandLineTest, SetupWithoutKeepLeavesKeepIniAndWithNorunStartsNothing) {
  files_.PutFile(kKeep, "old\n");
  files_.PutFile(kServe, "MZ");
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/norun"}), TExitCode::Done);
  // Still the bare LF, so the file was not even rewritten.
  EXPECT_EQ(files_.Contents(kKeep), "old\n");
  EXPECT_TRUE(shell_.Launches().empty());
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), "<none>");
  EXPECT_EQ(CrLfLines(output_.out).size(), 2u);
}

TEST_F(CommandLineTest, AProgramThatDoesNotStartIsReportedAndTheRestGoesOn) {
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1"}), TExitCode::Done);
  // Neither program file was put in place. Setup then starts the service by name through net, and
  // the missing orvellaxp.exe is the one start that fails.
  EXPECT_EQ(shell_.Launches(), (std::vector<TLaunch>{{kNet, "start orvellaxp", "", kShowShow}}));
  EXPECT_EQ(CrLfLines(output_.out).back(), "Started net start orvellaxp");
  // A failed start is told on stderr only; the exit code stays Done because the settings are
  // stored.
  EXPECT_EQ(output_.err, "Not started: D:\\Orvella\\orvellaxp.exe (the file was not found)\r\n");
}

// An elevated setup started whatever an ordinary user had planted in a folder they may write.
TEST_F(CommandLineTest, SetupStartsNoProgramOthersMayChangeAndEndsWithItsCode) {
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kXp, "MZ");
  shell_.Trust().Mark(kDir, TProgramTrust::OthersMayChange, "its access list lets Everyone change it");
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1"}), TExitCode::ProgramRefused);

  EXPECT_EQ(static_cast<int>(TExitCode::ProgramRefused), 11);
  // Only the system folder's service command, in the refused service program's place.
  EXPECT_EQ(shell_.Launches(), (std::vector<TLaunch>{{kNet, "start orvellaxp", "", kShowShow}}));
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), "<none>");
  EXPECT_EQ(Setting(kSettingsKey, "ip"), "s") << "the settings are stored, as the form stores them";
  const std::string why = ": others than the administrators may be able to change D:\\Orvella (its access list "
                          "lets Everyone change it)";
  EXPECT_EQ(CrLfLines(output_.err), (TLines{"Not started: D:\\Orvella\\orvellaserve9x.exe" + why,
                                            "Not started: D:\\Orvella\\orvellaxp.exe" + why,
                                            std::string(kRefusedProgramAdvice)}));
  const std::optional<std::string> log = files_.Contents("D:\\Orvella\\orvella-setup.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("setup Not started: D:\\Orvella\\orvellaserve9x.exe" + why + "\r\n"), std::string::npos)
      << *log;
  EXPECT_NE(log->find("setup Not started: D:\\Orvella\\orvellaxp.exe" + why + "\r\n"), std::string::npos) << *log;
  EXPECT_NE(CliUsage().find(" 11  setup: a workstation program was not started"), std::string::npos);
}

TEST_F(CommandLineTest, SetupStartsTheTrustedProgramsBesideARefusedOne) {
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kXp, "MZ");
  shell_.Trust().Mark(kXp, TProgramTrust::CannotTell, "its access list cannot be read");
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1"}), TExitCode::ProgramRefused);
  EXPECT_EQ(shell_.Launches(), (std::vector<TLaunch>{{kServe, "", "", kShowShow}}));
  EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), kServe);
  EXPECT_EQ(CrLfLines(output_.out).back(), "Started D:\\Orvella\\orvellaserve9x.exe");
  EXPECT_EQ(CrLfLines(output_.err).front(),
            "Not started: D:\\Orvella\\orvellaxp.exe: others than the administrators may be able to change "
            "D:\\Orvella\\orvellaxp.exe (its access list cannot be read)");
}

// One command line that setup must turn down, with the exit code and the text it answers.
struct TRefusedCase {
  const char* label;
  TArgs arguments;
  TExitCode code;
  std::string message;  // the start of what stderr says
};

TEST_F(CommandLineTest, EveryRefusalWritesNothingAndAnswersItsCode) {
  files_.PutFile(kKeep, "old\r\n");
  files_.PutFile(kServe, "MZ");
  files_.PutFile("E:\\locked.txt", "x\r\n");
  files_.PutFile("E:\\nul.txt", std::string("a\r\n\0b\r\n", 7));
  files_.LockForReading("E:\\locked.txt");
  const TRefusedCase cases[] = {
      {"a blank server", {"setup", "/server", "   ", "/port", "1"}, TExitCode::BlankField,
       "Please type a valid server name or IP\r\n"},
      {"an empty port", {"setup", "/server", "s", "/port", ""}, TExitCode::BlankField, "Please type a valid Port\r\n"},
      {"a keep file that is not there", {"setup", "/server", "s", "/port", "1", "/keep", "E:\\none.txt"},
       TExitCode::FileError, "Cannot open file \"E:\\none.txt\". "},
      {"a keep file held by another program", {"setup", "/server", "s", "/port", "1", "/keep", "E:\\locked.txt"},
       TExitCode::FileError, "Cannot open file \"E:\\locked.txt\". "},
      {"a keep file with rows after a NUL", {"setup", "/server", "s", "/port", "1", "/keep", "E:\\nul.txt"},
       TExitCode::FileError, "\"E:\\nul.txt\" holds a NUL character: the rows after it are not read. Nothing"},
      {"a usage error", {"setup", "/server", "s"}, TExitCode::Usage, "orvella-setup-cli: setup needs"},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    files_.RemoveFile(kLog);
    EXPECT_EQ(Run(c.arguments), c.code);
    EXPECT_EQ(output_.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(output_.out, "");
    EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
    EXPECT_EQ(files_.Contents(kKeep), "old\r\n");
    EXPECT_TRUE(shell_.Launches().empty());
    // The log, which a site collects, has the refusal as printed and the exit code; a command line
    // that is no command tried nothing, and leaves no line.
    if (c.code == TExitCode::Usage) {
      EXPECT_FALSE(files_.FileExists(kLog));
      continue;
    }
    const TLines logged = CrLfLines(files_.Contents(kLog).value_or(""));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], kStamp + "setup " + CrLfLines(output_.err)[0]);
    EXPECT_EQ(logged[1].substr(0, kStamp.size() + 19),
              kStamp + "setup Exit code " + std::to_string(static_cast<int>(c.code)) + ": ");
  }
}

// One line per value: what setup wrote, or that it was so already. Only what it wrote is a change
// for the log; every run logs its exit code.
TEST_F(CommandLineTest, SetupSaysWhichValueItWroteAndLogsOnlyWhatItChanged) {
  struct TCase {
    const char* label;
    std::optional<TRegistryValue> stored;
    bool written;
  };
  const TCase cases[] = {
      {"no value", std::nullopt, true},
      {"the same text", TRegistryValue{kRegSz, "4777\0"s}, false},
      {"other text", TRegistryValue{kRegSz, "5000\0"s}, true},
      {"a number, which the form shows as 4777", TRegistryValue{kRegDword, "\xa9\x12\0\0"s}, true},
  };
  const std::string place = " HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    files_.RemoveFile(kLog);
    PutRegistryValue(registry_, TRootKey::LocalMachine, std::string(kSettingsKey), "ip", kRegSz, "s\0"s,
                     TRegistryView::Only32Bit);
    auto key = Registry().OpenKey(TRootKey::LocalMachine, kSettingsKey, TKeyAccess::Write, TRegistryView::Only32Bit);
    static_cast<void>(key.value->DeleteValue("port"));
    if (c.stored) {
      ASSERT_FALSE(key.value->SetValue("port", c.stored->type, c.stored->data).Failed());
    }

    EXPECT_EQ(Run({"setup", "/server", "s", "/port", "4777", "/norun"}), TExitCode::Done);
    const std::string port = c.written ? "Wrote port = \"4777\" to" + place : "Unchanged port = \"4777\" in" + place;
    EXPECT_EQ(CrLfLines(output_.out), (TLines{"Unchanged ip = \"s\" in" + place, port}));
    EXPECT_EQ(Setting(kSettingsKey, "port"), "4777");
    TLines logged;
    if (c.written) logged.push_back(kStamp + "setup " + port);
    logged.push_back(kStamp + "setup Exit code 0: done");
    EXPECT_EQ(CrLfLines(files_.Contents(kLog).value_or("")), logged);
  }
}

// Ctrl+C during a command ended it without the log's exit line: a collector could not tell a
// stopped run from one still going. The stop comes on a thread of its own, as the console's does.
TEST_F(CommandLineTest, AStoppedCommandLogsItsExitLineLastAndNothingAfterIt) {
  const std::string place = " HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)";
  const struct {
    TConsoleStop stop;
    const char* meaning;
  } cases[] = {
      {TConsoleStop::CtrlC, "stopped by Ctrl+C"},
      {TConsoleStop::CtrlBreak, "stopped by Ctrl+Break"},
      {TConsoleStop::ConsoleClosed, "stopped: its console was closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meaning);
    files_.RemoveFile(kLog);
    auto settings =
        Registry().OpenKey(TRootKey::LocalMachine, kSettingsKey, TKeyAccess::Write, TRegistryView::Only32Bit);
    ASSERT_TRUE(settings.Ok());
    for (const char* name : {"ip", "port"}) static_cast<void>(settings.value->DeleteValue(name));
    std::uint32_t code = 0;
    output_.on_out = [&](std::string_view text) {
      if (!text.starts_with("Wrote port")) return;
      std::thread console([&] { code = RecordConsoleStop(c.stop); });
      console.join();
    };
    const TExitCode ran = RunCommandLine({"setup", "/server", "s", "/port", "4777", "/norun"}, output_);
    output_.on_out = nullptr;
    EXPECT_EQ(ran, TExitCode::Done) << "where the process is not ended, the command goes on";
    EXPECT_EQ(code, 0xC000013Au);
    EXPECT_EQ(CrLfLines(files_.Contents(kLog).value_or("")),
              (TLines{kStamp + "setup Wrote ip = \"s\" to" + place,
                      kStamp + "setup Exit code 3221225786: " + c.meaning}));
  }
  // A stop after the exit line has nothing to add; the next command logs as ever.
  ASSERT_EQ(Run({"setup", "/server", "s2", "/port", "4777", "/norun"}), TExitCode::Done);
  EXPECT_EQ(RecordConsoleStop(TConsoleStop::CtrlC), 0xC000013Au);
  EXPECT_EQ(CrLfLines(files_.Contents(kLog).value_or("")).back(), kStamp + "setup Exit code 0: done");
}

// With the disk full the log's last line was cut, and the warning came only with a later line.
TEST_F(CommandLineTest, ALogLineTheDiskCannotTakeIsLeftOutAndSaidAtOnce) {
  const std::string before = kStamp + "clean Exit code 0: done\r\n";
  files_.PutFile(kLog, before);
  files_.SetFreeSpace("D:\\", 0);
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/norun"}), TExitCode::Done);
  EXPECT_EQ(CrLfLines(output_.err),
            (TLines{"Warning: the change log \"D:\\Orvella\\orvella-setup.log\" cannot be written (There is not "
                    "enough space on the disk); the work goes on without it."}));
  EXPECT_EQ(CrLfLines(output_.out).size(), 2u) << "the work went on";
  EXPECT_EQ(files_.Contents(kLog), before);

  files_.SetFreeSpace("D:\\", std::nullopt);
  EXPECT_EQ(Run({"setup", "/server", "s2", "/port", "1", "/norun"}), TExitCode::Done);
  EXPECT_EQ(output_.err, "");
  EXPECT_EQ(CrLfLines(files_.Contents(kLog).value_or("")),
            (TLines{kStamp + "clean Exit code 0: done",
                    kStamp + "setup Wrote ip = \"s2\" to HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view)",
                    kStamp + "setup Exit code 0: done"}));
}

// The service start value was said and logged as written on every run, also when it named the
// program already; a value of another type or text is written over.
TEST_F(CommandLineTest, SetupSaysTheServiceStartValueWasUnchangedWhenItNamedTheProgram) {
  struct TCase {
    const char* label;
    std::optional<TRegistryValue> stored;
    bool written;
  };
  const std::string serve(kServe);
  const TCase cases[] = {
      {"no value", std::nullopt, true},
      {"the same path", TRegistryValue{kRegSz, serve + '\0'}, false},
      {"another path", TRegistryValue{kRegSz, "C:\\other\\orvellaserve9x.exe\0"s}, true},
      {"the same path to be expanded", TRegistryValue{kRegExpandSz, serve + '\0'}, true},
  };
  const std::string place = " HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices (32-bit view)";
  files_.PutFile(kServe, "MZ");
  files_.PutFile(kXp, "MZ");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    files_.RemoveFile(kLog);
    auto key = Registry().CreateKey(TRootKey::LocalMachine, kRunServicesKey, TKeyAccess::Write, TRegistryView::Only32Bit);
    ASSERT_TRUE(key.Ok());
    static_cast<void>(key.value->DeleteValue("orvellaserve"));
    if (c.stored) {
      ASSERT_FALSE(key.value->SetValue("orvellaserve", c.stored->type, c.stored->data).Failed());
    }

    EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1"}), TExitCode::Done);
    const std::string line = c.written ? "Wrote orvellaserve = \"" + serve + "\" to" + place
                                       : "Unchanged orvellaserve = \"" + serve + "\" in" + place;
    const TLines out = CrLfLines(output_.out);
    EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << output_.out;
    EXPECT_EQ(Setting(kRunServicesKey, "orvellaserve"), serve);
    const std::string log = files_.Contents(kLog).value_or("");
    EXPECT_EQ(log.find("setup " + line + "\r\n") != std::string::npos, c.written) << log;
    EXPECT_EQ(log.find("Unchanged"), std::string::npos) << log;
    EXPECT_NE(log.find("setup Started " + serve + "\r\n"), std::string::npos) << log;
  }
}

// Without a dir value everything goes to C:\, as the form does it; setup says so in a line. An empty
// one wrote keep.ini and the log to the root of the caller's current drive.
TEST_F(CommandLineTest, SetupWithoutAnInstallFolderSaysWhereItsFilesGo) {
  const std::string said =
      "No install folder is set (\"dir\" in HKEY_LOCAL_MACHINE\\Software\\Wendal\\Orvella (32-bit view) is missing, "
      "empty or not text): keep.ini, the log and the workstation programs are in C:\\.";
  files_.AddFolder("C:\\");
  files_.PutFile(kRows, "a\r\n");
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    auto key = Registry().OpenKey(TRootKey::LocalMachine, kSettingsKey, TKeyAccess::Write, TRegistryView::Only32Bit);
    static_cast<void>(key.value->DeleteValue("dir"));
    if (empty) WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(""));
    files_.RemoveFile("C:\\keep.ini");
    files_.RemoveFile("C:\\orvella-setup.log");
    EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/keep", kRows, "/norun"}), TExitCode::Done);
    EXPECT_EQ(output_.err, said + "\r\n");
    EXPECT_EQ(files_.Contents("C:\\keep.ini"), "a\r\n");
    EXPECT_NE(files_.Contents("C:\\orvella-setup.log").value_or("").find(" setup " + said + "\r\n"), std::string::npos);
    EXPECT_FALSE(files_.Contents("\\keep.ini").has_value());
  }

  // With a dir value, not a word of it.
  WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(kDir));
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/norun"}), TExitCode::Done);
  EXPECT_EQ(output_.err, "");
}

// What it printed could not be written: the log, which needs no console, says so and ends with 7.
TEST_F(CommandLineTest, AnOutputThatFailsIsLoggedWithItsExitCode) {
  output_ = {};
  output_.out_fails = true;
  EXPECT_EQ(RunCommandLine({"setup", "/server", "s", "/port", "1", "/norun"}, output_), TExitCode::OutputFailed);
  const TLines logged = CrLfLines(files_.Contents(kLog).value_or(""));
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged[logged.size() - 2], kStamp + "setup orvella-setup-cli: the output could not be written whole (a "
                                                "full disk, a share that went, or a closed pipe).");
  EXPECT_EQ(logged.back(), kStamp + "setup Exit code 7: the output could not be written whole");
}

// In this logon session the form's own lock shows it; in another (a deployment tool runs the
// command line as SYSTEM), only the mark the form holds for every session.
TEST_F(CommandLineTest, SetupWhileTheFormIsOpenChangesNothing) {
  for (std::string_view name : {kApplicationTitle, kMachineWideLockName}) {
    SCOPED_TRACE(name);
    TNamedLock form = system_.CreateNamedLock(name);
    EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1"}), TExitCode::FormOpen);
    EXPECT_NE(output_.err.find("The setup form is open on this workstation"), std::string::npos) << output_.err;
    EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
    EXPECT_TRUE(shell_.Launches().empty());
    form.lock.reset();
  }
  // Matters most for the round in which one lock was free and the other was held: whatever setup
  // took before it gave up must be released, or the form could not open.
  EXPECT_FALSE(system_.LockExists(std::string(kApplicationTitle)));
  EXPECT_FALSE(system_.LockExists(std::string(kMachineWideLockName))) << "setup gives back what it took";
}

// The refusal blamed the form or another orvella-setup-cli whoever held the name: an ordinary
// user's event under it, or a name the system refused, read as "the form is open".
TEST_F(CommandLineTest, TheRefusalSaysWhoHoldsTheLockWhereItIsNotThisProgram) {
  const std::string form = "The setup form is open on this workstation (\"Orvella Setup\"), or another "
                           "orvella-setup-cli is changing it";
  const struct {
    const char* label;
    bool private_namespaces;
    std::function<TLockPtr(TMemorySingleInstance&)> hold;
    std::string said;
  } cases[] = {
      {"the form, in the administrators' namespace", true,
       [](TMemorySingleInstance& system) { return std::move(system.CreateAdministratorsLock("Orvella Setup")->lock); },
       form + ": nothing was changed. Close the form, or wait, and run the command again."},
      {"a lock of the name, where any account can make one", false,
       [](TMemorySingleInstance& system) { return std::move(system.CreateNamedLock("Global\\Orvella Setup").lock); },
       form + ", or another program holds the name \"Global\\Orvella Setup\" (any account can make it where the "
              "administrators' lock cannot be used): nothing was changed. Close the form, or wait, and run the "
              "command again."},
      {"an event under the name", false,
       [](TMemorySingleInstance& system) { return system.HoldObjectOfAnotherKind("Global\\Orvella Setup"); },
       "Another program holds the name \"Global\\Orvella Setup\" with an object that is not a lock (system error 6 "
       "in CreateMutex), which neither the setup form nor orvella-setup-cli makes: nothing was changed. Find the "
       "program that holds the name and end it, then run the command again."},
      {"an object of another kind in the administrators' namespace", true,
       [](TMemorySingleInstance& system) { return system.HoldAdministratorsObjectOfAnotherKind("Orvella Setup"); },
       "Another program holds the name \"Orvella Setup\" in the administrators' namespace with an object that is "
       "not a lock (system error 6 in CreateMutex), which neither the setup form nor orvella-setup-cli makes: "
       "nothing was changed. Find the program that holds the name and end it, then run the command again."},
      {"a lock closed to this account", false,
       [](TMemorySingleInstance& system) { return system.HoldLockOfAnotherAccount("Global\\Orvella Setup"); },
       "Another account holds the name \"Global\\Orvella Setup\" and lets this one not open it (system error 5 in "
       "CreateMutex); it may be a command run by that account (a deployment tool's, as SYSTEM), or another "
       "program: nothing was changed. Wait for that command, or find the program that holds the name and end it, "
       "then run the command again."},
      {"names the system refuses", false,
       [](TMemorySingleInstance& system) {
         system.RefuseLocks();
         return TLockPtr();
       },
       "The lock \"Orvella Setup\" cannot be made (system error 1450 in CreateMutex): nothing was changed. Run the "
       "command again."},
  };
  for (const auto& c : cases) {
    for (const char* command : {"setup", "clean"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + command);
      TMemorySingleInstance system;
      TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
      if (c.private_namespaces) system.OfferPrivateNamespaces();
      const TLockPtr holder = c.hold(system);
      output_ = {};
      const TArgs arguments = std::string(command) == "setup" ? TArgs{"setup", "/server", "s", "/port", "1"}
                                                              : TArgs{"clean"};
      EXPECT_EQ(Run(arguments), TExitCode::FormOpen);
      EXPECT_EQ(output_.err, c.said + "\r\n");
      EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
    }
  }
}

TEST_F(CommandLineTest, SetupWithoutTheRightToWriteTheSettingsEndsWithAccessDenied) {
  // Setup writes in the 32-bit view, whose keys under HKEY_LOCAL_MACHINE\Software lie below
  // Wow6432Node, so the refusal has to name that path.
  registry_.DenyAccess(TRootKey::LocalMachine, "Software\\Wow6432Node\\Wendal\\Orvella", TKeyAccess::Write);
  files_.PutFile(kRows, "x\r\n");
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/keep", kRows}), TExitCode::AccessDenied);
  EXPECT_NE(output_.err.find("Access is denied"), std::string::npos) << output_.err;
  EXPECT_NE(output_.err.find("as administrator"), std::string::npos) << output_.err;
  EXPECT_EQ(Setting(kSettingsKey, "ip"), "<none>");
  EXPECT_TRUE(shell_.Launches().empty());
  // The list could be read, yet keep.ini was not created: the settings are written first, and
  // their failure ends the run.
  EXPECT_EQ(files_.Contents(kKeep), std::nullopt);
}

TEST_F(CommandLineTest, ASaveThatFailsLeavesTheOldFileAndStartsNothing) {
  files_.PutFile(kKeep, "old\r\n");
  files_.PutFile(kRows, "new\r\n");
  files_.RefuseWrites(kKeep, 5);
  // The cause is denied access here too, but it concerns a file, so the answer is FileError;
  // AccessDenied stands for the settings.
  EXPECT_EQ(Run({"setup", "/server", "s", "/port", "1", "/keep", kRows}), TExitCode::FileError);
  EXPECT_EQ(output_.err, "Cannot create file \"D:\\Orvella\\keep.ini\". Access is denied.\r\n");
  EXPECT_EQ(files_.Contents(kKeep), "old\r\n");
  EXPECT_EQ(Setting(kSettingsKey, "ip"), "s") << "written before the save, as the form does";
  EXPECT_TRUE(shell_.Launches().empty());
}

TEST_F(CommandLineTest, HelpPrintsTheUsageWithTheExitCodes) {
  for (const TArgs& arguments : {TArgs{"help"}, TArgs{"/?"}, TArgs{"list", "-?"}}) {
    EXPECT_EQ(Run(arguments), TExitCode::Done);
    EXPECT_EQ(output_.out, CliUsage());
  }
  for (const char* code : {"0  done", "1  usage error", "2  a blank server or port", "5  access denied",
                           "4  the setup form is open on this workstation, or another command changes it",
                           "It goes before every other code, 8 and 9 too"}) {
    EXPECT_NE(CliUsage().find(code), std::string_view::npos) << code;
  }
  EXPECT_EQ(Run({}), TExitCode::Usage);
  EXPECT_NE(output_.err.find("/?"), std::string::npos);
  EXPECT_EQ(Run({"help", "me"}), TExitCode::Usage) << "an extra word, as for every command";
  EXPECT_EQ(output_.out, "");
}

TEST_F(CommandLineTest, ListPrintsTheFormsStartupListRowForRow) {
  WriteRegistryValue(TRootKey::CurrentUser, kRunKey, "tool", Variant::String("C:\\Tools\\Tool.EXE /bg"));
  WriteRegistryValue(TRootKey::LocalMachine, kRunKey, "two", Variant::String("c:\\a.vbs"));
  desktop_.AddWindow(desktop_.AddProcess("App.exe"), "Main Window", "TMain");
  desktop_.AddWindow(desktop_.AddProcess("hidden.exe"), "", "Hid", false);

  // The form runs first and its list is kept as the expectation, so a change to the form's rows
  // has to show in the command as well. OnCreate comes before OnActivate, as when the real form
  // opens.
  TMemoryApplication application;
  application.SetTitle(std::string(kApplicationTitle));
  TMemoryFormControls controls{Form1Layout()};
  TForm1 form(application);
  form.OnCreate(controls);
  form.OnActivate();
  const TLines startup_list = controls.Rows(kBanlist);
  // One row for "tool", two for "two" and one for each of the two windows. With the heading, the
  // CSV below has 6 lines.
  ASSERT_EQ(startup_list.size(), 5u);

  EXPECT_EQ(Run({"list"}), TExitCode::Done);
  EXPECT_EQ(CrLfLines(output_.out), startup_list);

  EXPECT_EQ(Run({"list", "/csv"}), TExitCode::Done);
  const TLines csv = CrLfLines(output_.out);
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_EQ(csv[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
  // The four empty fields at the end are startup_approved and the three that belong to windows.
  EXPECT_EQ(csv[1], "startup,c:\\tools\\tool.exe /bg,HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,"
                    "tool,64,REG_SZ,,,,");
  // The store writes in the 32-bit view.
  const std::string machine_run = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_EQ(csv[2], "startup,c:\\a.vbs," + machine_run + ",two,32,REG_SZ,,,,");
  EXPECT_EQ(csv[3], csv[2]) << "one row per extension, as the list";
  // The second window added; its ids are given at run time and have to be looked up.
  const TProcessInfo& hidden = ProcessList()[1];
  // A window leaves the five registry fields empty. This one has no title, hence the two dashes in
  // a row, and its last field is 0 because it is not visible.
  EXPECT_EQ(csv[5], "window,hidden.exe--hid,,,,,," + std::to_string(hidden.ProcessId) + "," +
                        std::to_string(hidden.ThreadId) + ",0");
  EXPECT_EQ(csv[4].substr(0, 7), "window,");
  EXPECT_EQ(csv[4].back(), '1');
}

}  // namespace
