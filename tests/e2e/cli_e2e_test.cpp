// End to end: the real orvella-setup-cli.exe as a deployment script runs it, beside the real setup
// form.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/windows_api.h"
#include "setup_form/workstation.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/host_files.h"
#include "tests/support/registry_fixture.h"

namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;


// The fields of one CSV line whose fields hold no quotation marks, commas or line ends.
TLines Fields(const std::string& line) {
  TLines fields;
  std::size_t start = 0;
  for (auto comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST_F(CliProgramTest, ListPrintsWhatTheFormsStartupListHolds) {
  const TScratchValue command(HKEY_CURRENT_USER, kRunKey, "orvella-cli-" + std::to_string(::GetCurrentProcessId()),
                              REG_SZ, std::string("C:\\Tools\\Cli Test.EXE /x") + '\0');
  // The two lists are taken a moment apart, and other programs' windows (a console of a command
  // another test started) may come or go in between: a difference is looked at once more with a
  // fresh form. The form makes its tooltip when the mouse first comes, after its list was filled.
  TLines startup_list;
  TLines listed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    StartAndWaitForForm();
    startup_list = ListRows(Control(kBanlist));
    ASSERT_FALSE(startup_list.empty());
    const TCliRun run = RunCli("LIST");
    EXPECT_EQ(run.exit_code, 0u) << run.err;
    listed = CrLfLines(run.out);
    std::erase(listed, "orvella-setup.exe--tooltips_class32");
    ::PostMessageA(form_, WM_CLOSE, 0, 0);
    ExpectExitCodeZero();
    if (listed == startup_list) break;
  }
  EXPECT_EQ(listed, startup_list);
}

TEST_F(CliProgramTest, ListAsCsvNamesTheKeyViewTypeAndApprovalOfEveryStartupRow) {
  const std::string tag = "orvella-cli-" + std::to_string(::GetCurrentProcessId());
  const std::string approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  const TScratchValue user(HKEY_CURRENT_USER, kRunKey, tag, REG_EXPAND_SZ, std::string("%ProgramFiles%\\u.exe") + '\0');
  const TScratchValue user_off(HKEY_CURRENT_USER, approved + "Run", tag, REG_BINARY, std::string("\x03\0\0\0", 4));
  const TScratchValue narrow(HKEY_LOCAL_MACHINE, kRunKey, tag, REG_SZ, std::string("c:\\n.bat") + '\0',
                             KEY_WOW64_32KEY);
  const TScratchValue narrow_on(HKEY_LOCAL_MACHINE, approved + "Run32", tag, REG_BINARY,
                                std::string("\x02\0\0\0", 4), KEY_WOW64_64KEY);
  const TScratchValue service(HKEY_LOCAL_MACHINE, std::string(kRunServicesKey), tag, REG_SZ,
                              std::string("c:\\s.exe") + '\0', KEY_WOW64_64KEY);

  const TCliRun run = RunCli("list /csv");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  const TLines lines = CrLfLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
  std::vector<TLines> mine;
  bool windows_listed = false;
  for (const std::string& line : lines) {
    const TLines fields = Fields(line);
    if (fields.size() > 3 && fields[3] == tag) mine.push_back(fields);
    if (fields[0] == "window") {
      windows_listed = true;
      ASSERT_EQ(fields.size(), 10u) << line;
      EXPECT_NE(fields[7], "") << line;
      EXPECT_TRUE(fields[9] == "0" || fields[9] == "1") << line;
    }
  }
  EXPECT_TRUE(windows_listed);
  ASSERT_EQ(mine.size(), 3u) << run.out;
  auto key_of = [](const TLines& fields) { return fields[2]; };
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[0]), "HKEY_CURRENT_USER\\" + std::string(kRunKey)));
  EXPECT_EQ(mine[0][1], "%programfiles%\\u.exe");
  EXPECT_EQ(mine[0][4], "64");
  EXPECT_EQ(mine[0][5], "REG_EXPAND_SZ");
  EXPECT_EQ(mine[0][6], "disabled");
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[1]),
                                    "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"))
      << key_of(mine[1]);
  EXPECT_EQ(mine[1][4], "32");
  EXPECT_EQ(mine[1][5], "REG_SZ");
  EXPECT_EQ(mine[1][6], "enabled");
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[2]), "HKEY_LOCAL_MACHINE\\" + std::string(kRunServicesKey)));
  EXPECT_EQ(mine[2][4], "64");
  EXPECT_EQ(mine[2][6], "") << "StartupApproved covers only the Run keys";
}

