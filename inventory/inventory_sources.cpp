#include "inventory/inventory_sources.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_approved.h"
#include "clean_registry/startup_scan.h"
#include "clean_registry/catalogue.h"
#include "platform/path_text.h"
#include "platform/shell.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "setup_form/workstation.h"
#include "user_profiles/user_profiles.h"

namespace {

// The texts of a line, appended (GCC 12 sees overlaps in chains of "+" that are not there).
std::string Text(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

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

namespace {

// The form's rows go to `rows`; a value whose command names no extension (a scan of every
// command) to `others`, which follow the windows.
void AddStartupRows(const std::vector<TStartupEntry>& entries, std::string_view account,
                    std::vector<TInventoryRow>& rows, std::vector<TInventoryRow>& others) {
  for (const TStartupEntry& entry : entries) (entry.names_extension ? rows : others).push_back(StartupEntryRow(entry, account));
}

void AddWindowRows(std::vector<TInventoryRow>& rows) {
  RefreshProcessList();
  for (const TProcessInfo& window : ProcessList()) {
    rows.push_back({.kind = "window",
                    .row = WindowRow(window),
                    .process_id = window.ProcessId,
                    .thread_id = window.ThreadId,
                    .visible = window.Visible});
  }
}

}  // namespace

TCatalogueScan CatalogueInventory(const std::vector<const TUserHiveKeys*>* users) {
  const std::string windows = WindowsFolder();
  if (users == nullptr) return ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineAndCaller, nullptr, windows);
  TCatalogueScan scan = ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineOnly, nullptr, windows);
  for (const TUserHiveKeys* user : *users) {
    AddCatalogue(ReadCatalogue(CataloguePlaces(), TCatalogueWhose::UserOnly, user, windows), scan);
  }
  return scan;
}

void AddCatalogue(TCatalogueScan from, TCatalogueScan& into) {
  for (TPlaceRow& row : from.rows) into.rows.push_back(std::move(row));
  for (TStartupNotRead& unread : from.not_read) into.not_read.push_back(std::move(unread));
}

TInventoryRow PlaceInventoryRow(const TPlaceRow& row) {
  std::string_view type = "REG_SZ";
  if (row.type == kRegExpandSz) type = "REG_EXPAND_SZ";
  if (row.type == kRegMultiSz) type = "REG_MULTI_SZ";
  if (row.type == kRegBinary) type = "REG_BINARY";  // a packed catalog item
  return {.kind = std::string(kPlaceKind),
          .row = row.row,
          .key = row.key,
          .value = row.value_name,
          .view = std::string(ViewName(row.view)),
          .type = std::string(type),
          .program = row.program,
          .user_sid = row.user_sid,
          .user = row.user,
          .place = std::string(row.place->id),
          .technique = std::string(row.place->technique),
          .system_default = row.system_default};
}

void AddCatalogue(TCatalogueScan from, std::vector<TInventoryRow>& rows, std::vector<TStartupNotRead>& not_read) {
  for (const TPlaceRow& row : from.rows) rows.push_back(PlaceInventoryRow(row));
  for (TStartupNotRead& unread : from.not_read) not_read.push_back(std::move(unread));
}

TInventoryRow StartupEntryRow(const TStartupEntry& entry, std::string_view account) {
  TInventoryRow row{.kind = entry.names_extension ? "startup" : std::string(kOtherStartupKind),
                    .row = entry.row,
                    .key = entry.key,
                    .value = entry.value_name,
                    .view = std::string(ViewName(entry.view)),
                    .type = std::string(TypeName(entry.type)),
                    .startup_approved = std::string(ApprovalName(entry.approval)),
                    .user_sid = entry.user_sid};
  if (!entry.user_sid.empty()) row.user = account.empty() ? entry.user : std::string(account);
  if (const TCataloguePlace* place = ListedPlaceOf(entry)) {
    row.place = place->id;
    row.technique = place->technique;
    row.system_default = !place->system_default.empty() && IsSystemDefault(*place, entry.row, WindowsFolder());
  }
  return row;
}

