#include "clean_registry/startup_scan.h"

#include <bitset>
#include <utility>

#include "clean_registry/startup_approved.h"
#include "clean_registry/startup_clean.h"
#include "clean_registry/startup_locations.h"
#include "platform/text.h"

namespace {

class TStartupWalk {
 public:
  // `entries`, when given, receives each row with where it came from (list mode only).
  // `every`: entries also get a row for each value whose command names no extension.
  // `not_read`, when given, receives each part of a location that is there but could not be read.
  TStartupWalk(const TKeepList* keep_list, std::vector<std::string>& rows,
               std::vector<TStartupEntry>* entries = nullptr, bool every = false,
               const TUserHiveKeys* user = nullptr, std::vector<TStartupNotRead>* not_read = nullptr)
      : keep_list_(keep_list), rows_(rows), entries_(entries), every_(every), user_(user), not_read_(not_read) {}

  void WalkLocation(const TStartupLocation& location) {
    if (user_ != nullptr) {
      // A user's hive below HKEY_USERS is one key in both views, as the caller's own is.
      if (location.root != TRootKey::CurrentUser) return;
      auto key = Open(location, TRegistryView::Only64Bit);
      if (key.Ok()) {
        WalkKeyAndSubkeys(*key.value, {location, TRegistryView::Only64Bit, false});
      } else {
        NoteKeyNotOpened(AskedName(location), TRegistryView::Only64Bit, key.error);
      }
      return;
    }
    auto wide = Open(location, TRegistryView::Only64Bit);
    auto narrow = Open(location, TRegistryView::Only32Bit);
    // A 32-bit view that cannot be opened is a key of its own only where the 64-bit one opens: the
    // same key refused twice is named once.
    if (!wide.Ok()) NoteKeyNotOpened(AskedName(location), TRegistryView::Only64Bit, wide.error);
    if (wide.Ok() && !narrow.Ok()) NoteKeyNotOpened(AskedName(location), TRegistryView::Only32Bit, narrow.error);
    const bool own_narrow_key = narrow.value && !(wide.value && SameKey(*wide.value, *narrow.value));
    if (wide.value) WalkKeyAndSubkeys(*wide.value, {location, TRegistryView::Only64Bit, own_narrow_key});
    if (own_narrow_key) WalkKeyAndSubkeys(*narrow.value, {location, TRegistryView::Only32Bit, true});
  }

 private:
  // Which location a key belongs to, and in which view it is walked.
  struct TWhere {
    const TStartupLocation& location;
    TRegistryView view;
    bool own_32bit_key;
  };

  bool Cleaning() const { return keep_list_ != nullptr; }
  // Listing reads only; cleaning must also delete values.
  TKeyAccess Access() const { return Cleaning() ? TKeyAccess::ReadWrite : TKeyAccess::Read; }

  TRegistryResult<TRegistryKeyPtr> Open(const TStartupLocation& location, TRegistryView view) const {
    return Registry().OpenKey(RootOf(location), FromRoot(location.path), Access(), view);
  }

  // A key's name as asked for, where it could not be opened to give its own: the user's named by the SID.
  std::string AskedName(const TStartupLocation& location) const {
    return UserKeyName(std::string(RootKeyName(RootOf(location))) + "\\" + FromRoot(location.path));
  }

  void NoteNotRead(TStartupNotReadReason reason, std::string key_name, TRegistryView view,
                   std::optional<std::string> value_name, std::uint32_t type, const TSystemError& error) {
    if (not_read_ == nullptr) return;
    not_read_->push_back({.reason = reason,
                          .key = std::move(key_name),
                          .view = view,
                          .value_name = std::move(value_name),
                          .type = type,
                          .error = error,
                          .user_sid = user_ != nullptr ? user_->sid : std::string(),
                          .user = user_ != nullptr ? user_->account : std::string()});
  }

  // A key that is not there holds nothing that starts; one that is there and refused may.
  // A name with a NUL inside is refused as a bad path, though it is there.
  void NoteKeyNotOpened(std::string key_name, TRegistryView view, const TSystemError& error) {
    if (error.Kind() == TErrorKind::NotFound && key_name.find('\0') == std::string::npos) return;
    NoteNotRead(TStartupNotReadReason::KeyNotOpened, std::move(key_name), view, std::nullopt, kRegNone, error);
  }