// The same rows as the CSV, as JSON Lines a log collector takes as it is: every line one object.
TEST_F(CliProgramTest, ListAsJsonGivesTheCsvsRowsOneObjectPerLine) {
  const std::string tag = "orvella-json-" + std::to_string(::GetCurrentProcessId());
  const TScratchValue command(HKEY_CURRENT_USER, kRunKey, tag, REG_SZ,
                              std::string("\"C:\\Caf\xC3\xA9\\tool.exe\" /x \"q\"") + '\0');
  const TCliRun csv = RunCli("list /csv");
  const TCliRun json = RunCli("list /json");
  ASSERT_EQ(json.exit_code, 0u) << json.err;
  const TLines csv_lines = CrLfLines(csv.out);
  const TLines json_lines = CrLfLines(json.out);
  ASSERT_FALSE(json_lines.empty());
  // Windows come and go between two runs: the startup rows are compared, the rest counted.
  std::size_t startup = 0;
  bool found = false;
  // Every object says which workstation, as the system names it, and one moment in UTC.
  char computer[64] = {};
  DWORD computer_size = sizeof computer;
  ASSERT_TRUE(::GetComputerNameA(computer, &computer_size));
  const std::string collected_at = nlohmann::json::parse(json_lines.front())["collected_at"];
  EXPECT_EQ(collected_at.size(), 20u) << collected_at;
  EXPECT_TRUE(collected_at[10] == 'T' && collected_at.ends_with('Z')) << collected_at;
  for (const std::string& line : json_lines) {
    const nlohmann::json object = nlohmann::json::parse(line);
    ASSERT_EQ(object.size(), 12u) << line;
    EXPECT_EQ(object["host"], std::string(computer, computer_size));
    EXPECT_EQ(object["collected_at"], collected_at);
    if (object["kind"] != "startup") continue;
    ++startup;
    if (object["value"] == tag) {
      found = true;
      EXPECT_EQ(object["row"], "\"c:\\caf\xc3\xa9\\tool.exe\" /x \"q\"") << "UTF-8, lower-cased as the form's row";
      EXPECT_EQ(object["view"], "64");
      EXPECT_EQ(object["type"], "REG_SZ");
      EXPECT_TRUE(object["process_id"].is_null());
    }
  }
  EXPECT_TRUE(found) << json.out;
  EXPECT_EQ(startup, static_cast<std::size_t>(std::count_if(csv_lines.begin(), csv_lines.end(), [](const std::string& l) {
              return l.starts_with("startup,");
            })));
}

TEST_F(CliProgramTest, SetupStoresSavesAndStartsTheStandInsInOrder) {
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "old\r\n");
  const std::string rows = File("rows.txt");
  extra_files_.push_back(rows);
  WriteFileBytes(rows, "c:\\a.exe\nb-c-d\r\n\xe9t\xe9\r\n");

  const TCliRun run = RunCli("setup -Server \" srv 1\" /PORT:5000 /keep " + QuotedArgument(rows));
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ip_.Read(), " srv 1");
  EXPECT_EQ(port_.Read(), "5000");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "c:\\a.exe\r\nb-c-d\r\n\xe9t\xe9\r\n");
  ExpectServiceProgramThenClientStarted();
  const TLines printed = CrLfLines(run.out);
  ASSERT_EQ(printed.size(), 6u) << run.out;
  EXPECT_EQ(printed[2], "Saved " + File("keep.ini") + " with 3 rows");
  EXPECT_EQ(printed[5], "Started " + File("orvellaxp.exe"));
}

// An elevated setup started the programs an ordinary user had planted in a folder they may write.
TEST_F(CliProgramTest, SetupStartsNothingFromAnInstallFolderOthersMayWrite) {
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  ASSERT_TRUE(LetEveryoneChange(dir_));
  const TCliRun run = RunCli("setup /server s /port 1");
  EXPECT_EQ(run.exit_code, 11u) << run.err;
  for (const char* program : {"orvellaserve9x.exe", "orvellaxp.exe"}) {
    EXPECT_NE(run.err.find("Not started: " + File(program) + ": others than the administrators may be able to change "),
              std::string::npos)
        << run.err;
  }
  EXPECT_NE(run.err.find("(its access list lets Everyone (S-1-1-0) change it)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::string(kRefusedProgramAdvice) + "\r\n"), std::string::npos) << run.err;
  EXPECT_EQ(service_.Read(), std::nullopt) << "no start value names a file others may change";
  EXPECT_EQ(ip_.Read(), "s");
  EXPECT_FALSE(::WaitForRun(File("orvellaserve9x.exe"), 1s).has_value());
  EXPECT_FALSE(::WaitForRun(File("orvellaxp.exe"), 0s).has_value());
  const auto log = ReadFileBytes(File("orvella-setup.log"));
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find(" setup Not started: " + File("orvellaxp.exe") + ": "), std::string::npos) << *log;
}

TEST_F(CliProgramTest, EveryRefusalWritesNothingAndAnswersItsCode) {
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "old\r\n");
  struct TCase {
    std::string arguments;
    DWORD code;
    std::string message;
  };
  const TCase cases[] = {
      {"setup /server \"   \" /port 1", 2, "Please type a valid server name or IP\r\n"},
      {"setup /server s /port \"\"", 2, "Please type a valid Port\r\n"},
      {"setup /server s /port 1 /keep " + QuotedArgument(File("none.txt")), 3, "Cannot open file \"" + File("none.txt")},
      {"setup /server s", 1, "orvella-setup-cli: setup needs /server NAME and /port PORT"},
      {"remove", 1, "orvella-setup-cli: unknown command \"remove\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TCliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ip_.Read(), std::nullopt);
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "old\r\n");
  EXPECT_FALSE(::WaitForRun(File("orvellaxp.exe"), 1s).has_value());
}

TEST_F(CliProgramTest, SetupWhileTheFormIsOpenChangesNothing) {
  StartAndWaitForForm();
  // The mark a command line of another logon session (a deployment tool's, as SYSTEM) sees.
  TUniqueHandle mark(::OpenMutexA(SYNCHRONIZE, FALSE, "Global\\Orvella Setup"));
  EXPECT_TRUE(mark.valid()) << ::GetLastError();
  mark.reset();
  const TCliRun run = RunCli("setup /server s /port 1");
  EXPECT_EQ(run.exit_code, 4u);
  EXPECT_NE(run.err.find("The setup form is open on this workstation"), std::string::npos) << run.err;
  EXPECT_EQ(ip_.Read(), std::nullopt);
  EXPECT_TRUE(::IsWindowVisible(form_)) << "the form is left alone";
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();

  // Once the form is closed, setup may run.
  EXPECT_EQ(RunCli("setup /server s /port 1 /norun").exit_code, 0u);
  EXPECT_EQ(ip_.Read(), "s");
}

// A deployment tool that collects "list /csv" over a pipe or onto a share must not take a cut
// inventory for the whole one: before, a write into a closed pipe still ended with 0.
TEST_F(CliProgramTest, OutputIntoAClosedPipeIsAnErrorOfItsOwn) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inherited, 0));
  ::CloseHandle(read_end);
  const std::string errors = File("cli.err");
  extra_files_.push_back(errors);
  HANDLE error_file =
      ::CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(error_file, INVALID_HANDLE_VALUE);
  TChildOptions options = TChildOptions::WithArguments("list /csv");
  options.creation_flags = CREATE_NO_WINDOW;
  options.std_output = write_end;
  options.std_error = error_file;
  const TChildProcess cli = TChildProcess::Start(WindowsPath(ORVELLA_SETUP_CLI_EXE), options);
  ::CloseHandle(write_end);
  ::CloseHandle(error_file);
  ASSERT_TRUE(cli.Started());
  EXPECT_EQ(cli.WaitForExit(kTimeout), 7u);
  const std::string said = ReadFileBytes(errors).value_or("");
  EXPECT_NE(said.find("the output could not be written whole"), std::string::npos) << said;
}