void AddUserStartupFolder(const TUserHive& hive, std::vector<TUserStartupFolder>& folders,
                          std::vector<std::string>& not_read) {
  const TUserProfile& profile = hive.Profile();
  std::string folder = UserStartupFolder(hive);
  // The user's hive names the folder, and the user may write it: a share there would have the
  // program authenticate to a server of the user's choosing as the account that runs it (the
  // system's computer account, say), and a device is no folder. Only a folder on a drive is read.
  if (!IsDrivePath(folder)) {
    not_read.push_back(Text({"Not read: the Startup folder of the user ", profile.account, " (", profile.sid, ") \"",
                             folder,
                             "\": it is no folder on a drive of this workstation (a share, say), and a folder a "
                             "user's hive names elsewhere is not opened for another account."}));
    return;
  }
  folders.push_back({profile.sid, profile.account, std::move(folder), UserFolderApprovals(hive)});
}

TEveryUserInventory EveryUserStartupInventory(bool with_folders, TStartupScope scope) {
  TEveryUserInventory inventory;
  std::vector<TInventoryRow> others;
  // The caller's own hive is left out: as the system it is no user's, and an administrator's is
  // one of the profiles.
  TStartupScan machine = ScanStartupLocations(scope, TStartupRoots::MachineOnly);
  AddStartupRows(machine.entries, "", inventory.rows, others);
  inventory.startup_not_read = std::move(machine.not_read);
  // Every place of the catalogue too, with every command: the machine's, then each user's.
  const bool catalogue = scope == TStartupScope::Every;
  TCatalogueScan places;
  if (catalogue) places = ReadCatalogue(CataloguePlaces(), TCatalogueWhose::MachineOnly, nullptr, WindowsFolder());
  TUserProfileList profiles = ReadUserProfiles();
  inventory.not_read = std::move(profiles.not_read);
  for (const TUserProfile& profile : profiles.profiles) {
    // Each hive is unloaded before the next is loaded: at most one of them is the program's at a time.
    const TUserHiveOpen open = OpenUserHive(profile);
    if (!open.unloaded_left_behind.empty()) inventory.unloaded_left_behind.push_back(open.unloaded_left_behind);
    if (!open.hive) {
      inventory.not_read.push_back(open.not_read);
      continue;
    }
    TStartupScan own = ScanUserStartupLocations(open.hive->Keys(), scope);
    AddStartupRows(own.entries, profile.account, inventory.rows, others);
    inventory.startup_not_read.insert(inventory.startup_not_read.end(), own.not_read.begin(), own.not_read.end());
    if (catalogue) AddCatalogue(ReadCatalogue(CataloguePlaces(), TCatalogueWhose::UserOnly, &open.hive->Keys(),
                                              WindowsFolder()),
                                places);
    if (with_folders) AddUserStartupFolder(*open.hive, inventory.folders, inventory.not_read);
  }
  AddWindowRows(inventory.rows);
  for (TInventoryRow& row : others) inventory.rows.push_back(std::move(row));
  AddCatalogue(std::move(places), inventory.rows, inventory.startup_not_read);
  return inventory;
}

TStartupInventory StartupInventory(TStartupScope scope) {
  // The form's rows keep their places, first: the others follow the windows.
  TStartupInventory inventory;
  std::vector<TInventoryRow> others;
  TStartupScan scan = ScanStartupLocations(scope);
  AddStartupRows(scan.entries, "", inventory.rows, others);
  inventory.not_read = std::move(scan.not_read);
  AddWindowRows(inventory.rows);
  for (TInventoryRow& row : others) inventory.rows.push_back(std::move(row));
  // Every place of the catalogue too, with every command: the machine's and the caller's.
  if (scope == TStartupScope::Every) AddCatalogue(CatalogueInventory(nullptr), inventory.rows, inventory.not_read);
  return inventory;
}

namespace {

constexpr std::string_view kStartupApprovedFolder =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";


}  // namespace

std::string ReadFailureText(std::int32_t code, std::string_view operation) {
  std::string detail;
  if (code < 0) {
    // A COM failure that carries no system code: its HRESULT, as the system's tools show it.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    detail.append("error ").append(hex);
  } else {
    detail.append("system error ").append(std::to_string(code));
  }
  if (!operation.empty()) detail.append(" in ").append(operation);
  std::string_view words;
  switch (static_cast<std::uint32_t>(code)) {
    // The Task Scheduler's own answers when it is there but cannot serve.
    case 0x80041315u: words = "the Task Scheduler service is not running"; break;
    case 0x8004130Cu: words = "the Task Scheduler service is not available"; break;
    default:
      switch (ErrorKindOf(code)) {
        case TErrorKind::AccessDenied: words = "access is denied"; break;
        case TErrorKind::NotFound: words = "it is not there"; break;
        default: return detail;
      }
  }
  return Text({words, " (", detail, ")"});
}

