/*
 * Keeps a tree of nodes under fixed roots and hands out key objects that point straight into it.
 * Opening or creating by root splits the path into names, adapts them to the 32-bit view if asked,
 * and walks them in Open, which follows links and checks the denied rights. The key that comes
 * back remembers the access it was opened with and tests it, and whether the node has been
 * deleted, before it works on values. RemoveNode moves a node aside instead of freeing it, so that
 * keys still open on it can answer that it is deleted. Failures come back as an error code with
 * the name of the Windows call that would report it.
 */
#include "platform/memory/memory_registry.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_buffer.h"
#include "platform/text.h"

namespace {

// The longest value name the registry takes, in UTF-16 units.
constexpr std::size_t kMaxValueNameUnits = 16383;

// The registry compares names as Windows does: each character of the name in UTF-16, upper-cased.
// The letters of the alphabets a code page spells (Latin, Greek, Cyrillic) have their capitals
// here; any other character stands for itself.
char16_t RegistryUpcase(char16_t c) {
  // 0x00F7 is the division sign, which sits among the small letters and has no capital. Otherwise
  // the distance is 0x20, as from 0x00E9 to 0x00C9.
  if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1, so no fixed distance reaches it.
  if (c == 0x00FF) return 0x0178;
  // Latin Extended-A: capital and small letters take turns, the small one second.
  if (c >= 0x0100 && c <= 0x0137 && (c & 1) != 0) return static_cast<char16_t>(c - 1);
  // From 0x0139 on the parity is the other way round: capitals are odd and small letters even, so
  // 0x013A becomes 0x0139. 0x0138 has no capital and falls between the two ranges.
  if (c >= 0x0139 && c <= 0x0148 && (c & 1) == 0) return static_cast<char16_t>(c - 1);
  // Capitals are even again here: 0x014B becomes 0x014A.
  if (c >= 0x014A && c <= 0x0177 && (c & 1) != 0) return static_cast<char16_t>(c - 1);
  // Odd capitals once more, after 0x0178 has broken the alternation.
  if (c == 0x017A || c == 0x017C || c == 0x017E) return static_cast<char16_t>(c - 1);
  // 0x03C2 is the final sigma; 0x20 below it there is no letter, so it stays as it is.
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 0x20);  // Greek
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);                 // Cyrillic
  // These letters have their capitals 0x50 lower, in front of the main alphabet: 0x0451 becomes
  // 0x0401.
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// The form in which names are compared and sorted. Each unit is replaced by one unit, so the
// folded name is as long as the wide one.
std::u16string RegistryKeyOf(std::string_view name) {
  std::u16string key = AnsiToWide(name);
  for (char16_t& c : key) c = RegistryUpcase(c);
  return key;
}

// A string_view can carry a NUL in its middle, where a Windows name would end. The callers refuse
// such a name instead of cutting it short.
bool HasNul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// The ASCII shortcut has to agree with the folded comparison, which for ASCII changes only a to z.
// If one name is ASCII and the other is not, both are folded.
bool SameName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return EqualsIgnoreCase(a, b);  // most names, without a copy
  return RegistryKeyOf(a) == RegistryKeyOf(b);
}

}  // namespace

// One key of the tree. A node owns its subkeys and points back at its parent, and open keys hold
// plain pointers to it, so its address must not change: the unique_ptr keeps it in place when the
// list around it grows or is shifted.
struct TMemoryRegistry::TNode {
  std::string name;
  std::string path;  // the full name, from the root's
  TNode* parent = nullptr;
  // Set on the node that was taken out, not on the nodes below it, which learn of it by climbing
  // their parents.
  bool removed = false;
  std::vector<std::pair<std::string, TRegistryValue>> values;  // in written order
  std::vector<std::string> growing;  // the values no read takes whole (KeepGrowing)
  std::vector<std::unique_ptr<TNode>> subkeys;                  // sorted by upper-cased name
  // Both flags are looked at when a key is opened or a subkey is created. A key opened earlier
  // goes on with the access it was given.
  bool deny_read = false;
  bool deny_write = false;
  // A link: the key it stands for, from its root.
  std::optional<std::pair<TRootKey, std::string>> link_target;