TEST_F(CliProgramTest, HelpPrintsTheUsage) {
  for (const char* arguments : {"/?", "HELP", "list -?"}) {
    const TCliRun run = RunCli(arguments);
    EXPECT_EQ(run.exit_code, 0u) << arguments;
    EXPECT_NE(run.out.find("Exit codes:"), std::string::npos) << arguments;
  }
}

// A value of the user's Run key written and read in UTF-16, as the registry keeps it; removed when
// the object goes.
class TWideValue {
 public:
  TWideValue(std::wstring name, const std::wstring& data) : name_(std::move(name)) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key_, nullptr);
    ::RegSetValueExW(key_, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  ~TWideValue() {
    ::RegDeleteValueW(key_, name_.c_str());
    ::RegCloseKey(key_);
  }
  TWideValue(const TWideValue&) = delete;
  TWideValue& operator=(const TWideValue&) = delete;

  // The type and the text up to its NUL, exactly as kept.
  std::optional<std::pair<DWORD, std::wstring>> Read() const {
    std::wstring data(4096, L'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key_, name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    data.resize(size / sizeof(wchar_t));
    if (!data.empty() && data.back() == L'\0') data.pop_back();
    return std::make_pair(type, data);
  }

 private:
  std::wstring name_;
  HKEY key_ = nullptr;
};

std::string Utf8Of(const std::wstring& text) { return WideToAnsi(std::u16string(text.begin(), text.end())); }

// The clean an operator runs on a real registry: the dry run, the clean, a backup that `reg import`
// and undo both put back, and a program of a deleted entry ended. The prefix's own startup
// commands, every one (and the desktop's windows), are kept, so that nothing but the test's own
// entries goes, and check finds nothing else.
class CliCleanTest : public CliProgramTest {
 protected:
  void SetUp() override {
    CliProgramTest::SetUp();
    if (HasFatalFailure()) return;
    keep_rows_ = EverythingListed() + "c:\\orvclean-kept.exe\r\n";
    WriteFileBytes(File("keep.ini"), keep_rows_);
    tag_ = "orvclean" + std::to_string(::GetCurrentProcessId());
    // Not in the install folder: its name holds "orvella", a word that protects an entry.
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + tag_;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    extra_folders_.push_back(folder);
    holder_ = folder + "\\" + tag_ + ".exe";
    ASSERT_TRUE(::CopyFileA(WindowsPath(WINDOW_HOLDER_EXE).c_str(), holder_.c_str(), FALSE));
    extra_files_.push_back(holder_);
  }

  // The values the clean is to delete, and the one it keeps.
  std::vector<std::unique_ptr<TScratchValue>> PutEntries() {
    std::vector<std::unique_ptr<TScratchValue>> values;
    values.push_back(std::make_unique<TScratchValue>(HKEY_CURRENT_USER, kRunKey, tag_ + "-run", REG_SZ,
                                                     "\"" + holder_ + "\" /x" + '\0'));
    values.push_back(std::make_unique<TScratchValue>(HKEY_LOCAL_MACHINE, kRunKey, tag_ + "-32", REG_EXPAND_SZ,
                                                     std::string("%TEMP%\\orvclean-gone.exe \xC3\xA9"), KEY_WOW64_32KEY));
    values.push_back(std::make_unique<TScratchValue>(HKEY_CURRENT_USER, kRunKey, tag_ + "-kept", REG_SZ,
                                                     std::string("C:\\OrvClean-Kept.exe") + '\0'));
    return values;
  }

  static auto Value(HKEY root, const std::string& name, REGSAM view) { return RunValue(root, name, view); }

  auto Run(HKEY root = HKEY_CURRENT_USER) { return Value(root, tag_ + "-run", 0); }
  auto Narrow() { return Value(HKEY_LOCAL_MACHINE, tag_ + "-32", KEY_WOW64_32KEY); }
  auto Kept() { return Value(HKEY_CURRENT_USER, tag_ + "-kept", 0); }

  // The one backup file the clean wrote.
  std::string Backup() { return BackupFile(); }

  std::string keep_rows_;
  std::string tag_;
  std::string holder_;
};

TEST_F(CliCleanTest, TheDryRunShowsTheCleanWhichBacksUpDeletesAndEndsAndUndoPutsBack) {
  const auto entries = PutEntries();
  // The window holder ends with 2 to 5 for arguments it cannot take; any other end is Wine's.
  TChildOptions holding = TChildOptions::WithArguments("--window OrvellaClean " + tag_ + " 1");
  holding.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
  const TChildProcess holder = TChildProcess::Start(holder_, holding);
  ASSERT_TRUE(holder.Started());
  ASSERT_NE(WaitForProcessWindow(holder.ProcessId(), "OrvellaClean", std::nullopt, kStartTimeout), nullptr);
  const auto run_before = Run();
  const auto narrow_before = Narrow();
  ASSERT_TRUE(run_before && narrow_before && Kept());

  const TCliRun dry = RunCli("clean /dryrun");
  ASSERT_EQ(dry.exit_code, 0u) << dry.err;
  const TLines shown = CrLfLines(dry.out);
  ASSERT_EQ(shown.size(), 4u) << "out:\n" << dry.out << "err:\n" << dry.err;
  EXPECT_EQ(shown[1].substr(0, 4 + tag_.size()), "End " + ToUpperAscii(tag_)) << shown[1];
  EXPECT_NE(shown[2].find("\"" + tag_ + "-run\""), std::string::npos) << shown[2];
  EXPECT_NE(shown[3].find("Wow6432Node"), std::string::npos) << shown[3];
  EXPECT_EQ(Run(), run_before) << "a dry run changes nothing";
  EXPECT_FALSE(holder.WaitForExit(0ms).has_value());

  const TCliRun clean = RunCli("clean");
  ASSERT_EQ(clean.exit_code, 0u) << clean.err << clean.out;
  const TLines done = CrLfLines(clean.out);
  ASSERT_EQ(done.size(), 5u) << clean.out;
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(done[i], shown[i] + ": done");
  EXPECT_TRUE(holder.WaitForExit(kTimeout).has_value()) << "the program of a deleted entry is ended";
  EXPECT_EQ(Run(), std::nullopt);
  EXPECT_EQ(Narrow(), std::nullopt);
  EXPECT_TRUE(Kept().has_value());
  const std::string backup = Backup();
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(ReadFileBytes(backup)->substr(0, 10), "REGEDIT4\r\n");
  EXPECT_NE(ReadFileBytes(File("orvella-setup.log"))->find(" clean Backed up 2 startup values to "),
            std::string::npos);

  // The registry editor's import puts the values back as they were.
  const TChildProcess import =
      TChildProcess::Start("C:\\windows\\system32\\reg.exe", TChildOptions::WithArgumentList({"import", backup}));
  ASSERT_TRUE(import.Started());
  EXPECT_EQ(import.WaitForExit(kTimeout), 0u);
  EXPECT_EQ(Run(), run_before);
  EXPECT_EQ(Narrow(), narrow_before);

  // So does undo, once the clean has deleted them again.
  ASSERT_EQ(RunCli("clean").exit_code, 0u);
  EXPECT_EQ(Run(), std::nullopt);
  const TCliRun undo = RunCli("undo " + QuotedArgument(backup));
  EXPECT_EQ(undo.exit_code, 0u) << undo.err;
  EXPECT_EQ(CrLfLines(undo.out).size(), 2u) << undo.out;
  EXPECT_EQ(Run(), run_before);
  EXPECT_EQ(Narrow(), narrow_before);
}

// Read in ANSI, "c:\\ск.exe" came back as "c:\\??.exe": such an entry was never cleaned. Now it is
// backed up in the registry editor's Unicode format, deleted, and put back exactly by undo and by
// reg import.
TEST_F(CliCleanTest, AValueOfAnyAlphabetIsBackedUpDeletedAndPutBackExactly) {
  const std::wstring name = std::wstring(tag_.begin(), tag_.end()) + L"-\x041f\x0440\x043e\x0433\x0440\x0430\x043c\x043c\x0430";
  const std::wstring data = L"C:\\\x041f\x0440\x043e\x0433\x0440\x0430\x043c\x043c\x044b\\\x03a9\x03bc\x03ad\x03b3\x03b1 "
                            L"\x65e5\x672c \xd83d\xde00\\\x0442\x0435\x0441\x0442.exe";
  TWideValue value(name, data);
  ASSERT_TRUE(value.Read().has_value());

  const TCliRun clean = RunCli("clean");
  EXPECT_EQ(clean.exit_code, 0u) << "out:\n" << clean.out << "err:\n" << clean.err;
  EXPECT_NE(clean.out.find(Utf8Of(name) + "\" = " + Utf8Of(data) + ": done"), std::string::npos) << clean.out;
  EXPECT_EQ(value.Read(), std::nullopt);
  const std::string backup = Backup();
  ASSERT_FALSE(backup.empty());
  const std::string bytes = ReadFileBytes(backup).value_or("");
  const std::string header = "\xFF\xFEW\0i\0n\0d\0o\0w\0s\0";
  EXPECT_EQ(bytes.substr(0, header.size()), header) << "the registry editor's Unicode format";

  const TCliRun undo = RunCli("undo " + QuotedArgument(backup));
  EXPECT_EQ(undo.exit_code, 0u) << undo.out << undo.err;
  EXPECT_EQ(value.Read(), std::make_pair(static_cast<DWORD>(REG_SZ), data)) << "byte for byte, as it was";

  ASSERT_EQ(RunCli("clean").exit_code, 0u);
  EXPECT_EQ(value.Read(), std::nullopt);
  const TChildProcess import =
      TChildProcess::Start("C:\\windows\\system32\\reg.exe", TChildOptions::WithArgumentList({"import", backup}));
  ASSERT_TRUE(import.Started());
  EXPECT_EQ(import.WaitForExit(kTimeout), 0u);
  EXPECT_EQ(value.Read(), std::make_pair(static_cast<DWORD>(REG_SZ), data)) << "reg import reads it too";
}

// Half of a surrogate pair is no character, and UTF-8 has none for it: a name read as U+FFFD
// reached its twin, so the clean deleted a kept entry and left the other starting. Each is acted on
// by its own units, its lines tell the two apart, and undo gives back the very name and data.
TEST_F(CliCleanTest, ANameWithHalfASurrogatePairIsCleanedAndItsTwinKept) {
  const std::wstring tag(tag_.begin(), tag_.end());
  TWideValue evil(tag + L"-Acc\xD800", L"c:\\acc\\bin\\accevil\xDC00.exe");
  TWideValue kept(tag + L"-Acc\xFFFD", L"c:\\acc\\bin\\acckept.exe");
  WriteFileBytes(File("keep.ini"), keep_rows_ + "c:\\acc\\bin\\acckept.exe\r\n");

  const TCliRun json = RunCli("list /json");
  EXPECT_NE(json.out.find("\"value\":\"" + tag_ + "-Acc\\ud800\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"value\":\"" + tag_ + "-Acc\xEF\xBF\xBD\""), std::string::npos) << json.out;
  const TCliRun check = RunCli("check");
  EXPECT_EQ(check.exit_code, 8u) << check.out << check.err;
  EXPECT_NE(check.out.find(tag_ + "-Acc<U+D800>\" = c:\\acc\\bin\\accevil<U+DC00>.exe"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("acckept"), std::string::npos) << check.out;

  const TCliRun clean = RunCli("clean");
  EXPECT_EQ(clean.exit_code, 0u) << "out:\n" << clean.out << "err:\n" << clean.err;
  EXPECT_NE(clean.out.find(tag_ + "-Acc<U+D800>\" = c:\\acc\\bin\\accevil<U+DC00>.exe: done"), std::string::npos)
      << clean.out;
  EXPECT_EQ(evil.Read(), std::nullopt);
  EXPECT_EQ(kept.Read(), std::make_pair(static_cast<DWORD>(REG_SZ), std::wstring(L"c:\\acc\\bin\\acckept.exe")));
  const TCliRun undo = RunCli("undo \"" + Backup() + "\"");
  EXPECT_EQ(undo.exit_code, 0u) << undo.out << undo.err;
  EXPECT_EQ(evil.Read(), std::make_pair(static_cast<DWORD>(REG_SZ), std::wstring(L"c:\\acc\\bin\\accevil\xDC00.exe")))
      << "the very name and data";
}

// A subkey of Run whose name holds half of a surrogate pair could not be opened by the name read, so
// every value in it was passed over, with no word: it is read like any other.
TEST_F(CliCleanTest, ASubkeyNamedWithHalfASurrogatePairIsListedAndChecked) {
  const std::wstring subkey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\K\xDC00" +
                              std::wstring(tag_.begin(), tag_.end());
  const std::wstring data = L"c:\\acc\\bin\\acchidden.exe";
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"AccHidden", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  const TCliRun list = RunCli("list /all /csv");
  const TCliRun check = RunCli("check");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
  EXPECT_NE(list.out.find("Run\\K<U+DC00>" + tag_), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("acchidden.exe"), std::string::npos) << list.out;
  EXPECT_EQ(check.exit_code, 8u) << check.out << check.err;
  EXPECT_NE(check.out.find("Run\\K<U+DC00>" + tag_), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\"AccHidden\" = c:\\acc\\bin\\acchidden.exe"), std::string::npos) << check.out;
}

// A value name with a bidirectional control would make a line read as another's on a console.
TEST_F(CliCleanTest, ABidiControlInANameIsWrittenOut) {
  TWideValue value(std::wstring(tag_.begin(), tag_.end()) + L"-\x202E" L"exe.txt", L"c:\\acc\\bidi.exe");
  const TCliRun check = RunCli("check");
  EXPECT_NE(check.out.find(tag_ + "-<U+202E>exe.txt\" = c:\\acc\\bidi.exe"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("\xE2\x80\xAE"), std::string::npos) << check.out;
}

// The detection step right after a setup whose keep list holds rows of any alphabet: nothing differs.
TEST_F(CliCleanTest, CheckFindsNothingRightAfterSetupWithRowsOfAnyAlphabet) {
  const std::wstring name = std::wstring(tag_.begin(), tag_.end()) + L"-\x65e5\x672c";
  TWideValue value(name, L"C:\\\x041f\x0440\\\x03a9 \xd83d\xde00.exe");
  const std::string rows = File("rows.txt");
  extra_files_.push_back(rows);
  // Every command the prefix starts: check names any that is not kept.
  WriteFileBytes(rows, EverythingListed());
  ASSERT_NE(ReadFileBytes(rows)->find("c:\\\xD0\x9F\xD1\x80\\\xCE\xA9 \xF0\x9F\x98\x80.exe\r\n"), std::string::npos);
  ASSERT_EQ(RunCli("setup /server srv /port 4777 /keep " + QuotedArgument(rows) + " /norun").exit_code, 0u);
  const std::string saved = ReadFileBytes(File("keep.ini")).value_or("");
  EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF") << "rows the legacy code page lacks: UTF-8 with its mark";
  const TCliRun same = RunCli("check /server srv /port 4777 /keep " + QuotedArgument(rows));
  EXPECT_EQ(same.exit_code, 0u) << same.out << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(RunCli("clean").exit_code, 0u);
  EXPECT_TRUE(value.Read().has_value()) << "kept";
}

TEST_F(CliCleanTest, WithoutAKeepListOrABackupNothingIsDeleted) {
  const auto entries = PutEntries();
  const TCliRun no_list = RunCli("clean /keep " + QuotedArgument(File("none.ini")));
  EXPECT_EQ(no_list.exit_code, 3u);
  EXPECT_TRUE(Run().has_value());

  // An install folder that does not exist takes no backup: the keep list comes from elsewhere.
  dir_value_.Write(File("missing"));
  const TCliRun no_backup = RunCli("clean /keep " + QuotedArgument(File("keep.ini")));
  EXPECT_EQ(no_backup.exit_code, 3u);
  EXPECT_NE(no_backup.err.find("Nothing was deleted"), std::string::npos) << no_backup.err;
  EXPECT_TRUE(Run().has_value());
  EXPECT_TRUE(Narrow().has_value());
}

// The detection command a deployment tool runs: nothing right after setup and clean, and each
// change named with the drift code.
TEST_F(CliCleanTest, CheckFindsNothingAfterSetupAndCleanAndNamesWhatChanged) {
  const std::string rows = File("rows.txt");
  extra_files_.push_back(rows);
  WriteFileBytes(rows, keep_rows_);
  ASSERT_EQ(RunCli("setup /server srv /port 4777 /keep " + QuotedArgument(rows) + " /norun").exit_code, 0u);
  ASSERT_EQ(RunCli("clean").exit_code, 0u);
  const std::string check = "check /server srv /port 4777 /keep " + QuotedArgument(rows);
  const TCliRun same = RunCli(check);
  EXPECT_EQ(same.exit_code, 0u) << same.out << same.err;
  EXPECT_EQ(same.out, "");

  const TScratchValue added(HKEY_CURRENT_USER, kRunKey, tag_ + "-new", REG_SZ, "c:\\" + tag_ + "\\new.exe" + '\0');
  port_.Write("5000");
  WriteFileBytes(File("keep.ini"), keep_rows_ + "c:\\other.exe\r\n");
  const TCliRun changed = RunCli(check);
  EXPECT_EQ(changed.exit_code, 8u) << changed.err;
  const TLines lines = CrLfLines(changed.out);
  ASSERT_EQ(lines.size(), 3u) << changed.out;
  EXPECT_EQ(lines[0], "port is \"5000\", not \"4777\"");
  EXPECT_EQ(lines[1], "keep.ini \"" + File("keep.ini") + "\" holds other rows than \"" + rows + "\"");
  EXPECT_TRUE(lines[2].starts_with("Delete HKEY_CURRENT_USER\\")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("(64-bit view) \"" + tag_ + "-new\" = c:\\" + tag_ + "\\new.exe")) << lines[2];
  EXPECT_TRUE(Value(HKEY_CURRENT_USER, tag_ + "-new", 0).has_value()) << "check changes nothing";
}

// Before, "End <program> (process N): done" was printed for each of two entries naming one program,
// and the second end opened the id again after the process had gone.
TEST_F(CliCleanTest, AProgramTwoEntriesNameIsEndedOnce) {
  const TScratchValue user(HKEY_CURRENT_USER, kRunKey, tag_ + "-a", REG_SZ, "\"" + holder_ + "\"" + '\0');
  const TScratchValue machine(HKEY_LOCAL_MACHINE, kRunKey, tag_ + "-b", REG_SZ, "\"" + holder_ + "\" /b" + '\0',
                              KEY_WOW64_64KEY);
  TChildOptions holding = TChildOptions::WithArguments("--window OrvellaClean " + tag_ + " 1");
  holding.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
  const TChildProcess holder = TChildProcess::Start(holder_, holding);
  ASSERT_TRUE(holder.Started());
  ASSERT_NE(WaitForProcessWindow(holder.ProcessId(), "OrvellaClean", std::nullopt, kStartTimeout), nullptr);

  const TCliRun clean = RunCli("clean");
  EXPECT_EQ(clean.exit_code, 0u) << clean.err << clean.out;
  const std::string end = "End " + ToUpperAscii(tag_) + ".EXE (process " + std::to_string(holder.ProcessId()) + ")";
  const TLines lines = CrLfLines(clean.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), end + ": done"), 1) << clean.out;
  EXPECT_TRUE(holder.WaitForExit(kTimeout).has_value());
}