namespace {

// A program and its arguments as one command, as a Run value holds it: a program with a blank
// is quoted, unless it is already, whether arguments follow or not, so that a keep list names a
// program one way only.
std::string CommandOf(std::string_view program, std::string_view arguments) {
  const bool quote = program.find(' ') != std::string_view::npos && !program.starts_with('"');
  std::string command;
  if (quote) command += '"';
  command += program;
  if (quote) command += '"';
  if (arguments.empty()) return command;
  command += ' ';
  command += arguments;
  return command;
}

std::string TriggerName(const TScheduledTask& task) {
  if (task.at_logon && task.at_boot) return "logon+boot";
  return task.at_boot ? "boot" : "logon";
}

std::string_view StartName(TServiceStart start) {
  switch (start) {
    case TServiceStart::Automatic: return "auto";
    case TServiceStart::DelayedAutomatic: return "delayed-auto";
    case TServiceStart::Unknown: break;
  }
  return "unknown";
}

TInventoryRow OtherRow(std::string_view kind, std::string_view program, std::string_view arguments) {
  TInventoryRow row;
  row.kind = kind;
  row.row = ToLowerAscii(CommandOf(program, arguments));
  row.program = program;
  row.arguments = arguments;
  return row;
}

}  // namespace

namespace {

// Which folder a part left out is of: the source, with its path and, for a user's, the user.
TLeftOut FolderLeftOut(TOtherSource source, std::string_view path, const TUserStartupFolder* user,
                       TLeftOutReason reason) {
  TLeftOut left{.source = source, .folder = std::string(path), .reason = reason};
  if (user != nullptr) {
    left.user_account = user->account;
    left.user_sid = user->sid;
  }
  return left;
}

using TApprovalOf = std::function<std::optional<TStartupApproval>(const std::string& item)>;

// approval_of: Explorer's switch for an item, none where it cannot be read.
void AddListingRows(const TStartupFolderListing& listing, TOtherSource source, const TApprovalOf& approval_of,
                    const TUserStartupFolder* user, TOtherSourceRows& into) {
  const auto left_out = [&](TLeftOutReason reason) -> TLeftOut& {
    into.left_out.push_back(FolderLeftOut(source, listing.folder, user, reason));
    return into.left_out.back();
  };
  const auto failed = [&](TLeftOutReason reason) {
    TLeftOut& left = left_out(reason);
    left.code = listing.error.code;
    left.operation = std::string(listing.error.operation);
  };
  // A folder a user's hive names is listed only where that user could list it: the program, which
  // may list any folder, must not show a user the names in another's.
  switch (listing.user_listing) {
    case TUserListing::Allowed: break;
    case TUserListing::Denied: left_out(TLeftOutReason::UserMayNotList); return;
    case TUserListing::Undecided: left_out(TLeftOutReason::UserListingUndecided); return;
    case TUserListing::CannotTell: failed(TLeftOutReason::AccessListNotRead); return;
  }
  if (!listing.Ok()) {
    failed(TLeftOutReason::NotRead);
    return;
  }
  for (const TStartupItem& item : listing.items) {
    // A shortcut the shell cannot read starts what nobody can tell, and one that names no program
    // (a shell item, an installer's advertised shortcut) starts what its file says: the row of
    // each is the shortcut itself, which a keep list can hold (an empty row it cannot). Once its
    // target is set, it is the row of what it starts, as every shortcut's.
    TInventoryRow row = OtherRow("folder", item.target, item.arguments);
    if (item.unreadable || item.target.empty()) row.row = ToLowerAscii(CommandOf(item.path, ""));
    if (item.unreadable) left_out(TLeftOutReason::ShortcutUnreadable).item = item.path;
    row.key = listing.folder;
    row.value = item.name;
    row.type = item.shortcut ? "shortcut" : "file";
    if (!TextIsUtf8() && item.name.find('?') != std::string::npos) {
      // Only before Windows 10 1903, which works in the legacy code page: no file name holds "?",
      // so the name has characters that code page lacks, and Explorer's switch for it cannot be
      // asked for by this spelling (a value named so would be another file's).
      left_out(TLeftOutReason::ApprovalNotAskable).item = item.path;
    } else if (const auto approval = approval_of(item.name)) {
      row.startup_approved = ApprovalName(*approval);
    }
    if (user != nullptr) {
      row.user_sid = user->sid;
      row.user = user->account;
    }
    into.rows.push_back(std::move(row));
  }
  if (listing.more_items) left_out(TLeftOutReason::ItemsPastBound).count = kMaxStartupFolderItems;
}

void AddUserFolderRows(const TStartupFolderListing& listing, const TUserStartupFolder& user, TOtherSourceRows& into) {
  AddListingRows(
      listing, TOtherSource::UserFolder,
      [&](const std::string& item) -> std::optional<TStartupApproval> {
        for (const auto& [name, approval] : user.approvals) {
          if (EqualsIgnoreCase(name, item)) return approval;
        }
        return TStartupApproval::NotCovered;
      },
      &user, into);
}

}  // namespace