  // Gives an iterator into values, or its end; adding or erasing a value makes it invalid.
  auto FindValue(std::string_view value_name) {
    return std::find_if(values.begin(), values.end(),
                        [&](const auto& entry) { return SameName(entry.first, value_name); });
  }

  // Why a read does not take the value whole, as the system's reads meet it.
  TValueUnread Unread(const std::pair<std::string, TRegistryValue>& value) const {
    // The size is tested first, so a value that is too large and also growing is reported as
    // TooLarge.
    if (value.second.data.size() > kMaxRegistryValueBytes) return TValueUnread::TooLarge;
    const bool grows = std::any_of(growing.begin(), growing.end(),
                                   [&](const std::string& grown) { return SameName(grown, value.first); });
    return grows ? TValueUnread::KeepsGrowing : TValueUnread::None;
  }
  void StopGrowing(std::string_view value_name) {
    // Erases every match, since KeepGrowing may have noted the same name more than once.
    std::erase_if(growing, [&](const std::string& grown) { return SameName(grown, value_name); });
  }

  TNode* FindSubkey(std::string_view key_name) const {
    for (const auto& subkey : subkeys) {
      if (SameName(subkey->name, key_name)) return subkey.get();
    }
    return nullptr;
  }

  // Does not look for a subkey of the same name, so the caller must have made sure that there is
  // none; a second one would be hidden behind the first in FindSubkey.
  TNode* AddSubkey(std::string_view key_name) {
    auto node = std::make_unique<TNode>();
    node->name = std::string(key_name);
    node->path = path + "\\" + node->name;
    node->parent = this;
    // Windows keeps a key's subkeys in an index of their upper-cased names, and lists them so.
    const std::u16string folded = RegistryKeyOf(key_name);
    // The first subkey with a greater folded name marks the place: beta added to Alpha and Gamma
    // goes before Gamma. If none is greater, the new one goes to the end.
    auto place = std::find_if(subkeys.begin(), subkeys.end(),
                              [&](const auto& subkey) { return RegistryKeyOf(subkey->name) > folded; });
    return subkeys.insert(place, std::move(node))->get();
  }

  // An access that is neither Read nor Write wants both rights, and one denied right is enough to
  // refuse it. With only deny_write set, Read passes while Write and the combined access are
  // refused.
  bool Refuses(TKeyAccess access) const {
    const bool wants_read = access != TKeyAccess::Write;
    const bool wants_write = access != TKeyAccess::Read;
    return (wants_read && deny_read) || (wants_write && deny_write);
  }
};

