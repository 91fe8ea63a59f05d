// End to end: list /all of the real orvella-setup-cli.exe over real shortcuts in both Startup
// folders (one switched off in Explorer), a service of the system's service manager that starts
// by itself, and tasks of the real Task Scheduler, each made by the test and removed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/windows_api.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/process_id.h"
#include "tests/support/shortcut_file.h"
#include "tests/support/task_registrar.h"

namespace {

constexpr wchar_t kApprovedFolder[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

using TLines = std::vector<std::string>;

enum TFolder : bool { kUsers = false, kAllUsers = true };

std::string Ansi(const std::wstring& text) { return WideToAnsi(std::u16string(text.begin(), text.end())); }
std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// The objects of list /all /json, by kind and value (or key, for a task), as the collector reads them.
std::map<std::pair<std::string, std::string>, nlohmann::json> ObjectsByName(const std::string& out) {
  std::map<std::pair<std::string, std::string>, nlohmann::json> objects;
  for (const std::string& line : CrLfLines(out)) {
    nlohmann::json object = nlohmann::json::parse(line);
    const std::string kind = object["kind"].get<std::string>();
    // Tasks are told apart by key, the rest by value. A field that is missing or null is no
    // string, so such an object is left out of the map; when two share a kind and name, the later
    // line wins. A line that isn't JSON makes parse throw, which fails the test.
    const auto& name = kind == "task" ? object["key"] : object["value"];
    if (name.is_string()) objects[{kind, name.get<std::string>()}] = std::move(object);
  }
  return objects;
}

// Makes real shortcuts, registry switches, a service and tasks, and keeps track of them in its
// members. A failed ASSERT leaves only the test body, so TearDown still runs and undoes what was
// noted up to then.
class ListAllProgramTest : public CliProgramTest {
 protected:
  void TearDown() override {
    for (const std::wstring& file : shortcuts_) ::DeleteFileW(file.c_str());
    for (const auto& [root, name] : approvals_) {
      HKEY key = nullptr;
      // The same 64-bit view as in PutShortcut, so that a 32-bit test removes the value it wrote.
      // A key that can't be opened is passed over, and the rest of the cleanup goes on.
      if (::RegOpenKeyExW(root, kApprovedFolder, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, name.c_str());
        ::RegCloseKey(key);
      }
    }
    // DeleteService only marks the service; it goes when its last handle is closed, so the handle
    // is closed after it. The tests don't start the service, so it needs no stop.
    if (service_ != nullptr) {
      ::DeleteService(service_);
      ::CloseServiceHandle(service_);
    }
    CliProgramTest::TearDown();
  }

  // A shortcut in the folder, and Explorer's switch for it where one is given (2 on, 3 off).
  std::string PutShortcut(TFolder folder, HKEY approvals, const std::wstring& name, const std::wstring& target,
                          const std::wstring& arguments, int approval) {
    const std::wstring path = StartupFolderPath(folder) + L"\\" + name;
    const HRESULT saved = SaveShortcut(path, target, arguments);
    // EXPECT and not ASSERT in here: ASSERT returns without a value, which a function returning a
    // string can't do.
    EXPECT_TRUE(SUCCEEDED(saved)) << std::hex << saved;
    shortcuts_.push_back(path);
    if (approval != 0) {
      HKEY key = nullptr;
      EXPECT_EQ(::RegCreateKeyExW(approvals, kApprovedFolder, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                  &key, nullptr),
                ERROR_SUCCESS);
      const BYTE flags[12] = {static_cast<BYTE>(approval)};
      EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, REG_BINARY, flags, sizeof flags), ERROR_SUCCESS);
      ::RegCloseKey(key);
      approvals_.emplace_back(approvals, name);
    }
    return Ansi(name);
  }

  std::string Unique(const std::string& what) const {
    // The process id keeps two runs at the same time apart: in process 1234, "on.lnk" becomes
    // "Orvella e2e 1234 on.lnk".
    std::string name = "Orvella e2e ";
    name.append(std::to_string(CurrentProcessId())).append(" ").append(what);
    return name;
  }

  // Declared first, so COM is ready before tasks_ is built and ends only after tasks_ is gone.
  TComOnThisThread com_;
  std::vector<std::wstring> shortcuts_;
  std::vector<std::pair<HKEY, std::wstring>> approvals_;
  SC_HANDLE service_ = nullptr;
  TTaskRegistrar tasks_;
};

