/*
 * Checks how a Variant is turned into a registry type and bytes by WriteRegistryValue, and how
 * ReadRegistryValue turns them back, guided by the kind of the default it is given. The fixture's
 * raw access goes around both functions, so each direction is checked alone before the round trip.
 * Failure is silent in both: a write that cannot be done leaves the registry's value as it was,
 * and a read that cannot be done returns the default. The parameterized tests run on each registry
 * the fixture offers, the tests of refused access on the in-memory one.
 */
#include "settings/registry_store.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/memory/memory_registry.h"
#include "tests/support/registry_fixture.h"

namespace {

// Raw access has to name this view, as the store's values live there; looked up without it, a key
// the store has just written is not found.
constexpr auto kStoreView = TRegistryView::Only32Bit;

// Copies the value as it lies in memory, so numbers come out in the machine's byte order: on
// Windows DwordBytes(-2) is FE FF FF FF.
std::string Bytes(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }
std::string DwordBytes(std::int32_t value) { return Bytes(&value, sizeof value); }
std::string DoubleBytes(double value) { return Bytes(&value, sizeof value); }
std::string QwordBytes(std::int64_t value) { return Bytes(&value, sizeof value); }
// Adding the character '\0' appends one byte; adding the literal "\0" would append nothing,
// because it would be read as an empty C string.
std::string Sz(const std::string& text) { return text + '\0'; }

class RegistryStore : public RegistryTest {
 protected:
  std::optional<TRegistryValue> Stored(const std::string& name) {
    return Get(TRootKey::LocalMachine, scratch(), name, kStoreView);
  }
  void Store(const std::string& name, std::uint32_t type, const std::string& data) {
    Put(TRootKey::LocalMachine, scratch(), name, type, data, kStoreView);
  }
};

struct TWriteCase {
  const char* label;
  Variant value;
  std::optional<TRegistryValue> stored;  // empty: nothing is written
};

TEST_P(RegistryStore, EachKindIsWrittenInItsRegistryForm) {
  // Small integers are widened to 32 bits by their own sign rule: Smallint -2 becomes FFFFFFFE,
  // while Byte 200 becomes 000000C8 and not -56. Currency is stored as its raw 64-bit count of
  // ten-thousandths, so -123456789 stands for -12345.6789. The last two cases carry the Integer
  // code 3 under a flag and must not be taken for a plain Integer.
  const TWriteCase cases[] = {
      {"Smallint, sign-extended", Variant::Smallint(-2), TRegistryValue{kRegDword, DwordBytes(-2)}},
      {"Integer", Variant::Integer(0x12345678), TRegistryValue{kRegDword, DwordBytes(0x12345678)}},
      {"Byte, zero-extended", Variant::Byte(200), TRegistryValue{kRegDword, DwordBytes(200)}},
      {"Boolean true", Variant::Boolean(true), TRegistryValue{kRegDword, DwordBytes(1)}},
      {"Boolean false", Variant::Boolean(false), TRegistryValue{kRegDword, DwordBytes(0)}},
      {"Single, widened", Variant::Single(1.5f), TRegistryValue{kRegBinary, DoubleBytes(1.5)}},
      {"Double", Variant::Double(-2.25), TRegistryValue{kRegBinary, DoubleBytes(-2.25)}},
      {"Currency, scaled", Variant::Currency(-123456789), TRegistryValue{kRegBinary, QwordBytes(-123456789)}},
      {"Date", Variant::Date(45000.75), TRegistryValue{kRegBinary, DoubleBytes(45000.75)}},
      {"String", Variant::String("srv 01"), TRegistryValue{kRegSz, Sz("srv 01")}},
      {"empty String", Variant::String(""), TRegistryValue{kRegSz, Sz("")}},
      {"OleStr, in ANSI", Variant::OleStr(u"abc"), TRegistryValue{kRegSz, Sz("abc")}},
      {"Null", Variant::Null(), std::nullopt},
      {"Empty", Variant(), std::nullopt},
      {"Word", Variant::Word(7), std::nullopt},
      {"ShortInt", Variant::OfKind(16, 7), std::nullopt},
      {"LongWord", Variant::OfKind(19, 7), std::nullopt},
      {"Int64", Variant::OfKind(20, 7), std::nullopt},
      {"array of Integer", Variant::OfKind(kVariantArrayFlag | 3, 7), std::nullopt},
      {"Integer by reference", Variant::OfKind(kVariantByRefFlag | 3, 7), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteRegistryValue(TRootKey::LocalMachine, scratch(), c.label, c.value);
    auto stored = Stored(c.label);
    if (!c.stored) {
      EXPECT_FALSE(stored.has_value());
      EXPECT_TRUE(KeyExists(TRootKey::LocalMachine, scratch(), kStoreView)) << "the key path is created anyway";
      continue;
    }
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, c.stored->type);
    if (c.stored->type == kRegSz) {
      // Text is compared up to its first NUL, so a registry may return it with or without the
      // closing one. If there is none, find gives npos and substr takes the whole string; the
      // expected side drops the NUL that Sz added.
      EXPECT_EQ(stored->data.substr(0, stored->data.find('\0')), c.stored->data.substr(0, c.stored->data.size() - 1));
    } else {
      EXPECT_EQ(stored->data, c.stored->data);
    }
  }
}

TEST_P(RegistryStore, AWriteReplacesAValueOfAnyType) {
  Store("v", kRegBinary, DoubleBytes(1.0));
  // The type must be replaced along with the data: non-empty binary data read with a String
  // default gives that default, here the empty string.
  WriteRegistryValue(TRootKey::LocalMachine, scratch(), "v", Variant::String("now text"));
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), "v", Variant::String("")), Variant::String("now text"));
}

