#include "platform/memory/memory_startup_folders.h"

#include "platform/text.h"

void TMemoryStartupFolders::AddFolder(TStartupFolder folder, std::u16string_view path) {
  At(folder).path = path;
  At(folder).exists = true;
}

void TMemoryStartupFolders::RemoveFolder(TStartupFolder folder) {
  At(folder).exists = false;
  At(folder).entries.clear();
}

void TMemoryStartupFolders::RefuseFolder(TStartupFolder folder, std::int32_t code) { At(folder).refusal = code; }

void TMemoryStartupFolders::PutFile(TStartupFolder folder, std::u16string_view name) {
  Put(folder, name, {TKind::File, {}, {}, false});
}

void TMemoryStartupFolders::PutShortcut(TStartupFolder folder, std::u16string_view name, std::u16string_view target,
                                        std::u16string_view arguments) {
  Put(folder, name, {TKind::Shortcut, std::u16string(target), std::u16string(arguments), false});
}

void TMemoryStartupFolders::PutUnreadableShortcut(TStartupFolder folder, std::u16string_view name) {
  Put(folder, name, {TKind::UnreadableShortcut, {}, {}, false});
}

void TMemoryStartupFolders::PutSubfolder(TStartupFolder folder, std::u16string_view name) {
  Put(folder, name, {TKind::Subfolder, {}, {}, false});
}

void TMemoryStartupFolders::HoldWithoutSharing(TStartupFolder folder, std::u16string_view name, bool held) {
  const auto entry = At(folder).entries.find(std::u16string(name));
  if (entry != At(folder).entries.end()) entry->second.held = held;
}

void TMemoryStartupFolders::Remove(TStartupFolder folder, std::u16string_view name) {
  At(folder).entries.erase(std::u16string(name));
}

void TMemoryStartupFolders::Put(TStartupFolder folder, std::u16string_view name, TEntry entry) {
  At(folder).exists = true;
  At(folder).entries[std::u16string(name)] = std::move(entry);
}

namespace {

std::u16string Folded(std::u16string_view path) {
  std::u16string folded(path);
  while (folded.size() > 3 && folded.back() == u'\\') folded.pop_back();
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

}  // namespace

TMemoryStartupFolders::TFolder& TMemoryStartupFolders::At(std::u16string_view path) {
  TFolder& folder = other_folders_[Folded(path)];
  folder.path = path;
  return folder;
}

void TMemoryStartupFolders::AddFolderAt(std::u16string_view path) { At(path).exists = true; }

void TMemoryStartupFolders::PutShortcutAt(std::u16string_view path, std::u16string_view name,
                                          std::u16string_view target, std::u16string_view arguments) {
  TFolder& folder = At(path);
  folder.exists = true;
  folder.entries[std::u16string(name)] = {TKind::Shortcut, std::u16string(target), std::u16string(arguments), false};
}

void TMemoryStartupFolders::PutFileAt(std::u16string_view path, std::u16string_view name) {
  TFolder& folder = At(path);
  folder.exists = true;
  folder.entries[std::u16string(name)] = {TKind::File, {}, {}, false};
}

void TMemoryStartupFolders::RefuseFolderAt(std::u16string_view path, std::int32_t code) { At(path).refusal = code; }

TStartupFolderListing TMemoryStartupFolders::ListPath(std::string_view path) const {
  const std::u16string folded = Folded(AnsiToWide(path));
  for (const TFolder& known : folders_) {
    if (known.exists && Folded(known.path) == folded) return ListFolder(known);
  }
  const auto found = other_folders_.find(folded);
  if (found != other_folders_.end()) return ListFolder(found->second);
  TFolder missing;
  missing.path = AnsiToWide(path);
  while (missing.path.size() > 3 && missing.path.back() == u'\\') missing.path.pop_back();
  return ListFolder(missing);
}

TStartupFolderListing TMemoryStartupFolders::List(TStartupFolder which) const { return ListFolder(At(which)); }

TStartupFolderListing TMemoryStartupFolders::ListFolder(const TFolder& folder) {
  TStartupFolderListing listing;
  listing.folder = WideToAnsi(folder.path);
  if (folder.refusal != 0) {
    listing.error = {folder.refusal, "FindFirstFileExW"};
    return listing;
  }
  if (!folder.exists) return listing;
  for (const auto& [wide_name, entry] : folder.entries) {
    if (entry.kind == TKind::Subfolder) continue;
    TStartupItem item;
    item.name = WideToAnsi(wide_name);
    if (!IsStartedFromStartupFolder(item.name)) continue;
    if (listing.items.size() == kMaxStartupFolderItems) {
      listing.more_items = true;
      break;
    }
    item.path = WideToAnsi(folder.path + u"\\" + wide_name);
    item.shortcut = IsShortcutName(item.name);
    if (!item.shortcut) {
      item.target = item.path;
    } else if (entry.kind == TKind::Shortcut && !entry.held) {
      item.target = WideToAnsi(entry.target);
      item.arguments = WideToAnsi(entry.arguments);
    } else {
      item.unreadable = true;
    }
    listing.items.push_back(std::move(item));
  }
  SortStartupItems(listing.items);
  return listing;
}
