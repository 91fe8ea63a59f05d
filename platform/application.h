#pragma once
// The application object: the program's own top-level window that stands for it on the taskbar
// and carries its title, the switch that lets the event loop show the main form, and the end of
// the event loop.
#include <string>
#include <string_view>

inline constexpr std::size_t kMaxTitleLength = 255;

class TApplication {
 public:
  virtual ~TApplication() = default;

  // The text of the application window, read back from it: at most kMaxTitleLength characters.
  virtual std::string Title() const = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // Cleared, the event loop never shows the main form.
  virtual void SetShowMainForm(bool show) = 0;
  // Asks the event loop to end and returns at once.
  virtual void Terminate() = 0;
};