struct TReadCase {
  const char* label;
  std::uint32_t type;
  std::string data;
  // Serves twice: its kind selects which registry form is accepted and how the bytes are read, and
  // it is the result when the stored data does not fit.
  Variant default_value;
  Variant expected;
};

TEST_P(RegistryStore, EachDefaultKindReadsTheFormItAccepts) {
  const Variant text_default = Variant::String("dflt");
  // A number needs exactly four bytes and a binary value exactly eight; other sizes give the
  // default. A dword is not cut to a small default's range: 70000 with a Smallint default and 300
  // with a Byte default come back as Integer. The same eight bytes depend on the default:
  // 3FF0000000000000 is 1.0 for Double but would be a count for Currency. Text ends at its first
  // NUL, so "ab\0cd" gives "ab". Binary data passes as text just when it is empty.
  const TReadCase cases[] = {
      {"dword as Integer", kRegDword, DwordBytes(-7), Variant::Integer(1), Variant::Integer(-7)},
      {"dword with a Null default", kRegDword, DwordBytes(9), Variant::Null(), Variant::Integer(9)},
      {"dword with a Smallint default", kRegDword, DwordBytes(70000), Variant::Smallint(1), Variant::Integer(70000)},
      {"dword with a Byte default", kRegDword, DwordBytes(300), Variant::Byte(1), Variant::Integer(300)},
      {"dword 2 as Boolean", kRegDword, DwordBytes(2), Variant::Boolean(false), Variant::Boolean(true)},
      {"dword 0 as Boolean", kRegDword, DwordBytes(0), Variant::Boolean(true), Variant::Boolean(false)},
      {"digits in text with an Integer default", kRegSz, Sz("123"), Variant::Integer(5), Variant::Integer(5)},
      {"dword with a String default", kRegDword, DwordBytes(5), text_default, text_default},
      {"dword of three bytes", kRegDword, std::string("\1\2\3", 3), Variant::Integer(5), Variant::Integer(5)},
      {"binary as Double", kRegBinary, DoubleBytes(2.5), Variant::Double(0), Variant::Double(2.5)},
      {"binary with a Single default", kRegBinary, DoubleBytes(0.1), Variant::Single(1), Variant::Double(0.1)},
      {"binary as Date", kRegBinary, DoubleBytes(36526.5), Variant::Date(0), Variant::Date(36526.5)},
      {"binary as Currency", kRegBinary, QwordBytes(-5), Variant::Currency(0), Variant::Currency(-5)},
      {"Currency bytes with a Double default", kRegBinary, QwordBytes(0x3FF0000000000000),
       Variant::Double(0), Variant::Double(1.0)},
      {"binary of seven bytes", kRegBinary, std::string(7, '\1'), Variant::Double(3), Variant::Double(3)},
      {"binary of nine bytes", kRegBinary, std::string(9, '\1'), Variant::Currency(3), Variant::Currency(3)},
      {"dword with a Double default", kRegDword, DwordBytes(1), Variant::Double(3), Variant::Double(3)},
      {"text", kRegSz, Sz("server-1"), text_default, Variant::String("server-1")},
      {"text with an OleStr default", kRegSz, Sz("abc"), Variant::OleStr(u"x"), Variant::String("abc")},
      {"text with a NUL inside", kRegSz, std::string("ab\0cd", 5) + '\0', text_default, Variant::String("ab")},
      {"text without its NUL", kRegSz, "abc", text_default, Variant::String("abc")},
      {"expandable text, unexpanded", kRegExpandSz, Sz("%TEMP%\\x"), text_default, Variant::String("%TEMP%\\x")},
      {"empty binary as text", kRegBinary, "", text_default, Variant::String("")},
      {"empty text", kRegSz, "", text_default, Variant::String("")},
      {"binary as text", kRegBinary, "ab", text_default, text_default},
      {"a mebibyte of text", kRegSz, Sz(std::string(1 << 20, 'm')), text_default,
       Variant::String(std::string(1 << 20, 'm'))},
      {"dword with a Word default", kRegDword, DwordBytes(1), Variant::Word(4), Variant::Word(4)},
      {"text with a Word default", kRegSz, Sz("1"), Variant::Word(4), Variant::Word(4)},
      {"dword with an Empty default", kRegDword, DwordBytes(1), Variant(), Variant()},
      {"dword with an Int64 default", kRegDword, DwordBytes(1), Variant::OfKind(20, 8), Variant::OfKind(20, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Store(c.label, c.type, c.data);
    EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), c.label, c.default_value), c.expected);
  }
}