namespace {

using TNode = TMemoryRegistry::TNode;

TSystemError Error(std::int32_t code, const char* operation) { return {code, operation}; }

// The key names of a path; empty components are ignored as the real registry ignores them.
// A path that still begins with "\" is refused, as the real registry refuses it.
std::optional<std::vector<std::string>> SplitPath(std::string_view path) {
  if (!path.empty() && path.front() == '\\') return std::nullopt;
  std::vector<std::string> names;
  while (!path.empty()) {
    const auto end = path.find('\\');
    std::string_view name = path.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return names;
}

// A 64-bit system keeps the 32-bit programs' view of HKLM\Software under Wow6432Node. Of
// Software\Classes only the COM registrations are kept apart (Classes\Wow6432Node\CLSID, ...);
// since Windows 7 the rest of Classes (file types such as exefile, one of the startup locations)
// is shared, as is everything outside HKLM\Software.
bool IsRedirectedClass(std::string_view name) {
  for (const char* redirected : {"CLSID", "DirectShow", "Interface", "Media Type", "MediaFoundation"}) {
    if (EqualsIgnoreCase(name, redirected)) return true;
  }
  return false;
}

// Changes the names in place. Software\Vendor becomes Software\Wow6432Node\Vendor,
// Software\Classes\CLSID becomes Software\Classes\Wow6432Node\CLSID, and Software\Classes\exefile
// stays as it is. Other roots and other first names are left alone.
void RedirectTo32BitView(TRootKey root, std::vector<std::string>& names) {
  if (root != TRootKey::LocalMachine || names.empty() || !EqualsIgnoreCase(names[0], "Software")) return;
  if (names.size() >= 2 && EqualsIgnoreCase(names[1], "Classes")) {
    if (names.size() >= 3 && IsRedirectedClass(names[2])) names.insert(names.begin() + 2, "Wow6432Node");
  } else {
    names.insert(names.begin() + 1, "Wow6432Node");
  }
}

// An open key: a node and the access granted at opening. Several keys may share a node, so what
// one writes the others read at once. The value calls test the access first, then deletion, then
// the name, which decides the error reported when more than one applies.
class TMemoryKey final : public TRegistryKey {
 public:
  TMemoryKey(TMemoryRegistry& registry, TNode* node, TKeyAccess access, bool may_delete = false)
      : registry_(registry), node_(node), access_(access), may_delete_(may_delete) {}

  TRegistryResult<std::optional<TRegistryValue>> QueryValue(std::string_view name) const override {
    if (!CanRead()) return {{}, Error(kErrorAccessDenied, "RegQueryValueEx")};
    if (Gone()) return {{}, Error(kErrorKeyDeleted, "RegQueryValueEx")};
    if (HasNul(name)) return {{}, Error(kErrorInvalidParameter, "RegQueryValueEx")};
    auto found = node_->FindValue(name);
    // A value that is not there is no error: the result is an empty optional with no error set.
    // DeleteValue, in contrast, answers kErrorFileNotFound.
    if (found == node_->values.end()) return {};
    if (node_->Unread(*found) != TValueUnread::None) return {{}, Error(kErrorMoreData, "RegQueryValueEx")};
    return {found->second, {}};
  }

  TSystemError SetValue(std::string_view name, std::uint32_t type, std::string_view data) override {
    if (!CanWrite()) return Error(kErrorAccessDenied, "RegSetValueEx");
    if (Gone()) return Error(kErrorKeyDeleted, "RegSetValueEx");
    if (HasNul(name)) return Error(kErrorInvalidParameter, "RegSetValueEx");
    // The registry counts a name's length in UTF-16 units, as Windows does; UTF-8 takes at least
    // one byte for each, so only a name of more bytes than the limit needs counting.
    if (name.size() > kMaxValueNameUnits && AnsiToWide(name).size() > kMaxValueNameUnits) {
      return Error(kErrorInvalidParameter, "RegSetValueEx");
    }
    TRegistryValue value{type, std::string(data)};
    // A value just written can be read whole again, so the mark set by KeepGrowing has to go.
    node_->StopGrowing(name);
    auto found = node_->FindValue(name);
    if (found != node_->values.end()) {
      // Only type and data are replaced. The value keeps its place in the written order and its
      // first spelling: writing run over Run still lists Run.
      found->second = std::move(value);
    } else {
      node_->values.emplace_back(std::string(name), std::move(value));
    }
    return {};
  }

  TSystemError DeleteValue(std::string_view name) override {
    if (!CanWrite()) return Error(kErrorAccessDenied, "RegDeleteValue");
    if (Gone()) return Error(kErrorKeyDeleted, "RegDeleteValue");
    if (HasNul(name)) return Error(kErrorInvalidParameter, "RegDeleteValue");
    auto found = node_->FindValue(name);
    if (found == node_->values.end()) return Error(kErrorFileNotFound, "RegDeleteValue");
    node_->StopGrowing(name);
    node_->values.erase(found);
    return {};
  }

  TRegistryResult<std::vector<std::string>> ValueNames() const override {
    if (!CanRead()) return {{}, Error(kErrorAccessDenied, "RegEnumValue")};
    if (Gone()) return {{}, Error(kErrorKeyDeleted, "RegEnumValue")};
    std::vector<std::string> names;
    for (const auto& entry : node_->values) names.push_back(entry.first);
    return {std::move(names), {}};
  }

  TRegistryResult<std::vector<TNamedValue>> Values() const override {
    if (!CanRead()) return {{}, Error(kErrorAccessDenied, "RegEnumValue")};
    if (Gone()) return {{}, Error(kErrorKeyDeleted, "RegEnumValue")};
    std::vector<TNamedValue> values;
    values.reserve(node_->values.size());
    for (const auto& entry : node_->values) {
      const TValueUnread unread = node_->Unread(entry);
      if (unread == TValueUnread::None) {
        values.push_back({entry.first, entry.second});
      } else {
        // A value that cannot be read whole is listed with its type, no data and the reason, so
        // that it does not spoil the whole listing. QueryValue on the same value fails with
        // kErrorMoreData.
        values.push_back({entry.first, TRegistryValue{entry.second.type, {}}, unread});
      }
    }
    return {std::move(values), {}};
  }

  // Answers for a deleted key too, from the path fixed when the node was made.
  TRegistryResult<std::string> Path() const override { return {node_->path, {}}; }
  TRegistryResult<bool> IsLink() const override {
    if (!CanRead()) return {false, Error(kErrorAccessDenied, "RegQueryValueEx")};
    // True for a key opened as the link itself. Where Open follows a link, the node it hands on is
    // the target's, which has no link_target.
    return {node_->link_target.has_value(), {}};
  }

  TRegistryResult<std::vector<std::string>> SubkeyNames() const override {
    if (!CanRead()) return {{}, Error(kErrorAccessDenied, "RegEnumKeyEx")};
    if (Gone()) return {{}, Error(kErrorKeyDeleted, "RegEnumKeyEx")};
    std::vector<std::string> names;
    for (const auto& subkey : node_->subkeys) names.push_back(subkey->name);
    return {std::move(names), {}};
  }

  TRegistryResult<TRegistryKeyPtr> OpenSubkey(std::string_view name, TKeyAccess access) const override;

  // Takes a single name, not a path, and never follows a link. The bool in the answer tells
  // whether the key was made by this call.
  TRegistryResult<TSubkey> OpenSubkeyItself(std::string_view name, TKeyAccess access, bool create) override {
    if (name.empty() || name.find('\\') != std::string_view::npos || HasNul(name)) {
      return {{}, Error(kErrorBadPathname, "RegOpenKeyEx")};
    }
    if (Gone()) return {{}, Error(kErrorKeyDeleted, "RegOpenKeyEx")};
    if (TNode* found = node_->FindSubkey(name)) {
      // As itself: a link is the key opened, never its target.
      if (found->Refuses(access)) return {{}, Error(kErrorAccessDenied, "RegOpenKeyEx")};
      // A key that was already there gets no right to delete itself, because may_delete keeps its
      // default of false.
      return {{std::make_unique<TMemoryKey>(registry_, found, access), false}, {}};
    }
    if (!create) return {{}, Error(kErrorFileNotFound, "RegOpenKeyEx")};
    // An existing subkey is judged by its own flags, a missing one by those of the parent it would
    // be added to.
    if (node_->deny_write) return {{}, Error(kErrorAccessDenied, "RegCreateKeyEx")};
    TNode* made = node_->AddSubkey(name);
    // The new node denies nothing yet, so there is no need to ask Refuses.
    return {{std::make_unique<TMemoryKey>(registry_, made, access, true), true}, {}};
  }

  // Deletes only a key this very object created, and only while it has no subkeys; its values go
  // with it.
  TSystemError DeleteItself() override {
    if (!may_delete_ || !node_->subkeys.empty() || node_->parent == nullptr) {
      return Error(kErrorAccessDenied, "NtDeleteKey");
    }
    // Deleting a second time succeeds and changes nothing.
    if (!node_->removed) registry_.RemoveNode(node_);
    return {};
  }

 private:
  bool CanRead() const { return access_ != TKeyAccess::Write; }
  bool CanWrite() const { return access_ != TKeyAccess::Read; }
  // Deleted, itself or with a key above it: every handle to it is refused what it asks.
  bool Gone() const {
    // RemoveNode marks just the top of what it takes out. After A\B is removed, a key open on
    // A\B\C finds the mark one step up, through a parent pointer that still holds because the
    // registry keeps B.
    for (const TNode* node = node_; node != nullptr; node = node->parent) {
      if (node->removed) return true;
    }
    return false;
  }

  TMemoryRegistry& registry_;
  TNode* node_;
  TKeyAccess access_;
  // True only for a key that OpenSubkeyItself has just created; DeleteItself refuses without it.
  bool may_delete_;
};

// Takes a path of several names and follows links. This key must be readable even if the subkey is
// wanted for writing. An empty name opens the same node again, with the new access checked afresh.
TRegistryResult<TRegistryKeyPtr> TMemoryKey::OpenSubkey(std::string_view name, TKeyAccess access) const {
  if (!CanRead()) return {nullptr, Error(kErrorAccessDenied, "RegOpenKeyEx")};
  if (HasNul(name)) return {nullptr, Error(kErrorBadPathname, "RegOpenKeyEx")};
  if (Gone()) return {nullptr, Error(kErrorKeyDeleted, "RegOpenKeyEx")};
  auto names = SplitPath(name);
  if (!names) return {nullptr, Error(kErrorBadPathname, "RegOpenKeyEx")};
  return registry_.Open(node_, *names, access, false, TLinks::Follow);
}

// A chain of links longer than this is refused, as the real registry refuses a loop of links.
constexpr int kMaxLinkHops = 16;

}  // namespace

// Walks one name at a time from the given node. The names must already be split and redirected.
// With no names at all, the starting node itself is checked and opened.
TRegistryResult<TRegistryKeyPtr> TMemoryRegistry::Open(TNode* from, const std::vector<std::string>& names,
                                                       TKeyAccess access, bool create, TLinks links) {
  const char* operation = create ? "RegCreateKeyEx" : "RegOpenKeyEx";
  TNode* node = from;
  // Counted over the whole path, not for each name.
  int hops = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    TNode* next = node->FindSubkey(names[i]);
    if (next == nullptr) {
      if (!create) return {nullptr, Error(kErrorFileNotFound, operation)};
      // Only the first missing name can be refused here: the following ones are made below new
      // nodes, which deny nothing and are no links. A refused creation therefore leaves no
      // half-made path.
      if (node->deny_write) return {nullptr, Error(kErrorAccessDenied, operation)};
      next = node->AddSubkey(names[i]);
    }
    const bool last = i + 1 == names.size();
    // A loop, because the target may itself be a link. Only the last name may stay a link; those
    // before it must lead to the key that holds the next name.
    while (next->link_target && !(last && links == TLinks::OpenLinkItself)) {
      // A link that stands for itself is followed 16 times and refused at the 17th.
      if (++hops > kMaxLinkHops) return {nullptr, Error(kErrorFileNotFound, operation)};
      const auto& [target_root, target_path] = *next->link_target;
      TNode* target = Root(target_root);
      for (const auto& name : SplitPath(target_path).value_or(std::vector<std::string>{})) {
        target = target != nullptr ? target->FindSubkey(name) : nullptr;
      }
      // A missing target is not made, even when creating: a link that leads nowhere gives
      // kErrorFileNotFound.
      if (target == nullptr) return {nullptr, Error(kErrorFileNotFound, operation)};
      // The walk goes on in the target's tree, so names created after a link belong to the target,
      // and Path() tells the target's place instead of the link's.
      next = target;
    }
    node = next;
  }
  // Of the denied rights only those of the key reached count here; a denied key on the way does
  // not stop the opening of one below it.
  if (node->Refuses(access)) return {nullptr, Error(kErrorAccessDenied, operation)};
  return {std::make_unique<TMemoryKey>(*this, node, access), {}};
}

