/*
 * Keeps startup folders in two stores, a fixed slot for each TStartupFolder and a map for folders
 * known by path alone, and lists both through ListFolder. The map's key is the path with its
 * spelling resolved and its ASCII letters lowered, so different spellings reach one folder.
 * ListPath looks through the fixed slots before the map and weighs the folder's access list for
 * the given user, which List does not do. Whether a folder exists, its refusal and its entries are
 * separate state, and a refusal is reported ahead of the rest.
 */
#include "platform/memory/memory_startup_folders.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

void TMemoryStartupFolders::AddFolder(TStartupFolder folder, std::u16string_view path) {
  At(folder).path = path;
  At(folder).exists = true;
}

void TMemoryStartupFolders::RemoveFolder(TStartupFolder folder) {
  // The path and any refusal stay, so a later listing still names the folder.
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
  // The name must match exactly, letter case included; one that is not there is passed over. The
  // flag changes a listing only for shortcuts, as a plain file is listed without being opened.
  if (entry != At(folder).entries.end()) entry->second.held = held;
}

void TMemoryStartupFolders::Remove(TStartupFolder folder, std::u16string_view name) {
  At(folder).entries.erase(std::u16string(name));
}

void TMemoryStartupFolders::Put(TStartupFolder folder, std::u16string_view name, TEntry entry) {
  // Putting an entry makes the folder exist even without AddFolder. An entry of the same name is
  // replaced whole, its held flag included.
  At(folder).exists = true;
  At(folder).entries[std::u16string(name)] = std::move(entry);
}

namespace {

// The path as the system resolves its spelling: "." and ".." names taken out, as a path that does
// not begin "\\\\?\\" is before it is looked up.
std::u16string Normalized(std::u16string_view path) {
  if (path.starts_with(u"\\\\?\\")) return std::u16string(path);
  // A share's "\\\\" stays as it is.
  const std::u16string_view share = path.starts_with(u"\\\\") ? u"\\\\" : u"";
  path.remove_prefix(share.size());
  std::vector<std::u16string_view> names;
  std::size_t at = 0;
  // The bound takes in the end of the path, so a closing backslash yields one last empty name and
  // survives the joining. Empty names between doubled backslashes are dropped: "C:\\A\" becomes
  // "C:\A\".
  while (at <= path.size()) {
    const std::size_t next = std::min(path.find(u'\\', at), path.size());
    const std::u16string_view name = path.substr(at, next - at);
    if (name == u"..") {
      // The first name is never taken out, so "C:\..\A" gives "C:\A", while "C:\A\..\B" gives
      // "C:\B".
      if (names.size() > 1) names.pop_back();
    } else if (name != u"." && !(name.empty() && !names.empty() && next < path.size())) {
      names.push_back(name);
    }
    at = next + 1;
  }
  std::u16string normalized(share);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) normalized += u'\\';
    normalized += names[i];
  }
  return normalized;
}

// The spelling folders are compared by: "C:\A\.\B\" becomes "c:\a\b". Closing backslashes go only
// while more than three units are left, so the root "C:\" keeps its own. Letters outside ASCII
// stay as they are.
std::u16string Folded(std::u16string_view path) {
  std::u16string folded = Normalized(path);
  while (folded.size() > 3 && folded.back() == u'\\') folded.pop_back();
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

}  // namespace

TMemoryStartupFolders::TFolder& TMemoryStartupFolders::At(std::u16string_view path) {
  // Indexing makes a folder that does not exist yet, so a refusal or an access list can be set
  // ahead of AddFolderAt. The path takes the spelling of the latest call, and listings show that
  // one.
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

void TMemoryStartupFolders::SetAccessAt(std::u16string_view path, TAccessList access) {
  At(path).access = std::move(access);
}

void TMemoryStartupFolders::RefuseAccessListAt(std::u16string_view path, std::int32_t code) {
  At(path).access_refusal = code;
}

TStartupFolderListing TMemoryStartupFolders::ListPath(std::string_view path, std::string_view user_sid) const {
  const std::u16string folded = Folded(AnsiToWide(path));
  const auto for_user = [&](const TFolder& folder) {
    // The access list counts only for a folder that is there and can be read; otherwise ListFolder
    // gives the refusal or the empty answer.
    if (folder.exists && folder.refusal == 0) {
      // An access list that cannot be read wins over one that was set, and a folder with neither
      // is open to every user. The fixed slots have no setter for either, so they come out as
      // Allowed.
      const TUserListing weighed = folder.access_refusal != 0 ? TUserListing::CannotTell
                                   : folder.access          ? WeighUserListing(*folder.access, user_sid)
                                                            : TUserListing::Allowed;
      if (weighed != TUserListing::Allowed) {
        TStartupFolderListing refused;
        refused.folder = WideToAnsi(folder.path);
        refused.user_listing = weighed;
        refused.error = UserListingError(weighed);
        if (weighed == TUserListing::CannotTell) refused.error = {folder.access_refusal, "GetSecurityInfo"};
        return refused;
      }
    }
    return ListFolder(folder);
  };
  // A fixed slot answers only while its folder exists; after RemoveFolder the same path is looked
  // for in the map.
  for (const TFolder& known : folders_) {
    if (known.exists && Folded(known.path) == folded) return for_user(known);
  }
  const auto found = other_folders_.find(folded);
  if (found != other_folders_.end()) return for_user(found->second);
  // A path nobody set up is listed as a missing folder, without an error. Its own letter case is
  // kept, and only closing backslashes past a drive root are cut.
  TFolder missing;
  missing.path = AnsiToWide(path);
  while (missing.path.size() > 3 && missing.path.back() == u'\\') missing.path.pop_back();
  return ListFolder(missing);
}

TStartupFolderListing TMemoryStartupFolders::List(TStartupFolder which) const { return ListFolder(At(which)); }

TStartupFolderListing TMemoryStartupFolders::ListFolder(const TFolder& folder) {
  TStartupFolderListing listing;
  listing.folder = WideToAnsi(folder.path);
  // Tested before existence, so a refused folder gives its error even when it is missing.
  if (folder.refusal != 0) {
    listing.error = {folder.refusal, "FindFirstFileExW"};
    return listing;
  }
  if (!folder.exists) return listing;
  // The map hands out names in order of their UTF-16 units, so when there are too many, the first
  // ones in that order are kept.
  for (const auto& [wide_name, entry] : folder.entries) {
    if (entry.kind == TKind::Subfolder) continue;
    TStartupItem item;
    item.name = WideToAnsi(wide_name);
    if (!IsStartedFromStartupFolder(item.name)) continue;
    // Reached only by an entry that would be listed, so exactly kMaxStartupFolderItems of them do
    // not set more_items; one further does. Subfolders and skipped names do not count.
    if (listing.items.size() == kMaxStartupFolderItems) {
      listing.more_items = true;
      break;
    }
    item.path = WideToAnsi(folder.path + u"\\" + wide_name);
    item.shortcut = IsShortcutName(item.name);
    if (!item.shortcut) {
      // A file that is no shortcut is its own target.
      item.target = item.path;
    } else if (entry.kind == TKind::Shortcut && !entry.held) {
      item.target = WideToAnsi(entry.target);
      item.arguments = WideToAnsi(entry.arguments);
    } else {
      // Three cases end here: a shortcut that was put as unreadable, one that is held, and a plain
      // file whose name is a shortcut's.
      item.unreadable = true;
    }
    listing.items.push_back(std::move(item));
  }
  // Sorted after the cut, so the sorting orders the kept items but has no say in which they are.
  SortStartupItems(listing.items);
  return listing;
}
