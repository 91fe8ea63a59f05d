#include "setup_form/form1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ProcessViewer/process_viewer.h"
#include "platform/files.h"
#include "setup_form/is_blank.h"
#include "setup_form/change_log.h"
#include "setup_form/keep_file.h"

namespace {

// Said when Accept & Run leaves alone a "keep.ini" that could not be read whole when the form opened.
std::string KeepFileLeftMessage(std::string_view path) {
  return "The keep list was not saved: \"" + std::string(path) +
         "\" could not be read whole when the form opened and is left as it is";
}

}  // namespace

TForm1::TForm1(TApplication& application) : XJustOne1(application), application_(application) {
  XJustOne1.SetSwitchToPrevious(true);
  XJustOne1.SetAlreadyExist([this](TXJustOne& sender) { XJustOne1AlreadyExist(sender); });
  XJustOne1.SetHeldElsewhere([this](TXJustOne& sender) { XJustOne1HeldElsewhere(sender); });
}

TFormControls& TForm1::Controls() {
  if (controls_ == nullptr) {
    std::fputs("Orvella Setup: the form has no controls yet\n", stderr);
    std::abort();
  }
  return *controls_;
}

void TForm1::OnCreate(TFormControls& controls) {
  controls_ = &controls;
  FormCreate();
}

void TForm1::OnActivate() {
  if (activated_) return;
  activated_ = true;
  FormActivate();
}

void TForm1::OnClick(TControlId control) {
  switch (control) {
    case kButton1: Button1Click(); break;
    case kButton2: Button2Click(); break;
    case kButton3: banlistDblClick(); break;
    case kButton4: Button4Click(); break;
    default: break;
  }
}

void TForm1::OnDoubleClick(TControlId control) {
  if (control == kBanlist) banlistDblClick();
  if (control == kKeeplist) keeplistDblClick();
}

void TForm1::FormCreate() {
  XJustOne1.SetApplicationTitle(application_.Title());
  // The guard takes the workstation's lock, under the title and the title for every session
  // (kMachineWideLockName), and holds it while this copy runs.
  XJustOne1.SetEnabled(true);
  // A copy that does not open ends before it starts any of this.
  if (discarded_) return;
  if (read_startup_list_ahead_) startup_list_.Start();
}

// The form goes only after the guard's start step has returned: the guard belongs to the form.
void TForm1::XJustOne1AlreadyExist(TXJustOne&) { discarded_ = true; }

// The caption is the title the program set: the guard may have emptied the application window's
// text by now, in its search for a copy in this session.
void TForm1::XJustOne1HeldElsewhere(TXJustOne&) {
  Controls().ShowMessageBox(kWorkstationBusyMessage, kApplicationTitle, TMessageIcon::None);
}

void TForm1::FormActivate() {
  TFormControls& controls = Controls();
  install_dir_ = ReadInstallDir();
  controls.SetText(kEdit1, ReadSetting("ip", kDefaultServerName));
  controls.SetText(kPort, ReadSetting("port", kDefaultPort));
  controls.SetText(kLabel3, install_dir_);

  const std::string keep_file = install_dir_ + std::string(kKeepFileName);
  if (Files().FileExists(keep_file)) {
    TKeepListLoad loaded = LoadKeepList(keep_file);
    if (loaded.error) {
      keep_file_unread_ = true;
      ShowError(*loaded.error);
      return;
    }
    controls.SetRows(kKeeplist, loaded.rows);
    if (loaded.hides_text) {
      // The rows after the NUL are not shown: a save would lose them.
      keep_file_unread_ = true;
      ShowError(HiddenTextMessage(keep_file) + ", and Accept & Run will leave the file as it is");
    }
  }
  // The startup list, filled once. The list box takes the rows in one pass; filling it twice, or
  // reading it back, costs more under load than the scan itself.
  controls.SetRows(kBanlist, startup_list_.Rows());
  controls.Focus(kEdit1);
}

void TForm1::add_ra() {
  std::vector<std::string> rows = Controls().Rows(kBanlist);
  RefreshProcessList();
  for (const TProcessInfo& window : ProcessList()) rows.push_back(WindowRow(window));
  Controls().SetRows(kBanlist, rows);
}

