#include "setup_form/workstation.h"

#include <memory>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_scan.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "settings/registry_store.h"
#include "setup_form/launch_program.h"

std::string ReadSetting(std::string_view name, std::string_view default_value) {
  return ReadRegistryValue(TRootKey::LocalMachine, kSettingsKey, name, Variant::String(std::string(default_value)))
      .Text();
}

namespace {

TRegistryResult<std::optional<TRegistryValue>> ReadValueIn(std::string_view key_name, std::string_view name) {
  // Where the store keeps the settings: the 32-bit view (see SettingsPlace).
  auto key = Registry().OpenKey(TRootKey::LocalMachine, key_name, TKeyAccess::Read, TRegistryView::Only32Bit);
  if (key.error.Kind() == TErrorKind::NotFound) return {};
  if (!key.Ok()) return {std::nullopt, key.error};
  return key.value->QueryValue(name);
}

// Whether the value holds what WriteSetting would write: the text as a REG_SZ. Another type of the
// same text (REG_EXPAND_SZ, say) is read otherwise by the system, and is written over.
bool HoldsWrittenText(std::string_view key, std::string_view name, const std::string& text) {
  const auto value = ReadValueIn(key, name);
  if (!value.Ok() || !value.value || value.value->type != kRegSz) return false;
  const auto held = RegistryText(*value.value);
  return held && *held == text;
}

}  // namespace

TRegistryResult<std::optional<TRegistryValue>> ReadStoredValue(std::string_view name) {
  return ReadValueIn(kSettingsKey, name);
}

std::optional<std::string> ReadStoredSetting(std::string_view name) {
  const auto value = ReadStoredValue(name);
  if (!value.Ok() || !value.value) return std::nullopt;
  const auto text = RegistryText(*value.value);
  if (!text) return std::nullopt;
  return std::string(*text);
}

TSystemError WriteSetting(std::string_view key, std::string_view name, const std::string& text) {
  return TryWriteRegistryValue(TRootKey::LocalMachine, key, name, Variant::String(text));
}

TSettingStore StoreSetting(std::string_view name, const std::string& text) {
  // As the form and check read it: the text, up to its end. check calls anything else a difference.
  if (ReadStoredSetting(name) == text) return {true, {}};
  return {false, WriteSetting(kSettingsKey, name, text)};
}

std::string ReadInstallDir() {
  // An empty "dir" made "\keep.ini": the root of whatever drive the caller's current folder is on (a
  // deployment's share, say). It counts as no "dir" at all.
  std::string dir = ReadSetting("dir", kDefaultInstallDir);
  if (dir.empty()) dir = kDefaultInstallDir;
  return dir + "\\";
}

bool InstallDirIsSet() {
  const std::optional<std::string> dir = ReadStoredSetting("dir");
  return dir && !dir->empty();
}

std::string WindowRow(const TProcessInfo& window) {
  std::string row;
  // The 2 is for the two dashes; with it the appends fit without growing the string.
  row.reserve(window.ExeName.size() + window.Caption.size() + window.ClassName.size() + 2);
  row.append(window.ExeName).append(1, '-').append(window.Caption).append(1, '-').append(window.ClassName);
  return ToLowerAscii(row);
}

TStartupRows StartupListRows() {
  TStartupRows listed = ListStartupRows();
  RefreshProcessList();
  AppendWindowRows(listed.rows);
  return listed;
}

void AppendWindowRows(std::vector<std::string>& rows) {
  const std::vector<TProcessInfo>& windows = ProcessList();
  rows.reserve(rows.size() + windows.size());
  for (const TProcessInfo& window : windows) rows.push_back(WindowRow(window));
}

namespace {

TWorkstationLaunch Launch(std::string file) {
  const TLaunchResult result = LaunchProgram(file, "", "", kShowShow);
  return {std::move(file), result, std::nullopt};
}

// A program of the install folder, checked; none when it is not there.
std::unique_ptr<TCheckedProgram> CheckedProgram(const std::string& file) {
  if (!Files().FileExists(file)) return nullptr;
  std::unique_ptr<TCheckedProgram> program = Shell().CheckProgram(file);
  if (program->Check().trust == TProgramTrust::Missing) return nullptr;
  return program;
}

TWorkstationLaunch Refusal(std::string file, const TCheckedProgram& program) {
  return {std::move(file), kProgramRefused, program.Check()};
}

// The line of a refused program: which file, and what decided.
std::string RefusedText(const TWorkstationLaunch& launch) {
  return "Not started: " + launch.file + ": others than the administrators may be able to change " +
         launch.refused->place + " (" + launch.refused->reason + ")";
}

}  // namespace