TMemoryRegistry::TMemoryRegistry() {
  // The order matters: a name's position is the index that Root() works out from TRootKey.
  static const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                           "HKEY_USERS", "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                           "HKEY_DYN_DATA"};
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    roots_[i] = std::make_unique<TNode>();
    roots_[i]->name = kRootNames[i];
    roots_[i]->path = kRootNames[i];
  }
}

// Defined here, where TNode is complete, because unique_ptr needs the full type to delete it.
TMemoryRegistry::~TMemoryRegistry() = default;

TNode* TMemoryRegistry::Root(TRootKey root) {
  // The subtraction is unsigned, so a value below ClassesRoot wraps round to a huge index and gets
  // null like one beyond the last root.
  const auto index = static_cast<std::uint32_t>(root) - static_cast<std::uint32_t>(TRootKey::ClassesRoot);
  return index < roots_.size() ? roots_[index].get() : nullptr;
}

TRegistryResult<TRegistryKeyPtr> TMemoryRegistry::DoOpenKey(TRootKey root, std::string_view path,
                                                            TKeyAccess access, TRegistryView view, TLinks links) {
  TNode* top = Root(root);
  auto names = SplitPath(path);
  if (top == nullptr) return {nullptr, Error(kErrorFileNotFound, "RegOpenKeyEx")};
  if (!names) return {nullptr, Error(kErrorBadPathname, "RegOpenKeyEx")};
  // Works on the names as asked, before a link is met; the target path of a link is used as it was
  // written.
  if (view == TRegistryView::Only32Bit) RedirectTo32BitView(root, *names);
  return Open(top, *names, access, false, links);
}

