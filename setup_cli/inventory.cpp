#include "setup_cli/inventory.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_scan.h"
#include "platform/text.h"
#include "setup_cli/csv.h"
#include "setup_form/workstation.h"

namespace {

enum TColumn : std::size_t { kKind, kRow, kKey, kValue, kView, kType, kApproved, kProcessId, kThreadId, kVisible };

std::string_view ViewName(TRegistryView view) { return view == TRegistryView::Only32Bit ? "32" : "64"; }

std::string_view TypeName(std::uint32_t type) { return type == kRegExpandSz ? "REG_EXPAND_SZ" : "REG_SZ"; }

std::string_view ApprovalName(TStartupApproval approval) {
  switch (approval) {
    case TStartupApproval::Enabled: return "enabled";
    case TStartupApproval::Disabled: return "disabled";
    case TStartupApproval::NotCovered: break;
  }
  return "";
}

}  // namespace

std::vector<TInventoryRow> StartupInventory() {
  std::vector<TInventoryRow> rows;
  for (const TStartupEntry& entry : ListStartupEntries()) {
    rows.push_back({"startup", entry.row, entry.key, entry.value_name, std::string(ViewName(entry.view)),
                    std::string(TypeName(entry.type)), std::string(ApprovalName(entry.approval)), "", "", ""});
  }
  RefreshProcessList();
  for (const TProcessInfo& window : ProcessList()) {
    rows.push_back({"window", WindowRow(window), "", "", "", "", "", std::to_string(window.ProcessId),
                    std::to_string(window.ThreadId), window.Visible ? "1" : "0"});
  }
  return rows;
}

std::string InventoryCsv(const std::vector<TInventoryRow>& rows) {
  std::string text;
  const auto line = [&](const auto& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) text += ',';
      text += CsvField(fields[i]);
    }
    text += "\r\n";
  };
  line(kInventoryColumns);
  for (const TInventoryRow& row : rows) line(row);
  return text;
}

std::string InventoryJsonLine(const TInventoryRow& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string name(kInventoryColumns[i]);
    const std::string& field = row[i];
    if (field.empty()) {
      object[name] = nullptr;
    } else if (i == kProcessId || i == kThreadId) {
      object[name] = std::stoull(field);
    } else if (i == kVisible) {
      object[name] = field == "1";
    } else {
      object[name] = AnsiToUtf8(field);
    }
  }
  // Text that is no UTF-8 cannot reach here through AnsiToUtf8; should it, it is replaced, never thrown.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\r\n";
}