TWorkstationStart StartWorkstationPrograms(const std::string& install_dir) {
  TWorkstationStart done;
  const std::string serve = install_dir + std::string(kServeProgram);
  bool served = false;
  if (const std::unique_ptr<TCheckedProgram> program = CheckedProgram(serve)) {
    if (program->Check().trust == TProgramTrust::Trusted) {
      // Written while the checked file is held: the value names the file that is started. One that
      // names it already is no change.
      if (HoldsWrittenText(kRunServicesKey, kServiceValueName, serve)) {
        done.service_value_unchanged = true;
      } else {
        done.service_value_error = WriteSetting(kRunServicesKey, kServiceValueName, serve);
      }
      if (!done.service_value_error.Failed()) done.service_value = serve;
      done.launches.push_back({serve, program->Start("", "", kShowShow), std::nullopt});
      served = true;
    } else {
      done.launches.push_back(Refusal(serve, *program));
    }
  }
  if (!served) done.launches.push_back(Launch(std::string(kServiceCommand)));
  const std::string client = install_dir + std::string(kClientProgram);
  if (const std::unique_ptr<TCheckedProgram> program = CheckedProgram(client)) {
    if (program->Check().trust == TProgramTrust::Trusted) {
      done.launches.push_back({client, program->Start("", "", kShowShow), std::nullopt});
    } else {
      done.launches.push_back(Refusal(client, *program));
    }
  } else {
    done.launches.push_back({client, kFileNotStarted, std::nullopt});
  }
  return done;
}

std::string RefusedProgramsText(const TWorkstationStart& started) {
  std::string text;
  for (const TWorkstationLaunch& launch : started.launches) {
    if (!launch.refused) continue;
    text += RefusedText(launch) + ".\n";
  }
  return text.empty() ? text : text + std::string(kRefusedProgramAdvice);
}

std::string SettingsPlace(std::string_view key) {
  std::string place = "HKEY_LOCAL_MACHINE\\";
  place.append(key).append(" (32-bit view)");
  return place;
}

std::string WroteSettingText(std::string_view key, std::string_view name, std::string_view value) {
  std::string text = "Wrote ";
  text.append(name).append(" = \"").append(value).append("\" to ").append(SettingsPlace(key));
  return text;
}

std::string NotWrittenSettingText(std::string_view key, std::string_view name, const TSystemError& error) {
  std::string text = "Not written: ";
  text.append(name).append(" to ").append(SettingsPlace(key)).append(": ");
  if (error.Kind() == TErrorKind::AccessDenied) return text.append("access is denied");
  return text.append("system error ").append(std::to_string(error.code));
}

std::string UnchangedSettingText(std::string_view key, std::string_view name, std::string_view value) {
  std::string text = "Unchanged ";
  text.append(name).append(" = \"").append(value).append("\" in ").append(SettingsPlace(key));
  return text;
}

std::string SavedKeepListText(std::string_view path, std::size_t rows) {
  std::string text = "Saved ";
  // A count of 1 ends in "with 1 row", 0 in "with 0 rows".
  text.append(path).append(" with ").append(std::to_string(rows)).append(rows == 1 ? " row" : " rows");
  return text;
}

namespace {

std::string LaunchFailure(const TLaunchResult& result) {
  switch (result.Kind()) {
    case TErrorKind::NotFound: return "the file was not found";
    case TErrorKind::AccessDenied: return "access is denied";
    // Kinds without words of their own keep the shell's number in the text.
    default: return "the shell answered " + std::to_string(result.code);
  }
}

}  // namespace

std::vector<TChange> StartChanges(const TWorkstationStart& started) {
  std::vector<TChange> changes;
  if (started.service_value && started.service_value_unchanged) {
    changes.push_back(
        {true, UnchangedSettingText(kRunServicesKey, kServiceValueName, *started.service_value), TChangeKind::AsWanted});
  } else if (started.service_value) {
    changes.push_back({true, WroteSettingText(kRunServicesKey, kServiceValueName, *started.service_value)});
  }
  for (const TWorkstationLaunch& launch : started.launches) {
    if (launch.refused) {
      changes.push_back({false, RefusedText(launch)});
    } else if (launch.result.started) {
      changes.push_back({true, "Started " + launch.file});
    } else {
      changes.push_back({false, "Not started: " + launch.file + " (" + LaunchFailure(launch.result) + ")"});
    }
  }
  return changes;
}
