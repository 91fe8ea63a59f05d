#include "platform/memory/memory_desktop.h"

#include <algorithm>
#include <utility>

#include "platform/memory/memory_upcase.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace {

// An open process of the table. As with a real handle, the process may end while it is open, and
// it stays the process that was opened: a later process given the same id is another one.
class TMemoryProcess final : public TProcess {
 public:
  TMemoryProcess(TMemoryDesktop& desktop, std::uint32_t process_id, std::uint64_t serial)
      : desktop_(desktop), process_id_(process_id), serial_(serial) {}

  std::uint32_t Id() const override { return process_id_; }
  TSystemError Terminate(std::uint32_t exit_code) override {
    return desktop_.TerminateRecord(process_id_, serial_, exit_code);
  }
  // Nothing in the table ends by itself, so there is nothing to wait for: the answer is known now.
  TExitWait WaitForExit(std::chrono::milliseconds) override { return desktop_.WaitRecord(process_id_, serial_); }
  TProcessProtection Protection() override { return desktop_.ProtectionRecord(process_id_, serial_); }
  std::optional<std::string> ImagePath() override { return desktop_.ImagePathRecord(process_id_, serial_); }
  TFileIdentityResult ImageIdentity() override { return desktop_.ImageIdentityRecord(process_id_, serial_); }

 private:
  // A plain reference, so the desktop must outlive every process object it handed out.
  TMemoryDesktop& desktop_;
  std::uint32_t process_id_;
  std::uint64_t serial_;
};

}  // namespace

TMemoryDesktop::TMemoryDesktop() = default;
TMemoryDesktop::~TMemoryDesktop() = default;

// Reusing an id replaces the whole record under a new serial, so objects opened on the earlier
// process see it as exited. Windows already listed under the id stay, and so does its entry among
// the terminated processes.
void TMemoryDesktop::AddProcess(std::uint32_t process_id, std::string exe_name, TEnding ending) {
  auto found = processes_.find(process_id);
  if (found == processes_.end()) {
    process_order_.push_back(process_id);
  } else {
    // The id is used again: the new process goes to the end of the snapshot order.
    std::erase(process_order_, process_id);
    process_order_.push_back(process_id);
  }
  TProcessRecord record;
  // Built before the next line moves the name away.
  record.image_path = "C:\\" + exe_name;
  record.exe_name = std::move(exe_name);
  record.ending = ending;
  record.serial = ++serials_;
  processes_[process_id] = std::move(record);
}

// Fresh ids climb in steps of 4 and pass over those the caller chose: with 1000 and 1004 taken,
// the first answer is 1008 and the search goes on from 1012.
std::uint32_t TMemoryDesktop::AddProcess(std::string exe_name, TEnding ending) {
  while (processes_.count(next_process_id_) != 0) next_process_id_ += 4;
  const std::uint32_t process_id = next_process_id_;
  next_process_id_ += 4;
  AddProcess(process_id, std::move(exe_name), ending);
  return process_id;
}

void TMemoryDesktop::SetEnding(std::uint32_t process_id, TEnding ending) {
  auto found = processes_.find(process_id);
  if (found != processes_.end()) found->second.ending = ending;
}

std::uint32_t TMemoryDesktop::AddWindow(TWindowInfo window) {
  if (window.handle == 0) {
    auto used = [&](std::uint32_t handle) {
      return std::any_of(windows_.begin(), windows_.end(), [&](const TWindowInfo& w) { return w.handle == handle; });
    };
    while (used(next_handle_)) next_handle_ += 2;
    window.handle = next_handle_;
    next_handle_ += 2;
  }
  // Windows of one process added without a thread id share one: process 1000 gets thread 1001.
  if (window.thread_id == 0) window.thread_id = window.process_id + 1;
  windows_.push_back(std::move(window));
  return windows_.back().handle;
}

std::uint32_t TMemoryDesktop::AddWindow(std::uint32_t process_id, std::string text, std::string class_name,
                                        bool visible) {
  return AddWindow(TWindowInfo{0, std::move(text), std::move(class_name), visible, 0, process_id});
}

void TMemoryDesktop::RemoveWindow(std::uint32_t handle) {
  std::erase_if(windows_, [&](const TWindowInfo& window) { return window.handle == handle; });
}

bool TMemoryDesktop::IsRunning(std::uint32_t process_id) const {
  auto found = processes_.find(process_id);
  return found != processes_.end() && found->second.running;
}

bool TMemoryDesktop::WasTerminated(std::uint32_t process_id) const {
  return std::find(terminated_.begin(), terminated_.end(), process_id) != terminated_.end();
}

