#pragma once
// TForm1, the setup form: its handlers over the form's controls, the settings in the registry,
// the startup list (the scanner's rows, then the desktop's windows), "keep.ini" and the launcher.
// The window itself is the platform's (see platform/ui.h).
#include <string>
#include <string_view>
#include <vector>

#include "JustOne/just_one.h"
#include "platform/application.h"
#include "platform/single_instance.h"
#include "platform/ui.h"
#include "setup_form/form1_layout.h"
#include "setup_form/startup_list_prefetch.h"
#include "setup_form/workstation.h"

// Why the form did not open: it would show settings that are being replaced, and save them back.
inline constexpr std::string_view kWorkstationBusyMessage =
    "Orvella Setup is changing this workstation elsewhere now: orvella-setup-cli (setup, clean or undo), "
    "or the setup form in another logon session. The form does not open meanwhile, so that it cannot "
    "overwrite that work. Start it again when that has finished.";

class TForm1 final : public TFormEvents {
 public:
  explicit TForm1(TApplication& application);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The window's events.
  void OnCreate(TFormControls& controls) override;
  void OnActivate() override;  // runs FormActivate at the first activation only
  void OnClick(TControlId control) override;
  void OnDoubleClick(TControlId control) override;

  void FormCreate();
  void FormActivate();
  void Button1Click();
  void Button2Click();
  void Button4Click();
  void banlistDblClick();
  void keeplistDblClick();
  void XJustOne1AlreadyExist(TXJustOne& sender);
  // The workstation is being changed elsewhere (the command line, or a form in another logon
  // session): says so, in a box captioned with the application title, before the copy ends.
  void XJustOne1HeldElsewhere(TXJustOne& sender);

  // Refreshes the window and process snapshot and appends one window row per window to banlist.
  void add_ra();

  // From the form's creation on, once the guard has let this copy start, the startup list is read
  // on threads of its own while the form is made and shown; the first activation puts it together.
  // Off, it is all read at the first activation.
  void SetReadStartupListAhead(bool value) { read_startup_list_ahead_ = value; }

  const std::string& InstallDir() const { return install_dir_; }
  // The guard found another copy: the form is to be discarded, unshown, once its creation is over.
  bool Discarded() const { return discarded_; }

  TXJustOne XJustOne1;

 private:
  TFormControls& Controls();
  void ShowError(const std::string& message);

  TApplication& application_;
  TFormControls* controls_ = nullptr;
  std::string install_dir_;
  bool activated_ = false;
  // "keep.ini" was there when the form opened but could not be read whole: Accept & Run leaves it alone.
  bool keep_file_unread_ = false;
  bool discarded_ = false;
  bool read_startup_list_ahead_ = false;
  TStartupListPrefetch startup_list_;
};
