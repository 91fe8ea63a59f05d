#pragma once
// A form's controls without a window: texts, list rows, the selection and the focus, and a record
// of the message boxes shown (each is closed at once, as if OK were pressed).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui.h"

struct TShownBox {
  std::string text;
  std::string caption;
  TMessageIcon icon = TMessageIcon::None;

  friend bool operator==(const TShownBox&, const TShownBox&) = default;
};

class TMemoryFormControls final : public TFormControls {
 public:
  TMemoryFormControls() = default;
  // The controls of the table, with their initial texts.
  explicit TMemoryFormControls(const TFormLayout& layout);

  std::string Text(TControlId control) const override;
  void SetText(TControlId control, std::string_view text) override;
  std::vector<std::string> Rows(TControlId list) const override;
  void SetRows(TControlId list, const std::vector<std::string>& rows) override;
  void AddRow(TControlId list, std::string_view row) override;
  void DeleteRow(TControlId list, std::size_t index) override;
  std::optional<std::size_t> SelectedRow(TControlId list) const override;
  void SelectRow(TControlId list, std::optional<std::size_t> index) override;
  void Focus(TControlId control) override { focus_ = control; }
  void ShowMessageBox(std::string_view text, std::string_view caption, TMessageIcon icon) override;
  void Close() override { ++close_calls_; }

  TControlId Focused() const { return focus_; }
  const std::vector<TShownBox>& Boxes() const { return boxes_; }
  // Runs while each box waits for OK, as another program would meanwhile.
  void WhileABoxWaits(std::function<void()> meanwhile) { while_a_box_waits_ = std::move(meanwhile); }
  int CloseCalls() const { return close_calls_; }

 private:
  struct TList {
    std::vector<std::string> rows;
    std::optional<std::size_t> selected;
  };

  std::map<TControlId, std::string> texts_;
  std::map<TControlId, TList> lists_;
  TControlId focus_ = 0;
  std::vector<TShownBox> boxes_;
  std::function<void()> while_a_box_waits_;
  int close_calls_ = 0;
};