  TRootKey RootOf(const TStartupLocation& location) const {
    return user_ != nullptr && location.root == TRootKey::CurrentUser ? TRootKey::Users : location.root;
  }
  // A path below a location's root, as it is opened: below the user's hive for a user's walk.
  std::string FromRoot(std::string_view path) const {
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (user_ == nullptr) return std::string(path);
    std::string below(user_->key_name);
    below.append("\\").append(path);
    return below;
  }
  // The key's name as the user's: HKEY_USERS\<sid>\..., whatever the hive is loaded under.
  std::string UserKeyName(std::string name) const {
    if (user_ == nullptr) return name;
    const std::string loaded = std::string(RootKeyName(TRootKey::Users)) + "\\" + user_->key_name;
    if (name.size() >= loaded.size() && EqualsIgnoreCase(std::string_view(name).substr(0, loaded.size()), loaded) &&
        (name.size() == loaded.size() || name[loaded.size()] == '\\')) {
      name.replace(0, loaded.size(), std::string(RootKeyName(TRootKey::Users)) + "\\" + user_->sid);
    }
    return name;
  }

  static bool SameKey(const TRegistryKey& a, const TRegistryKey& b) {
    auto path_a = a.Path();
    auto path_b = b.Path();
    return path_a.Ok() && path_b.Ok() && path_a.value == path_b.value;
  }

  void WalkKeyAndSubkeys(TRegistryKey& location, const TWhere& where) {
    VisitValues(location, where, true);
    // Taken after the location's own values were visited (and, cleaning, cleaned).
    const auto subkeys = location.SubkeyNames();
    if (!subkeys.Ok()) {
      NoteNotRead(TStartupNotReadReason::SubkeysNotListed, NameAsRead(location, where, {}), where.view, std::nullopt,
                  kRegNone, subkeys.error);
      return;
    }
    for (const auto& name : subkeys.value) {
      auto subkey = location.OpenSubkey(name, Access());
      if (subkey.Ok()) {
        VisitValues(*subkey.value, where, false, name);
      } else if (not_read_ != nullptr) {
        NoteKeyNotOpened(NameAsRead(location, where, {}) + "\\" + name, where.view, subkey.error);
      }
    }
  }

  // The key's name as the registry gives it (a user's named by the SID); as it was asked for
  // where that cannot be read. `as_read`, when given, receives the registry's own name.
  std::string NameAsRead(const TRegistryKey& key, const TWhere& where, std::string_view subkey,
                         std::string* as_read = nullptr) const {
    const auto key_name = key.Path();
    std::string name = key_name.Ok() ? key_name.value
                                     : std::string(RootKeyName(RootOf(where.location))) + "\\" + PathOf(where, subkey);
    std::string users = UserKeyName(name);
    if (as_read != nullptr) *as_read = std::move(name);
    return users;
  }

  // `subkey`: the subkey's name, for a location's subkey.
  void VisitValues(TRegistryKey& key, const TWhere& where, bool location_key, std::string_view subkey = {}) {
    // The walk's own copy of the key's values: a command that names a program becomes its row in
    // place, without a second copy.
    auto read = key.Values();
    if (!read.Ok()) {
      NoteNotRead(TStartupNotReadReason::ValuesNotListed, NameAsRead(key, where, subkey), where.view, std::nullopt,
                  kRegNone, read.error);
      return;
    }
    auto values = std::move(read.value);
    TEntrySource source;
    for (auto& [name, value, unread] : values) {
      if (unread != TValueUnread::None) {
        // What it holds may start, and nobody can tell: named, never passed over; its neighbours go on.
        NoteNotRead(unread == TValueUnread::TooLarge ? TStartupNotReadReason::ValueTooLarge
                                                     : TStartupNotReadReason::ValueKeepsGrowing,
                    NameAsRead(key, where, subkey), where.view, name, value.type, {});
        continue;
      }
      const auto text = RegistryText(value);
      if (!text) continue;  // not text: passed over
      const auto found = ExtensionsIn(*text);
      if (found.none()) {
        // An empty value starts nothing.
        if (every_ && !text->empty()) {
          std::string row(*text);
          for (char& c : row) c = ToLowerAscii(c);
          AddEntry(source, key, where, location_key, subkey, name, value.type, row);
          entries_->back().names_extension = false;
        }
        continue;
      }
      const std::size_t length = text->size();
      const std::uint32_t type = value.type;
      std::string row = std::move(value.data);
      row.resize(length);
      for (char& c : row) c = ToLowerAscii(c);
      // One row per extension that occurs in the text, in table order; the last takes the text.
      for (std::size_t i = 0, left = found.count(); i < StartupExtensions.size(); ++i) {
        if (!found[i]) continue;
        if (entries_ != nullptr) AddEntry(source, key, where, location_key, subkey, name, type, row);
        if (--left == 0) {
          rows_.push_back(std::move(row));
        } else {
          rows_.push_back(row);
        }
        if (Cleaning()) CleanStartupEntry(key, name, *keep_list_);
      }
    }
  }