TEST_F(ListAllProgramTest, ShortcutsOfBothFoldersAndAnAutomaticServiceComeWithTheirFields) {
  ASSERT_TRUE(com_.Ready());
  const std::string on = PutShortcut(kUsers, HKEY_CURRENT_USER, Wide(Unique("on.lnk")), L"C:\\tools\\on.exe", L"-a", 2);
  const std::string off = PutShortcut(kAllUsers, HKEY_LOCAL_MACHINE, Wide(Unique("off.lnk")),
                                      L"C:\\Program Files\\Off\\off.exe", L"/quiet", 3);
  const std::string plain =
      PutShortcut(kAllUsers, HKEY_LOCAL_MACHINE, Wide(Unique("plain.lnk")), L"C:\\tools\\plain.exe", L"", 0);
  const std::string service = "OrvellaE2E" + std::to_string(CurrentProcessId());
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, nullptr) << ::GetLastError();
  service_ = ::CreateServiceW(manager, Wide(service).c_str(), L"Orvella e2e", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                              L"\"C:\\tools\\svc.exe\" -k", nullptr, nullptr, nullptr, nullptr, nullptr);
  ::CloseServiceHandle(manager);
  ASSERT_NE(service_, nullptr) << ::GetLastError();

  const TCliRun json = RunCli("list /all /json");
  // Wine's scheduler lists no folder's tasks: that part is named, and is the only one.
  for (const std::string& line : CrLfLines(json.err)) {
    EXPECT_TRUE(line.starts_with("Not read: ") && line.find("task") != std::string::npos) << line;
  }
  EXPECT_EQ(json.exit_code, json.err.empty() ? 0u : 9u) << json.err;
  const auto objects = ObjectsByName(json.out);

  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("folder", on))) << json.out;
  const nlohmann::json& user = objects.at(std::pair<std::string, std::string>("folder", on));
  EXPECT_EQ(user["key"], Ansi(StartupFolderPath(kUsers)));
  EXPECT_EQ(user["type"], "shortcut");
  EXPECT_EQ(user["startup_approved"], "enabled");
  EXPECT_EQ(user["program"], "C:\\tools\\on.exe");
  EXPECT_EQ(user["arguments"], "-a");
  EXPECT_EQ(user["row"], "c:\\tools\\on.exe -a");

  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("folder", off)));
  const nlohmann::json& common = objects.at(std::pair<std::string, std::string>("folder", off));
  EXPECT_EQ(common["key"], Ansi(StartupFolderPath(kAllUsers)));
  EXPECT_EQ(common["startup_approved"], "disabled");
  EXPECT_EQ(common["row"], "\"c:\\program files\\off\\off.exe\" /quiet");
  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("folder", plain)));
  EXPECT_TRUE(objects.at(std::pair<std::string, std::string>("folder", plain))["startup_approved"].is_null())
      << "Explorer has no switch for it";
  EXPECT_TRUE(objects.at(std::pair<std::string, std::string>("folder", plain))["arguments"].is_null());

  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("service", service)));
  const nlohmann::json& started = objects.at(std::pair<std::string, std::string>("service", service));
  EXPECT_EQ(started["key"], std::string("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\").append(service));
  EXPECT_EQ(started["type"], "auto");
  EXPECT_EQ(started["program"], "\"C:\\tools\\svc.exe\" -k");

  // The CSV carries the same rows, the startup list's columns first.
  const TCliRun csv = RunCli("list /all /csv");
  EXPECT_EQ(csv.exit_code, json.exit_code);
  const TLines lines = CrLfLines(csv.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible,program,arguments,place,"
            "technique,system_default");
  const std::string common_folder = Ansi(StartupFolderPath(kAllUsers));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::string("folder,\"\"\"c:\\program files\\off\\off.exe\"\" /quiet\",")
                          .append(common_folder)
                          .append(",")
                          .append(off)
                          .append(",,shortcut,disabled,,,,C:\\Program Files\\Off\\off.exe,/quiet,,,")),
            lines.end())
      << csv.out;
  // Other programs' windows come and go between the two runs, and so do services (the service
  // contract tests beside this one make and delete them); every other row is the same in both,
  // and the test's own service is in the CSV too.
  const auto kind_of_line = [](const std::string& line) { return line.substr(0, line.find(',')); };
  std::map<std::string, std::size_t> csv_kinds;
  std::map<std::string, std::size_t> json_kinds;
  for (std::size_t i = 1; i < lines.size(); ++i) ++csv_kinds[kind_of_line(lines[i])];
  for (const std::string& line : CrLfLines(json.out)) ++json_kinds[nlohmann::json::parse(line)["kind"].get<std::string>()];
  for (const char* kind : {"startup", "startup-other", "folder", "task"}) {
    EXPECT_EQ(csv_kinds[kind], json_kinds[kind]) << kind;
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with("service,") && line.find("," + service + ",,auto,") != std::string::npos;
  })) << csv.out;

  // Without /all, nothing of it: the list is what it always was.
  const TCliRun startup = RunCli("list /csv");
  EXPECT_EQ(startup.exit_code, 0u);
  EXPECT_EQ(startup.out.find(on), std::string::npos);
  EXPECT_EQ(CrLfLines(startup.out)[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
}

// A Run value, a Startup shortcut (its name, its target, its switch) and a window title of
// Cyrillic, Greek, CJK and a character outside the basic plane: every format shows them exactly,
// in UTF-8 (the program's output redirected to a file). They used to come out as "?".
TEST_F(ListAllProgramTest, NamesOfAnyAlphabetComeOutExactlyInEveryFormat) {
  ASSERT_TRUE(com_.Ready());
  const std::string pid = std::to_string(CurrentProcessId());
  const std::string value = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0 " + pid;
  const std::string command = "C:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\"
                              "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82" + pid + ".EXE";
  const std::string row = ToLowerAscii(command);
  const TScratchValue run_value(HKEY_CURRENT_USER, kRunKey, value, REG_SZ, command + '\0');
  const std::wstring target = L"C:\\\x03a9\x03bc\x03ad\x03b3\x03b1\\\x65e5\x672c\xd83d\xde00.exe";
  const std::string shortcut = PutShortcut(kUsers, HKEY_CURRENT_USER,
                                           Wide("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 " + pid + ".lnk"), target,
                                           L"/\x0442", 3);
  const std::string title = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE4\xB8\xAD\xF0\x9F\x98\x80 " + pid;
  TChildOptions holding = TChildOptions::WithArgumentList({"--window", "OrvellaUnicodeTitle", title, "1"});
  holding.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
  const TChildProcess holder = TChildProcess::Start(WindowsPath(WINDOW_HOLDER_EXE), holding);
  ASSERT_TRUE(holder.Started());
  ASSERT_NE(WaitForProcessWindow(holder.ProcessId(), "OrvellaUnicodeTitle", title, kStartTimeout), nullptr)
      << "the window's title, read back exactly";
  const std::string window_row = ToLowerAscii("window_holder.exe-" + title + "-OrvellaUnicodeTitle");

  const TLines listed = CrLfLines(RunCli("list").out);
  EXPECT_NE(std::find(listed.begin(), listed.end(), row), listed.end()) << "list";
  EXPECT_NE(std::find(listed.begin(), listed.end(), window_row), listed.end()) << "list";

  const TLines csv = CrLfLines(RunCli("list /csv").out);
  EXPECT_NE(std::find_if(csv.begin(), csv.end(),
                         [&](const std::string& line) {
                           return line.starts_with("startup," + row + ",HKEY_CURRENT_USER\\") &&
                                  line.find("," + value + ",64,REG_SZ,") != std::string::npos;
                         }),
            csv.end())
      << "list /csv";

  const TCliRun json = RunCli("list /all /json");
  const auto objects = ObjectsByName(json.out);
  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("startup", value))) << json.out;
  EXPECT_EQ(objects.at(std::pair<std::string, std::string>("startup", value))["row"], row);
  ASSERT_TRUE(objects.contains(std::pair<std::string, std::string>("folder", shortcut))) << json.out;
  const nlohmann::json& item = objects.at(std::pair<std::string, std::string>("folder", shortcut));
  EXPECT_EQ(item["program"], Ansi(target));
  EXPECT_EQ(item["arguments"], "/\xD1\x82");
  EXPECT_EQ(item["startup_approved"], "disabled") << "Explorer's switch, looked up by the exact name";
  for (const std::string& line : CrLfLines(json.err)) {
    EXPECT_EQ(line.find("code page"), std::string::npos) << line;
  }
}

