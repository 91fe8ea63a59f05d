// The program's entry: the real platform services, the application object, the setup form and
// the event loop. The exit code is 0 on every path, a second copy's included.
#include "platform/win32/win32_application.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "setup_form/form1_layout.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Made first, so that they go last: the form joins its start-up readers, which use them, when it
  // goes at the end of the block below.
  TWin32Services services;
  TWin32Application application(instance);
  application.Initialize();
  application.SetTitle(kApplicationTitle);
  {
    TForm1 form(application);
    form.SetReadStartupListAhead(true);
    TWin32Form& window = application.CreateForm(Form1Layout(), form);
    if (form.Discarded()) {
      application.DiscardMainForm();
    } else {
      services.shell.SetOwner(window.Handle());
    }
    application.Run();
    application.DiscardMainForm();  // the window goes before the form's handlers and guard
  }
  return 0;
}
