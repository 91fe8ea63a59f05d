#pragma once
// The real registry, through the ANSI Reg* functions. Built only for Windows. A value larger than
// kMaxRegistryValueBytes, or one that keeps growing while it is read, fails the read with
// ERROR_MORE_DATA (see platform/registry_buffer.h).
#include "platform/registry.h"

class TWin32Registry final : public TRegistry {
 protected:
  TRegistryResult<TRegistryKeyPtr> DoOpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                             TRegistryView view, TLinks links) override;
  TRegistryResult<TRegistryKeyPtr> DoCreateKey(TRootKey root, std::string_view path, TKeyAccess access,
                                               TRegistryView view) override;
};