void TForm1::Button1Click() {
  TFormControls& controls = Controls();
  const std::string title = application_.Title();
  if (IsBlank(controls.Text(kEdit1))) {
    controls.ShowMessageBox(kBlankServerMessage, title, TMessageIcon::None);
    controls.SetText(kEdit1, kDefaultServerName);
    controls.Focus(kEdit1);
    return;
  }
  if (IsBlank(controls.Text(kPort))) {
    controls.ShowMessageBox(kBlankPortMessage, title, TMessageIcon::None);
    controls.SetText(kPort, kDefaultPort);
    controls.Focus(kPort);
    return;
  }
  // Every change goes into the log, and so does what failed; the form says nothing of a log that
  // cannot be written: the work it records goes on regardless.
  TChangeLog log(install_dir_, "form");
  const auto record = [&](std::string_view what) { static_cast<void>(log.Write(what)); };
  // A write the registry refuses shows nothing: the fields stay as typed and the work goes on.
  for (const auto& [name, control] : {std::pair<std::string_view, TControlId>{"ip", kEdit1}, {"port", kPort}}) {
    const std::string text = controls.Text(control);
    const TSettingStore stored = StoreSetting(name, text);
    if (stored.error.Failed()) {
      record(NotWrittenSettingText(kSettingsKey, name, stored.error));
    } else if (!stored.unchanged) {
      record(WroteSettingText(kSettingsKey, name, text));
    }
  }
  const std::string keep_file = install_dir_ + std::string(kKeepFileName);
  std::vector<std::string> said_after;  // shown once the work is done and the lock let go
  if (keep_file_unread_) {
    // The keep list on the form is not the file's: saving it would lose the rows nobody saw.
    record(KeepFileLeftMessage(keep_file));
    said_after.push_back(KeepFileLeftMessage(keep_file));
  } else {
    const std::vector<std::string> kept = controls.Rows(kKeeplist);
    if (auto error = SaveKeepList(keep_file, kept)) {
      record(*error);
      ShowError(*error);
      return;
    }
    record(SavedKeepListText(keep_file, kept.size()));
  }
  const TWorkstationStart started = StartWorkstationPrograms(install_dir_);
  if (started.service_value_error.Failed()) {
    record(NotWrittenSettingText(kRunServicesKey, kServiceValueName, started.service_value_error));
  }
  for (const TChange& change : StartChanges(started)) {
    if (change.kind == TChangeKind::Change) record(change.text);
  }
  if (const std::string refused = RefusedProgramsText(started); !refused.empty()) said_after.push_back(refused);
  // Nothing more is changed: a box that nobody answers (overnight, say) keeps no deployment step
  // from running.
  XJustOne1.LetGo();
  for (const std::string& message : said_after) ShowError(message);
  controls.Close();
}

void TForm1::banlistDblClick() {
  TFormControls& controls = Controls();
  const auto selected = controls.SelectedRow(kBanlist);
  if (!selected) return;
  const std::vector<std::string> startup = controls.Rows(kBanlist);
  if (*selected >= startup.size()) return;
  const std::string& row = startup[*selected];
  const std::vector<std::string> kept = controls.Rows(kKeeplist);
  if (std::find(kept.begin(), kept.end(), row) == kept.end()) controls.AddRow(kKeeplist, row);
}

void TForm1::keeplistDblClick() {
  TFormControls& controls = Controls();
  if (const auto selected = controls.SelectedRow(kKeeplist)) controls.DeleteRow(kKeeplist, *selected);
}

void TForm1::Button2Click() { Controls().SetRows(kKeeplist, Controls().Rows(kBanlist)); }

void TForm1::Button4Click() { Controls().SetRows(kKeeplist, {}); }

// The application's error box: the message with a closing period, an OK button and the error icon.
void TForm1::ShowError(const std::string& message) {
  std::string text = message;
  if (text.empty() || text.back() != '.') text += '.';
  Controls().ShowMessageBox(text, application_.Title(), TMessageIcon::Error);
}
