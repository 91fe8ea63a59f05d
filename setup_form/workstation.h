#pragma once
// What the setup form and the command-line program share, so that the two can never disagree:
// the settings in the registry, the startup list, and the workstation programs that Accept & Run
// registers and starts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/registry.h"
#include "platform/shell.h"

// The application's title; also the name of the lock that marks a running setup form.
inline constexpr std::string_view kApplicationTitle = "Orvella Setup";
// The same mark in the name space of every logon session: the command line, run by a deployment
// tool as SYSTEM, sees a form open in the operator's session only there.
inline constexpr std::string_view kMachineWideLockName = "Global\\Orvella Setup";

// The computer name the server field starts with and falls back to: a valid NetBIOS name.
inline constexpr std::string_view kDefaultServerName = "ORVELLASRV";
inline constexpr std::string_view kDefaultPort = "4777";
inline constexpr std::string_view kDefaultInstallDir = "C:";

inline constexpr std::string_view kSettingsKey = "Software\\Wendal\\Orvella";
inline constexpr std::string_view kRunServicesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
inline constexpr std::string_view kServiceValueName = "orvellaserve";

inline constexpr std::string_view kServeProgram = "orvellaserve9x.exe";
inline constexpr std::string_view kClientProgram = "orvellaxp.exe";
inline constexpr std::string_view kServiceCommand = "net start orvellaxp";
inline constexpr std::string_view kKeepFileName = "keep.ini";

// Accept & Run's answers to a blank field.
inline constexpr std::string_view kBlankServerMessage = "Please type a valid server name or IP";
inline constexpr std::string_view kBlankPortMessage = "Please type a valid Port";

// A text setting of the settings key, or the default when it is missing or not text.
std::string ReadSetting(std::string_view name, std::string_view default_value);
// The setting as the registry holds it, whatever its type; none when it is missing, and the error
// when the key or the value cannot be read (a missing key is a missing value).
TRegistryResult<std::optional<TRegistryValue>> ReadStoredValue(std::string_view name);
// The text setting as stored; none when it is missing, not text, or cannot be read.
std::optional<std::string> ReadStoredSetting(std::string_view name);
// Writes a text value (REG_SZ) under HKEY_LOCAL_MACHINE; the error when it was refused.
TSystemError WriteSetting(std::string_view key, std::string_view name, const std::string& text);

// Stores a text setting of the settings key as Accept & Run does, unless it holds that text
// already: a value that is as wanted is no change, and is neither written nor logged.
struct [[nodiscard]] TSettingStore {
  bool unchanged = false;
  TSystemError error;  // the write was refused
};
TSettingStore StoreSetting(std::string_view name, const std::string& text);
// The install folder: "dir" followed by one "\", whatever "dir" ends with; "C:\" when "dir" is
// missing, not text or empty.
std::string ReadInstallDir();
// Whether "dir" names an install folder: it is there, text and not empty.
bool InstallDirIsSet();

struct TProcessInfo;

// A window's row in the startup list: "exe-caption-class", lower-cased (A to Z only).
std::string WindowRow(const TProcessInfo& window);

// The startup list as the form fills it: the scanner's rows in list mode, then one row per
// top-level window of a fresh snapshot; and what of the startup locations could not be read
// (the form lists the rest, as this does).
TStartupRows StartupListRows();
// Appends one row per window of the process viewer's last refresh (ProcessList) to the rows.
void AppendWindowRows(std::vector<std::string>& rows);

// One program Accept & Run started, or tried to.
struct TWorkstationLaunch {
  std::string file;  // as handed to the launcher
  TLaunchResult result;
  // Why a program of the install folder that is there was not started: others may change it, or a
  // folder above it, or that could not be told.
  std::optional<TProgramCheck> refused;
};

struct TWorkstationStart {
  // The service start value, when the service program is there and the value was written.
  std::optional<std::string> service_value;
  bool service_value_unchanged = false;  // it named that file already, and was not written again
  TSystemError service_value_error;
  std::vector<TWorkstationLaunch> launches;  // in the order started
};

// Registers and starts the workstation programs from the install folder: the service program
// (registered as the service start value) when it is there, else the service command; then the
// client. Waits for none of them. A program of the install folder is started only when nobody but
// the administrators can change it and the folders above it (TShell::CheckProgram), and held as
// checked until it has started; a refused service program is not registered either (a start value
// that names a file others may change is the same hole), and the service command, which runs the
// system folder's program, takes its place as when the file is missing.
TWorkstationStart StartWorkstationPrograms(const std::string& install_dir);
// What the operator is told when a program was refused: a line for each, then the advice; empty
// when none was.
std::string RefusedProgramsText(const TWorkstationStart& started);
inline constexpr std::string_view kRefusedProgramAdvice =
    "Only the administrators, SYSTEM and TrustedInstaller may be able to change a program that Orvella Setup "
    "starts with administrator rights, and every folder above it. Give what is named above the access list that "
    "the README's troubleshooting shows, then run the setup again.";

// Whether a line of StartChanges goes into the log: a value that was as wanted already is said,
// and is no change.
enum class TChangeKind {
  Change,
  AsWanted,
};

// The texts of the changes above, as the command line prints them and the log keeps them.
struct TChange {
  bool done = false;  // false: it was tried and failed
  std::string text;
  TChangeKind kind = TChangeKind::Change;
};
// Where WriteSetting writes: "HKEY_LOCAL_MACHINE\<key> (32-bit view)".
std::string SettingsPlace(std::string_view key);
std::string WroteSettingText(std::string_view key, std::string_view name, std::string_view value);
// "Not written: ip to ... (32-bit view): access is denied", for the log of a write that was refused.
std::string NotWrittenSettingText(std::string_view key, std::string_view name, const TSystemError& error);
std::string UnchangedSettingText(std::string_view key, std::string_view name, std::string_view value);
std::string SavedKeepListText(std::string_view path, std::size_t rows);
std::vector<TChange> StartChanges(const TWorkstationStart& started);
