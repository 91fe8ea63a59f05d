#pragma once
// The application object over the Windows API: a window of its own that carries the title and
// stands for the program on the taskbar, the main form (owned by that window), and the event
// loop. Windows only.
#include <memory>
#include <vector>

#include "platform/application.h"
#include "platform/ui.h"
#include "platform/win32/win32_form.h"
#include "platform/win32/windows_api.h"

class TWin32Application final : public TApplication {
 public:
  explicit TWin32Application(HINSTANCE instance);
  ~TWin32Application() override;
  TWin32Application(const TWin32Application&) = delete;
  TWin32Application& operator=(const TWin32Application&) = delete;

  // Registers the window classes, turns on the common controls and creates the application
  // window. Called once, before anything else.
  void Initialize();

  std::string Title() const override;
  void SetTitle(std::string_view title) override;
  void SetShowMainForm(bool show) override { show_main_form_ = show; }
  void Terminate() override;

  // Creates the form; its creation event has run when this returns. The first form created is
  // the main form: closing it ends the event loop.
  TWin32Form& CreateForm(const TFormLayout& layout, TFormEvents& events);
  // Destroys the main form without its ever being shown.
  void DiscardMainForm();
  // Shows the main form unless the switch was cleared, then handles messages until the loop ends.
  // Returns at once when the main form should show but has no window.
  void Run();

  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND MainFormWindow() const;
  void FormFollowsWindow(WPARAM size_type);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  std::vector<std::unique_ptr<TWin32Form>> forms_;  // the first is the main form
  bool show_main_form_ = true;
  bool main_form_shown_ = false;  // once shown, the main form is hidden only while minimized
};
