/*
 * Reads the registry places from which Windows starts programs or loads DLLs, and turns what they
 * hold into rows a caller can show or act on. The table kPlaces says where to look and how a value
 * splits into elements; ReadCatalogue walks the places it is given, one root at a time, through a
 * single TCatalogueWalk. That walk opens each key, descends through "*" names, cuts values up with
 * PlaceElements, and adds rows, or the reason something was not read, to one TCatalogueScan. Time,
 * bytes and rows are bounded over the whole walk, and once one of these bounds is passed nothing
 * more is read. Places marked as listed are skipped there, and are instead matched to existing
 * startup entries by ListedPlaceOf.
 */
#include "clean_registry/catalogue.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/shell.h"
#include "platform/text.h"

namespace {

using enum TPlaceValues;
using enum TPlaceData;
using enum TPlaceViews;
constexpr TPlaceRoot kMachine = TPlaceRoot::Machine;
constexpr TPlaceRoot kUser = TPlaceRoot::User;
// Marks places read only in a user's classes. For instance explorer.user-exefile-open is the
// user's counterpart of the listed explorer.exefile-open, which covers the machine alone.
constexpr TPlaceRoot kClasses = TPlaceRoot::UserClasses;
// Roots are flags tested with Has, so a place with two of them is walked twice, once for each
// root. This is about whose keys are read; the table's Both is about registry views, a separate
// column.
constexpr TPlaceRoot kBoth = TPlaceRoot::Machine | TPlaceRoot::User;
// The machine's classes and each user's.
constexpr TPlaceRoot kAllClasses = TPlaceRoot::Machine | TPlaceRoot::UserClasses;

// A machine's classes key path: "SOFTWARE\Classes\..."; a user's classes root is that key itself.
#define CLASSES(path) "SOFTWARE\\Classes\\" path
// These macros join string literals at compile time, so their argument must itself be a literal:
// CV("Run") gives "SOFTWARE\Microsoft\Windows\CurrentVersion\Run". They serve the table only and
// are undefined after it.
#define CV(path) "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\" path
#define NTCV(path) "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\" path
#define CONTROL(path) "SYSTEM\\CurrentControlSet\\Control\\" path
#define WINSOCK(path) "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\" path

// The shell extension handlers Explorer loads for every file, drive and folder.
#define SHELLEX(cls, handlers)                                                                                  \
  TCataloguePlace {                                                                                             \
    "explorer.shellex", kAllClasses, CLASSES(cls "\\ShellEx\\" handlers "\\*"), Default, {}, Clsid, Both, "T1546.015" \
  }

// The columns are positional: id, roots, key, which values, value name, data format, views,
// technique, system default, need, listed. Ids are not unique (logon.logon-script stands once for
// the user and once for the machine), so no lookup may assume one row per id. In a key, "*" stands
// for any one subkey and "[*]" for a subkey really named "*". A system default may hold several
// alternatives separated by "|". Both views matter for the machine's root only, since Walk reads a
// user's places in one view.
constexpr TCataloguePlace kPlaces[] = {
    // The sixteen locations the form scans: their rows are the scanner's.
    {"logon.run", kBoth, CV("Run"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None, true},
    {"logon.runonce", kBoth, CV("RunOnce"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None, true},
    {"logon.runonceex", kBoth, CV("RunOnceEx"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None, true},
    {"logon.runservices", kBoth, CV("RunServices"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None, true},
    {"logon.runservicesonce", kBoth, CV("RunServicesOnce"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None,
     true},
    {"boot.vmm32files", kMachine, CONTROL("VMM32Files"), All, {}, Command, Both, "T1547.006", {}, TPlaceNeed::None, true},
    {"boot.vxd", kMachine, "SYSTEM\\CurrentControlSet\\services\\VxD", All, {}, Command, Both, "T1547.006", {},
     TPlaceNeed::None, true},
    {"explorer.exefile-open", kMachine, CLASSES("exefile\\shell\\open\\command"), Default, {}, Command, Both,
     "T1546.001", "\"%1\" %*", TPlaceNeed::None, true},
    {"logon.run-", kBoth, CV("Run-"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None, true},
    {"logon.runservices-", kMachine, CV("RunServices-"), All, {}, Command, Both, "T1547.001", {}, TPlaceNeed::None,
     true},

    // Logon.
    {"logon.policies-explorer-run", kBoth, CV("Policies\\Explorer\\Run"), All, {}, Command, Both, "T1547.001"},
    {"logon.runonceex-depend", kBoth, CV("RunOnceEx\\*\\Depend"), All, {}, DllPath, Both, "T1547.001"},
    {"logon.windows-load", kUser, NTCV("Windows"), Named, "Load", CommaOrBlanks, Native, "T1547.001"},
    {"logon.windows-run", kUser, NTCV("Windows"), Named, "Run", CommaOrBlanks, Native, "T1547.001"},
    {"logon.winlogon-userinit", kMachine, NTCV("Winlogon"), Named, "Userinit", CommaList, Both, "T1547.004",
     "C:\\Windows\\system32\\userinit.exe", TPlaceNeed::LogonOrBoot},
    {"logon.winlogon-shell", kBoth, NTCV("Winlogon"), Named, "Shell", CommaList, Both, "T1547.004", "explorer.exe",
     TPlaceNeed::LogonOrBoot},
    {"logon.winlogon-taskman", kMachine, NTCV("Winlogon"), Named, "Taskman", Command, Both, "T1547.004"},
    {"logon.winlogon-appsetup", kMachine, NTCV("Winlogon"), Named, "AppSetup", CommaList, Both, "T1547.004"},
    {"logon.winlogon-vmapplet", kMachine, NTCV("Winlogon"), Named, "VmApplet", CommaList, Both, "T1547.004",
     "SystemPropertiesPerformance.exe /pagefile"},
    {"logon.policies-system-shell", kBoth, CV("Policies\\System"), Named, "Shell", Command, Both, "T1547.004"},
    {"logon.logon-script", kUser, "Environment", Named, "UserInitMprLogonScript", Command, Native, "T1037.001"},
    {"logon.logon-script", kMachine, CONTROL("Session Manager\\Environment"), Named, "UserInitMprLogonScript", Command,
     Native, "T1037.001"},
    {"logon.policy-scripts", kBoth, "SOFTWARE\\Policies\\Microsoft\\Windows\\System\\Scripts\\*\\*\\*", Named,
     "Script", Command, Native, "T1037"},
    {"logon.group-policy-scripts", kBoth, CV("Group Policy\\Scripts\\*\\*\\*"), Named, "Script", Command, Native,
     "T1037"},
    {"logon.active-setup", kMachine, "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\*", Named, "StubPath",
     Command, Both, "T1547.014"},
    {"logon.rdp-startup-programs", kMachine, CONTROL("Terminal Server\\Wds\\rdpwd"), Named, "StartupPrograms",
     CommaList, Native, "T1547.001", "rdpclip", TPlaceNeed::LogonOrBoot},
    {"logon.rdp-initial-program", kMachine, CONTROL("Terminal Server\\WinStations\\RDP-Tcp"), Named, "InitialProgram",
     Command, Native, "T1547.001"},
    {"logon.terminal-server-run", kMachine,
     NTCV("Terminal Server\\Install\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), All, {}, Command, Native,
     "T1547.001"},
    {"logon.terminal-server-runonce", kMachine,
     NTCV("Terminal Server\\Install\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"), All, {}, Command, Native,
     "T1547.001"},
    {"logon.terminal-server-runonceex", kMachine,
     NTCV("Terminal Server\\Install\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\*"), All, {}, Command,
     Native, "T1547.001"},
    {"logon.safeboot-alternate-shell", kMachine, CONTROL("SafeBoot"), Named, "AlternateShell", Command, Native,
     "T1547.004", "cmd.exe", TPlaceNeed::LogonOrBoot},
    {"boot.verification-program", kMachine, CONTROL("BootVerificationProgram"), Named, "ImagePath", Command, Native,
     "T1547"},

    // Explorer.
    {"explorer.shell-service-object-delay-load", kBoth, CV("ShellServiceObjectDelayLoad"), All, {}, Clsid, Both,
     "T1547"},
    {"explorer.shell-service-objects", kBoth, CV("Explorer\\ShellServiceObjects\\*"), KeyName, {}, Clsid, Both,
     "T1547"},
    {"explorer.shared-task-scheduler", kBoth, CV("Explorer\\SharedTaskScheduler"), All, {}, Clsid, Both, "T1547"},
    {"explorer.shell-execute-hooks", kBoth, CV("Explorer\\ShellExecuteHooks"), All, {}, Clsid, Both, "T1546"},
    {"explorer.icon-overlays", kBoth, CV("Explorer\\ShellIconOverlayIdentifiers\\*"), Default, {}, Clsid, Both,
     "T1546.015"},
    {"explorer.browser-helper-objects", kBoth, CV("Explorer\\Browser Helper Objects\\*"), KeyName, {}, Clsid, Both,
     "T1176"},
    SHELLEX("[*]", "ContextMenuHandlers"),
    SHELLEX("[*]", "PropertySheetHandlers"),
    SHELLEX("[*]", "DragDropHandlers"),
    SHELLEX("[*]", "CopyHookHandlers"),
    SHELLEX("[*]", "ColumnHandlers"),
    SHELLEX("Drive", "ContextMenuHandlers"),
    SHELLEX("Drive", "PropertySheetHandlers"),
    SHELLEX("Drive", "DragDropHandlers"),
    SHELLEX("AllFileSystemObjects", "ContextMenuHandlers"),
    SHELLEX("AllFileSystemObjects", "PropertySheetHandlers"),
    SHELLEX("AllFileSystemObjects", "DragDropHandlers"),
    SHELLEX("Directory", "ContextMenuHandlers"),
    SHELLEX("Directory", "PropertySheetHandlers"),
    SHELLEX("Directory", "DragDropHandlers"),
    SHELLEX("Directory", "CopyHookHandlers"),
    SHELLEX("Directory\\Background", "ContextMenuHandlers"),
    SHELLEX("Folder", "ContextMenuHandlers"),
    SHELLEX("Folder", "PropertySheetHandlers"),
    SHELLEX("Folder", "DragDropHandlers"),
    SHELLEX("Folder", "ColumnHandlers"),
    {"explorer.user-exefile-open", kClasses, CLASSES("exefile\\shell\\open\\command"), Default, {}, Command, Native,
     "T1546.001", "\"%1\" %*"},
    {"explorer.batfile-open", kAllClasses, CLASSES("batfile\\shell\\open\\command"), Default, {}, Command, Both,
     "T1546.001", "\"%1\" %*"},
    {"explorer.cmdfile-open", kAllClasses, CLASSES("cmdfile\\shell\\open\\command"), Default, {}, Command, Both,
     "T1546.001", "\"%1\" %*"},
    {"explorer.comfile-open", kAllClasses, CLASSES("comfile\\shell\\open\\command"), Default, {}, Command, Both,
     "T1546.001", "\"%1\" %*"},
    {"explorer.user-clsid-inproc", kClasses, CLASSES("CLSID\\*\\InprocServer32"), Default, {}, DllPath, Native,
     "T1546.015"},
    {"explorer.user-clsid-local", kClasses, CLASSES("CLSID\\*\\LocalServer32"), Default, {}, Command, Native,
     "T1546.015"},
    {"explorer.user-clsid-treatas", kClasses, CLASSES("CLSID\\*\\TreatAs"), Default, {}, Clsid, Native, "T1546.015"},
    {"explorer.user-clsid-scriptlet", kClasses, CLASSES("CLSID\\*\\ScriptletURL"), Default, {}, Command, Native,
     "T1546.015"},

    // Image hijacks.
    {"hijack.ifeo-debugger", kMachine, NTCV("Image File Execution Options\\*"), Named, "Debugger", Command, Both,
     "T1546.012"},
    {"hijack.silent-process-exit", kMachine, NTCV("SilentProcessExit\\*"), Named, "MonitorProcess", Command, Both,
     "T1546.012"},
    {"hijack.command-processor-autorun", kBoth, "SOFTWARE\\Microsoft\\Command Processor", Named, "AutoRun", Command,
     Both, "T1546"},
    {"hijack.accessibility", kMachine, NTCV("Accessibility\\ATs\\*"), Named, "StartExe", Command, Both, "T1546.008"},

    // DLLs loaded into other programs.
    {"dll.appinit", kMachine, NTCV("Windows"), Named, "AppInit_DLLs", CommaOrBlanks, Both, "T1546.010"},
    {"dll.appcert", kMachine, CONTROL("Session Manager\\AppCertDlls"), All, {}, DllPath, Native, "T1546.009"},
    {"dll.credential-providers", kMachine, CV("Authentication\\Credential Providers\\*"), KeyName, {}, Clsid, Native,
     "T1556"},
    {"dll.credential-provider-filters", kMachine, CV("Authentication\\Credential Provider Filters\\*"), KeyName, {},
     Clsid, Native, "T1556"},
    // Winsock's providers and name spaces: taking one out of the catalog breaks the network (the
    // entries are numbered), so a clean leaves them and names them.
    {"dll.winsock-protocols", kMachine, WINSOCK("Protocol_Catalog9\\Catalog_Entries\\*"), Named, "PackedCatalogItem",
     PackedPath, Native, "T1547", {}, TPlaceNeed::LogonOrBoot},
    {"dll.winsock-protocols", kMachine, WINSOCK("Protocol_Catalog9\\Catalog_Entries64\\*"), Named,
     "PackedCatalogItem", PackedPath, Native, "T1547", {}, TPlaceNeed::LogonOrBoot},
    {"dll.winsock-namespaces", kMachine, WINSOCK("NameSpace_Catalog5\\Catalog_Entries\\*"), Named, "LibraryPath",
     DllPath, Native, "T1547", {}, TPlaceNeed::LogonOrBoot},
    {"dll.winsock-namespaces", kMachine, WINSOCK("NameSpace_Catalog5\\Catalog_Entries64\\*"), Named, "LibraryPath",
     DllPath, Native, "T1547", {}, TPlaceNeed::LogonOrBoot},
    // The DLLs the system maps at start; a value taken out of the list could stop boot, so a clean
    // leaves it and names it.
    {"dll.known-dlls", kMachine, CONTROL("Session Manager\\KnownDLLs"), All, {}, DllPath, Native, "T1574.001", {},
     TPlaceNeed::LogonOrBoot},
    // Audio and video codecs and drivers, loaded by every program that plays or records.
    {"dll.drivers32", kMachine, NTCV("Drivers32"), All, {}, DllPath, Both, "T1546"},
    {"dll.network-providers", kMachine, "SYSTEM\\CurrentControlSet\\Services\\*\\NetworkProvider", Named,
     "ProviderPath", DllPath, Native, "T1556.008"},
    {"dll.print-monitors", kMachine, CONTROL("Print\\Monitors\\*"), Named, "Driver", DllPath, Native, "T1547.010",
     "localspl.dll|tcpmon.dll|usbmon.dll|WSDMon.dll|APMon.dll|AppMon.dll"},
    {"dll.print-providers", kMachine, CONTROL("Print\\Providers\\*"), Named, "Name", DllPath, Native, "T1547.012"},
    {"dll.print-processors", kMachine, CONTROL("Print\\Environments\\*\\Print Processors\\*"), Named, "Driver",
     DllPath, Native, "T1547.012", "winprint.dll"},
    {"dll.lsa-authentication", kMachine, CONTROL("Lsa"), Named, "Authentication Packages", MultiString, Native,
     "T1547.002", "msv1_0", TPlaceNeed::LogonOrBoot},
    {"dll.lsa-notification", kMachine, CONTROL("Lsa"), Named, "Notification Packages", MultiString, Native,
     "T1556.002", "scecli", TPlaceNeed::LogonOrBoot},
    {"dll.lsa-security", kMachine, CONTROL("Lsa"), Named, "Security Packages", MultiString, Native, "T1547.005",
     "kerberos|msv1_0|schannel|wdigest|tspkg|pku2u", TPlaceNeed::LogonOrBoot},
    {"dll.lsa-osconfig-security", kMachine, CONTROL("Lsa\\OSConfig"), Named, "Security Packages", MultiString, Native,
     "T1547.005", {}, TPlaceNeed::LogonOrBoot},
    {"dll.security-providers", kMachine, CONTROL("SecurityProviders"), Named, "SecurityProviders", CommaOrBlanks,
     Native, "T1547.005", {}, TPlaceNeed::LogonOrBoot},
    {"dll.ntds-lsadbextpt", kMachine, "SYSTEM\\CurrentControlSet\\Services\\NTDS", Named, "LsaDbExtPt", DllPath,
     Native, "T1547.002"},
    {"dll.netsh-helpers", kMachine, "SOFTWARE\\Microsoft\\NetSh", All, {}, DllPath, Both, "T1546.007"},
    {"dll.time-providers", kMachine, "SYSTEM\\CurrentControlSet\\Services\\W32Time\\TimeProviders\\*", Named,
     "DllName", DllPath, Native, "T1547.003", "%SystemRoot%\\System32\\w32time.dll"},
    {"dll.installed-sdb", kMachine, NTCV("AppCompatFlags\\InstalledSDB\\*"), Named, "DatabasePath", DllPath, Both,
     "T1546.011"},
    // A shim database applied to a program: the key is the program's name.
    {"dll.appcompat-custom", kMachine, NTCV("AppCompatFlags\\Custom\\*"), KeyName, {}, Name, Both, "T1546.011"},
    {"dll.cor-profiler", kMachine, CONTROL("Session Manager\\Environment"), Named, "COR_PROFILER_PATH", DllPath,
     Native, "T1574.012"},
    {"dll.cor-profiler", kUser, "Environment", Named, "COR_PROFILER_PATH", DllPath, Native, "T1574.012"},

    // Boot.
    {"boot.boot-execute", kMachine, CONTROL("Session Manager"), Named, "BootExecute", MultiString, Native,
     "T1547.001", "autocheck autochk *", TPlaceNeed::LogonOrBoot},
    {"boot.setup-execute", kMachine, CONTROL("Session Manager"), Named, "SetupExecute", MultiString, Native,
     "T1547.001"},
    {"boot.execute", kMachine, CONTROL("Session Manager"), Named, "Execute", MultiString, Native, "T1547.001"},
    {"boot.s0-initial-command", kMachine, CONTROL("Session Manager"), Named, "S0InitialCommand", Command, Native,
     "T1547.001"},
    {"boot.setup-cmdline", kMachine, "SYSTEM\\Setup", Named, "CmdLine", Command, Native, "T1547.001"},

    // Office.
    {"office.addins", kBoth, "SOFTWARE\\Microsoft\\Office\\*\\Addins\\*", KeyName, {}, Name, Both, "T1137.006"},
    {"office.test-perf", kBoth, "SOFTWARE\\Microsoft\\Office test\\Special\\Perf", Default, {}, DllPath, Both,
     "T1137.002"},
};

#undef SHELLEX
#undef CLASSES
#undef CV
#undef NTCV
#undef CONTROL
#undef WINSOCK

// Only space and tab count as blank; a NUL or a line break at the edge of an element is kept by
// Trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, so it must not outlive that text. Text of blanks alone
// becomes empty, which PlaceElements uses to drop it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The element with a leading Windows folder in one spelling, lower-cased.
std::string Normalized(std::string_view element, std::string_view windows_folder) {
  // Lower-casing comes first, because the prefixes below are compared exactly and are all in lower
  // case.
  std::string text = ToLowerAscii(Trimmed(element));
  const std::string folder = ToLowerAscii(windows_folder);
  for (const std::string_view prefix : {std::string_view("%systemroot%"), std::string_view("%windir%"),
                                        std::string_view(folder), std::string_view("c:\\windows")}) {
    // The empty prefix is skipped because every text starts with it, which would put a Windows
    // folder before text such as "\a.exe" when no folder is known. The prefix must also end at a
    // backslash or at the end of the text: "c:\windows\a.exe" is changed, "c:\windowsold\a.exe" is
    // not.
    if (!prefix.empty() && text.starts_with(prefix) &&
        (text.size() == prefix.size() || text[prefix.size()] == '\\')) {
      text.replace(0, prefix.size(), "%systemroot%");
      break;
    }
  }
  return text;
}

}  // namespace

// The span covers a constant table with static storage, so pointers to its places, such as the one
// each row keeps, stay valid for the whole run.
std::span<const TCataloguePlace> CataloguePlaces() { return kPlaces; }

// Finds the listed place a startup entry came from, or null when there is none. For a path ending
// in "CurrentVersion\RunOnce" the place for Run is found as text but leaves "Once", which is
// refused, and the search goes on to RunOnce. A path ending in "RunOnceEx\0001" leaves "\0001",
// one subkey, and matches; "RunOnceEx\0001\Depend" leaves two and does not.
const TCataloguePlace* ListedPlaceOf(const TStartupEntry& entry) {
  // Any root other than LocalMachine is taken as the user's.
  const bool machine = entry.root == TRootKey::LocalMachine;
  for (const TCataloguePlace& place : kPlaces) {
    if (!place.listed || !Has(place.roots, machine ? TPlaceRoot::Machine : TPlaceRoot::User)) continue;
    // The entry's path from its root ends with the place's key, or with it and one subkey.
    std::string_view path = entry.path;
    // The last occurrence is wanted, as the key should stand at the end of the path. ASCII
    // lower-casing keeps the length, so the position found in the lowered copy also holds in the
    // original path used below.
    const auto at = ToLowerAscii(path).rfind(ToLowerAscii(place.key));
    // The key must begin at the start of the path or just after a backslash; otherwise the tail of
    // a longer key name could pass for its first name.
    if (at == std::string::npos || (at > 0 && path[at - 1] != '\\')) continue;
    const std::string_view rest = path.substr(at + place.key.size());
    if (rest.empty() || (rest.front() == '\\' && rest.find('\\', 1) == std::string_view::npos)) return &place;
  }
  return nullptr;
}

// Splits one value's text into the programs, DLLs or names it holds, trimmed and without empty
// ones. The registry type can override the place's format, and `most` limits the split forms only:
// a value taken whole gives at most one element anyway.
std::vector<std::string> PlaceElements(TPlaceData data, std::uint32_t type, std::string_view text,
                                       std::size_t most) {
  std::vector<std::string> elements;
  const auto add = [&](std::string_view element) {
    element = Trimmed(element);
    if (!element.empty()) elements.emplace_back(element);
  };
  // Separators are single characters, and a run of them yields empty pieces that add drops.
  // "a.dll, b.dll" split at ", \t" gives "a.dll", an empty piece and "b.dll", so two elements.
  const auto split = [&](std::string_view separators) {
    // The comparison includes text.size(), so a separator at the very end is followed by one last
    // empty piece. The loop then ends because start becomes size + 1.
    for (std::size_t start = 0; start <= text.size() && elements.size() < most;) {
      // When no separator is left, find_first_of gives npos, which min turns into the end of the
      // text; without it the `end + 1` below would wrap to 0 and start over.
      const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
      add(text.substr(start, end - start));
      start = end + 1;
    }
  };
  // A REG_MULTI_SZ holds one element per string wherever it is met.
  if (type == kRegMultiSz || data == TPlaceData::MultiString) {
    // The length is given explicitly because a view made from the bare literal would stop at its
    // first NUL and hold no separator at all.
    split(std::string_view("\0", 1));
    return elements;
  }
  switch (data) {
    case TPlaceData::CommaList: split(","); break;
    case TPlaceData::CommaOrBlanks: split(", \t"); break;
    // The other formats keep the text whole, commas and blanks included: "rundll32 a.dll,Start" is
    // one command, not two elements.
    default: add(text); break;
  }
  return elements;
}

// Whether an element is one of the values the place names as the system's own. The whole element
// must match after Normalized, arguments included: for logon.winlogon-shell "Explorer.exe"
// matches, while "C:\Windows\explorer.exe" does not, because a bare file name is never completed
// with a folder. A place without a default matches nothing, as the loop does not run.
bool IsSystemDefault(const TCataloguePlace& place, std::string_view element, std::string_view windows_folder) {
  const std::string wanted = Normalized(element, windows_folder);
  for (std::size_t start = 0; start < place.system_default.size();) {
    // The alternatives are cut at "|", so "kerberos|msv1_0" is tried as "kerberos" and then
    // "msv1_0". The last one has no bar after it and runs to the end of the text.
    const std::size_t end = std::min(place.system_default.find('|', start), place.system_default.size());
    if (Normalized(place.system_default.substr(start, end - start), windows_folder) == wanted) return true;
    start = end + 1;
  }
  return false;
}

namespace {

// Splits a key path at its backslashes. Empty names are left out, so leading, trailing and doubled
// backslashes do not change the result. The views point into `path`, which must outlive them.
std::vector<std::string_view> KeyNames(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Whether the key names match the place's key: "*" any one name, "[*]" the name "*".
bool MatchesPlaceKey(const std::vector<std::string_view>& names, std::size_t from, std::string_view pattern) {
  const std::vector<std::string_view> wanted = KeyNames(pattern);
  // The counts must be equal, so neither a parent nor a subkey of a place's key matches. `from`
  // must not exceed names.size(), or the unsigned subtraction wraps.
  if (names.size() - from != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string_view name = names[from + i];
    if (wanted[i] == "*") continue;
    // The brackets are the table's way of writing a literal asterisk: "[*]" matches only the key
    // named "*", where a bare "*" was already accepted above for any name.
    if (!EqualsIgnoreCase(name, wanted[i] == "[*]" ? std::string_view("*") : wanted[i])) return false;
  }
  return true;
}

}  // namespace

// Whether a key, given by root and by path below it, is one that holds values of an unlisted
// place. Listed places do not count, nor do those whose rows come from key names, since these have
// no value to put back. Machine paths are tried as written and then with Wow6432Node taken out.
bool IsPlaceUndoKey(TRootKey root, std::string_view path) {
  const std::vector<std::string_view> names = KeyNames(path);
  TPlaceRoot whose = TPlaceRoot::Machine;
  if (root == TRootKey::CurrentUser) {
    whose = TPlaceRoot::User;
  } else if (root != TRootKey::LocalMachine) {
    // Only the machine's and the current user's roots are accepted; a path under HKEY_USERS is
    // refused even when the rest of it fits a place.
    return false;
  }
  for (const TCataloguePlace& place : kPlaces) {
    if (place.listed || place.values == TPlaceValues::KeyName) continue;
    const bool machine = whose == TPlaceRoot::Machine && Has(place.roots, TPlaceRoot::Machine);
    // A place in the user's classes is matched from the user's root as well, because its key in
    // the table already begins with SOFTWARE\Classes, just as the path does.
    const bool user = whose == TPlaceRoot::User && (Has(place.roots, TPlaceRoot::User) || Has(place.roots, TPlaceRoot::UserClasses));
    if (!machine && !user) continue;
    if (MatchesPlaceKey(names, 0, place.key)) return true;
    // The machine's 32-bit view keeps its own SOFTWARE keys under Wow6432Node.
    if (machine && names.size() > 2 && EqualsIgnoreCase(names[0], "SOFTWARE") &&
        EqualsIgnoreCase(names[1], "Wow6432Node") && place.key.size() > 9 &&
        EqualsIgnoreCase(place.key.substr(0, 9), "SOFTWARE\\")) {
      // "SOFTWARE\Wow6432Node\Microsoft\NetSh" loses its second name here and is compared as
      // "SOFTWARE\Microsoft\NetSh". A copy is changed because `names` is still needed for the
      // places that follow.
      std::vector<std::string_view> own = names;
      own.erase(own.begin() + 1);
      if (MatchesPlaceKey(own, 0, place.key)) return true;
    }
  }
  return false;
}

// Takes the last name off the system folder: "C:\Windows\system32" gives "C:\Windows". A folder
// without a backslash is returned as it is.
std::string WindowsFolder() {
  std::string folder = Shell().SystemFolder();
  const auto slash = folder.rfind('\\');
  if (slash != std::string::npos) folder.resize(slash);
  return folder;
}

// Of the listed places only explorer.exefile-open has a system default, so this is true only for
// an entry found there whose row is the usual "%1" %* command.
bool IsSystemsOwn(const TStartupEntry& entry, std::string_view windows_folder) {
  const TCataloguePlace* place = ListedPlaceOf(entry);
  return place != nullptr && !place->system_default.empty() && IsSystemDefault(*place, entry.row, windows_folder);
}

namespace {

constexpr std::string_view kClassesPath = "SOFTWARE\\Classes";

// The path at the start of a packed catalog item: up to its NUL, never past the first 260 bytes
// (a blob with no NUL there names no path), in the system's code page.
std::string PackedPathOf(std::string_view blob) {
  constexpr std::size_t kMostPath = 260;
  const std::string_view head = blob.substr(0, std::min(blob.size(), kMostPath));
  const std::size_t end = head.find('\0');
  // An item whose first 260 bytes hold no NUL yields an empty path, which PlaceElements drops, so
  // such a value adds no row. The longest path accepted is therefore 259 bytes.
  if (end == std::string_view::npos) return {};
  return AnsiToUtf8(head.substr(0, end));
}

// One read of the catalogue: the places of one root, in the table's order.
class TCatalogueWalk {
 public:
  // The deadline is set here, once, so the time and the byte budget are shared by every place
  // walked with this object. The folder text, the bounds and the scan are held by reference or
  // view and must outlive the walk; a null `user` means the current user.
  TCatalogueWalk(const TUserHiveKeys* user, std::string_view windows_folder, const TCatalogueBounds& bounds,
                 TCatalogueScan& scan)
      : user_(user),
        windows_folder_(windows_folder),
        bounds_(bounds),
        deadline_(std::chrono::steady_clock::now() + bounds.time),
        bytes_left_(bounds.bytes),
        scan_(scan) {}

  // Reads one place under one root. The place's key is split into a fixed part, opened in one
  // step, and the rest from the first "*" on, which Descend follows key by key. The machine's
  // places may be read a second time through the 32-bit view.
  void Walk(const TCataloguePlace& place, TPlaceRoot root) {
    // Once a bound is passed, the remaining places are left out without a further note; the one
    // made by Cut stands for all of them.
    if (cut_) return;
    TRootKey from = TRootKey::LocalMachine;
    std::string prefix;
    std::string_view key = place.key;
    if (root != TPlaceRoot::Machine) {
      // A given user's hive is read below HKEY_USERS under the name it is loaded by, so every path
      // then starts with that key name. Without a user, HKEY_CURRENT_USER needs no prefix.
      from = user_ != nullptr ? TRootKey::Users : TRootKey::CurrentUser;
      if (user_ != nullptr) prefix = user_->key_name + "\\";
      // A user's classes: the place's key below Software\Classes of the user's hive.
      if (root == TPlaceRoot::UserClasses && !key.starts_with(kClassesPath)) prefix.append(kClassesPath).append("\\");
    }
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start < key.size();) {
      const std::size_t end = std::min(key.find('\\', start), key.size());
      if (end > start) names.push_back(key.substr(start, end - start));
      start = end + 1;
    }
    // The part before the first "*" is opened at once; what follows one key at a time.
    std::size_t first_each = 0;
    while (first_each < names.size() && names[first_each] != "*") ++first_each;
    std::string fixed = prefix;
    for (std::size_t i = 0; i < first_each; ++i) {
      if (i > 0) fixed += '\\';
      // "[*]" does not end the fixed part, as it is not equal to "*"; Literal turns it into the
      // real key name. For "SOFTWARE\Classes\[*]\ShellEx\ContextMenuHandlers\*" the key opened is
      // "SOFTWARE\Classes\*\ShellEx\ContextMenuHandlers" and only the last name is left to
      // Descend.
      fixed += Literal(names[i]);
    }
    const bool both = place.views == TPlaceViews::Both && root == TPlaceRoot::Machine;
    // The 64-bit view is read first for every place, so when both views lead to the same key its
    // rows carry this view.
    auto wide = Open(from, fixed, TRegistryView::Only64Bit);
    std::optional<std::string> wide_path;
    if (wide) {
      // If the name cannot be had, wide_path stays empty and the views are not compared: the
      // 32-bit one is then read as well, so rows may repeat but none is lost.
      if (auto path = wide->Path(); path.Ok()) wide_path = path.value;
      Descend(place, *wide, from, fixed, names, first_each, TRegistryView::Only64Bit, {});
    }
    if (!both || cut_) return;
    // Where the 32-bit view is the same key (shared, or the system's link to the 64-bit key, as
    // Image File Execution Options is), it was read: only its name is compared, nothing is read through it.
    if (wide_path) {
      // Unlike Open, this leaves out OpenLinkItself, because the name wanted here is that of the
      // key a link leads to. A failure is not noted, as Open tries the same key again below and
      // notes it there.
      auto same = Registry().OpenKey(from, fixed, TKeyAccess::Read, TRegistryView::Only32Bit);
      if (same.Ok()) {
        if (const auto path = same.value->Path(); path.Ok() && path.value == *wide_path) return;
      }
    }
    auto narrow = Open(from, fixed, TRegistryView::Only32Bit);
    if (!narrow) return;
    Descend(place, *narrow, from, fixed, names, first_each, TRegistryView::Only32Bit, {});
  }

 private:
  static std::string Literal(std::string_view name) { return name == "[*]" ? "*" : std::string(name); }

  // The key's name as a row gives it: the registry's, a user's hive named by the SID.
  std::string NameOf(const TRegistryKey& key, std::string_view asked) const {
    const auto path = key.Path();
    // When the registry cannot give the key's name, the name asked for stands in for it.
    return UserName(path.Ok() ? path.value : std::string(asked));
  }

  // Notes something that could not be read, so that a gap in the scan is visible. Type and error
  // are not part of what makes a note a duplicate: the first note for a key, view, reason, value
  // and user is the one kept.
  void NotRead(TStartupNotReadReason reason, std::string key, TRegistryView view,
               std::optional<std::string> value = std::nullopt, std::uint32_t type = kRegNone,
               TSystemError error = {}) {
    // Several places may lie under one key (Load and Run, a CLSID's four registrations): a key or
    // value not read is named once, not once for each place that asked for it.
    if (!named_.emplace(reason, view, key, value, user_ != nullptr ? user_->sid : std::string()).second) return;
    // The set above took copies of key and value, so they can be moved from here.
    scan_.not_read.push_back({.reason = reason,
                              .key = std::move(key),
                              .view = view,
                              .value_name = std::move(value),
                              .type = type,
                              .error = error,
                              .user_sid = user_ != nullptr ? user_->sid : std::string(),
                              .user = user_ != nullptr ? user_->account : std::string()});
  }

  // Whether the walk's time is up; the first time, named at the key it stopped at.
  bool OutOfTime(std::string_view where, TRegistryView view) {
    // The clock is no longer asked once the walk is cut, and only the first overrun makes a note.
    if (!cut_ && std::chrono::steady_clock::now() > deadline_) Cut(where, view);
    return cut_;
  }
  void Cut(std::string_view where, TRegistryView view) {
    if (cut_) return;
    // Set before the note is made and never reset, so a walk carries at most one BoundPassed note,
    // whichever bound was passed first.
    cut_ = true;
    NotRead(TStartupNotReadReason::BoundPassed, std::string(where), view);
  }

  // A key opened as itself: a link is never followed, and is named (what it leads to may start).
  TRegistryKeyPtr Open(TRootKey from, const std::string& path, TRegistryView view) {
    // Opens a key by its full path and returns null when it must not be read. A key that does not
    // exist is the ordinary case and leaves no note; any other failure does. The result still goes
    // through Checked, which refuses a key that is itself a link.
    auto key = Registry().OpenKey(from, path, TKeyAccess::Read, view, TLinks::OpenLinkItself);
    const std::string asked = std::string(RootKeyName(from)) + "\\" + path;
    if (!key.Ok()) {
      if (key.error.Kind() != TErrorKind::NotFound) {
        NotRead(TStartupNotReadReason::KeyNotOpened, UserName(asked), view, std::nullopt, kRegNone, key.error);
      }
      return nullptr;
    }
    // Whoever may write a user's hive may make a link of a key on the way (Software\Microsoft, say):
    // the key reached must be the one asked for, or the walk would read, and a clean delete, the
    // machine's values as the user's. The machine's keys only administrators write (and its 32-bit
    // view is redirected by the system).
    if (from != TRootKey::LocalMachine) {
      const auto opened = key.value->Path();
      // A name that cannot be read counts as a link too: without it there is no proof that the
      // right key was reached.
      if (!opened.Ok() || !ReachedAsAsked(opened.value, asked)) {
        NotRead(TStartupNotReadReason::KeyIsLink, UserName(asked), view);
        return nullptr;
      }
    }
    return Checked(std::move(key.value), asked, view);
  }

  // Whether the key reached is the key of the name asked for; a user's classes are a hive of their
  // own, which the system links in: ...\Software\Classes\X is HKEY_USERS\<hive>_Classes\X.
  static bool ReachedAsAsked(std::string_view opened, std::string_view asked) {
    // An equal name settles it. Otherwise only the classes hive may differ: asked for
    // HKEY_USERS\X\Software\Classes\CLSID, the name HKEY_USERS\X_Classes\CLSID is accepted. There
    // the rest is "\clsid" and what remains between the root and the rest is "x_classes".
    if (EqualsIgnoreCase(opened, asked)) return true;
    const std::string lower_asked = ToLowerAscii(asked);
    constexpr std::string_view kClassesOnPath = "\\software\\classes";
    const std::size_t at = lower_asked.find(kClassesOnPath);
    if (at == std::string::npos) return false;
    const std::string rest = lower_asked.substr(at + kClassesOnPath.size());
    const std::string lower_opened = ToLowerAscii(opened);
    constexpr std::string_view kUsers = "hkey_users\\";
    // The length is tested before the subtraction below, which would wrap if the opened name were
    // shorter than the root and the rest together.
    if (!lower_opened.starts_with(kUsers) || lower_opened.size() < kUsers.size() + rest.size()) return false;
    const std::string_view hive =
        std::string_view(lower_opened).substr(kUsers.size(), lower_opened.size() - kUsers.size() - rest.size());
    // The part in the middle must be one key name. Without the backslash test a deeper key that
    // merely ends in "_classes" would be taken for a hive.
    return lower_opened.ends_with(rest) && hive.ends_with("_classes") && hive.find('\\') == std::string_view::npos;
  }

  TRegistryKeyPtr Checked(TRegistryKeyPtr key, std::string_view asked, TRegistryView view) {
    // Failing to find out whether the key is a link is treated like finding one: the key is noted
    // and not read.
    const auto link = key->IsLink();
    if (!link.Ok() || link.value) {
      NotRead(TStartupNotReadReason::KeyIsLink, NameOf(*key, asked), view);
      return nullptr;
    }
    return key;
  }

  // Replaces the name a user's hive is loaded under by the user's SID, so that rows and notes do
  // not depend on where it was loaded. The comparison is of leading text, not of a whole key name,
  // so the hive of the same name with _Classes after it is renamed too. Other names, and all names
  // when no user was given, come back unchanged.
  std::string UserName(std::string name) const {
    if (user_ == nullptr) return name;
    const std::string loaded = std::string(RootKeyName(TRootKey::Users)) + "\\" + user_->key_name;
    if (EqualsIgnoreCase(std::string_view(name).substr(0, loaded.size()), loaded)) {
      name.replace(0, loaded.size(), std::string(RootKeyName(TRootKey::Users)) + "\\" + user_->sid);
    }
    return name;
  }

  // names[at...] below `key`; `each`: the name of the last "*" subkey met.
  void Descend(const TCataloguePlace& place, TRegistryKey& key, TRootKey from, const std::string& path,
               const std::vector<std::string_view>& names, std::size_t at, TRegistryView view, std::string_view each) {
    // All names are used up, so this is a key whose values, or whose own name, make the rows. A
    // place without any "*" arrives here directly from Walk.
    if (at == names.size()) {
      Values(place, key, {from, path}, view, each);
      return;
    }
    // The clock is looked at for each key on the way down, before anything below it is opened, so
    // a "*" over many subkeys is stopped between two of them.
    if (OutOfTime(NameOf(key, ""), view)) return;
    if (names[at] != "*") {
      auto sub = key.OpenSubkeyItself(Literal(names[at]), TKeyAccess::Read, false);
      if (!sub.Ok()) {
        if (sub.error.Kind() != TErrorKind::NotFound) {
          NotRead(TStartupNotReadReason::KeyNotOpened, NameOf(key, "") + "\\" + Literal(names[at]), view,
                  std::nullopt, kRegNone, sub.error);
        }
        return;
      }
      if (auto checked = Checked(std::move(sub.value.key), "", view)) {
        // `path` grows with the names asked for, not with those the registry reports, so that root
        // and path together open the same key again later. `each` is handed on unchanged, as a
        // fixed name is not what a "*" stood for.
        Descend(place, *checked, from, path + "\\" + Literal(names[at]), names, at + 1, view, each);
      }
      return;
    }
    const auto subkeys = key.SubkeyNames();
    if (!subkeys.Ok()) {
      NotRead(TStartupNotReadReason::SubkeysNotListed, NameOf(key, ""), view, std::nullopt, kRegNone, subkeys.error);
      return;
    }
    std::size_t read = 0;
    for (const std::string& name : subkeys.value) {
      // Tested before counting, so exactly subkeys_per_key names are taken and the note is made
      // only if another one exists: with a limit of 2, two subkeys make no note and a third makes
      // one. Only this key is cut short; the walk goes on.
      if (read == bounds_.subkeys_per_key) {
        NotRead(TStartupNotReadReason::SubkeysCut, NameOf(key, ""), view);
        break;
      }
      ++read;
      if (cut_) return;
      // A name with a NUL inside can be listed but never opened.
      if (name.find('\0') != std::string::npos) continue;
      auto sub = key.OpenSubkeyItself(name, TKeyAccess::Read, false);
      if (!sub.Ok()) {
        if (sub.error.Kind() != TErrorKind::NotFound) {
          NotRead(TStartupNotReadReason::KeyNotOpened, NameOf(key, "") + "\\" + name, view, std::nullopt, kRegNone,
                  sub.error);
        }
        // One subkey that cannot be opened does not end the loop; the ones after it are still
        // read.
        continue;
      }
      if (auto checked = Checked(std::move(sub.value.key), "", view)) {
        // `name` lives in this frame's list of subkeys, which outlasts the recursive call, so
        // passing it as a view is sound. With two "*" in a key the inner one replaces the outer.
        Descend(place, *checked, from, path + "\\" + name, names, at + 1, view, name);
      }
    }
  }

  // Where a key is opened from, for a clean that opens it again.
  struct TOpenedAs {
    TRootKey root;
    // A reference to the path of the Descend that called Values; it is valid for that call only,
    // and Values copies it into the row.
    const std::string& path;
  };

  // Makes the rows of one key. Everything the rows have in common is put into `where`, which is
  // copied for each value; a KeyName place stops there and uses the subkey's name as its text,
  // without reading any value.
  void Values(const TCataloguePlace& place, TRegistryKey& key, const TOpenedAs& opened, TRegistryView view,
              std::string_view each) {
    const std::string key_name = NameOf(key, "");
    const auto registry_name = key.Path();
    TPlaceRow where{.place = &place,
                    .key = key_name,
                    .root = opened.root,
                    .path = opened.path,
                    .registry_key = registry_name.Ok() ? registry_name.value : key_name,
                    .view = view};
    if (user_ != nullptr) {
      where.user_sid = user_->sid;
      where.user = user_->account;
    }
    if (place.values == TPlaceValues::KeyName) {
      where.value_name = each;
      AddElements(where, std::string(each));
      return;
    }
    auto read = key.Values();
    if (!read.Ok()) {
      NotRead(TStartupNotReadReason::ValuesNotListed, key_name, view, std::nullopt, kRegNone, read.error);
      return;
    }
    // The default value is the one with the empty name, so Default and Named places share the
    // comparison below, and places that take All skip it.
    const std::string_view wanted = place.values == TPlaceValues::Default ? std::string_view() : place.value;
    for (TNamedValue& named : read.value) {
      if (cut_) return;
      if (place.values != TPlaceValues::All && !EqualsIgnoreCase(named.name, wanted)) continue;
      if (named.unread != TValueUnread::None) {
        NotRead(named.unread == TValueUnread::TooLarge ? TStartupNotReadReason::ValueTooLarge
                                                       : TStartupNotReadReason::ValueKeepsGrowing,
                key_name, view, named.name, named.value.type);
        // A value too large or still changing is noted by name, and the key's other values are
        // still read.
        continue;
      }
      // A value that no longer fits the budget ends the whole walk, not just this key. Values
      // passed over by name or never read cost nothing, while those of a type dropped further down
      // are charged.
      if (named.value.data.size() > bytes_left_) {
        Cut(key_name, view);
        return;
      }
      bytes_left_ -= named.value.data.size();
      const std::uint32_t type = named.value.type;
      std::string_view text = named.value.data;
      std::string packed;
      // Both conditions are needed: a packed item is binary, and a plain string in such a place is
      // handled like any other string.
      if (place.data == TPlaceData::PackedPath && type == kRegBinary) {
        packed = PackedPathOf(text);
        // `packed` is declared outside this block because `text` only points into it and is used
        // until the copy below.
        text = packed;
      } else if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz) {
        continue;  // no command
      } else if (type != kRegMultiSz) {
        // A string up to its NUL; a list of strings whole, without its closing NULs.
        text = RegistryText(named.value).value_or("");
      } else {
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      }
      TPlaceRow row = where;
      row.value_name = named.name;
      row.type = type;
      // The text is copied before the value is moved on the next lines, since `text` may point
      // into that value's own data.
      const std::string whole(text);
      // One shared object holds the original value for all the rows made from it, so a list of
      // five programs does not store its data five times.
      row.value = std::make_shared<const TRegistryValue>(std::move(named.value));
      AddElements(row, whole);
    }
  }

  // The file a CLSID names, from the machine's registration in the view (InprocServer32, else
  // LocalServer32); the CLSID itself where none names one.
  std::string ClassFile(const std::string& clsid, TRegistryView view) {
    // The first server that names a file wins, so LocalServer32 counts only when InprocServer32 is
    // missing, is a link or has an empty default value.
    for (const std::string_view server : {"InprocServer32", "LocalServer32"}) {
      const std::string path = std::string(kClassesPath) + "\\CLSID\\" + clsid + "\\" + std::string(server);
      auto key = Registry().OpenKey(TRootKey::LocalMachine, path, TKeyAccess::Read, view, TLinks::OpenLinkItself);
      if (!key.Ok()) continue;
      const auto link = key.value->IsLink();
      if (!link.Ok() || link.value) continue;
      if (const auto file = key.value->ReadString(""); file && !file->empty()) return *file;
    }
    return clsid;
  }

  void AddElements(const TPlaceRow& where, const std::string& text) {
    const TCataloguePlace& place = *where.place;
    std::size_t index = 0;
    // One element more than there is room for is asked for, so that an overflow is noticed: with a
    // limit of 100 and 98 rows held, three are asked for, two become rows and the third causes the
    // cut. A list that fits exactly makes no note. The rows never exceed the limit, which keeps
    // the subtraction from wrapping.
    for (std::string& element : PlaceElements(place.data, where.type, text, bounds_.rows - scan_.rows.size() + 1)) {
      if (scan_.rows.size() >= bounds_.rows) {
        Cut(where.key, where.view);
        return;
      }
      TPlaceRow row = where;
      // Counts the non-empty elements of the value from 0, in the order PlaceElements gives them;
      // "a,,b" numbers b as 1.
      row.element = index++;
      // For a class id the row shows the file behind it, looked up in the same view as the place;
      // the element is moved only in the other case, where nothing else needs it.
      row.program = place.data == TPlaceData::Clsid ? ClassFile(element, where.view) : std::move(element);
      row.row = ToLowerAscii(row.program);
      // Compared after the lookup, so for a class id it is the file found, not the id, that is
      // held against the default.
      row.system_default = IsSystemDefault(place, row.program, windows_folder_);
      scan_.rows.push_back(std::move(row));
    }
  }

  const TUserHiveKeys* user_;
  std::string_view windows_folder_;
  const TCatalogueBounds& bounds_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t bytes_left_;
  bool cut_ = false;
  // What was named not read already, whose user included.
  std::set<std::tuple<TStartupNotReadReason, TRegistryView, std::string, std::optional<std::string>, std::string>>
      named_;
  TCatalogueScan& scan_;
};

}  // namespace

// Reads the given places under the roots that `whose` allows, the machine's first, then the
// user's, then the user's classes, each in the order of `places`. `user` counts only for UserOnly;
// in the other cases a user's keys are those of the current user.
TCatalogueScan ReadCatalogue(std::span<const TCataloguePlace> places, TCatalogueWhose whose,
                             const TUserHiveKeys* user, std::string_view windows_folder,
                             const TCatalogueBounds& bounds) {
  TCatalogueScan scan;
  // Without this, a missing user would make the walk fall back to HKEY_CURRENT_USER and report the
  // wrong person's programs as the ones asked for.
  if (whose == TCatalogueWhose::UserOnly && user == nullptr) return scan;
  // One walk serves all roots, so the limits hold for the scan as a whole: if the machine's places
  // use up the time, the user's are not read, and the scan's not_read says where it stopped.
  TCatalogueWalk walk(whose == TCatalogueWhose::UserOnly ? user : nullptr, windows_folder, bounds, scan);
  for (const TPlaceRoot root : {TPlaceRoot::Machine, TPlaceRoot::User, TPlaceRoot::UserClasses}) {
    if (root == TPlaceRoot::Machine && whose == TCatalogueWhose::UserOnly) continue;
    if (root != TPlaceRoot::Machine && whose == TCatalogueWhose::MachineOnly) continue;
    for (const TCataloguePlace& place : places) {
      // Listed places are left out because their rows come from the form's own scanner; reading
      // them here as well would show those entries twice.
      if (!place.listed && Has(place.roots, root)) walk.Walk(place, root);
    }
  }
  return scan;
}
