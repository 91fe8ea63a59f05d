#pragma once
// An in-memory registry tree that behaves as the real registry does for every operation the
// modules use (see platform/registry.h). Values are listed in written order, as on Windows;
// subkeys sorted by name. Keys opened from it must not outlive it.
#include <array>
#include <memory>
#include <string_view>

#include "platform/registry.h"

class TMemoryRegistry final : public TRegistry {
 public:
  TMemoryRegistry();
  ~TMemoryRegistry() override;

  // From now on, opening the key (or creating keys below it) with any of these rights is refused
  // with ERROR_ACCESS_DENIED, as an access list that denies them would. The key is created if
  // missing.
  void DenyAccess(TRootKey root, std::string_view path, TKeyAccess refused);

  struct TNode;

 protected:
  TRegistryResult<TRegistryKeyPtr> DoOpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                             TRegistryView view) override;
  TRegistryResult<TRegistryKeyPtr> DoCreateKey(TRootKey root, std::string_view path, TKeyAccess access,
                                               TRegistryView view) override;

 private:
  TNode* Root(TRootKey root);

  std::array<std::unique_ptr<TNode>, 7> roots_;
};
