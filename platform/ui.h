#pragma once
// The user-interface service: a form described by a table of controls, the events it raises and
// the operations its handlers use on its controls. The handlers see only TFormControls, so they
// run without a window in the tests.
//
// Contract, pinned by tests/contract/form_controls_contract_test.cpp:
// - List rows keep the order they were added in; at most one row is selected. Replacing the rows
//   or deleting the selected row leaves no row selected; deleting a row above the selected one
//   keeps the same row selected.
// - Texts are ANSI bytes and come back as they were set.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TControlId = int;

enum class TControlKind { Label, Edit, ListBox, Button };

// Positions and sizes in pixels at 96 dpi; the implementation scales them to the system's.
struct TControlLayout {
  TControlId id = 0;
  TControlKind kind = TControlKind::Label;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string_view text{};
  bool centred = false;   // labels: text centred
  bool bold = false;      // buttons
  bool tab_stop = false;  // in the tab order, which is the order of the table
  std::string_view tooltip{};
  int row_height = 0;     // list boxes
};

struct TFormLayout {
  std::string_view caption{};
  int client_width = 0;   // at 96 dpi
  int client_height = 0;
  std::string_view font_name{};
  int font_points = 0;
  std::span<const TControlLayout> controls{};
};

class TFormControls;

// What a form does when its window raises an event.
class TFormEvents {
 public:
  virtual ~TFormEvents() = default;

  // The form's controls exist; the form is being created and is not shown yet.
  virtual void OnCreate(TFormControls& controls) = 0;
  // Every time the form becomes the active window.
  virtual void OnActivate() = 0;
  virtual void OnClick(TControlId control) = 0;
  virtual void OnDoubleClick(TControlId control) = 0;
};

enum class TMessageIcon { None, Error };

class TFormControls {
 public:
  virtual ~TFormControls() = default;

  virtual std::string Text(TControlId control) const = 0;
  virtual void SetText(TControlId control, std::string_view text) = 0;

  virtual std::vector<std::string> Rows(TControlId list) const = 0;
  virtual void SetRows(TControlId list, const std::vector<std::string>& rows) = 0;
  virtual void AddRow(TControlId list, std::string_view row) = 0;
  virtual void DeleteRow(TControlId list, std::size_t index) = 0;
  virtual std::optional<std::size_t> SelectedRow(TControlId list) const = 0;
  virtual void SelectRow(TControlId list, std::optional<std::size_t> index) = 0;

  virtual void Focus(TControlId control) = 0;
  // A modal box over the form with one OK button; returns when it is closed.
  virtual void ShowMessageBox(std::string_view text, std::string_view caption, TMessageIcon icon) = 0;
  // Closes the form; closing the main form ends the event loop.
  virtual void Close() = 0;
};
