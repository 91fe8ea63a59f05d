#pragma once
// The registry value store: single named values, typed by the Variant that carries them.
// Each call opens its key, makes one transfer and closes the key. Nothing is ever reported: a
// write that cannot be made is not made, a read that cannot be made returns the default.
//
// Whole numbers and truth values are stored as REG_DWORD, Single, Double and Date as an 8-byte
// double in REG_BINARY, Currency as its 8-byte scaled integer in REG_BINARY, text as REG_SZ.
// A read takes the form from the default's kind and returns Integer, Double, Currency, Date,
// String or Boolean; the store never converts between text and numbers.
//
// A root outside the seven predefined ones means HKEY_CURRENT_USER. On 64-bit Windows the store
// works in the 32-bit registry view, where the product's installations keep their settings.
#include <string_view>

#include "platform/registry.h"
#include "settings/variant.h"

void WriteRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name, Variant value);
// The same write, for callers that must tell the operator when it was refused: the error of the
// step that failed (creating the key path, or setting the value); none when it was made or when
// the value's kind stores nothing.
TSystemError TryWriteRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name,
                                   const Variant& value);

Variant ReadRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name,
                          Variant default_value);
