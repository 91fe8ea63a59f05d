#pragma once
// The real registry, through the ANSI Reg* functions. Built only for Windows.
#include "platform/registry.h"

class TWin32Registry final : public TRegistry {
 protected:
  TRegistryResult<TRegistryKeyPtr> DoOpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                             TRegistryView view) override;
  TRegistryResult<TRegistryKeyPtr> DoCreateKey(TRootKey root, std::string_view path, TKeyAccess access,
                                               TRegistryView view) override;
};
