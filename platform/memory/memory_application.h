#pragma once
// The application object without a window: the title is kept as the window's text would be.
#include <string>

#include "platform/application.h"

class TMemoryApplication final : public TApplication {
 public:
  std::string Title() const override { return title_.substr(0, kMaxTitleLength); }
  void SetTitle(std::string_view title) override { title_ = std::string(title); }
  void SetShowMainForm(bool show) override { show_main_form_ = show; }
  void Terminate() override { ++terminate_calls_; }

  bool ShowMainForm() const { return show_main_form_; }
  int TerminateCalls() const { return terminate_calls_; }

 private:
  std::string title_;
  bool show_main_form_ = true;
  int terminate_calls_ = 0;
};
