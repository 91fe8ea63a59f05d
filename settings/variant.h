#pragma once
// A tagged value: a 16-bit kind code and its payload. The codes are those of OLE Automation's
// VARTYPE, plus String (256) and Any (257). Any other code, array and by-reference flags
// included, can be held (so that a caller can pass it) but carries no payload the store uses.
#include <cstdint>
#include <string>

enum class TVariantKind : std::uint16_t {
  Empty = 0,
  Null = 1,
  Smallint = 2,
  Integer = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  OleStr = 8,
  Boolean = 11,
  ShortInt = 16,
  Byte = 17,
  Word = 18,
  LongWord = 19,
  Int64 = 20,
  String = 256,
  Any = 257,
};

inline constexpr std::uint16_t kVariantArrayFlag = 0x2000;
inline constexpr std::uint16_t kVariantByRefFlag = 0x4000;

class Variant {
 public:
  Variant() = default;  // Empty

  static Variant Null();
  static Variant Smallint(std::int16_t value);
  static Variant Integer(std::int32_t value);
  static Variant Single(float value);
  static Variant Double(double value);
  static Variant Currency(std::int64_t scaled);  // the amount times 10000
  static Variant Date(double days);              // days since 30 December 1899
  static Variant OleStr(std::u16string text);
  static Variant Boolean(bool value);
  static Variant Byte(std::uint8_t value);
  static Variant Word(std::uint16_t value);
  static Variant String(std::string text);  // ANSI bytes
  // Any other kind, with its payload as a whole number (for kinds the store passes through).
  static Variant OfKind(std::uint16_t code, std::int64_t number = 0);

  std::uint16_t Code() const { return code_; }
  TVariantKind Kind() const { return static_cast<TVariantKind>(code_); }

  // The payload, as stored. Each reads the field its kind uses.
  std::int64_t Number() const { return number_; }  // whole numbers, truth values, currency
  double Real() const { return real_; }            // Single, Double, Date
  const std::string& Text() const { return text_; }
  const std::u16string& WideText() const { return wide_text_; }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::uint16_t code_ = 0;
  std::int64_t number_ = 0;
  double real_ = 0.0;
  std::string text_;
  std::u16string wide_text_;
};
