#pragma once
// An in-memory registry tree that behaves as the real registry does for every operation the
// modules use (see platform/registry.h). Values are listed in written order, as on Windows;
// subkeys as Windows lists them, by their upper-cased names. Names match whatever the letter case,
// letters beyond ASCII too. Keys opened from it must not outlive it.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

class TMemoryRegistry final : public TRegistry {
 public:
  TMemoryRegistry();
  ~TMemoryRegistry() override;

  // From now on, opening the key (or creating keys below it) with any of these rights is refused
  // with ERROR_ACCESS_DENIED, as an access list that denies them would. The key is created if
  // missing.
  void DenyAccess(TRootKey root, std::string_view path, TKeyAccess refused);
  // Makes a registry link at the path (its parent keys are created) that stands for the target,
  // which need not exist yet. A key already at the path is replaced.
  void AddLink(TRootKey root, std::string_view path, TRootKey target_root, std::string_view target_path);

  // From now on the value (which must be there) grows each time it is read again, as one another
  // program writes all the while: no read takes it whole (see TRegistryKey::Values). Writing or
  // deleting it ends that. A value larger than kMaxRegistryValueBytes is never read whole either.
  void KeepGrowing(TRootKey root, std::string_view path, std::string_view value_name);

  // Takes the key at the path out of the tree with everything below it, as an unloaded hive goes;
  // keys still open on it stay valid, as after RemoveNode. A path that is not there changes nothing.
  void RemoveTree(TRootKey root, std::string_view path);

  struct TNode;
  // Takes the key out of the tree, for the keys it hands out (DeleteItself): it is kept until the
  // registry goes, so that a key still open on it stays valid, as a deleted key's handle does.
  void RemoveNode(TNode* node);
  // Opens the names below `from`, following every link (the last one too, unless `links` says
  // otherwise), creating missing keys when asked.
  TRegistryResult<TRegistryKeyPtr> Open(TNode* from, const std::vector<std::string>& names, TKeyAccess access,
                                        bool create, TLinks links);

 protected:
  TRegistryResult<TRegistryKeyPtr> DoOpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                             TRegistryView view, TLinks links) override;
  TRegistryResult<TRegistryKeyPtr> DoCreateKey(TRootKey root, std::string_view path, TKeyAccess access,
                                               TRegistryView view) override;

 private:
  TNode* Root(TRootKey root);

  std::array<std::unique_ptr<TNode>, 7> roots_;
  std::vector<std::unique_ptr<TNode>> removed_;
};