// A service's key of the test's own, with its ImagePath, and a key of HKCU made a link to it, as
// any user may make one where they write; both go with the object, the link never followed.
struct TLinkedService {
  TLinkedService(std::string link_path, const std::string& tag)
      : link(std::move(link_path)),
        service("System\\CurrentControlSet\\Services\\" + tag),
        image(HKEY_LOCAL_MACHINE, service, "ImagePath", REG_SZ, "c:\\" + tag + "\\svc.exe" + '\0'),
        made(AddWin32RegistryLink(TRootKey::CurrentUser, link, TRootKey::LocalMachine, service)) {}
  ~TLinkedService() {
    RemoveWin32RegistryTree(TRootKey::CurrentUser, link);
    RemoveWin32RegistryTree(TRootKey::LocalMachine, service);
  }
  TLinkedService(const TLinkedService&) = delete;
  TLinkedService& operator=(const TLinkedService&) = delete;

  std::string link;
  std::string service;
  TScratchValue image;
  bool made;
};

// An ordinary user writes HKCU and, under Wine as on older Windows, may link a key there to one of
// the machine's: before, clean deleted a service's ImagePath through such a link, and undo wrote a
// planted file's values through it.
TEST_F(CliCleanTest, AStartupKeyThatIsARegistryLinkIsLeftAndItsTargetUntouched) {
  const std::string link = std::string(kRunKey) + "\\" + tag_ + "-link";
  const TLinkedService linked(link, tag_);
  ASSERT_TRUE(linked.made);
  const std::string& service = linked.service;
  const auto service_value = [&](const char* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, service.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    const bool found = ::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return found;
  };

  for (const char* command : {"clean /dryrun", "clean"}) {
    const TCliRun run = RunCli(command);
    // The dry run ends as the clean does: an entry left is work left undone.
    EXPECT_EQ(run.exit_code, 6u) << run.err << run.out;
    const std::string said = ToLowerAscii(run.out);
    EXPECT_NE(said.find(ToLowerAscii(link) + " is a registry link to hkey_local_machine\\system\\"), std::string::npos)
        << run.out;
    EXPECT_TRUE(service_value("ImagePath")) << command;
  }

  const std::string planted = File("planted.reg");
  extra_files_.push_back(planted);
  WriteFileBytes(planted, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + link + "]\r\n\"Debugger\"=\"c:\\\\evil.exe\"\r\n");
  const TCliRun undo = RunCli("undo " + QuotedArgument(planted));
  EXPECT_EQ(undo.exit_code, 6u) << undo.err << undo.out;
  EXPECT_NE(undo.err.find("registry link"), std::string::npos) << undo.err;
  EXPECT_FALSE(service_value("Debugger"));
}

