/*
 * The setup calls only change two folder records, each with a map of entries by name; List turns a
 * record into a listing when asked. It looks at the refusal first, then at whether the folder
 * exists, then filters and caps the entries, and sorts what is left at the end.
 */
#include "platform/memory/memory_startup_folders.h"

#include "platform/text.h"

void TMemoryStartupFolders::AddFolder(TStartupFolder folder, std::u16string_view path) {
  At(folder).path = path;
  At(folder).exists = true;
}

// The path and any refusal stay, so List still names the folder, and still fails while a refusal
// is set.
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

// A name that is not in the folder is ignored. Putting the entry again replaces it whole and so
// ends the hold.
void TMemoryStartupFolders::HoldWithoutSharing(TStartupFolder folder, std::u16string_view name, bool held) {
  const auto entry = At(folder).entries.find(std::u16string(name));
  if (entry != At(folder).entries.end()) entry->second.held = held;
}

void TMemoryStartupFolders::Remove(TStartupFolder folder, std::u16string_view name) {
  At(folder).entries.erase(std::u16string(name));
}

// Putting an entry also brings a missing folder into being, with whatever path it has, empty if
// none was given. A second entry of the same name replaces the first.
void TMemoryStartupFolders::Put(TStartupFolder folder, std::u16string_view name, TEntry entry) {
  At(folder).exists = true;
  At(folder).entries[std::u16string(name)] = std::move(entry);
}

TStartupFolderListing TMemoryStartupFolders::List(TStartupFolder which) const {
  const TFolder& folder = At(which);
  TStartupFolderListing listing;
  listing.folder = WideToAnsi(folder.path);
  // A refusal wins over a missing folder: the first gives an error, the second an empty listing
  // without one. Both carry the path set above.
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
    // The check comes after the filters, so more_items is set only when one more startable entry
    // turns up; exactly kMaxStartupFolderItems of them leave it false. Which ones are kept follows
    // the map's name order, since sorting comes later.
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
      // The item is still listed, with no target or arguments. A plain file put under a shortcut's
      // name ends here too.
      item.unreadable = true;
    }
    listing.items.push_back(std::move(item));
  }
  SortStartupItems(listing.items);
  return listing;
}
