/*
 * Keeps a form's state in two maps, one of texts and one of lists, filled from the layout and then
 * changed by the setters. Reading a control that has no entry gives an empty answer and leaves the
 * maps alone, while writing to one creates its entry. A selection is an index into the list's
 * rows, so a change of rows must keep it below the row count or clear it.
 */
#include "platform/memory/memory_form.h"

TMemoryFormControls::TMemoryFormControls(const TFormLayout& layout) {
  for (const TControlLayout& control : layout.controls) {
    if (control.kind == TControlKind::ListBox) {
      lists_[control.id];
    } else {
      texts_[control.id] = std::string(control.text);
    }
  }
}

std::string TMemoryFormControls::Text(TControlId control) const {
  const auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void TMemoryFormControls::SetText(TControlId control, std::string_view text) { texts_[control] = std::string(text); }

std::vector<std::string> TMemoryFormControls::Rows(TControlId list) const {
  const auto found = lists_.find(list);
  return found == lists_.end() ? std::vector<std::string>() : found->second.rows;
}

void TMemoryFormControls::SetRows(TControlId list, const std::vector<std::string>& rows) {
  // The old selection goes with the old rows, since its index would point at another row.
  lists_[list] = {rows, std::nullopt};
}

void TMemoryFormControls::AddRow(TControlId list, std::string_view row) {
  lists_[list].rows.emplace_back(row);
}

void TMemoryFormControls::DeleteRow(TControlId list, std::size_t index) {
  TList& found = lists_[list];
  if (index >= found.rows.size()) return;
  found.rows.erase(found.rows.begin() + static_cast<std::ptrdiff_t>(index));
  if (!found.selected) return;
  if (*found.selected == index) {
    found.selected.reset();
  } else if (*found.selected > index) {
    // With rows a, b, c and selection 2, deleting row 0 makes the selection 1, still on c.
    --*found.selected;
  }
}

std::optional<std::size_t> TMemoryFormControls::SelectedRow(TControlId list) const {
  const auto found = lists_.find(list);
  return found == lists_.end() ? std::nullopt : found->second.selected;
}

void TMemoryFormControls::SelectRow(TControlId list, std::optional<std::size_t> index) {
  TList& found = lists_[list];
  found.selected = index && *index < found.rows.size() ? index : std::nullopt;
}

void TMemoryFormControls::ShowMessageBox(std::string_view text, std::string_view caption, TMessageIcon icon) {
  boxes_.push_back({std::string(text), std::string(caption), icon});
  // The box is recorded first, so the callback already finds it in Boxes().
  if (while_a_box_waits_) while_a_box_waits_();
}