// Before, with the program running as C:\x\a.exe, an entry "C:\x\.\a.exe" or "C:/x/a.exe" got
// "Delete" only, and the program ran on after a clean that said it had done everything.
TEST_F(CliCleanTest, AProgramIsEndedHoweverItsEntrySpellsItsPath) {
  const std::string folder = holder_.substr(0, holder_.rfind('\\'));
  const std::string file = holder_.substr(holder_.rfind('\\') + 1);
  std::string forward = holder_;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  for (const std::string& spelling : {folder + "\\.\\" + file, forward}) {
    SCOPED_TRACE(spelling);
    TChildOptions holding = TChildOptions::WithArguments("--window OrvellaClean " + tag_ + " 1");
    holding.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
    const TChildProcess holder = TChildProcess::Start(holder_, holding);
    ASSERT_TRUE(holder.Started());
    ASSERT_NE(WaitForProcessWindow(holder.ProcessId(), "OrvellaClean", std::nullopt, kStartTimeout), nullptr);
    const TScratchValue entry(HKEY_CURRENT_USER, kRunKey, tag_ + "-spelt", REG_SZ, "\"" + spelling + "\" /x" + '\0');
    const TCliRun clean = RunCli("clean");
    EXPECT_EQ(clean.exit_code, 0u) << clean.err << clean.out;
    const std::string end = "End " + ToUpperAscii(file) + " (process " + std::to_string(holder.ProcessId()) + "): done";
    EXPECT_NE(clean.out.find(end), std::string::npos) << clean.out;
    EXPECT_TRUE(holder.WaitForExit(kTimeout).has_value()) << "the program of the deleted entry is ended";
    EXPECT_FALSE(Value(HKEY_CURRENT_USER, tag_ + "-spelt", 0).has_value());
  }
}

