#include "platform/startup_folders.h"

#include <algorithm>

#include "platform/text.h"

bool IsStartedFromStartupFolder(std::string_view name) { return !EqualsIgnoreCase(name, "desktop.ini"); }

bool IsShortcutName(std::string_view name) {
  constexpr std::string_view kExtension = ".lnk";
  // The size test must come first: a shorter name would wrap the subtraction and make substr
  // throw.
  return name.size() >= kExtension.size() && EqualsIgnoreCase(name.substr(name.size() - kExtension.size()), kExtension);
}

void SortStartupItems(std::vector<TStartupItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const TStartupItem& a, const TStartupItem& b) {
    const std::string a_folded = ToLowerAscii(a.name);
    const std::string b_folded = ToLowerAscii(b.name);
    // Names that fold alike are ordered by exact bytes: "A.lnk" before "a.lnk".
    return a_folded != b_folded ? a_folded < b_folded : a.name < b.name;
  });
}

namespace {

// The SIDs every signed-in account holds, whoever it is: Everyone and Authenticated Users.
constexpr std::string_view kEveryoneSid = "S-1-1-0";
constexpr std::string_view kAuthenticatedUsersSid = "S-1-5-11";
constexpr std::string_view kOwnerRightsSid = "S-1-3-4";

bool HeldByUser(const TAccessList& access, std::string_view sid, std::string_view user_sid) {
  if (EqualsIgnoreCase(sid, user_sid) || sid == kEveryoneSid || sid == kAuthenticatedUsersSid) return true;
  return sid == kOwnerRightsSid && EqualsIgnoreCase(access.owner, user_sid);
}

// Accounts an interactive user never is: a right denied to them does not touch the user.
bool NeverTheUser(std::string_view sid) {
  for (const std::string_view other : {"S-1-5-2", "S-1-5-7", "S-1-5-18", "S-1-5-19", "S-1-5-20"}) {
    if (sid == other) return true;
  }
  return false;
}

bool ListsFolder(std::uint32_t mask) {
  return (mask & (kRightListFolder | kRightGenericRead | kRightGenericAll)) != 0;
}

}  // namespace

TUserListing WeighUserListing(const TAccessList& access, std::string_view user_sid) {
  if (!access.present) return TUserListing::Allowed;
  if (user_sid.empty()) return TUserListing::Undecided;
  for (const TAccessEntry& entry : access.entries) {
    if (entry.inherit_only || !ListsFolder(entry.mask)) continue;
    const bool held = HeldByUser(access, entry.sid, user_sid);
    switch (entry.kind) {
      case TAccessEntryKind::Allow:
        if (held) return TUserListing::Allowed;
        break;
      case TAccessEntryKind::Deny:
        // A denial for a group the user may be in decides it, and who is in it is not known here.
        if (held) return TUserListing::Denied;
        if (NeverTheUser(entry.sid)) break;
        return TUserListing::Undecided;
      case TAccessEntryKind::Other:
        return TUserListing::Undecided;
    }
  }
  return TUserListing::Denied;
}

TSystemError UserListingError(TUserListing listing) {
  switch (listing) {
    case TUserListing::Allowed: break;
    case TUserListing::Denied: return {kErrorAccessDenied, "the folder's access list"};
    case TUserListing::Undecided:
    case TUserListing::CannotTell: return {kErrorNotSupported, "the folder's access list"};
  }
  return {};
}