void AddFolderRows(const TStartupFolderListing& listing, TStartupFolder folder, TOtherSourceRows& into) {
  // Explorer's own switch for each item: per user for the user's folder, the machine's for the other.
  const TRootKey root = folder == TStartupFolder::CurrentUser ? TRootKey::CurrentUser : TRootKey::LocalMachine;
  const TRegistryKeyPtr approvals =
      listing.Ok() ? Registry().OpenKey(root, kStartupApprovedFolder, TKeyAccess::Read, TRegistryView::Only64Bit).value
                   : nullptr;
  AddListingRows(
      listing, folder == TStartupFolder::CurrentUser ? TOtherSource::CallerFolder : TOtherSource::CommonFolder,
      [&](const std::string& item) -> std::optional<TStartupApproval> {
        if (!approvals) return std::nullopt;
        return DecodeStartupApproved(approvals->QueryValue(item).value);
      },
      nullptr, into);
}

void AddTaskRows(const TScheduledTaskList& list, TOtherSourceRows& into) {
  const auto left_out = [&](TLeftOutReason reason) -> TLeftOut& {
    into.left_out.push_back({.source = TOtherSource::Tasks, .reason = reason});
    return into.left_out.back();
  };
  if (!list.Ok()) {
    TLeftOut& left = left_out(TLeftOutReason::NotRead);
    left.code = list.error.code;
    left.operation = std::string(list.error.operation);
    return;
  }
  for (const TScheduledTask& task : list.tasks) {
    const auto add = [&](std::string_view program, std::string_view arguments) {
      TInventoryRow row = OtherRow("task", program, arguments);
      row.key = task.path;
      row.type = TriggerName(task);
      row.startup_approved = task.enabled ? "enabled" : "disabled";
      into.rows.push_back(std::move(row));
    };
    for (const TTaskProgram& program : task.programs) add(program.path, program.arguments);
    // A task that starts no program of its own (a COM handler, say) still starts something.
    if (task.programs.empty()) add("", "");
  }
  if (list.skipped_folders > 0) left_out(TLeftOutReason::TaskFoldersSkipped).count = list.skipped_folders;
  if (list.skipped_tasks > 0) left_out(TLeftOutReason::TasksSkipped).count = list.skipped_tasks;
  if (list.cut_short) left_out(TLeftOutReason::TasksPastBound).count = kMaxTasksVisited;
}

void AddServiceRows(const TAutostartServiceList& list, TOtherSourceRows& into) {
  const auto left_out = [&](TLeftOutReason reason, const TSystemError& error) -> TLeftOut& {
    into.left_out.push_back({.source = TOtherSource::Services,
                             .reason = reason,
                             .code = error.code,
                             .operation = std::string(error.operation)});
    return into.left_out.back();
  };
  if (!list.Ok()) {
    left_out(TLeftOutReason::NotRead, list.error);
    return;
  }
  for (const TAutostartService& service : list.services) {
    // The service manager keeps one command line, quoted or not as configured; it is the program
    // column's whole, and the row takes it as it is.
    TInventoryRow row = OtherRow("service", service.image_path, "");
    row.row = ToLowerAscii(service.image_path);
    row.key = service.key;
    row.value = service.name;
    row.type = StartName(service.start);
    into.rows.push_back(std::move(row));
    if (service.config_error.Failed()) {
      left_out(TLeftOutReason::ServiceNotConfigured, service.config_error).item = service.name;
    }
  }
  if (list.cut_short) left_out(TLeftOutReason::ServicesPastBound, {}).count = kMaxServicesListed;
}