  // The key's path from the root, without the location's leading "\\".
  std::string PathOf(const TWhere& where, std::string_view subkey) const {
    std::string path = FromRoot(where.location.path);
    if (!subkey.empty()) path.append("\\").append(subkey);
    return path;
  }

  // What the entries of one key share, read once for the key when it gives its first row.
  struct TEntrySource {
    bool read = false;
    std::string key_name;
    std::string registry_key;  // as the registry names it, where that is another name
    TRegistryKeyPtr approvals;  // the StartupApproved key that covers the key's values, if any
  };

  void AddEntry(TEntrySource& source, const TRegistryKey& key, const TWhere& where, bool location_key,
                std::string_view subkey, const std::string& name, std::uint32_t type, const std::string& row) {
    if (!source.read) {
      source.read = true;
      // A key whose name cannot be read is named as it was asked for.
      std::string as_read;
      source.key_name = NameAsRead(key, where, subkey, &as_read);
      if (source.key_name != as_read) source.registry_key = std::move(as_read);
      if (location_key) {
        if (const auto flags = StartupApprovedKey(where.location, where.view, where.own_32bit_key)) {
          source.approvals = Registry()
                                 .OpenKey(RootOf(where.location), FromRoot(*flags), TKeyAccess::Read,
                                          TRegistryView::Only64Bit)
                                 .value;
        }
      }
    }
    TStartupApproval approval = TStartupApproval::NotCovered;
    if (source.approvals) approval = DecodeStartupApproved(source.approvals->QueryValue(name).value);
    entries_->push_back({row, source.key_name, RootOf(where.location), PathOf(where, subkey), name, where.view, type,
                         approval, true, user_ != nullptr ? user_->sid : std::string(),
                         user_ != nullptr ? user_->account : std::string(), source.registry_key});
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
  std::vector<TStartupEntry>* entries_;
  bool every_;
  const TUserHiveKeys* user_;
  std::vector<TStartupNotRead>* not_read_;
};

}  // namespace

std::vector<std::string> ScanStartupEntries(const TKeepList* KeepListBox, bool Clean) {
  std::vector<std::string> rows;
  TStartupWalk walk(Clean ? KeepListBox : nullptr, rows);
  for (const auto& location : StartupLocations) walk.WalkLocation(location);
  return rows;
}

TStartupScan ScanStartupLocations(TStartupScope scope, TStartupRoots roots) {
  std::vector<std::string> rows;
  TStartupScan scan;
  TStartupWalk walk(nullptr, rows, &scan.entries, scope == TStartupScope::Every, nullptr, &scan.not_read);
  for (const auto& location : StartupLocations) {
    if (roots == TStartupRoots::MachineOnly && location.root == TRootKey::CurrentUser) continue;
    walk.WalkLocation(location);
  }
  return scan;
}

TStartupScan ScanUserStartupLocations(const TUserHiveKeys& user, TStartupScope scope) {
  std::vector<std::string> rows;
  TStartupScan scan;
  TStartupWalk walk(nullptr, rows, &scan.entries, scope == TStartupScope::Every, &user, &scan.not_read);
  for (const auto& location : StartupLocations) walk.WalkLocation(location);
  return scan;
}

std::vector<TStartupEntry> ListStartupEntries(TStartupScope scope, TStartupRoots roots) {
  return ScanStartupLocations(scope, roots).entries;
}

std::vector<TStartupEntry> ListUserStartupEntries(const TUserHiveKeys& user, TStartupScope scope) {
  return ScanUserStartupLocations(user, scope).entries;
}

TStartupRows ListStartupRows() {
  TStartupRows listed;
  TStartupWalk walk(nullptr, listed.rows, nullptr, false, nullptr, &listed.not_read);
  for (const auto& location : StartupLocations) walk.WalkLocation(location);
  return listed;
}
