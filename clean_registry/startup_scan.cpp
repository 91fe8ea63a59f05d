#include "clean_registry/startup_scan.h"

#include <bitset>
#include <utility>

#include "clean_registry/startup_clean.h"
#include "clean_registry/startup_locations.h"
#include "platform/text.h"

namespace {

class TStartupWalk {
 public:
  TStartupWalk(const TKeepList* keep_list, std::vector<std::string>& rows)
      : keep_list_(keep_list), rows_(rows) {}

  void WalkLocation(const TStartupLocation& location) {
    auto wide = Open(location, TRegistryView::Only64Bit);
    auto narrow = Open(location, TRegistryView::Only32Bit);
    if (wide) WalkKeyAndSubkeys(*wide);
    if (narrow && !(wide && SameKey(*wide, *narrow))) WalkKeyAndSubkeys(*narrow);
  }

 private:
  bool Cleaning() const { return keep_list_ != nullptr; }
  // Listing reads only; cleaning must also delete values.
  TKeyAccess Access() const { return Cleaning() ? TKeyAccess::ReadWrite : TKeyAccess::Read; }

  TRegistryKeyPtr Open(const TStartupLocation& location, TRegistryView view) const {
    return Registry().OpenKey(location.root, location.path, Access(), view).value;
  }

  static bool SameKey(const TRegistryKey& a, const TRegistryKey& b) {
    auto path_a = a.Path();
    auto path_b = b.Path();
    return path_a.Ok() && path_b.Ok() && path_a.value == path_b.value;
  }

  void WalkKeyAndSubkeys(TRegistryKey& location) {
    VisitValues(location);
    // Taken after the location's own values were visited (and, cleaning, cleaned).
    for (const auto& name : location.SubkeyNames().value) {
      if (auto subkey = location.OpenSubkey(name, Access()).value) VisitValues(*subkey);
    }
  }

  void VisitValues(TRegistryKey& key) {
    // The walk's own copy of the key's values: a command that names a program becomes its row in
    // place, without a second copy.
    auto values = key.Values().value;
    for (auto& [name, value] : values) {
      const auto text = RegistryText(value);
      if (!text) continue;  // not text: passed over
      const auto found = ExtensionsIn(*text);
      if (found.none()) continue;
      const std::size_t length = text->size();
      std::string row = std::move(value.data);
      row.resize(length);
      for (char& c : row) c = ToLowerAscii(c);
      // One row per extension that occurs in the text, in table order; the last takes the text.
      for (std::size_t i = 0, left = found.count(); i < StartupExtensions.size(); ++i) {
        if (!found[i]) continue;
        if (--left == 0) {
          rows_.push_back(std::move(row));
        } else {
          rows_.push_back(row);
        }
        if (Cleaning()) CleanStartupEntry(key, name, *keep_list_);
      }
    }
  }

  // The extensions that occur in the text once it is lower-cased. Every extension begins with
  // ".", so one pass over the text's dots finds them all, and only the letters after a dot need
  // folding: most values name no program and are never copied.
  static std::bitset<StartupExtensions.size()> ExtensionsIn(std::string_view text) {
    std::bitset<StartupExtensions.size()> found;
    for (auto dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
      const std::string_view rest = text.substr(dot);
      for (std::size_t i = 0; i < StartupExtensions.size(); ++i) {
        if (StartsWithFolded(rest, StartupExtensions[i])) found.set(i);
      }
    }
    return found;
  }

  static bool StartsWithFolded(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
      if (ToLowerAscii(text[i]) != lower_prefix[i]) return false;
    }
    return true;
  }

  const TKeepList* keep_list_;
  std::vector<std::string>& rows_;
};

}  // namespace

std::vector<std::string> ScanStartupEntries(const TKeepList* KeepListBox, bool Clean) {
  std::vector<std::string> rows;
  TStartupWalk walk(Clean ? KeepListBox : nullptr, rows);
  for (const auto& location : StartupLocations) walk.WalkLocation(location);
  return rows;
}
