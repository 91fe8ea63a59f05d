#pragma once
// The application object without a real window. Given the in-memory desktop, its window is one of
// that desktop's top-level windows, and the title is that window's text, as on Windows; without
// one, the title is kept as the window's text would be.
#include <string>

#include "platform/application.h"
#include "platform/memory/memory_single_instance.h"

class TMemoryApplication final : public TApplication {
 public:
  TMemoryApplication() = default;
  explicit TMemoryApplication(TMemorySingleInstance& desktop) : desktop_(&desktop), window_(desktop.AddWindow("")) {}

  std::string Title() const override {
    return (desktop_ != nullptr ? desktop_->WindowText(window_) : title_).substr(0, kMaxTitleLength);
  }
  void SetTitle(std::string_view title) override {
    if (desktop_ != nullptr) {
      desktop_->SetWindowText(window_, std::string(title));
    } else {
      title_ = std::string(title);
    }
  }
  void SetShowMainForm(bool show) override { show_main_form_ = show; }
  void Terminate() override { ++terminate_calls_; }

  bool ShowMainForm() const { return show_main_form_; }
  int TerminateCalls() const { return terminate_calls_; }
  // The application's window on the desktop it was given; 0 without one.
  TWindowHandle Window() const { return window_; }

 private:
  TMemorySingleInstance* desktop_ = nullptr;
  TWindowHandle window_ = 0;
  std::string title_;
  bool show_main_form_ = true;
  int terminate_calls_ = 0;
};
