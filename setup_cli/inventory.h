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

#include "platform/autostart_services.h"
#include "platform/scheduled_tasks.h"
#include "clean_registry/startup_scan.h"
#include "platform/startup_folders.h"
#include "setup_cli/bounded_read.h"

// The columns of list /all. list without /all gives the first kStartupColumnCount of them, as it
// always did: collectors of its output read those by their place.
// Read for every user (as the system, or with /allusers), the rows end with the user's SID and
// account, which other inventories do not carry.
inline constexpr std::array<std::string_view, 14> kInventoryColumns = {
    "kind", "row", "key", "value", "view", "type", "startup_approved", "process_id", "thread_id", "visible",
    "program", "arguments", "user_sid", "user"};
inline constexpr std::size_t kStartupColumnCount = 10;
inline constexpr std::size_t kAllColumnCount = 12;

enum class TInventoryScope {
  Startup,  // list: the registry's startup entries and the windows
  All,      // list /all: and every other place a program starts from
};

// The fields of a row, in the columns' order; a field that does not apply to the row's kind is empty.
using TInventoryRow = std::array<std::string, kInventoryColumns.size()>;

// Reads the workstation now: the startup entries, then a fresh window snapshot.
std::vector<TInventoryRow> StartupInventory();

// A user's Startup folder, found in the user's hive, to be listed after the hive was unloaded.
struct TUserStartupFolder {
  std::string sid;
  std::string account;
  std::string path;
  std::vector<std::pair<std::string, TStartupApproval>> approvals;  // Explorer's switches, by item name
};

struct TEveryUserInventory {
  std::vector<TInventoryRow> rows;
  std::vector<TUserStartupFolder> folders;  // with_folders only
  std::vector<std::string> not_read;         // a line for each profile or hive that cannot be read
};

// The same for every user: the machine's startup entries, then each user profile's, read from the
// user's hive (loaded for the read and unloaded after where the user is not signed in) and
// carrying the user's SID and account, then the windows. A hive or profile that cannot be read is
// a line of not_read; the other users go on. with_folders: each user's Startup folder too.
TEveryUserInventory EveryUserStartupInventory(bool with_folders);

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
// apply null; then host and collected_at. Control characters and bytes that are no UTF-8 are
// escaped or replaced by the JSON library, so that every object is one line of valid JSON
// whatever a row holds.
// `users`: user_sid and user follow, last.
std::string InventoryJsonLine(const TInventoryRow& row, TInventoryScope scope, const TInventoryStamp& stamp,
                              bool users = false);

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
  // caller_folder: the caller's own Startup folder is read (not so for every user's inventory,
  // which reads each user's through ReadUserFolders).
  explicit TOtherSources(std::chrono::milliseconds bound, const TStartThread& start = StartThread,
                         bool caller_folder = true);
  ~TOtherSources();
  TOtherSources(const TOtherSources&) = delete;
  TOtherSources& operator=(const TOtherSources&) = delete;

  // Waits for each source until the bound from the start, then gives the rows of those that
  // answered, in the order the folders, the tasks, the services.
  TOtherSourceRows Collect();
  // Starts reading each user's Startup folder, each on a thread of its own with the bound from now;
  // Collect gives their rows first, each carrying its user.
  void ReadUserFolders(std::vector<TUserStartupFolder> folders);
  // Whether a reader is still in its call.
  bool ReadersBlocked() const;

 private:
  struct TReads;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds bound_;
  std::unique_ptr<TReads> reads_;
  TStartThread start_;
};