std::vector<TWindowInfo> TMemoryDesktop::TopLevelWindows() { return windows_; }

std::vector<std::uint32_t> TMemoryDesktop::TopLevelHandles() {
  std::vector<std::uint32_t> handles;
  handles.reserve(windows_.size());
  for (const TWindowInfo& window : windows_) handles.push_back(window.handle);
  return handles;
}

std::vector<TWindowInfo> TMemoryDesktop::ReadTopLevelWindows(const std::vector<std::uint32_t>& handles,
                                                             TWindowOwners owners) {
  std::vector<TWindowInfo> windows;
  windows.reserve(handles.size());
  for (std::uint32_t handle : handles) {
    std::optional<TWindowInfo> window = ReadWindow(handle);
    // A window removed since its handle was listed is left out, so the answer can be shorter than
    // the list of handles.
    if (!window) continue;
    // While no own process is set, the empty optional equals no id and nothing is filtered.
    if (owners == TWindowOwners::OtherProcesses && window->process_id == own_process_) continue;
    windows.push_back(std::move(*window));
  }
  return windows;
}

std::optional<TWindowInfo> TMemoryDesktop::ReadWindow(std::uint32_t handle) {
  auto found =
      std::find_if(windows_.begin(), windows_.end(), [&](const TWindowInfo& window) { return window.handle == handle; });
  if (found == windows_.end()) return std::nullopt;
  return *found;
}

std::vector<TProcessEntry> TMemoryDesktop::Snapshot() {
  ++snapshots_;
  std::vector<TProcessEntry> entries;
  for (std::uint32_t process_id : process_order_) {
    const TProcessRecord& record = processes_.at(process_id);
    // Ended processes keep their place in the order list, so they have to be filtered out here.
    if (record.running) entries.push_back({process_id, record.exe_name});
  }
  return entries;
}

TOpenProcessResult TMemoryDesktop::OpenProcess(std::uint32_t process_id) {
  auto found = processes_.find(process_id);
  if (found == processes_.end() || !found->second.running) {
    return {nullptr, {kErrorInvalidParameter, "OpenProcess", TErrorKind::NotFound}};
  }
  // Only opening is refused: the process is still in the snapshot, and its windows are still
  // listed.
  if (found->second.ending == TEnding::DenyOpen) return {nullptr, {kErrorAccessDenied, "OpenProcess"}};
  return {std::make_unique<TMemoryProcess>(*this, process_id, found->second.serial), {}};
}

// The serial catches a reused id: if 1000 was opened with serial 1 and added again with serial 2,
// the older object gets null although 1000 is running.
TMemoryDesktop::TProcessRecord* TMemoryDesktop::Live(std::uint32_t process_id, std::uint64_t serial) {
  auto found = processes_.find(process_id);
  if (found == processes_.end() || found->second.serial != serial || !found->second.running) return nullptr;
  return &found->second;
}

const TMemoryDesktop::TProcessRecord* TMemoryDesktop::Live(std::uint32_t process_id, std::uint64_t serial) const {
  // Casting const away is harmless, as the other overload only looks the record up.
  return const_cast<TMemoryDesktop*>(this)->Live(process_id, serial);
}

TSystemError TMemoryDesktop::TerminateRecord(std::uint32_t process_id, std::uint64_t serial, std::uint32_t) {
  TProcessRecord* live = Live(process_id, serial);
  // Windows refuses to terminate a process that has already ended.
  if (live == nullptr) return {kErrorAccessDenied, "TerminateProcess"};
  TProcessRecord& record = *live;
  switch (record.ending) {
    case TEnding::DenyOpen:
    // DenyOpen can still arrive here when the ending was changed after the process had been
    // opened.
    case TEnding::RefuseTermination:
      return {kErrorAccessDenied, "TerminateProcess"};
    case TEnding::Survive:
      record.terminate_requested = true;
      // Success without an end: the process stays in the snapshot, and a wait afterwards answers
      // StillRunning.
      return {};
    case TEnding::Normal:
      End(process_id);
      return {};
    case TEnding::Restart: {
      // The windows are copied first because End erases them from the desktop.
      std::vector<TWindowInfo> windows;
      for (const TWindowInfo& window : windows_) {
        if (window.process_id == process_id) windows.push_back(window);
      }
      const std::string exe_name = record.exe_name;
      End(process_id);
      // The successor gets a new id and serial, so a wait on the old object answers Exited while
      // the program is back in the snapshot. It starts with the default image path and no
      // protection; values set on the old process are not carried over.
      const std::uint32_t restarted = AddProcess(exe_name, TEnding::Restart);
      for (TWindowInfo window : windows) {
        // Zeros make AddWindow choose a new handle and derive the thread from the new process id.
        window.handle = 0;
        window.thread_id = 0;
        window.process_id = restarted;
        AddWindow(std::move(window));
      }
      return {};
    }
  }
  return {};
}

