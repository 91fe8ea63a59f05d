// The program's entry: the real platform services, the application object, the setup form and
// the event loop. The exit code is 0 on every path, a second copy's included.
#include "platform/win32/win32_application.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "setup_form/form1_layout.h"

inline constexpr char kApplicationTitle[] = "Orvella Setup";

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  TWin32Registry registry;
  TWin32Files files;
  TWin32Shell shell;
  TWin32SingleInstance single_instance;
  TWin32Windows windows;
  TWin32Processes processes;
  InstallRegistry(&registry);
  InstallWindows(&windows);
  InstallProcesses(&processes);
  InstallFiles(&files);
  InstallShell(&shell);
  InstallSingleInstance(&single_instance);

  TWin32Application application(instance);
  application.Initialize();
  application.SetTitle(kApplicationTitle);
  {
    TForm1 form(application);
    TWin32Form& window = application.CreateForm(Form1Layout(), form);
    if (form.Discarded()) {
      application.DiscardMainForm();
    } else {
      shell.SetOwner(window.Handle());
    }
    application.Run();
    application.DiscardMainForm();  // the window goes before the form's handlers and guard
  }
  return 0;
}