// Letters outside ASCII were matched by their bytes: the entry "...\Программы\ТЕСТ.exe" was
// deleted while the "тест.exe" it had started ran on. check names its end, and clean ends it.
TEST_F(CliCleanTest, AProgramInAnyAlphabetIsEndedByACleanOfItsEntryInItsOtherCase) {
  const std::string folder = holder_.substr(0, holder_.rfind('\\')) + "\\Программы";
  ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  extra_folders_.push_back(folder);
  const std::string program = folder + "\\тест.exe";
  ASSERT_TRUE(::CopyFileA(holder_.c_str(), program.c_str(), FALSE));
  extra_files_.push_back(program);
  TChildOptions holding = TChildOptions::WithArguments("--window OrvellaClean " + tag_ + " 1");
  holding.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
  const TChildProcess holder = TChildProcess::Start(program, holding);
  ASSERT_TRUE(holder.Started());
  ASSERT_NE(WaitForProcessWindow(holder.ProcessId(), "OrvellaClean", std::nullopt, kStartTimeout), nullptr);
  const TScratchValue entry(HKEY_CURRENT_USER, kRunKey, tag_ + "-cyr", REG_SZ,
                            "\"" + folder + "\\ТЕСТ.exe\" /x" + '\0');
  const std::string end = "End тест.EXE (process " + std::to_string(holder.ProcessId()) + ")";

  const TCliRun check = RunCli("check");
  EXPECT_EQ(check.exit_code, 8u) << check.err << check.out;
  EXPECT_NE(check.out.find(end), std::string::npos) << check.out;
  EXPECT_FALSE(holder.WaitForExit(0ms).has_value()) << "check ends nothing";

  const TCliRun clean = RunCli("clean");
  EXPECT_EQ(clean.exit_code, 0u) << clean.err << clean.out;
  EXPECT_NE(clean.out.find(end + ": done"), std::string::npos) << clean.out;
  EXPECT_TRUE(holder.WaitForExit(kTimeout).has_value()) << "the program of the deleted entry is ended";
  EXPECT_FALSE(Value(HKEY_CURRENT_USER, tag_ + "-cyr", 0).has_value());
}

