#pragma once
// The startup inventory as list /csv and list /json give it: one row per startup command of the
// form's list, then one per top-level window, each with where it comes from; list /all adds every
// item of the two Startup folders, every scheduled task that starts at logon or boot and every
// service that starts by itself. Both formats carry the same rows under the same field names,
// written from the rows' named fields (see inventory/inventory_row.h).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "inventory/inventory_sources.h"

// The columns of list /all. list without /all gives the first kStartupColumnCount of them, as it
// always did: collectors of its output read those by their place.
// Read for every user (as the system, or with /allusers), the rows end with the user's SID and
// account, which other inventories do not carry.
// list /all's rows end with the catalogue place that holds them, its ATT&CK technique and whether
// the row is exactly what the system ships there: after the user columns, so that collectors of
// the earlier columns find them where they were.
inline constexpr std::array<std::string_view, 17> kInventoryColumns = {
    "kind",    "row",       "key",  "value",    "view",  "type",      "startup_approved", "process_id", "thread_id",
    "visible", "program",   "arguments", "user_sid", "user", "place", "technique",       "system_default"};
inline constexpr std::size_t kStartupColumnCount = 10;
inline constexpr std::size_t kAllColumnCount = 12;
inline constexpr std::size_t kPlaceColumn = 14;

enum class TInventoryScope {
  Startup,  // list: the registry's startup entries and the windows
  All,      // list /all: and every other place a program starts from
};

// The CSV header line, and a row's CSV line (RFC 4180); UTF-8, as the rows are. `users`: the user
// columns end the line (every user's inventory).
std::string InventoryCsvHeader(TInventoryScope scope, bool users = false);
std::string InventoryCsvLine(const TInventoryRow& row, TInventoryScope scope, bool users = false);
// What every JSON object of one inventory carries besides its row, so that a collector can join
// the inventories of many workstations: the workstation's name, and when it was taken.
struct TInventoryStamp {
  std::string host;          // the computer's name; empty when the system does not say (null)
  std::string collected_at;  // ISO 8601 in UTC ("2026-12-15T09:15:02Z"), one value for the whole run
};
TInventoryStamp InventoryStampNow();

// One JSON object per line (JSON Lines), in UTF-8: the columns' names as keys, the texts as they
// are; process_id and thread_id numbers, visible true or false, and a field that does not
// apply null; then host and collected_at. Control characters are escaped and bytes that are no
// UTF-8 replaced, so that every object is one line of JSON whatever a row holds; half of a
// surrogate pair and the bidirectional controls are escaped by their codes ("\ud800", "\u202e").
// `users`: user_sid and user follow, last.
std::string InventoryJsonLine(const TInventoryRow& row, TInventoryScope scope, const TInventoryStamp& stamp,
                              bool users = false);

