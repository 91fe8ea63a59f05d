#pragma once
// The startup inventory's sources and rows: the startup entries and the windows, for the caller or
// for every user (each user's hive read where the system has it, or loaded for the read), and for
// list /all every other place a program starts from: the Startup folders, the scheduled tasks
// that start at logon or boot and the services that start by themselves. The command line prints
// them (setup_cli/inventory.h); the rules of what a row holds live here.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "inventory/bounded_read.h"
#include "clean_registry/catalogue.h"
#include "inventory/inventory_row.h"
#include "platform/autostart_services.h"
#include "platform/scheduled_tasks.h"
#include "platform/startup_folders.h"

// The kind of a startup value's row whose command names none of the startup extensions: list /all
// gives one for each such text value, so that every command that starts shows (kind "startup" is
// the form's rows only).
inline constexpr std::string_view kOtherStartupKind = "startup-other";

// Reads the workstation now: the startup entries, then a fresh window snapshot. With
// TStartupScope::Every, then one row (kind kOtherStartupKind) for every startup value that holds a
// command naming none of the extensions, in the scan's order, then the catalogue's rows (kind
// kPlaceKind), whose unread parts join not_read.
// What of the startup locations could not be read is named in not_read.
struct TStartupInventory {
  std::vector<TInventoryRow> rows;
  std::vector<TStartupNotRead> not_read;
};
TStartupInventory StartupInventory(TStartupScope scope = TStartupScope::Listed);

// The kind of a catalogue place's row in list /all.
inline constexpr std::string_view kPlaceKind = "place";

// The catalogue's rows and what of its places could not be read: the machine's, then the caller's
// (users: none) or each of the users' hives (open while this reads them).
TCatalogueScan CatalogueInventory(const std::vector<const TUserHiveKeys*>* users);
void AddCatalogue(TCatalogueScan from, TCatalogueScan& into);
// The rows as list /all gives them, appended.
void AddCatalogue(TCatalogueScan from, std::vector<TInventoryRow>& rows, std::vector<TStartupNotRead>& not_read);
TInventoryRow PlaceInventoryRow(const TPlaceRow& row);

// The row of a startup entry, as list /csv gives it; a user's with that user's account (the
// entry's own where none is given).
TInventoryRow StartupEntryRow(const TStartupEntry& entry, std::string_view account = {});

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
  std::vector<std::string> unloaded_left_behind;  // a line for each hive a copy that ended had left loaded
  std::vector<TStartupNotRead> startup_not_read;  // what of the read hives' startup locations could not be
};

// The same for every user: the machine's startup entries, then each user profile's, read from the
// user's hive (loaded for the read and unloaded after where the user is not signed in) and
// carrying the user's SID and account, then the windows. A hive or profile that cannot be read is
// a line of not_read; the other users go on. with_folders: each user's Startup folder too.
TEveryUserInventory EveryUserStartupInventory(bool with_folders, TStartupScope scope = TStartupScope::Listed);

// The user's Startup folder, found in the user's open hive, with Explorer's switches for its items:
// added to `folders` where it is a folder on a drive, named in `not_read` where it is not (a share
// a user's hive names is never opened for another account).
class TUserHive;
void AddUserStartupFolder(const TUserHive& hive, std::vector<TUserStartupFolder>& folders,
                          std::vector<std::string>& not_read);

// Why a read failed, for a person: the kind in words where it has one ("access is denied"), then
// the code and the call ("(system error 5 in RegOpenKeyEx)").
std::string ReadFailureText(std::int32_t code, std::string_view operation);

// How long list /all waits for each source it reads on a thread of its own.
inline constexpr std::chrono::milliseconds kSourceReadBound = std::chrono::seconds(30);

// Which of the other sources a part left out is of.
enum class TOtherSource {
  CallerFolder,  // the user's own Startup folder
  CommonFolder,  // the all-users Startup folder
  UserFolder,    // a user's Startup folder, as every user's inventory reads it (user_account, user_sid)
  Tasks,         // the scheduled tasks
  Services,      // the services
};

// Why a source, or a part of it, was left out.
enum class TLeftOutReason {
  UserMayNotList,        // the folder's access list does not let that user list it
  UserListingUndecided,  // whether that user may list the folder cannot be told
  AccessListNotRead,     // the folder's access list cannot be read (code, operation)
  NotRead,               // the source cannot be read (code, operation)
  ShortcutUnreadable,    // the shell cannot read the shortcut (item: its path)
  ApprovalNotAskable,    // Explorer's switch for the item (item: its path) cannot be asked for by its name
  ItemsPastBound,        // the folder's files past the first count
  TaskFoldersSkipped,    // count task folders of the Task Scheduler, with their tasks
  TasksSkipped,          // count tasks whose definition cannot be read
  TasksPastBound,        // the tasks past the first count
  ServiceNotConfigured,  // the configuration of the service (item: its name) cannot be read (code, operation)
  ServicesPastBound,     // the services past the first count
  NoAnswer,              // no answer within the bound
  ReaderNotStarted,      // its reader could not be started (failure)
  ReadThrew,             // its reader failed (failure)
};

// A source, or a part of one, left out: which, why, and what the reason names.
struct TLeftOut {
  TOtherSource source = TOtherSource::Tasks;
  std::string folder{};  // a folder's path, where it is known
  std::string user_account{};
  std::string user_sid{};
  TLeftOutReason reason = TLeftOutReason::NotRead;
  std::string item{};
  std::size_t count = 0;
  std::int32_t code = 0;
  std::string operation{};
  std::string failure{};  // the reader's own failure, as the library words it
  std::chrono::milliseconds bound{};

  friend bool operator==(const TLeftOut&, const TLeftOut&) = default;
};

// The rows of the other sources, and one entry for each source, or part of one, left out.
struct TOtherSourceRows {
  std::vector<TInventoryRow> rows;
  std::vector<TLeftOut> left_out;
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