TEST_P(RegistryStore, WhatIsWrittenReadsBackWithItsOwnKind) {
  const Variant values[] = {Variant::Integer(-1), Variant::Double(1e300), Variant::Currency(INT64_MIN),
                            Variant::Date(-1.25), Variant::String("a\\b c"), Variant::Boolean(true)};
  for (const auto& value : values) {
    SCOPED_TRACE(value.Code());
    WriteRegistryValue(TRootKey::LocalMachine, scratch(), "v", value);
    // The default is built from the kind code alone, so the value itself has to come from the
    // registry.
    EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), "v", Variant::OfKind(value.Code())), value);
  }
}

TEST_P(RegistryStore, AMissingValueOrKeyGivesTheDefaultAndCreatesNothing) {
  const Variant fallback = Variant::String("4777");
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), "port", fallback), fallback);
  // This must come before Store, which creates the key. The read after it then covers the other
  // case, a key that exists without the value.
  EXPECT_FALSE(KeyExists(TRootKey::LocalMachine, scratch(), kStoreView));
  Store("ip", kRegSz, Sz("srv"));
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), "port", fallback), fallback);
}

TEST_P(RegistryStore, ARootOutsideThePredefinedOnesMeansTheCurrentUser) {
  // The values 7FFFFFFF and 80000007 lie just outside the run of predefined roots from 80000000 to
  // 80000006. Each round stores its own handle as the number, so what an earlier round left in "v"
  // cannot pass for this one; FFFFFFFF is stored as -1.
  for (std::uint32_t handle : {0u, 1u, 0x7FFFFFFFu, 0x80000007u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(handle);
    const auto root = static_cast<TRootKey>(handle);
    WriteRegistryValue(root, scratch(), "v", Variant::Integer(static_cast<std::int32_t>(handle)));
    auto stored = Get(TRootKey::CurrentUser, scratch(), "v", kStoreView);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->data, DwordBytes(static_cast<std::int32_t>(handle)));
    EXPECT_EQ(ReadRegistryValue(root, scratch(), "v", Variant::Integer(0)),
              Variant::Integer(static_cast<std::int32_t>(handle)));
  }
}