TEST_F(ListAllProgramTest, ALogonTaskAndADisabledBootTaskComeWithTheirFields) {
  const std::string folder = std::string("\\").append(Unique("tasks"));
  // A task's key is its folder, a backslash and its name, such as "\Orvella e2e 1234 tasks\At
  // logon"; ObjectsByName files tasks under it.
  const std::pair<std::string, std::string> at_logon("task", std::string(folder).append("\\At logon"));
  const std::pair<std::string, std::string> at_boot("task", std::string(folder).append("\\At boot"));
  for (const TMemoryTask& task :
       {TMemoryTask{"At logon", true, {TTaskTriggerKind::Logon}, {{true, "C:\\tools\\task.exe", "/x"}}},
        TMemoryTask{"At boot", false, {TTaskTriggerKind::Boot}, {{true, "%windir%\\boot.exe", ""}}}}) {
    // Register returns the reason for a failure and empty text on success; where a task can't be
    // registered the test is skipped, not failed.
    if (const std::string why = tasks_.Register(folder, task); !why.empty()) GTEST_SKIP() << why;
  }
  const TCliRun run = RunCli("list /all /json");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  const auto objects = ObjectsByName(run.out);
  ASSERT_TRUE(objects.contains(at_logon)) << run.out;
  const nlohmann::json& logon = objects.at(at_logon);
  EXPECT_EQ(logon["type"], "logon");
  EXPECT_EQ(logon["startup_approved"], "enabled");
  EXPECT_EQ(logon["program"], "C:\\tools\\task.exe");
  EXPECT_EQ(logon["arguments"], "/x");
  ASSERT_TRUE(objects.contains(at_boot));
  const nlohmann::json& boot = objects.at(at_boot);
  EXPECT_EQ(boot["type"], "boot");
  // This follows the task's own flag, false above; a disabled task is listed, not dropped.
  EXPECT_EQ(boot["startup_approved"], "disabled");
  // The variable stays unexpanded, and without arguments no space follows the program.
  EXPECT_EQ(boot["row"], "%windir%\\boot.exe");
}

}  // namespace
