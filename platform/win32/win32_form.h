#pragma once
// A form window built from its table of controls (see platform/ui.h), at the system's text size.
// Windows only. The window stores its object at WM_NCCREATE; events go to the form's handlers.
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

class TWin32Form final : public TFormControls {
 public:
  // Creates the window, owned by `owner`, and its controls; the creation event runs inside.
  TWin32Form(HINSTANCE instance, HWND owner, const TFormLayout& layout, TFormEvents& events);
  ~TWin32Form() override;
  TWin32Form(const TWin32Form&) = delete;
  TWin32Form& operator=(const TWin32Form&) = delete;

  HWND Handle() const { return window_; }
  // Shows the form; it is made centred on the desktop.
  void Show();
  // Hands a mouse message from the event loop to the form's tooltip, made once the form is drawn
  // after the first one.
  void RelayMouseMessage(const MSG& message);

  std::string Text(TControlId control) const override;
  void SetText(TControlId control, std::string_view text) override;
  std::vector<std::string> Rows(TControlId list) const override;
  void SetRows(TControlId list, const std::vector<std::string>& rows) override;
  void AddRow(TControlId list, std::string_view row) override;
  void DeleteRow(TControlId list, std::size_t index) override;
  std::optional<std::size_t> SelectedRow(TControlId list) const override;
  void SelectRow(TControlId list, std::optional<std::size_t> index) override;
  void Focus(TControlId control) override;
  void ShowMessageBox(std::string_view text, std::string_view caption, TMessageIcon icon) override;
  void Close() override;

  static void RegisterWindowClass(HINSTANCE instance);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  HWND CreateControl(const TControlLayout& layout);
  void CreateTooltip();
  void MakeDueTooltip();
  void AddTooltip(HWND control, std::string_view text);
  // 96-dpi pixels in the system's; the one place sizes are converted.
  int Scale(int pixels) const;
  HWND Control(TControlId control) const { return ::GetDlgItem(window_, control); }

  HINSTANCE instance_;
  const TFormLayout& layout_;
  TFormEvents& events_;
  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;
  HWND focus_before_ = nullptr;  // the control that had the focus when the form was last deactivated
  TUniqueFont font_;
  TUniqueFont bold_font_;
  int dpi_ = 96;
  bool tooltip_made_ = false;
  bool tooltip_due_ = false;                // its timer is set: it is made once the form is drawn
  MSG last_mouse_message_{};                // the latest mouse message before the tooltip was made
  std::vector<std::string> tooltip_texts_;  // the tooltip control keeps pointers into these
};