TEST_P(RegistryStore, PathSpellingsReachTheSameValue) {
  WriteRegistryValue(TRootKey::LocalMachine, scratch(), "dir", Variant::String("D:\\Orvella"));
  for (const std::string& path : {"\\" + scratch(), scratch() + "\\", scratch() + "\\\\"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, path, "dir", Variant::String("C:")),
              Variant::String("D:\\Orvella"));
  }
}

TEST_P(RegistryStore, TheEmptyNameIsTheKeysDefaultValue) {
  WriteRegistryValue(TRootKey::LocalMachine, scratch(), "", Variant::String("unnamed"));
  auto stored = Stored("");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, scratch(), "", Variant::String("")), Variant::String("unnamed"));
}

// Existing installations keep their settings in the 32-bit view; a 64-bit build must find them.
TEST_P(RegistryStore, SettingsLiveInThe32BitViewOfTheMachine) {
  WriteRegistryValue(TRootKey::LocalMachine, scratch(), "ip", Variant::String("srv"));
  // Puts Wow6432Node after the leading "Software", so Software\X becomes Software\Wow6432Node\X.
  // The value must be found there without naming a view, and the plain path must then hold no key.
  const std::string redirected = "Software\\Wow6432Node" + scratch().substr(std::string("Software").size());
  auto stored = Get(TRootKey::LocalMachine, redirected, "ip");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->data.substr(0, 3), "srv");
  EXPECT_FALSE(KeyExists(TRootKey::LocalMachine, scratch()));
}

// The TEST_P bodies above run only through this instantiation, once for each registry it supplies.
INSTANTIATE_FOR_EVERY_REGISTRY(RegistryStore);

// Refused access can only be set up in the in-memory tree: the test prefix grants every right.
class RegistryStoreRights : public ::testing::Test {
 protected:
  TMemoryRegistry registry_;
  // Must stay below registry_: members are destroyed in reverse order, so the installation ends
  // while the registry it refers to still exists.
  TScopedRegistry installed_{registry_};
  const std::string path_ = "Software\\Wendal\\Orvella";
};

// Reads used to ask for full rights, so an account that may only read got every default.
TEST_F(RegistryStoreRights, AKeyThatRefusesWritesStillReads) {
  WriteRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("5000"));
  // Access is denied on the redirected path, because that is where the store's 32-bit view places
  // path_. The value has to be written first, as the denial would stop that write too.
  registry_.DenyAccess(TRootKey::LocalMachine, "Software\\Wow6432Node\\Wendal\\Orvella", TKeyAccess::Write);
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("4777")), Variant::String("5000"));
  // The refused write reports nothing and leaves 5000 in place, which the next read confirms.
  WriteRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("6000"));
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("4777")), Variant::String("5000"));
}

TEST_F(RegistryStoreRights, AKeyThatRefusesReadsGivesTheDefault) {
  WriteRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("5000"));
  registry_.DenyAccess(TRootKey::LocalMachine, "Software\\Wow6432Node\\Wendal\\Orvella", TKeyAccess::Read);
  // The value is there but cannot be read, and the caller gets the same answer as for a missing
  // one.
  EXPECT_EQ(ReadRegistryValue(TRootKey::LocalMachine, path_, "port", Variant::String("4777")), Variant::String("4777"));
}

TEST_F(RegistryStoreRights, AKeyThatCannotBeCreatedTakesNoWrite) {
  // The denial sits on a parent, so the keys below it cannot be created. The write must give up
  // quietly, and the key is then looked for directly in the same view.
  registry_.DenyAccess(TRootKey::LocalMachine, "Software\\Wow6432Node", TKeyAccess::Write);
  WriteRegistryValue(TRootKey::LocalMachine, path_, "ip", Variant::String("srv"));
  EXPECT_FALSE(registry_.OpenKey(TRootKey::LocalMachine, path_, TKeyAccess::Read, kStoreView).Ok());
}

}  // namespace
