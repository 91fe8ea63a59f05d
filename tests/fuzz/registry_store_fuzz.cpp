// The registry store's typed read over any stored value: a registry type and bytes, read with a
// default of any kind, give the value the kind asks for or the default, never anything else.
// Then a value of any kind, written and read back with a default of its kind, comes back as it
// was written.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/memory/memory_registry.h"
#include "platform/text.h"
#include "settings/registry_store.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_service.h"

namespace {

constexpr std::string_view kKey = "Software\\Wendal\\Orvella";

constexpr std::array<std::uint32_t, 8> kTypes = {kRegNone, kRegSz,       kRegExpandSz, kRegBinary,
                                                 kRegDword, kRegMultiSz, kRegQword,    0x7FFFFFFFu};
constexpr std::array<std::uint16_t, 19> kKinds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 17, 18, 19, 20, 256, 257,
                                                  0x2003, 0x4008};

template <class T>
T LittleEndian(const std::string& bytes) {
  std::array<unsigned char, sizeof(T)> bits{};
  for (std::size_t i = 0; i < sizeof(T); ++i) bits[i] = static_cast<unsigned char>(bytes[i]);
  return std::bit_cast<T>(bits);
}

// Equal payloads; reals compared bit for bit, so that a NaN equals itself.
bool Same(const Variant& a, const Variant& b) {
  return a.Code() == b.Code() && a.Number() == b.Number() &&
         std::bit_cast<std::uint64_t>(a.Real()) == std::bit_cast<std::uint64_t>(b.Real()) && a.Text() == b.Text() &&
         a.WideText() == b.WideText();
}

Variant Fuzzed(FuzzedDataProvider& input, std::uint16_t code) {
  switch (static_cast<TVariantKind>(code)) {
    case TVariantKind::Smallint: return Variant::Smallint(input.ConsumeIntegral<std::int16_t>());
    case TVariantKind::Integer: return Variant::Integer(input.ConsumeIntegral<std::int32_t>());
    case TVariantKind::Single: return Variant::Single(std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>()));
    case TVariantKind::Double: return Variant::Double(std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>()));
    case TVariantKind::Currency: return Variant::Currency(input.ConsumeIntegral<std::int64_t>());
    case TVariantKind::Date: return Variant::Date(std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>()));
    case TVariantKind::Boolean: return Variant::Boolean(input.ConsumeBool());
    case TVariantKind::Byte: return Variant::Byte(input.ConsumeIntegral<std::uint8_t>());
    case TVariantKind::OleStr: {
      std::u16string text;
      for (char c : input.ConsumeRandomLengthString(64)) text.push_back(static_cast<unsigned char>(c));
      return Variant::OleStr(text);
    }
    case TVariantKind::String: return Variant::String(input.ConsumeRandomLengthString(256));
    default: return Variant::OfKind(code, input.ConsumeIntegral<std::int64_t>());
  }
}

// What a read with this default gives for the stored value: the form the default's kind asks
// for, when the value has the type and size of that form; text for empty data of any type.
Variant Expected(std::uint32_t type, const std::string& data, const Variant& default_value) {
  const bool dword = type == kRegDword && data.size() == 4;
  const bool eight_bytes = type == kRegBinary && data.size() == 8;
  switch (default_value.Kind()) {
    case TVariantKind::Null:
    case TVariantKind::Smallint:
    case TVariantKind::Integer:
    case TVariantKind::Byte:
      return dword ? Variant::Integer(LittleEndian<std::int32_t>(data)) : default_value;
    case TVariantKind::Boolean:
      return dword ? Variant::Boolean(LittleEndian<std::int32_t>(data) != 0) : default_value;
    case TVariantKind::Single:
    case TVariantKind::Double:
      return eight_bytes ? Variant::Double(LittleEndian<double>(data)) : default_value;
    case TVariantKind::Date:
      return eight_bytes ? Variant::Date(LittleEndian<double>(data)) : default_value;
    case TVariantKind::Currency:
      return eight_bytes ? Variant::Currency(LittleEndian<std::int64_t>(data)) : default_value;
    case TVariantKind::String:
    case TVariantKind::OleStr:
      if (data.empty()) return Variant::String("");
      if (type == kRegSz || type == kRegExpandSz) return Variant::String(std::string(UpToNul(data)));
      return default_value;
    default:
      return default_value;
  }
}

// What a write of the value followed by a read with a default of its kind gives; none for the
// kinds the store does not write.
std::optional<Variant> WrittenAndRead(const Variant& value) {
  switch (value.Kind()) {
    case TVariantKind::Smallint:
    case TVariantKind::Integer:
    case TVariantKind::Byte:
      return Variant::Integer(static_cast<std::int32_t>(value.Number()));
    case TVariantKind::Single:
    case TVariantKind::Double:
      return Variant::Double(value.Real());
    case TVariantKind::String:
      return Variant::String(std::string(UpToNul(value.Text())));
    case TVariantKind::OleStr:
      return Variant::String(std::string(UpToNul(WideToAnsi(value.WideText()))));
    case TVariantKind::Currency:
    case TVariantKind::Date:
    case TVariantKind::Boolean:
      return value;
    default:
      return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TMemoryRegistry registry;
  TScopedService<TRegistry, &InstallRegistry> installed(registry);

  // Any stored value, read with a default of any kind.
  const std::uint32_t type = input.ConsumeBool() ? input.PickValueInArray(kTypes) : input.ConsumeIntegral<std::uint32_t>();
  const std::string stored = input.ConsumeRandomLengthString(512);
  const Variant default_value = Fuzzed(input, input.PickValueInArray(kKinds));
  {
    auto key = registry.CreateKey(TRootKey::LocalMachine, kKey, TKeyAccess::Write, TRegistryView::Only32Bit);
    Check(key.Ok() && !key.value->SetValue("stored", type, stored).Failed(), "the value is stored");
  }
  const Variant read = ReadRegistryValue(TRootKey::LocalMachine, kKey, "stored", default_value);
  Check(Same(read, Expected(type, stored, default_value)), "the read gives the kind's form of the value or the default");
  Check(Same(ReadRegistryValue(TRootKey::LocalMachine, kKey, "missing", default_value), default_value),
        "a missing value reads as the default");

  // Any value written, then read with a default of its kind.
  const Variant written = Fuzzed(input, input.PickValueInArray(kKinds));
  WriteRegistryValue(TRootKey::LocalMachine, kKey, "written", written);
  const Variant back = ReadRegistryValue(TRootKey::LocalMachine, kKey, "written", Fuzzed(input, written.Code()));
  if (const auto expected = WrittenAndRead(written)) {
    Check(Same(back, *expected), "a written value reads back as written");
  } else {
    auto key = registry.OpenKey(TRootKey::LocalMachine, kKey, TKeyAccess::Read, TRegistryView::Only32Bit);
    Check(key.Ok() && !key.value->ValueExists("written"), "a kind the store does not write writes nothing");
  }
  return 0;
}