struct TOtherSources::TReads {
  TReads(const TStartThread& start, bool caller_folder)
      : user_folder(caller_folder ? std::make_unique<TBoundedRead<TStartupFolderListing>>(
                                        [] { return StartupFolders().List(TStartupFolder::CurrentUser); }, start)
                                  : nullptr),
        common_folder([] { return StartupFolders().List(TStartupFolder::AllUsers); }, start),
        tasks([] { return ScheduledTasks().Read(); }, start),
        services([] { return AutostartServices().Read(); }, start) {}

  std::unique_ptr<TBoundedRead<TStartupFolderListing>> user_folder;  // none for every user's inventory
  TBoundedRead<TStartupFolderListing> common_folder;
  TBoundedRead<TScheduledTaskList> tasks;
  TBoundedRead<TAutostartServiceList> services;
  struct TUserFolderRead {
    TUserStartupFolder user;
    std::chrono::steady_clock::time_point deadline;
    std::unique_ptr<TBoundedRead<TStartupFolderListing>> read;
  };
  std::vector<TUserFolderRead> user_folders;
};

TOtherSources::TOtherSources(std::chrono::milliseconds bound, const TStartThread& start, bool caller_folder)
    : deadline_(std::chrono::steady_clock::now() + bound),
      bound_(bound),
      reads_(std::make_unique<TReads>(start, caller_folder)),
      start_(start) {}

void TOtherSources::ReadUserFolders(std::vector<TUserStartupFolder> folders) {
  for (TUserStartupFolder& folder : folders) {
    std::string path = folder.path;
    auto read = std::make_unique<TBoundedRead<TStartupFolderListing>>(
        [path = std::move(path), sid = folder.sid] { return StartupFolders().ListPath(path, sid); }, start_);
    reads_->user_folders.push_back({std::move(folder), std::chrono::steady_clock::now() + bound_, std::move(read)});
  }
}

TOtherSources::~TOtherSources() = default;

TOtherSourceRows TOtherSources::Collect() {
  TOtherSourceRows collected;
  const auto answer = [&]<class T>(TBoundedRead<T>& read, TLeftOut source,
                                   std::chrono::steady_clock::time_point deadline) -> std::optional<T> {
    try {
      if (auto value = read.WaitUntil(deadline)) return value;
      source.reason = TLeftOutReason::NoAnswer;
      source.bound = bound_;
    } catch (const std::exception& failure) {
      // Not a join on a reader that never ran, nor an end of the command: a source not read.
      source.reason = read.Started() ? TLeftOutReason::ReadThrew : TLeftOutReason::ReaderNotStarted;
      source.failure = failure.what();
    }
    collected.left_out.push_back(std::move(source));
    return std::nullopt;
  };
  if (reads_->user_folder) {
    if (auto listing = answer(*reads_->user_folder, {.source = TOtherSource::CallerFolder}, deadline_)) {
      AddFolderRows(*listing, TStartupFolder::CurrentUser, collected);
    }
  }
  for (auto& user : reads_->user_folders) {
    const TLeftOut source = FolderLeftOut(TOtherSource::UserFolder, user.user.path, &user.user, {});
    if (auto listing = answer(*user.read, source, user.deadline)) AddUserFolderRows(*listing, user.user, collected);
  }
  if (auto listing = answer(reads_->common_folder, {.source = TOtherSource::CommonFolder}, deadline_)) {
    AddFolderRows(*listing, TStartupFolder::AllUsers, collected);
  }
  if (auto list = answer(reads_->tasks, {.source = TOtherSource::Tasks}, deadline_)) AddTaskRows(*list, collected);
  if (auto list = answer(reads_->services, {.source = TOtherSource::Services}, deadline_)) {
    AddServiceRows(*list, collected);
  }
  return collected;
}

bool TOtherSources::ReadersBlocked() const {
  for (const auto& user : reads_->user_folders) {
    if (user.read->Blocked()) return true;
  }
  return (reads_->user_folder && reads_->user_folder->Blocked()) || reads_->common_folder.Blocked() ||
         reads_->tasks.Blocked() || reads_->services.Blocked();
}