TExitWait TMemoryDesktop::WaitRecord(std::uint32_t process_id, std::uint64_t serial) const {
  return Live(process_id, serial) != nullptr ? TExitWait::StillRunning : TExitWait::Exited;
}

TProcessProtection TMemoryDesktop::ProtectionRecord(std::uint32_t process_id, std::uint64_t serial) const {
  const TProcessRecord* live = Live(process_id, serial);
  if (live == nullptr) return TProcessProtection::Unknown;
  // Comes before the stored protection, so SetProtection cannot override Self; an own process that
  // has ended still answers Unknown above.
  if (own_process_ && process_id == *own_process_) return TProcessProtection::Self;
  return live->protection;
}

std::optional<std::string> TMemoryDesktop::ImagePathRecord(std::uint32_t process_id, std::uint64_t serial) const {
  const TProcessRecord* live = Live(process_id, serial);
  if (live == nullptr || live->image_path.empty()) return std::nullopt;
  return live->image_path;
}

TFileIdentityResult TMemoryDesktop::ImageIdentityRecord(std::uint32_t process_id, std::uint64_t serial) {
  const std::optional<std::string> image = ImagePathRecord(process_id, serial);
  if (!image) return {{}, {}, {kErrorAccessDenied, "QueryFullProcessImageName"}};
  return FileIdentity(*image);
}

namespace {

// A path as the system resolves its spelling, letter case folded in every alphabet.
std::string FileKey(std::string_view path) { return SystemUpcasedName(FoldedPath(path)); }

}  // namespace

void TMemoryDesktop::AddFileName(std::string_view alias, std::string_view file) {
  file_names_[FileKey(alias)] = std::string(file);
}

void TMemoryDesktop::RefuseFile(std::string_view path, std::int32_t code) { refused_files_[FileKey(path)] = code; }

bool TMemoryDesktop::FileNamesEqual(std::string_view a, std::string_view b) { return SystemFileNamesEqual(a, b); }

TFileIdentityResult TMemoryDesktop::FileIdentity(std::string_view path) {
  // A stream (":" past the drive's) is no file of its own.
  if (!IsDrivePath(path) || path.find(':', 2) != std::string_view::npos) return {{}, {}, {kErrorBadPathname, "CreateFile"}};
  std::string file(path);
  std::string folded = FileKey(file);
  if (const auto alias = file_names_.find(folded); alias != file_names_.end()) {
    file = alias->second;
    folded = FileKey(file);
  }
  if (const auto refused = refused_files_.find(folded); refused != refused_files_.end()) {
    return {{}, {}, {refused->second, "CreateFile"}};
  }
  // The files there are: the processes' images, and the files named to the table.
  const bool image = std::any_of(processes_.begin(), processes_.end(), [&](const auto& process) {
    return !process.second.image_path.empty() && FileKey(process.second.image_path) == folded;
  });
  const bool named = std::any_of(file_names_.begin(), file_names_.end(),
                                 [&](const auto& name) { return FileKey(name.second) == folded; });
  if (!image && !named) return {{}, {}, {kErrorFileNotFound, "CreateFile"}};
  // One id per file: the folded path's FNV-1a hash, on the drive's own volume.
  std::uint64_t id = 14695981039346656037ull;
  for (const char c : folded) id = (id ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  const std::size_t slash = file.find_last_of("\\/");
  return {{static_cast<std::uint64_t>(ToUpperAscii(file[0])), id, 0}, file.substr(slash + 1), {}};
}

void TMemoryDesktop::SetImagePath(std::uint32_t process_id, std::string image_path) {
  auto found = processes_.find(process_id);
  if (found != processes_.end()) found->second.image_path = std::move(image_path);
}

// The id must be in the table, or at() throws. The record is kept so that the snapshot can still
// look up each id in its order list. An id that is used again and ended again appears twice in the
// terminated list.
void TMemoryDesktop::End(std::uint32_t process_id) {
  processes_.at(process_id).running = false;
  std::erase_if(windows_, [&](const TWindowInfo& window) { return window.process_id == process_id; });
  terminated_.push_back(process_id);
}

// An unknown id is ignored, so the process has to be added first; adding the id again resets the
// protection to None.
void TMemoryDesktop::SetProtection(std::uint32_t process_id, TProcessProtection protection) {
  auto found = processes_.find(process_id);
  if (found != processes_.end()) found->second.protection = protection;
}