// Before, with a startup key of HKCU made a link to a service's key, undo said "Not restored ...
// (its key is a registry link ...)" and exited 6, yet had made the service's subkey: the key below
// the link was made through it before the check.
TEST_F(CliCleanTest, UndoMakesNothingThroughAKeyThatIsALink) {
  const std::string once = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce";
  HKEY existing = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, once.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &existing) == ERROR_SUCCESS) {
    ::RegCloseKey(existing);
    GTEST_SKIP() << "HKCU\\" << once << " is there already, and is not the test's to replace";
  }
  const TLinkedService linked(once, tag_);
  ASSERT_TRUE(linked.made);
  const std::string& service = linked.service;

  const std::string backup = File("through-link.reg");
  extra_files_.push_back(backup);
  WriteFileBytes(backup, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + once + "\\svc]\r\n\"v\"=\"c:\\\\x.exe\"\r\n\r\n" +
                             "[HKEY_CURRENT_USER\\" + once + "]\r\n\"w\"=\"c:\\\\y.exe\"\r\n");
  const TCliRun undo = RunCli("undo " + QuotedArgument(backup));
  EXPECT_EQ(undo.exit_code, 6u) << undo.err << undo.out;
  EXPECT_EQ(std::count(undo.err.begin(), undo.err.end(), '\n'), 2) << undo.err;
  EXPECT_NE(undo.err.find("registry link"), std::string::npos) << undo.err;
  HKEY made = nullptr;
  EXPECT_NE(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (service + "\\svc").c_str(), 0, KEY_READ, &made), ERROR_SUCCESS)
      << "nothing is made below the link's target";
  if (made != nullptr) ::RegCloseKey(made);
  HKEY target = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, service.c_str(), 0, KEY_QUERY_VALUE, &target), ERROR_SUCCESS);
  EXPECT_NE(::RegQueryValueExA(target, "w", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  ::RegCloseKey(target);
}

// A 65 MiB value any user may add to their own Run key failed the read of the whole key: every
// other value of it was gone from the form, list and check, a clean took none of them, and
// nothing said so.
TEST_F(CliCleanTest, AValueTooLargeToReadHidesNoneOfItsNeighbours) {
  const std::string big_name = tag_ + "-big";
  const TScratchValue big(HKEY_CURRENT_USER, kRunKey, big_name, REG_BINARY, std::string(std::size_t{65} << 20, 'x'));
  const TScratchValue evil(HKEY_CURRENT_USER, kRunKey, tag_ + "-AccEvil", REG_SZ,
                           std::string("c:\\acc\\bin\\acchidden.exe") + '\0');
  const std::string evil_row = "c:\\acc\\bin\\acchidden.exe";
  const std::string not_read = "(64-bit view) \"" + big_name +
                               "\": it holds more than 64 MiB, more than a value is read, so what it starts is not known.";
  const auto names_big = [&](const std::string& text) {
    const std::size_t at = text.find(not_read);
    return at != std::string::npos && text.rfind("Not read: HKEY_CURRENT_USER\\", at) != std::string::npos;
  };

  StartAndWaitForForm();
  const TLines rows = ListRows(Control(kBanlist));
  EXPECT_NE(std::find(rows.begin(), rows.end(), evil_row), rows.end()) << "the form lists the others";
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();

  const TCliRun list = RunCli("list");
  EXPECT_EQ(list.exit_code, 9u) << list.err;
  EXPECT_NE(list.out.find(evil_row + "\r\n"), std::string::npos) << list.out;
  EXPECT_TRUE(names_big(list.err)) << list.err;

  // Not compliant, and a person must look: 8, which goes before 9.
  const TCliRun check = RunCli("check /keep \"" + File("keep.ini") + "\"");
  EXPECT_EQ(check.exit_code, 8u) << check.out << check.err;
  EXPECT_TRUE(names_big(check.out)) << check.out;
  EXPECT_NE(check.out.find("\"" + tag_ + "-AccEvil\" = " + evil_row + "\r\n"), std::string::npos) << check.out;

  const TCliRun clean = RunCli("clean");
  EXPECT_EQ(clean.exit_code, 9u) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("\"" + tag_ + "-AccEvil\" = " + evil_row + ": done"), std::string::npos) << clean.out;
  EXPECT_TRUE(names_big(clean.err)) << clean.err;
  EXPECT_EQ(Value(HKEY_CURRENT_USER, tag_ + "-AccEvil", 0), std::nullopt);
  EXPECT_FALSE(Backup().empty());
  HKEY run = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &run), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(::RegQueryValueExA(run, big_name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  ::RegCloseKey(run);
  EXPECT_EQ(size, std::size_t{65} << 20) << "what was not read is never deleted";
}

}  // namespace
