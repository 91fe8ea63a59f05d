#pragma once
// The startup inventory that list /csv and list /json give: one row per startup command of the
// form's list, then one per top-level window, each with where it comes from. Both formats carry
// the same rows under the same field names.
#include <array>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::array<std::string_view, 10> kInventoryColumns = {
    "kind", "row", "key", "value", "view", "type", "startup_approved", "process_id", "thread_id", "visible"};

// The fields of a row, in the columns' order; a field that does not apply to the row's kind is empty.
using TInventoryRow = std::array<std::string, kInventoryColumns.size()>;

// Reads the workstation now: the startup entries, then a fresh window snapshot.
std::vector<TInventoryRow> StartupInventory();

// The header line, then one CSV line (RFC 4180) per row; ANSI, as the rows are.
std::string InventoryCsv(const std::vector<TInventoryRow>& rows);
// One JSON object per line (JSON Lines), in UTF-8: the columns' names as keys, the ANSI texts
// converted; process_id and thread_id numbers, visible true or false, and a field that does not
// apply null. Control characters and bytes that are no UTF-8 are escaped or replaced by the
// JSON library, so that every object is one line of valid JSON whatever a row holds.
std::string InventoryJsonLine(const TInventoryRow& row);
