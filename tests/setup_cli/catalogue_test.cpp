// The catalogue of places Windows starts a program from, as a table: each place planted alone,
// for the machine and the user, in both views where it has them, a list value with kept and unkept
// elements, and the system's own default alone and beside a second program; what list /all gives
// for it and what check /all counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "clean_registry/catalogue.h"
#include "reversible_clean/place_clean.h"
#include "setup_cli/inventory.h"
#include "tests/setup_cli/cli_fixture.h"

namespace {

// Plants raw registry values in an in-memory registry, runs the command line against them and
// compares its output, exit codes and the registry left behind with a table of expected results.
// Two tests walk that table: one through list and check, the other through plan, dry run, clean,
// check and undo. Each case gets a registry of its own, but the in-memory files live as long as
// the test, so the keep list has to be written before a check or clean, and backups removed before
// the next case. The other fixture tests use the fixture's registry for links, read bounds and
// exact wording, and the last two call the splitter and the place table directly.
constexpr char kWinlogon[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kIfeo[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
constexpr char kClsid[] = "{0BADF00D-0000-0000-0000-000000000001}";

// One value to write before a case runs. The data holds the raw bytes of the value, so text needs
// its terminating NUL included (see Sz), and undo is later held to exactly these bytes and this
// type.
struct TPlanted {
  TRootKey root;
  std::string path;
  std::string name;
  std::uint32_t type;
  std::string data;
  TRegistryView view = TRegistryView::Only64Bit;
};

// A row is the normalised element, not the planted text: the table expects it in lower case, so a
// planted C:\x\Shell.dll is looked for as c:\x\shell.dll, and environment variables stay
// unexpanded.
struct TExpectedRow {
  std::string row;
  std::string view;
  bool system_default;
};

// One row of the table. All planted values together may give rows at one place only, because every
// place row that list prints is checked against this case's place and technique. The value that
// the clean acts on has to be planted first, since the clean test reads back only the front one.
struct TCase {
  const char* label;
  std::vector<TPlanted> planted;
  std::string place;
  std::string technique;
  std::vector<TExpectedRow> rows;  // the place's rows list /all gives, in order
  // Entries are matched with rows, not with whole values: keeping c:\b.dll out of three
  // AppInit_DLLs elements leaves the other two as differences.
  std::vector<std::string> kept;   // the keep list
  // Counts elements, not values or rows. Userinit with a second program gives two rows but one
  // difference, because the system's own element does not count.
  std::size_t differences;         // check /all's lines
  // What clean /strict /all does with the place's value: none where nothing of it differs.
  std::optional<TPlaceStepKind> step = std::nullopt;
  // Set only together with a Leave step. It is compared for the other steps too, so a delete or a
  // rewrite has to come back from the plan without a reason.
  std::optional<TPlaceLeaveReason> left = std::nullopt;
  // Raw bytes with their terminators, and used only for a RewriteList step. BootExecute cut down
  // to its default is 19 characters plus the string's NUL and the list's closing NUL, which makes
  // 21 bytes.
  std::string after = {};  // the value's data a list is written back with
};

// A string_view carries no terminator, so the NUL that registry text is stored with is added here;
// Sz("") is therefore one byte, not an empty value.
std::string Sz(std::string_view text) { return std::string(text) + '\0'; }

constexpr char kWinsock[] = "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\";

// A Winsock provider's packed catalog item: the DLL's path in a 260-byte field, then the rest of
// the provider's description.
std::string PackedItem(std::string_view path) {
  // The path has to fit in 260 bytes, as the resize below would cut a longer one. The 34
  // characters of the evil-lsp.dll path are followed by 226 NULs, so the path ends well inside its
  // field.
  std::string item(path);
  item.resize(260, '\0');
  // The explicit length of 27 takes four control bytes, 22 characters of text and the literal's
  // own closing NUL, for 287 bytes in all. A reader that did not stop at the first NUL would carry
  // this text into the row.
  item += std::string("\x01\x02\x03\x04garbage after the path", 27);
  return item;
}

// Builds the table anew for each test that walks it. A step belongs to a whole value, even where
// several of its elements differ: AppInit_DLLs with a, b and c, of which b is kept, has three rows
// and two differences but one rewrite, to c:\b.dll. Userinit holding only an unkept program is
// left as it is, because taking out its one element would leave nothing to run at logon.
std::vector<TCase> Cases() {
  const std::string policies_run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
  // Used under both roots: below the machine it is only what a CLSID resolves to, below the user
  // it is a place in its own right and gives its own row.
  const std::string server = std::string("SOFTWARE\\Classes\\CLSID\\") + kClsid + "\\InprocServer32";
  // Goes second in the cases that use it, after the value that names the CLSID. It turns that
  // CLSID into the DLL's path in the row and adds no row itself; without it, the CLSID is the row.
  const TPlanted registration{TRootKey::LocalMachine, server, "", kRegSz, Sz("C:\\x\\Shell.dll")};
  return {
      {"the machine's Policies Run",
       {{TRootKey::LocalMachine, policies_run, "Evil", kRegSz, Sz("C:\\x\\evil.exe /q")}},
       "logon.policies-explorer-run", "T1547.001", {{"c:\\x\\evil.exe /q", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"the machine's Policies Run, 32-bit view",
       {{TRootKey::LocalMachine, policies_run, "Evil", kRegSz, Sz("C:\\x\\evil.exe"), TRegistryView::Only32Bit}},
       "logon.policies-explorer-run", "T1547.001", {{"c:\\x\\evil.exe", "32", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"the user's Policies Run, kept",
       {{TRootKey::CurrentUser, policies_run, "Evil", kRegExpandSz, Sz("%TEMP%\\evil.exe")}},
       "logon.policies-explorer-run", "T1547.001", {{"%temp%\\evil.exe", "64", false}}, {"%temp%\\evil.exe"}, 0},
      {"Userinit as Windows ships it",
       {{TRootKey::LocalMachine, kWinlogon, "Userinit", kRegSz, Sz("C:\\Windows\\system32\\userinit.exe,")}},
       "logon.winlogon-userinit", "T1547.004", {{"c:\\windows\\system32\\userinit.exe", "64", true}}, {}, 0},
      {"Userinit spelled with %SystemRoot%",
       {{TRootKey::LocalMachine, kWinlogon, "Userinit", kRegExpandSz, Sz("%SystemRoot%\\System32\\USERINIT.EXE")}},
       "logon.winlogon-userinit", "T1547.004", {{"%systemroot%\\system32\\userinit.exe", "64", true}}, {}, 0},
      {"Userinit with a second program",
       {{TRootKey::LocalMachine, kWinlogon, "Userinit", kRegSz,
         Sz("C:\\Windows\\system32\\userinit.exe, C:\\x\\evil.exe,")}},
       "logon.winlogon-userinit", "T1547.004",
       {{"c:\\windows\\system32\\userinit.exe", "64", true}, {"c:\\x\\evil.exe", "64", false}}, {}, 1,
       TPlaceStepKind::RewriteList, std::nullopt, Sz("C:\\Windows\\system32\\userinit.exe,")},
      {"Userinit in another folder is no default",
       {{TRootKey::LocalMachine, kWinlogon, "Userinit", kRegSz, Sz("C:\\x\\userinit.exe")}},
       "logon.winlogon-userinit", "T1547.004", {{"c:\\x\\userinit.exe", "64", false}}, {}, 1,
       TPlaceStepKind::Leave, TPlaceLeaveReason::NeededWhole},
      {"the user's Shell",
       {{TRootKey::CurrentUser, kWinlogon, "Shell", kRegSz, Sz("explorer.exe,c:\\x\\evil.exe")}},
       "logon.winlogon-shell", "T1547.004", {{"explorer.exe", "64", true}, {"c:\\x\\evil.exe", "64", false}}, {}, 1,
       TPlaceStepKind::RewriteList, std::nullopt, Sz("explorer.exe")},
      {"BootExecute with a second program",
       {{TRootKey::LocalMachine, kSessionManager, "BootExecute", kRegMultiSz,
         std::string("autocheck autochk *\0C:\\x\\native.exe\0\0", 36)}},
       "boot.boot-execute", "T1547.001",
       {{"autocheck autochk *", "64", true}, {"c:\\x\\native.exe", "64", false}}, {}, 1,
       TPlaceStepKind::RewriteList, std::nullopt, std::string("autocheck autochk *\0\0", 21)},
      {"AppInit_DLLs with kept and unkept DLLs",
       {{TRootKey::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", "AppInit_DLLs", kRegSz,
         Sz("c:\\a.dll c:\\b.dll,c:\\c.dll")}},
       "dll.appinit", "T1546.010",
       {{"c:\\a.dll", "64", false}, {"c:\\b.dll", "64", false}, {"c:\\c.dll", "64", false}}, {"c:\\b.dll"}, 2,
       TPlaceStepKind::RewriteList, std::nullopt, Sz("c:\\b.dll")},
      {"an image's debugger",
       {{TRootKey::LocalMachine, std::string(kIfeo) + "\\notepad.exe", "Debugger", kRegSz, Sz("c:\\x\\evil.exe")},
        {TRootKey::LocalMachine, std::string(kIfeo) + "\\calc.exe", "GlobalFlag", kRegSz, Sz("c:\\x\\not-a-debugger")}},
       "hijack.ifeo-debugger", "T1546.012", {{"c:\\x\\evil.exe", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a RunOnceEx entry's Depend, two keys below",
       {{TRootKey::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001\\Depend", "1", kRegSz,
         Sz("c:\\x\\dep.dll")}},
       "logon.runonceex-depend", "T1547.001", {{"c:\\x\\dep.dll", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a delay-loaded shell service object, by its CLSID",
       {{TRootKey::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad", "Sso",
         kRegSz, Sz(kClsid)},
        registration},
       "explorer.shell-service-object-delay-load", "T1547", {{"c:\\x\\shell.dll", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a Browser Helper Object, by its key's name",
       {{TRootKey::LocalMachine,
         std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\") + kClsid, "",
         kRegSz, Sz("")},
        registration},
       "explorer.browser-helper-objects", "T1176", {{"c:\\x\\shell.dll", "64", false}}, {}, 1,
       TPlaceStepKind::Leave, TPlaceLeaveReason::KeyNamesIt},
      {"a context menu handler of every file",
       {{TRootKey::LocalMachine, "SOFTWARE\\Classes\\*\\ShellEx\\ContextMenuHandlers\\Evil", "", kRegSz, Sz(kClsid)},
        registration},
       "explorer.shellex", "T1546.015", {{"c:\\x\\shell.dll", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a CLSID with no registration is its own row",
       {{TRootKey::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad", "Sso",
         kRegSz, Sz(kClsid)}},
       "explorer.shell-service-object-delay-load", "T1547", {{"{0badf00d-0000-0000-0000-000000000001}", "64", false}},
       {}, 1, TPlaceStepKind::DeleteValue},
      {"the user's own COM server",
       {{TRootKey::CurrentUser, server, "", kRegSz, Sz("C:\\Users\\op\\x.dll")}},
       "explorer.user-clsid-inproc", "T1546.015", {{"c:\\users\\op\\x.dll", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"the user's batfile open command as Windows ships it",
       {{TRootKey::CurrentUser, "SOFTWARE\\Classes\\batfile\\shell\\open\\command", "", kRegSz, Sz("\"%1\" %*")}},
       "explorer.batfile-open", "T1546.001", {{"\"%1\" %*", "64", true}}, {}, 0},
      {"an Office add-in, by its ProgID",
       {{TRootKey::CurrentUser, "SOFTWARE\\Microsoft\\Office\\Word\\Addins\\Evil.Addin", "LoadBehavior", kRegDword,
         std::string("\3\0\0\0", 4)}},
       "office.addins", "T1137.006", {{"evil.addin", "64", false}}, {}, 1, TPlaceStepKind::Leave,
       TPlaceLeaveReason::KeyNamesIt},
      {"the command processor's AutoRun",
       {{TRootKey::CurrentUser, "SOFTWARE\\Microsoft\\Command Processor", "AutoRun", kRegSz, Sz("c:\\x\\a.cmd")}},
       "hijack.command-processor-autorun", "T1546", {{"c:\\x\\a.cmd", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a logon script",
       {{TRootKey::CurrentUser, "Environment", "UserInitMprLogonScript", kRegSz, Sz("c:\\x\\logon.bat")}},
       "logon.logon-script", "T1037.001", {{"c:\\x\\logon.bat", "64", false}}, {}, 1,
       TPlaceStepKind::DeleteValue},
      {"a Winsock provider, its DLL at the start of the packed item",
       {{TRootKey::LocalMachine, std::string(kWinsock) + "Protocol_Catalog9\\Catalog_Entries\\000000000001",
         "PackedCatalogItem", kRegBinary, PackedItem("%SystemRoot%\\system32\\evil-lsp.dll")}},
       "dll.winsock-protocols", "T1547", {{"%systemroot%\\system32\\evil-lsp.dll", "64", false}}, {}, 1,
       TPlaceStepKind::Leave, TPlaceLeaveReason::NeededWhole},
      {"a packed item with no end to its path within 260 bytes names nothing",
       {{TRootKey::LocalMachine, std::string(kWinsock) + "Protocol_Catalog9\\Catalog_Entries64\\000000000001",
         "PackedCatalogItem", kRegBinary, std::string(300, 'A') + '\0'}},
       "dll.winsock-protocols", "T1547", {}, {}, 0},
      {"a packed item that is text is read as text",
       {{TRootKey::LocalMachine, std::string(kWinsock) + "Protocol_Catalog9\\Catalog_Entries64\\000000000002",
         "PackedCatalogItem", kRegSz, Sz("c:\\x\\text.dll")}},
       "dll.winsock-protocols", "T1547", {{"c:\\x\\text.dll", "64", false}}, {}, 1, TPlaceStepKind::Leave,
       TPlaceLeaveReason::NeededWhole},
      {"a 64-bit Winsock name space",
       {{TRootKey::LocalMachine, std::string(kWinsock) + "NameSpace_Catalog5\\Catalog_Entries64\\000000000001",
         "LibraryPath", kRegExpandSz, Sz("%SystemRoot%\\system32\\evil-ns.dll")}},
       "dll.winsock-namespaces", "T1547", {{"%systemroot%\\system32\\evil-ns.dll", "64", false}}, {}, 1,
       TPlaceStepKind::Leave, TPlaceLeaveReason::NeededWhole},
      {"a known DLL, kept",
       {{TRootKey::LocalMachine, std::string(kSessionManager) + "\\KnownDLLs", "kernel32", kRegSz, Sz("kernel32.dll")}},
       "dll.known-dlls", "T1574.001", {{"kernel32.dll", "64", false}}, {"kernel32.dll"}, 0},
      {"a known DLL of its own",
       {{TRootKey::LocalMachine, std::string(kSessionManager) + "\\KnownDLLs", "evil", kRegSz, Sz("evil.dll")}},
       "dll.known-dlls", "T1574.001", {{"evil.dll", "64", false}}, {}, 1, TPlaceStepKind::Leave,
       TPlaceLeaveReason::NeededWhole},
      {"a codec in the 32-bit view",
       {{TRootKey::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", "vidc.evil", kRegSz,
         Sz("c:\\x\\codec.dll"), TRegistryView::Only32Bit}},
       "dll.drivers32", "T1546", {{"c:\\x\\codec.dll", "32", false}}, {}, 1, TPlaceStepKind::DeleteValue},
      {"a shim database applied to a program, by the program's key",
       {{TRootKey::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Custom\\evil.exe",
         "{0badf00d-0000-0000-0000-000000000002}.sdb", kRegQword, std::string(8, '\1')}},
       "dll.appcompat-custom", "T1546.011", {{"evil.exe", "64", false}}, {}, 1, TPlaceStepKind::Leave,
       TPlaceLeaveReason::KeyNamesIt},
      {"a value that is not text names nothing",
       {{TRootKey::LocalMachine, kWinlogon, "Shell", kRegDword, std::string("\1\0\0\0", 4)}},
       "logon.winlogon-shell", "T1547.004", {}, {}, 0},
  };
}

class CatalogueTest : public CommandLineTest {
 protected:
  // Replaces the whole keep list with these rows, one to a CRLF line. An empty vector writes an
  // empty file, which keeps nothing and clears what an earlier case kept.
  void Keep(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\r\n";
    files_.PutFile(kKeep, text);
  }
};

// Checks each case in two output formats, then against its own keep list, then with all its rows
// kept. A failed ASSERT ends the whole test, so the cases after it do not run; the EXPECT lines
// let the walk go on.
TEST_F(CatalogueTest, EveryPlaceIsListedWithItsTechniqueAndCountedUnlessKeptOrTheSystemsOwn) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TMemoryRegistry fresh;
    // Declared after the registry it refers to, so that it is destroyed first, at the end of each
    // turn of the loop.
    const TScopedRegistry installed(fresh);
    // This call names no registry and writes to the installed one, so it has to come after the
    // installation. Each fresh registry starts without the setting, hence the repeat for every
    // case.
    WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(kDir));
    for (const TPlanted& planted : c.planted) {
      PutRegistryValue(fresh, planted.root, planted.path, planted.name, planted.type, planted.data, planted.view);
    }
    ASSERT_EQ(Run({"list", "/all", "/csv"}), TExitCode::Done) << output_.err;
    std::size_t lines = 0;
    for (const std::string& line : CrLfLines(output_.out)) {
      // Other kinds of line, such as those of the form's own locations, are passed over; only the
      // catalogue's rows are counted.
      if (!line.starts_with("place,")) continue;
      ++lines;
      // The commas on both sides make whole fields match. Without the last one, an expected T1547
      // would also be found in a row that says T1547.001.
      EXPECT_NE(line.find("," + c.place + "," + c.technique + ","), std::string::npos) << line;
    }
    // Also what checks the cases that expect no row, such as a Shell value that is a DWORD: the
    // loop above then compares nothing.
    EXPECT_EQ(lines, c.rows.size()) << output_.out;
    ASSERT_EQ(Run({"list", "/all", "/json"}), TExitCode::Done);
    std::size_t at = 0;
    for (const std::string& line : CrLfLines(output_.out)) {
      // Each output line is a JSON object of its own, not an element of one array, so the lines
      // are parsed one by one.
      const auto object = nlohmann::json::parse(line);
      if (object["kind"] != "place") continue;
      // Has to stop the test rather than only report, because the lines below index the expected
      // rows with it. Too many rows are caught here, too few by the count after the loop.
      ASSERT_LT(at, c.rows.size());
      EXPECT_EQ(object["row"], c.rows[at].row);
      EXPECT_EQ(object["view"], c.rows[at].view);
      EXPECT_EQ(object["system_default"], c.rows[at].system_default);
      EXPECT_EQ(object["place"], c.place);
      EXPECT_EQ(object["technique"], c.technique);
      // A packed catalog item is no string: its row says so.
      if (c.planted.front().type == kRegBinary) {
        EXPECT_EQ(object["type"], "REG_BINARY");
      }
      ++at;
    }
    EXPECT_EQ(at, c.rows.size());
    // The check below reads the keep list from the file, which until now still held the rows of
    // the case before.
    Keep(c.kept);
    const TExitCode expected = c.differences == 0 ? TExitCode::Done : TExitCode::Differs;
    EXPECT_EQ(Run({"check", "/all"}), expected) << output_.out << output_.err;
    // The check prints one line for each difference and nothing else, so a case that ends with
    // Done has to print nothing at all.
    EXPECT_EQ(CrLfLines(output_.out).size(), c.differences) << output_.out;
    // Without /all, the catalogue is not read: the form's rules only.
    EXPECT_EQ(Run({"check"}), TExitCode::Done) << output_.out;
    // Kept whole, nothing differs.
    std::vector<std::string> all;
    // Takes the system's own rows as well as the others: keeping a default explicitly must not
    // turn it into a difference.
    for (const TExpectedRow& row : c.rows) all.push_back(row.row);
    Keep(all);
    EXPECT_EQ(Run({"check", "/all"}), TExitCode::Done) << output_.out;
  }
}

// What clean /strict /all does with each place, as the plan decides it; then the clean itself, and
// undo, which puts every value back as it was, byte for byte and type for type.
TEST_F(CatalogueTest, AStrictCleanOfEverythingTakesWhatUndoPutsBackAndNeverBreaksLogonOrBoot) {
  files_.AddFolder("E:\\deploy");
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TMemoryRegistry fresh;
    const TScopedRegistry installed(fresh);
    WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(kDir));
    for (const TPlanted& planted : c.planted) {
      PutRegistryValue(fresh, planted.root, planted.path, planted.name, planted.type, planted.data, planted.view);
    }
    const TCatalogueScan scan =
        ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineAndCaller, nullptr, "C:\\windows");
    // The plan gets the keep list directly, while the commands further down read it from the file,
    // so the expected step is checked once by itself and once through what the clean does.
    const std::vector<TPlaceTarget> plan = PlanPlaceClean(scan, c.kept);
    // One target for a value, however many of its elements differ, and none where nothing does. It
    // has to be an ASSERT, since plan[0] is read next.
    ASSERT_EQ(plan.size(), c.step ? 1u : 0u);
    if (!c.step) continue;
    EXPECT_EQ(plan[0].kind, *c.step);
    EXPECT_EQ(plan[0].left_because, c.left);
    if (c.step == TPlaceStepKind::RewriteList) {
      EXPECT_EQ(plan[0].after.data, c.after);
      // A rewrite changes the elements but not the type, so a REG_MULTI_SZ list such as
      // BootExecute is not written back as plain text.
      EXPECT_EQ(plan[0].after.type, plan[0].before.type);
    }
    Keep(c.kept);
    // A value that differs but must stay makes the clean Incomplete, although nothing went wrong
    // on the way.
    const TExitCode ended = c.step == TPlaceStepKind::Leave ? TExitCode::Incomplete : TExitCode::Done;
    // The dry run has to end with the same code as the real clean, and runs first, while the
    // planted value is still there to be planned for.
    EXPECT_EQ(Run({"clean", "/strict", "/all", "/dryrun"}), ended) << output_.out << output_.err;
    EXPECT_EQ(Run({"clean", "/strict", "/all"}), ended) << output_.out << output_.err;
    const TPlanted& planted = c.planted.front();
    // Opened after the clean, so it also shows that the key outlives its deleted value. The same
    // handle is used again after undo to read what was put back.
    auto key = Registry().OpenKey(planted.root, planted.path, TKeyAccess::Read, planted.view);
    ASSERT_TRUE(key.Ok());
    const auto now = key.value->QueryValue(planted.name);
    // A value that is gone is not a failed query: the result is Ok and holds an empty optional,
    // which is how the delete case below tells the two apart.
    ASSERT_TRUE(now.Ok());
    if (c.step == TPlaceStepKind::Leave) {
      EXPECT_EQ(now.value, (TRegistryValue{planted.type, planted.data}));
      // What was left still counts as a difference. Nothing was taken, so there is nothing to undo
      // and the case ends here.
      EXPECT_EQ(Run({"check", "/all"}), TExitCode::Differs);
      continue;
    }
    if (c.step == TPlaceStepKind::DeleteValue) {
      EXPECT_FALSE(now.value.has_value());
    } else {
      EXPECT_EQ(now.value, (TRegistryValue{planted.type, c.after}));
    }
    // Nothing of the place differs now.
    EXPECT_EQ(Run({"check", "/all"}), TExitCode::Done) << output_.out;
    const std::string out = output_.out;
    // A second clean finds nothing more to do and has to end with Done, not with an error or as
    // Incomplete.
    ASSERT_EQ(Run({"clean", "/strict", "/all"}), TExitCode::Done);
    std::string backup;
    for (const std::string& path : files_.FilePaths()) {
      // The .reg ending passes over other files that share the backup's stem, such as copies of
      // startup items. The last match wins, which relies on the backups of earlier cases having
      // been removed.
      if (path.find("startup-backup-") != std::string::npos && path.ends_with(".reg")) backup = path;
    }
    ASSERT_FALSE(backup.empty()) << out;
    EXPECT_EQ(Run({"undo", backup}), TExitCode::Done) << output_.out << output_.err;
    const auto back = key.value->QueryValue(planted.name);
    // The type is compared along with the bytes, so REG_EXPAND_SZ coming back as REG_SZ would fail
    // even with the same text.
    EXPECT_EQ(back.value, (TRegistryValue{planted.type, planted.data})) << "byte for byte, type for type";
    // Undo again: it is there already.
    EXPECT_EQ(Run({"undo", backup}), TExitCode::Done);
    // The files outlast the case while its registry does not. A backup left here could be picked
    // up by the next case, which would then undo the wrong values.
    for (const std::string& path : files_.FilePaths()) {
      if (path.find("startup-backup-") != std::string::npos) files_.RemoveFile(path);
    }
  }
}

// Compares the complete output, so a second line would fail too. The line names the view even for
// a machine with one planted value, and spells the key with Software although it was planted below
// SOFTWARE.
TEST_F(CatalogueTest, ACheckAllLineNamesThePlaceTheValueAndTheRow) {
  Keep({});
  PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kIfeo) + "\\sethc.exe", "Debugger", "cmd.exe");
  ASSERT_EQ(Run({"check", "/all"}), TExitCode::Differs);
  EXPECT_EQ(CrLfLines(output_.out),
            (TLines{"Not kept (a clean leaves it; clean /strict /all deletes it): place hijack.ifeo-debugger "
                    "(T1546.012): HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File "
                    "Execution Options\\sethc.exe (64-bit view) \"Debugger\" = cmd.exe"}));
}

// The file type's open command Windows ships is one of the form's locations: listed, marked as
// the system's, and no difference; anything beside it is one.
TEST_F(CatalogueTest, TheExeFileOpenCommandAsWindowsShipsItIsTheSystemsOwn) {
  // With nothing kept, only the recognition of the system's own command can make the first check
  // below end with Done.
  Keep({});
  const std::string command = "SOFTWARE\\Classes\\exefile\\shell\\open\\command";
  PutRegistryText(registry_, TRootKey::LocalMachine, command, "", "\"%1\" %*");
  ASSERT_EQ(Run({"list", "/all", "/json"}), TExitCode::Done);
  // Without this flag the test would pass if no line matched, since the expectations in the loop
  // would never run.
  bool listed = false;
  for (const std::string& line : CrLfLines(output_.out)) {
    const auto object = nlohmann::json::parse(line);
    if (object["row"] != "\"%1\" %*") continue;
    listed = true;
    EXPECT_EQ(object["place"], "explorer.exefile-open");
    EXPECT_EQ(object["system_default"], true);
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(Run({"check", "/all"}), TExitCode::Done) << output_.out;
  // Replaces the same unnamed value. The shipped text is still in there, after the program, so a
  // default recognised by a part of the command instead of the whole would miss this.
  PutRegistryText(registry_, TRootKey::LocalMachine, command, "", "c:\\x\\evil.exe \"%1\" %*");
  EXPECT_EQ(Run({"check", "/all"}), TExitCode::Differs);
}

// A hostile hive: a key at a place that is a registry link is never followed, a place with more
// subkeys than are read is cut and named, and so is a read past its bound of bytes.
TEST_F(CatalogueTest, AReadIsBoundedAndNeverFollowsALinkAndNamesWhatItCut) {
  // The link's target holds a Debugger value, so a scan that followed the link would give the row
  // c:\x\linked.exe and be caught below.
  PutRegistryText(registry_, TRootKey::LocalMachine, "SOFTWARE\\Elsewhere", "Debugger", "c:\\x\\linked.exe");
  registry_.AddLink(TRootKey::LocalMachine, std::string(kIfeo) + "\\linked.exe", TRootKey::LocalMachine,
                    "SOFTWARE\\Elsewhere");
  // Counting from 10 gives p10 to p21, all with two digits, so their order by name is their order
  // by number. linked.exe sorts before them, which is what the numbers of the cut read below rest
  // on.
  for (int i = 0; i < 12; ++i) {
    PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kIfeo) + "\\p" + std::to_string(10 + i) + ".exe",
                    "Debugger", "c:\\x\\d" + std::to_string(i) + ".exe");
  }
  const auto reasons = [](const TCatalogueScan& scan) {
    std::vector<TStartupNotReadReason> found;
    for (const TStartupNotRead& unread : scan.not_read) found.push_back(unread.reason);
    return found;
  };
  const TCatalogueScan whole = ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineOnly, nullptr, "C:\\windows");
  // A refused link does not end the reading of its place: all twelve ordinary subkeys still give
  // their rows, and the link is the only thing reported.
  EXPECT_EQ(whole.rows.size(), 12u);
  EXPECT_EQ(reasons(whole), (std::vector{TStartupNotReadReason::KeyIsLink}));
  for (const TPlaceRow& row : whole.rows) EXPECT_NE(row.row, "c:\\x\\linked.exe");

  const TCatalogueScan cut =
      ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineOnly, nullptr, "C:\\windows", {.subkeys_per_key = 5});
  // The link uses up one of the five subkeys allowed although it gives no row, so 5 - 1 = 4 rows
  // come from p10 to p13.
  EXPECT_EQ(cut.rows.size(), 4u);  // the first five subkeys: the link, then four
  EXPECT_EQ(reasons(cut), (std::vector{TStartupNotReadReason::KeyIsLink, TStartupNotReadReason::SubkeysCut}));

  const TCatalogueScan bytes =
      ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineOnly, nullptr, "C:\\windows", {.bytes = 40});
  // The twelve data strings alone come to 134 characters, far past a bound of 40, so the read has
  // to stop early. The exact number of rows is left open; what is fixed is the reason, reported
  // last, and that some rows are missing.
  EXPECT_EQ(reasons(bytes).back(), TStartupNotReadReason::BoundPassed);
  EXPECT_LT(bytes.rows.size(), 12u);

  // Said by list /all, which ends with 9, and counted by check /all.
  ASSERT_EQ(Run({"list", "/all"}), TExitCode::NotReadWhole);
  EXPECT_NE(output_.err.find("linked.exe (64-bit view): it is a registry link, which is never followed"),
            std::string::npos)
      << output_.err;
}

// An ordinary user writes HKCU, and may make a key on the way to a user's place a link to the
// machine's: the machine's value is never read as the user's, and never deleted through it.
TEST_F(CatalogueTest, AUsersLinkOnTheWayToAPlaceIsNeverFollowed) {
  files_.AddFolder("E:\\deploy");
  const std::string windows = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
  PutRegistryText(registry_, TRootKey::LocalMachine, windows, "Load", "c:\\machine\\own.exe");
  // The link sits above the place's key, not at it. A check of the last key alone would see an
  // ordinary key, the machine's, and take its value for the user's.
  registry_.AddLink(TRootKey::CurrentUser, "SOFTWARE\\Microsoft", TRootKey::LocalMachine, "SOFTWARE\\Microsoft");
  const TCatalogueScan scan =
      ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineAndCaller, nullptr, "C:\\windows");
  // The scan covers the machine too, so this also shows that the machine's own Load value is not a
  // row: the text could only have come in through the link.
  for (const TPlaceRow& row : scan.rows) EXPECT_NE(row.row, "c:\\machine\\own.exe") << row.key;
  // Named once, though two places (Load and Run) lie under the key.
  std::size_t named = 0;
  for (const TStartupNotRead& unread : scan.not_read) {
    // Adds one for each match. The key reported is the place's full path below HKEY_CURRENT_USER,
    // not the path of the link above it.
    named += unread.reason == TStartupNotReadReason::KeyIsLink && unread.key == "HKEY_CURRENT_USER\\" + windows;
  }
  EXPECT_EQ(named, 1u);
  Keep({});
  // The clean cannot vouch for places it did not read, so it ends as Incomplete; the next line
  // shows that the machine's value was not deleted through the link.
  EXPECT_EQ(Run({"clean", "/strict", "/all"}), TExitCode::Incomplete) << output_.out << output_.err;
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::LocalMachine, windows, "Load"));
}

// Comma lists trim each element, keep blanks inside it and drop empty ones: " a.exe , b c.exe,,"
// gives a.exe and b c.exe. The other list kind also splits at blanks and tabs, while a command
// stays one element, or none if it is blank. Letter case is unchanged at this stage, unlike in the
// rows.
TEST(CatalogueElements, AreSplitAsWindowsSplitsEachKindOfData) {
  struct TSplit {
    TPlaceData data;
    std::uint32_t type;
    std::string text;
    std::vector<std::string> elements;
  };
  const std::vector<TSplit> cases = {
      {TPlaceData::CommaList, kRegSz, "C:\\Windows\\system32\\userinit.exe,", {"C:\\Windows\\system32\\userinit.exe"}},
      {TPlaceData::CommaList, kRegSz, " a.exe , b c.exe,,", {"a.exe", "b c.exe"}},
      {TPlaceData::CommaOrBlanks, kRegSz, "a.dll b.dll,c.dll\td.dll", {"a.dll", "b.dll", "c.dll", "d.dll"}},
      {TPlaceData::MultiString, kRegMultiSz, std::string("autocheck autochk *\0x\0", 22), {"autocheck autochk *", "x"}},
      {TPlaceData::Command, kRegSz, "  \"c:\\a b\\c.exe\" /x ", {"\"c:\\a b\\c.exe\" /x"}},
      {TPlaceData::Command, kRegSz, "   ", {}},
  };
  for (const TSplit& c : cases) EXPECT_EQ(PlaceElements(c.data, c.type, c.text), c.elements) << c.text;
}

// Every place has an identifier and a technique, and every listed place is one of the form's
// sixteen locations.
TEST(CatalogueTable, EveryPlaceSaysWhatItIs) {
  std::size_t listed = 0;
  for (const TCataloguePlace& place : CataloguePlaces()) {
    EXPECT_FALSE(place.id.empty());
    EXPECT_TRUE(place.technique.starts_with("T1")) << place.id;
    EXPECT_FALSE(place.key.empty()) << place.id;
    // Holds both ways: a place that reads one named value has to give the name, and a place of
    // another kind must not carry one.
    EXPECT_EQ(place.values == TPlaceValues::Named, !place.value.empty()) << place.id;
    if (place.listed) ++listed;
  }
  // Marking another place as listed, or unmarking one, changes this number, so the table and the
  // form's locations have to be changed together.
  EXPECT_EQ(listed, 10u);  // the sixteen locations: ten keys, read for the machine and the user
}

}  // namespace
