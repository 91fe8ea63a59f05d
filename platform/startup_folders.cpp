/*
 * Decides by file name, ignoring ASCII case, what a Startup listing holds and in what order.
 */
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
