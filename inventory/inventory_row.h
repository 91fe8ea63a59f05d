#pragma once
// One row of the startup inventory: a startup command of the form's list, a top-level window, or,
// for list /all, a Startup folder item, a scheduled task's program or a service. A field that does
// not apply to the row's kind is empty (no text, no number).
#include <cstdint>
#include <optional>
#include <string>

struct TInventoryRow {
  std::string kind{};              // "startup", "window", "folder", "task" or "service"
  std::string row{};               // the row as the form's list (and a keep list) spells it
  std::string key{};               // a startup entry's key, a folder, a task's path, a service's key
  std::string value{};             // a value's, a file's or a service's name
  std::string view{};              // a startup entry's registry view: "64" or "32"
  std::string type{};              // REG_SZ or REG_EXPAND_SZ; shortcut or file; a task's triggers; a service's start
  std::string startup_approved{};  // Explorer's switch, or a task's own state: "enabled" or "disabled"
  std::optional<std::uint32_t> process_id{};  // a window's
  std::optional<std::uint32_t> thread_id{};   // a window's
  std::optional<bool> visible{};              // a window's
  std::string program{};    // what a folder item, task or service starts
  std::string arguments{};  // and with which arguments
  std::string user_sid{};   // the user whose hive or folder holds it (every user's inventory only)
  std::string user{};       // that user's account: DOMAIN\name, or the profile folder's name
  std::string place{};      // the catalogue place that holds it (list /all), by its stable identifier
  std::string technique{};  // that place's ATT&CK technique
  std::optional<bool> system_default{};  // a catalogue row's: whether it is exactly what the system ships there

  friend bool operator==(const TInventoryRow&, const TInventoryRow&) = default;
};