TRegistryResult<TRegistryKeyPtr> TMemoryRegistry::DoCreateKey(TRootKey root, std::string_view path,
                                                              TKeyAccess access, TRegistryView view) {
  TNode* top = Root(root);
  auto names = SplitPath(path);
  if (top == nullptr) return {nullptr, Error(kErrorFileNotFound, "RegCreateKeyEx")};
  if (!names) return {nullptr, Error(kErrorBadPathname, "RegCreateKeyEx")};
  if (view == TRegistryView::Only32Bit) RedirectTo32BitView(root, *names);
  // Creating follows a link at the last name too, so it opens the target and does not touch the
  // link.
  return Open(top, *names, access, true, TLinks::Follow);
}

void TMemoryRegistry::DenyAccess(TRootKey root, std::string_view path, TKeyAccess refused) {
  TNode* node = Root(root);
  for (const auto& name : SplitPath(path).value_or(std::vector<std::string>{})) {
    TNode* next = node->FindSubkey(name);
    // Links are not followed here: a denial at a link's path is set on the link's own node.
    node = next != nullptr ? next : node->AddSubkey(name);
  }
  // Denials add up: refusing Read and later Write leaves both refused, and nothing here takes one
  // back.
  node->deny_read = node->deny_read || refused != TKeyAccess::Write;
  node->deny_write = node->deny_write || refused != TKeyAccess::Read;
}

