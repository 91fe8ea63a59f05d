/*
 * Builds tagged values: OfKind sets the code and the whole number, and the factories for reals and
 * text then fill the one further field their kind uses. The other fields keep their defaults, so
 * the memberwise comparison of two values from the same factory depends on their payload alone.
 */
#include "settings/variant.h"

#include <utility>

namespace {

Variant Make(TVariantKind kind, std::int64_t number = 0) {
  return Variant::OfKind(static_cast<std::uint16_t>(kind), number);
}

}  // namespace

Variant Variant::OfKind(std::uint16_t code, std::int64_t number) {
  Variant v;
  v.code_ = code;
  v.number_ = number;
  return v;
}

Variant Variant::Null() { return Make(TVariantKind::Null); }
Variant Variant::Smallint(std::int16_t value) { return Make(TVariantKind::Smallint, value); }
Variant Variant::Integer(std::int32_t value) { return Make(TVariantKind::Integer, value); }
Variant Variant::Currency(std::int64_t scaled) { return Make(TVariantKind::Currency, scaled); }
Variant Variant::Boolean(bool value) { return Make(TVariantKind::Boolean, value ? 1 : 0); }
Variant Variant::Byte(std::uint8_t value) { return Make(TVariantKind::Byte, value); }
Variant Variant::Word(std::uint16_t value) { return Make(TVariantKind::Word, value); }

// Widening to double loses nothing, but it does not restore decimals either: 0.1f is held as about
// 0.1000000015, which differs from Double(0.1).
Variant Variant::Single(float value) {
  Variant v = Make(TVariantKind::Single);
  v.real_ = static_cast<double>(value);
  return v;
}

Variant Variant::Double(double value) {
  Variant v = Make(TVariantKind::Double);
  v.real_ = value;
  return v;
}

Variant Variant::Date(double days) {
  Variant v = Make(TVariantKind::Date);
  v.real_ = days;
  return v;
}

Variant Variant::OleStr(std::u16string text) {
  Variant v = Make(TVariantKind::OleStr);
  v.wide_text_ = std::move(text);
  return v;
}

Variant Variant::String(std::string text) {
  Variant v = Make(TVariantKind::String);
  v.text_ = std::move(text);
  return v;
}
