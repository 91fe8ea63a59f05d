#pragma once
// The startup inventory that list /csv and list /json give: one row per startup command of the
// form's list, then one per top-level window, each with where it comes from. list /all adds every
// item of the two Startup folders, every scheduled task that starts at logon or boot and every
// service that starts by itself. Both formats carry the same rows under the same field names.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/autostart_services.h"
#include "platform/scheduled_tasks.h"
#include "platform/startup_folders.h"
#include "setup_cli/bounded_read.h"

// The columns of list /all. list without /all gives the first kStartupColumnCount of them, as it
// always did: collectors of its output read those by their place.
inline constexpr std::array<std::string_view, 12> kInventoryColumns = {
    "kind", "row", "key", "value", "view", "type", "startup_approved", "process_id", "thread_id", "visible",
    "program", "arguments"};
inline constexpr std::size_t kStartupColumnCount = 10;

enum class TInventoryScope {
  Startup,  // list: the registry's startup entries and the windows
  All,      // list /all: and every other place a program starts from
};

// The fields of a row, in the columns' order; a field that does not apply to the row's kind is empty.
using TInventoryRow = std::array<std::string, kInventoryColumns.size()>;

// A field's place in a row.
struct TInventoryColumn {
  enum : std::size_t {
    kKind, kRow, kKey, kValue, kView, kType, kApproved, kProcessId, kThreadId, kVisible, kProgram, kArguments
  };
};

// The kind of a startup value's row whose command names none of the startup extensions: list /all
// gives one for each such text value, so that every command that starts shows (kind "startup" is
// the form's rows only).
inline constexpr std::string_view kOtherStartupKind = "startup-other";

// Reads the workstation now: the startup entries, then a fresh window snapshot. With
// TInventoryScope::All, then one row (kind kOtherStartupKind) for every startup value that holds a
// command naming none of the extensions, in the scan's order.
std::vector<TInventoryRow> StartupInventory(TInventoryScope scope = TInventoryScope::Startup);

// The row of a startup entry, as list /csv gives it.
TInventoryRow StartupEntryRow(const TStartupEntry& entry);

// The CSV header line, and a row's CSV line (RFC 4180); UTF-8, as the rows are.
std::string InventoryCsvHeader(TInventoryScope scope);
std::string InventoryCsvLine(const TInventoryRow& row, TInventoryScope scope);
// What every JSON object of one inventory carries besides its row, so that a collector can join
// the inventories of many workstations: the workstation's name, and when it was taken.
struct TInventoryStamp {
  std::string host;          // the computer's name; empty when the system does not say (null)
  std::string collected_at;  // ISO 8601 in UTC ("2026-12-15T09:15:02Z"), one value for the whole run
};
TInventoryStamp InventoryStampNow();

// One JSON object per line (JSON Lines), in UTF-8: the columns' names as keys, the texts as they
// are; process_id and thread_id numbers, visible true or false, and a field that does not
// apply null; then host and collected_at. Control characters and bytes that are no UTF-8 are
// escaped or replaced by the JSON library, so that every object is one line of valid JSON
// whatever a row holds.
std::string InventoryJsonLine(const TInventoryRow& row, TInventoryScope scope, const TInventoryStamp& stamp);

// How long list /all waits for each source it reads on a thread of its own.
inline constexpr std::chrono::milliseconds kSourceReadBound = std::chrono::seconds(30);

// The rows of the other sources, and one line for each source, or part of one, left out.
struct TOtherSourceRows {
  std::vector<TInventoryRow> rows;
  std::vector<std::string> left_out;
};

// The rows of one source's answer, appended in its order. A folder's items carry Explorer's
// verdict on them, read from the registry.
void AddFolderRows(const TStartupFolderListing& listing, TStartupFolder folder, TOtherSourceRows& into);
void AddTaskRows(const TScheduledTaskList& list, TOtherSourceRows& into);
void AddServiceRows(const TAutostartServiceList& list, TOtherSourceRows& into);

// The Startup folders, the scheduled tasks and the services, read at once, each on a thread of its
// own, from the moment this is made. A source that has not answered by the bound is left out.
// While a reader is blocked in its call this cannot go (it waits for the reader): the program
// ends the process first (TCliOutput::EndWithReadersBlocked).
class TOtherSources {
 public:
  // start: how each reader's thread is started (a test gives one that fails); a reader that cannot
  // be started is a source not read.
  explicit TOtherSources(std::chrono::milliseconds bound, const TStartThread& start = StartThread);
  ~TOtherSources();
  TOtherSources(const TOtherSources&) = delete;
  TOtherSources& operator=(const TOtherSources&) = delete;

  // Waits for each source until the bound from the start, then gives the rows of those that
  // answered, in the order the folders, the tasks, the services.
  TOtherSourceRows Collect();
  // Whether a reader is still in its call.
  bool ReadersBlocked() const;

 private:
  struct TReads;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds bound_;
  std::unique_ptr<TReads> reads_;
};