// The node must have a parent, so a root must not be passed; DeleteItself and RemoveTree both see
// to that.
void TMemoryRegistry::RemoveNode(TNode* node) {
  auto& siblings = node->parent->subkeys;
  const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& subkey) { return subkey.get() == node; });
  if (found == siblings.end()) return;
  node->removed = true;
  // The node moves into removed_ with its whole subtree before the emptied slot is erased. Its
  // address and its parent pointer stay the same, which Gone() relies on.
  removed_.push_back(std::move(*found));
  siblings.erase(found);
}

void TMemoryRegistry::RemoveTree(TRootKey root, std::string_view path) {
  TNode* node = Root(root);
  const std::vector<std::string> names = SplitPath(path).value_or(std::vector<std::string>{});
  // An empty list of names would mean the root itself, which cannot be taken out.
  if (node == nullptr || names.empty()) return;
  for (const auto& name : names) {
    node = node->FindSubkey(name);
    if (node == nullptr) return;
  }
  RemoveNode(node);
}

void TMemoryRegistry::AddLink(TRootKey root, std::string_view path, TRootKey target_root,
                              std::string_view target_path) {
  const std::vector<std::string> names = SplitPath(path).value_or(std::vector<std::string>{});
  if (names.empty()) return;
  TNode* parent = Root(root);
  // Stops before the last name, which is to become the link.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    TNode* next = parent->FindSubkey(names[i]);
    parent = next != nullptr ? next : parent->AddSubkey(names[i]);
  }
  std::erase_if(parent->subkeys, [&](const auto& subkey) { return SameName(subkey->name, names.back()); });
  // The name has to be free by now, since AddSubkey does not check for it.
  TNode* link = parent->AddSubkey(names.back());
  // Kept as a root and a path, not as a node: Open looks the target up each time, so one that is
  // removed and made again is found again.
  link->link_target.emplace(target_root, std::string(target_path));
}

void TMemoryRegistry::KeepGrowing(TRootKey root, std::string_view path, std::string_view value_name) {
  TNode* node = Root(root);
  for (const auto& name : SplitPath(path).value_or(std::vector<std::string>{})) {
    node = node != nullptr ? node->FindSubkey(name) : nullptr;
  }
  // Just the name is noted; the stored data does not change, and Unread reports KeepsGrowing until
  // a write or a deletion clears the mark. A key that is missing is passed over.
  if (node != nullptr) node->growing.emplace_back(value_name);
}
