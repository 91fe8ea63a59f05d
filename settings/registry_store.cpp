/*
 * Moves single named values between the registry and Variant, with the Variant's kind choosing the
 * stored form in both directions. A write maps the root, creates the key path and hands the open
 * key to WriteTyped. A read first rejects defaults of kinds it cannot read, then opens the key,
 * checks that the value exists and lets ReadTyped decode it. Both directions must use the same
 * root mapping and the same view, or a value written here would not be found again.
 */
#include "settings/registry_store.h"

#include <utility>

#include "platform/text.h"

namespace {

constexpr TRegistryView kStoreView = TRegistryView::Only32Bit;

// The predefined roots form one unbroken run of handles from 0x80000000 to 0x80000006, so two
// unsigned comparisons are enough. A root of 0 lies below the run and becomes CurrentUser.
TRootKey EffectiveRoot(TRootKey root) {
  const auto handle = static_cast<std::uint32_t>(root);
  const bool predefined = handle >= static_cast<std::uint32_t>(TRootKey::ClassesRoot) &&
                          handle <= static_cast<std::uint32_t>(TRootKey::DynData);
  return predefined ? root : TRootKey::CurrentUser;
}

TSystemError WriteTyped(TRegistryKey& key, std::string_view name, const Variant& value) {
  switch (value.Kind()) {
    case TVariantKind::Smallint:
    case TVariantKind::Integer:
    case TVariantKind::Byte:
      return key.WriteInteger(name, static_cast<std::int32_t>(value.Number()));
    case TVariantKind::Single:
    case TVariantKind::Double:
      return key.WriteFloat(name, value.Real());
    case TVariantKind::Currency:
      return key.WriteCurrency(name, value.Number());
    case TVariantKind::Date:
      return key.WriteDateTime(name, value.Real());
    case TVariantKind::OleStr:
      // Wide text is stored as ANSI, so it comes back as a String and not as an OleStr.
      return key.WriteString(name, WideToAnsi(value.WideText()));
    case TVariantKind::String:
      return key.WriteString(name, value.Text());
    case TVariantKind::Boolean:
      return key.WriteBool(name, value.Number() != 0);
    default:  // Null has no integer form; other kinds are not stored at all.
      // Storing nothing counts as success: a Word or an Int64 gives no error here, and no value is
      // written.
      return {};
  }
}

bool IsReadableKind(TVariantKind kind) {
  switch (kind) {
    case TVariantKind::Null:
    case TVariantKind::Smallint:
    case TVariantKind::Integer:
    case TVariantKind::Byte:
    case TVariantKind::Single:
    case TVariantKind::Double:
    case TVariantKind::Currency:
    case TVariantKind::Date:
    case TVariantKind::OleStr:
    case TVariantKind::String:
    case TVariantKind::Boolean:
      return true;
    default:
      return false;
  }
}

// The stored value in the form the default's kind asks for; the default when it is not so stored.
Variant ReadTyped(const TRegistryKey& key, std::string_view name, Variant default_value) {
  switch (default_value.Kind()) {
    // A Null default lets a caller tell a missing number from a stored one: the result is an
    // Integer when there is one, otherwise still Null.
    case TVariantKind::Null:
    case TVariantKind::Smallint:
    case TVariantKind::Integer:
    case TVariantKind::Byte:
      // The result is an Integer whatever whole-number kind was asked for. With a default of
      // Smallint(5) and a stored 5 it is Integer(5), which does not compare equal to the default
      // because the codes differ.
      if (auto number = key.ReadInteger(name)) return Variant::Integer(*number);
      break;
    case TVariantKind::Single:
    case TVariantKind::Double:
      if (auto number = key.ReadFloat(name)) return Variant::Double(*number);
      break;
    case TVariantKind::Currency:
      if (auto scaled = key.ReadCurrency(name)) return Variant::Currency(*scaled);
      break;
    case TVariantKind::Date:
      if (auto days = key.ReadDateTime(name)) return Variant::Date(*days);
      break;
    case TVariantKind::OleStr:
    case TVariantKind::String:
      if (auto text = key.ReadString(name)) return Variant::String(std::move(*text));
      break;
    case TVariantKind::Boolean:
      if (auto truth = key.ReadBool(name)) return Variant::Boolean(*truth);
      break;
    default:
      break;
  }
  return default_value;
}

}  // namespace

TSystemError TryWriteRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name,
                                   const Variant& value) {
  // The key path is created even when the value's kind writes nothing.
  auto key = Registry().CreateKey(EffectiveRoot(root), key_path, TKeyAccess::Write, kStoreView);
  if (!key.Ok()) return key.error;
  return WriteTyped(*key.value, value_name, value);
}

void WriteRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name, Variant value) {
  // The store swallows a refused write: a later read yields the caller's default.
  static_cast<void>(TryWriteRegistryValue(root, key_path, value_name, value));
}

Variant ReadRegistryValue(TRootKey root, std::string_view key_path, std::string_view value_name,
                          Variant default_value) {
  if (!IsReadableKind(default_value.Kind())) return default_value;
  auto key = Registry().OpenKey(EffectiveRoot(root), key_path, TKeyAccess::Read, kStoreView);
  // The order matters: key.value may be used only once Ok() has held.
  if (!key.Ok() || !key.value->ValueExists(value_name)) return default_value;
  return ReadTyped(*key.value, value_name, std::move(default_value));
}
