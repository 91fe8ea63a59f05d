// What the modules rely on from the registry, checked on every implementation.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry_buffer.h"
#include "platform/text.h"
#include "tests/support/registry_fixture.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#endif

namespace {

using RegistryContract = RegistryTest;

// Wine's own ntdll exports wine_get_version, which the ntdll of Windows does not, so finding that
// export tells the two apart. Two tests ask this to skip the "Win32" registry where Wine 8 behaves
// unlike Windows. In a build for another system the answer is simply false.
bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// The data up to its first NUL: "ab\0cd\0" gives "ab". With no NUL at all, find answers npos and
// substr returns the whole data, so "abc" written with or without its terminator compares the
// same.
std::string Text(const TRegistryValue& value) { return value.data.substr(0, value.data.find('\0')); }

// Takes its own copy, so the caller's list keeps its order. The tests use it where the order of an
// enumeration is not part of the contract. The comparison is by bytes: "" comes first, and
// capitals come before small letters.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct TPathCase {
  const char* written;  // below the scratch key
  const char* opened;   // another spelling of the same key
};

TEST_P(RegistryContract, PathSpellingsAddressTheSameKey) {
  // The pairs vary the letter case, double an inner backslash and add one at the end, on the
  // reading side and, in the last pair, on the writing side. Empty parts inside or after a path
  // therefore count for nothing; a doubled backslash at the very start is another matter, tested
  // next.
  const TPathCase cases[] = {
      {"A\\B", "A\\B"},          {"A\\B", "a\\b"},         {"A\\B", "A\\\\B"},
      {"A\\B", "A\\B\\"},        {"A\\\\B\\", "A\\B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.written) + " -> " + c.opened);
    Put(TRootKey::CurrentUser, scratch() + "\\" + c.written, "v", kRegSz, std::string("here") + '\0');
    auto value = Get(TRootKey::CurrentUser, scratch() + "\\" + c.opened, "v");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(Text(*value), "here");
  }
}

TEST_P(RegistryContract, OneLeadingBackslashIsDroppedAndASecondIsRefused) {
  // The length is passed because a literal turned into a std::string without it ends at its first
  // NUL: "\1\0\0\0" would arrive as one byte instead of the four of a little-endian DWORD 1.
  Put(TRootKey::CurrentUser, scratch(), "v", kRegDword, std::string("\1\0\0\0", 4));
  EXPECT_TRUE(KeyExists(TRootKey::CurrentUser, "\\" + scratch()));
  auto doubled = registry().OpenKey(TRootKey::CurrentUser, "\\\\" + scratch(), TKeyAccess::Read);
  // The refusal is a bad path name, not a missing key, and a failed open hands back a null key:
  // callers must look at the error before they use the value.
  EXPECT_EQ(doubled.error.code, kErrorBadPathname);
  EXPECT_EQ(doubled.value, nullptr);
}

TEST_P(RegistryContract, AnEmptyPathIsTheRootItself) {
  // The scratch key lies below Software, so this write makes sure that the root has a Software
  // subkey to list, even in a registry that began empty.
  Put(TRootKey::CurrentUser, scratch(), "v", kRegDword, std::string("\1\0\0\0", 4));
  auto root = registry().OpenKey(TRootKey::CurrentUser, "", TKeyAccess::Read);
  ASSERT_TRUE(root.Ok());
  auto subkeys = root.value->SubkeyNames();
  ASSERT_TRUE(subkeys.Ok());
  EXPECT_TRUE(std::any_of(subkeys.value.begin(), subkeys.value.end(),
                          [](const std::string& name) { return name == "Software"; }));
}

TEST_P(RegistryContract, OpeningAMissingKeyFailsAndCreatesNothing) {
  const std::string missing = scratch() + "\\Missing\\Deeper";
  auto opened = registry().OpenKey(TRootKey::CurrentUser, missing, TKeyAccess::Read);
  EXPECT_EQ(opened.error.code, kErrorFileNotFound);
  EXPECT_EQ(opened.value, nullptr);
  // Nothing was written in this test, so the scratch key itself must still be absent. Looking
  // there, two levels above the key asked for, also catches an open that makes just the parents.
  EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch()));
}

TEST_P(RegistryContract, CreatingAKeyCreatesEveryKeyOnItsPath) {
  auto created = registry().CreateKey(TRootKey::CurrentUser, scratch() + "\\One\\Two", TKeyAccess::Write);
  ASSERT_TRUE(created.Ok());
  EXPECT_TRUE(KeyExists(TRootKey::CurrentUser, scratch() + "\\One"));
  EXPECT_TRUE(KeyExists(TRootKey::CurrentUser, scratch() + "\\One\\Two"));
}

// The label does double duty: it names the case in a failure, and it is the name of the value
// written, so the cases lie side by side in one key without replacing one another. The data is a
// std::string because it may hold NULs.
struct TValueCase {
  const char* label;
  std::uint32_t type;
  std::string data;
};

// Values come back with their type and their bytes; strings up to their first NUL, because the
// real registry may add a terminator the writer left out.
TEST_P(RegistryContract, ValuesComeBackWithTheirTypeAndBytes) {
  // The type does not dictate the size: a DWORD of three bytes must come back as three. Seven,
  // eight and nine bytes of binary, and none at all, check that data is neither padded nor cut.
  // The byte 8 is written \x08 because 8 is not an octal digit, so "\8" would be no octal escape.
  const TValueCase cases[] = {
      {"string", kRegSz, std::string("abc") + '\0'},
      {"string without its NUL", kRegSz, "abc"},
      {"string with a NUL inside", kRegSz, std::string("ab\0cd\0", 6)},
      {"expandable string, unexpanded", kRegExpandSz, std::string("%SystemRoot%\\x") + '\0'},
      {"dword", kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {"dword of three bytes", kRegDword, std::string("\1\2\3", 3)},
      {"binary of eight bytes", kRegBinary, std::string("\0\1\2\3\4\5\6\7", 8)},
      {"binary of seven bytes", kRegBinary, std::string("\0\1\2\3\4\5\6", 7)},
      {"binary of nine bytes", kRegBinary, std::string("\0\1\2\3\4\5\6\7\x08", 9)},
      {"empty binary", kRegBinary, ""},
      {"qword", kRegQword, std::string("\1\2\3\4\5\6\7\x08", 8)},
      {"a mebibyte of text", kRegSz, std::string(1 << 20, 'x') + '\0'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Put(TRootKey::CurrentUser, scratch(), c.label, c.type, c.data);
    auto value = Get(TRootKey::CurrentUser, scratch(), c.label);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, c.type);
    if (c.type == kRegSz || c.type == kRegExpandSz) {
      // Both sides are cut at the first NUL, so a terminator added by the registry makes no
      // difference: "abc" written bare matches "abc\0" read back. What follows an inner NUL is not
      // compared here.
      EXPECT_EQ(Text(*value), c.data.substr(0, c.data.find('\0')));
    } else {
      // Everything that is not text must match in full, NULs and length included: the seven-byte
      // binary starts with a NUL, and cutting it as a string would leave nothing to compare.
      EXPECT_EQ(value->data, c.data);
    }
  }
}

TEST_P(RegistryContract, ValueNamesIgnoreCaseAndTheEmptyNameIsTheDefaultValue) {
  Put(TRootKey::CurrentUser, scratch(), "Name", kRegSz, std::string("named") + '\0');
  Put(TRootKey::CurrentUser, scratch(), "", kRegSz, std::string("default") + '\0');
  auto named = Get(TRootKey::CurrentUser, scratch(), "NAME");
  auto unnamed = Get(TRootKey::CurrentUser, scratch(), "");
  ASSERT_TRUE(named && unnamed);
  EXPECT_EQ(Text(*named), "named");
  EXPECT_EQ(Text(*unnamed), "default");
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  // A lookup ignores case, but the listing gives the name as it was written, "Name" and not
  // "NAME". The default value is listed too, under the empty name.
  EXPECT_EQ(Sorted(key.value->ValueNames().value), (std::vector<std::string>{"", "Name"}));
}

TEST_P(RegistryContract, AWriteReplacesAValueOfAnotherType) {
  Put(TRootKey::CurrentUser, scratch(), "v", kRegSz, std::string("text") + '\0');
  // The capital "V" must land on the value written as "v". Type and data are both replaced: a
  // DWORD of four bytes is left, with nothing of the five bytes of "text\0".
  Put(TRootKey::CurrentUser, scratch(), "V", kRegDword, std::string("\2\0\0\0", 4));
  auto value = Get(TRootKey::CurrentUser, scratch(), "v");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, (TRegistryValue{kRegDword, std::string("\2\0\0\0", 4)}));
}

TEST_P(RegistryContract, AMissingValueIsAnEmptyAnswerNotAnError) {
  Put(TRootKey::CurrentUser, scratch(), "v", kRegDword, std::string("\1\0\0\0", 4));
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());
  // A query has two answers to check: Ok says that the registry replied, has_value that the value
  // is there. Deleting is stricter: removing a value that is absent reports kErrorFileNotFound,
  // which a caller that merely wants it gone has to allow for.
  auto missing = key.value->QueryValue("absent");
  EXPECT_TRUE(missing.Ok());
  EXPECT_FALSE(missing.value.has_value());
  EXPECT_FALSE(key.value->ValueExists("absent"));
  EXPECT_TRUE(key.value->ValueExists("v"));
  EXPECT_EQ(key.value->DeleteValue("absent").code, kErrorFileNotFound);
}

TEST_P(RegistryContract, ADeletedValueIsGoneAndItsNeighboursStay) {
  Put(TRootKey::CurrentUser, scratch(), "keep", kRegSz, std::string("k") + '\0');
  Put(TRootKey::CurrentUser, scratch(), "drop", kRegSz, std::string("d") + '\0');
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());
  // The delete is asked for in capitals and must remove the value written in small letters; the
  // listing afterwards shows that its neighbour was left alone.
  EXPECT_FALSE(key.value->DeleteValue("DROP").Failed());
  EXPECT_FALSE(key.value->ValueExists("drop"));
  EXPECT_EQ(key.value->ValueNames().value, std::vector<std::string>{"keep"});
}

TEST_P(RegistryContract, AKeyRefusesWhatItWasNotOpenedFor) {
  Put(TRootKey::CurrentUser, scratch(), "v", kRegDword, std::string("\1\0\0\0", 4));
  auto reader = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  auto writer = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Write);
  // Both opens succeed on the same key; the refusal comes later, from the call that needs a right
  // the handle lacks. Write access does not include reading: a caller that wants both must open
  // with ReadWrite.
  ASSERT_TRUE(reader.Ok() && writer.Ok());
  EXPECT_EQ(reader.value->SetValue("w", kRegDword, std::string("\1\0\0\0", 4)).code, kErrorAccessDenied);
  EXPECT_EQ(reader.value->DeleteValue("v").code, kErrorAccessDenied);
  EXPECT_EQ(writer.value->QueryValue("v").error.code, kErrorAccessDenied);
  EXPECT_EQ(writer.value->ValueNames().error.code, kErrorAccessDenied);
  // The refused DeleteValue must have changed nothing, so the value is looked up once more through
  // the handle that may read.
  EXPECT_TRUE(reader.value->ValueExists("v"));
}

TEST_P(RegistryContract, SubkeysAreListedSortedByNameAndValuesAllOnce) {
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    Put(TRootKey::CurrentUser, scratch() + "\\" + name, "v", kRegDword, std::string("\1\0\0\0", 4));
    Put(TRootKey::CurrentUser, scratch(), name, kRegDword, std::string("\1\0\0\0", 4));
  }
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  // The subkeys are compared as they come, although they were made as beta, Alpha, gamma: their
  // order is part of the contract. The order of the values is not, so the next check sorts them
  // first.
  EXPECT_EQ(key.value->SubkeyNames().value, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(Sorted(key.value->ValueNames().value), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

// Windows keeps a key's subkeys in an index of their upper-cased names: "_" (0x5F) sorts after the
// capitals and "[" (0x5B) after "A", so a location's subkeys come in this order, and so do the
// startup rows they give.
TEST_P(RegistryContract, SubkeysAreListedInTheOrderOfTheirUpperCasedNames) {
  // The in-memory registry still runs this test under Wine, since it keeps its order by itself;
  // just the system's registry is skipped there.
  if (GetParam().name == "Win32" && UnderWine()) {
    GTEST_SKIP() << "Wine 8 orders subkeys by their lower-cased names, as Windows does not";
  }
  for (const char* name : {"[z", "A_1", "AB"}) Put(TRootKey::CurrentUser, scratch() + "\\" + name, "", kRegSz, "\0");
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  // In capitals, "AB" comes before "A_1" because B (0x42) is below "_" (0x5F), and "[Z" comes last
  // because "[" (0x5B) is above A (0x41). Ordered by small letters the list would be exactly
  // reversed: "[" is below a (0x61), and "_" is below b (0x62).
  EXPECT_EQ(key.value->SubkeyNames().value, (std::vector<std::string>{"AB", "A_1", "[z"}));
}

// "Ärger" and "äRGER", Cyrillic "П" and "п", Greek "Ω" and "ω", in UTF-8.
TEST_P(RegistryContract, NamesMatchWhateverTheLetterCaseBeyondAscii) {
  Put(TRootKey::CurrentUser, scratch() + "\\\xC3\x84rger", "\xD0\x9F\xCE\xA9", kRegSz, std::string("found") + '\0');
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch() + "\\\xC3\xA4RGER", TKeyAccess::Read);
  ASSERT_TRUE(key.Ok()) << key.error.code;
  // The value was written as "ПΩ" and is asked for as "пω". The Greek letter changes both of its
  // bytes, CE A9 to CF 89, so names cannot be matched by folding single bytes: they have to be
  // compared as characters.
  const auto value = key.value->QueryValue("\xD0\xBF\xCF\x89");
  ASSERT_TRUE(value.Ok() && value.value.has_value());
  EXPECT_EQ(Text(*value.value), "found");
}

TEST_P(RegistryContract, ASubkeyOpensBelowItsKeyOnlyWhenItExists) {
  Put(TRootKey::CurrentUser, scratch() + "\\Child\\Grandchild", "v", kRegSz, std::string("deep") + '\0');
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  auto child = key.value->OpenSubkey("child", TKeyAccess::Read);
  ASSERT_TRUE(child.Ok());
  EXPECT_EQ(child.value->SubkeyNames().value, std::vector<std::string>{"Grandchild"});
  // OpenSubkey takes a path of several names, found in any letter case, and does not make what is
  // missing. OpenSubkeyItself, tested further down, takes a single name and may create it.
  auto deep = key.value->OpenSubkey("Child\\Grandchild", TKeyAccess::Read);
  ASSERT_TRUE(deep.Ok());
  EXPECT_TRUE(deep.value->ValueExists("v"));
  EXPECT_EQ(key.value->OpenSubkey("Stranger", TKeyAccess::Read).error.code, kErrorFileNotFound);
  EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\Stranger"));
}

// 32-bit programs see HKLM\Software under Wow6432Node; HKCU is shared by both views.
TEST_P(RegistryContract, The32BitViewOfMachineSoftwareIsKeptApart) {
  Put(TRootKey::LocalMachine, scratch(), "v", kRegSz, std::string("32") + '\0', TRegistryView::Only32Bit);
  // Puts the extra name between Software and the rest: "Software\X" becomes
  // "Software\Wow6432Node\X". This relies on the scratch path starting with "Software", whose
  // eight characters are cut off.
  const std::string redirected = "Software\\Wow6432Node" + scratch().substr(std::string("Software").size());
  auto seen = Get(TRootKey::LocalMachine, redirected, "v");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(Text(*seen), "32");
  // The key made through the 32-bit view must be invisible at its plain path, both in the view
  // used when none is named and in the 64-bit view asked for by name.
  EXPECT_FALSE(KeyExists(TRootKey::LocalMachine, scratch()));
  EXPECT_FALSE(KeyExists(TRootKey::LocalMachine, scratch(), TRegistryView::Only64Bit));

  Put(TRootKey::CurrentUser, scratch(), "v", kRegSz, std::string("shared") + '\0', TRegistryView::Only32Bit);
  auto shared = Get(TRootKey::CurrentUser, scratch(), "v", TRegistryView::Only64Bit);
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(Text(*shared), "shared");
}

// The in-memory 32-bit view once kept all of HKLM\Software\Classes apart, while Windows shares
// all of it but the COM registrations: a startup command under exefile was seen twice in memory.
TEST_P(RegistryContract, MachineClassesAreSharedByBothViewsButTheComRegistrations) {
  if (GetParam().name == "Win32" && UnderWine()) {
    GTEST_SKIP() << "Wine 8 keeps all of HKLM\\Software\\Classes apart in the 32-bit view, as Windows before 7 did";
  }
  // These keys lie under Software\Classes, outside the scratch key, so they need a name of their
  // own: the last part of the scratch path, taken from behind its last backslash, with a prefix.
  const std::string name = "OrvellaTests-" + scratch().substr(scratch().rfind('\\') + 1);
  const struct {
    std::string path;
    bool shared;
  } cases[] = {
      {"Software\\Classes\\" + name + "\\shell\\open\\command", true},  // as exefile\shell\open\command
      {"Software\\Classes\\CLSID\\" + name, false},
      {"Software\\Classes\\Interface\\" + name, false},
  };
  // The removal sits in a destructor so that it also runs when an ASSERT leaves the test early. It
  // is declared before the keys opened further down, so those handles are closed before their
  // surroundings are removed, and after the name its lambda refers to, which therefore still
  // exists then.
  struct TRemove {
    std::function<void()> remove;
    ~TRemove() { remove(); }
  } remove{[&] {
    GetParam().remove_tree(TRootKey::LocalMachine, "Software\\Classes\\" + name);
    for (const char* redirected : {"CLSID", "Interface"}) {
      GetParam().remove_tree(TRootKey::LocalMachine, std::string("Software\\Classes\\") + redirected + "\\" + name);
    }
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Put(TRootKey::LocalMachine, c.path, "v", kRegSz, std::string("32") + '\0', TRegistryView::Only32Bit);
    auto seen = Get(TRootKey::LocalMachine, c.path, "v", TRegistryView::Only64Bit);
    // Written through the 32-bit view and looked for through the 64-bit one: the value shows up
    // exactly where the two views share the key, which holds for the shell command but not for
    // CLSID or Interface.
    EXPECT_EQ(seen.has_value(), c.shared);
  }
  // The startup location itself, read only: one key in both views.
  const std::string exefile = "Software\\Classes\\exefile\\shell\\open\\command";
  // The in-memory registry has no exefile command unless the test writes one. On a real system
  // this is the machine's own setting for starting programs, so the test must not write it and
  // just opens it.
  if (GetParam().name == "Memory") Put(TRootKey::LocalMachine, exefile, "", kRegSz, std::string("\"%1\" %*") + '\0');
  auto native = registry().OpenKey(TRootKey::LocalMachine, exefile, TKeyAccess::Read, TRegistryView::Only64Bit);
  auto wow = registry().OpenKey(TRootKey::LocalMachine, exefile, TKeyAccess::Read, TRegistryView::Only32Bit);
  ASSERT_TRUE(native.Ok() && wow.Ok()) << native.error.code << " " << wow.error.code;
  // Two handles with the same path are one key. Comparing paths proves the sharing without writing
  // anything to this location.
  EXPECT_EQ(native.value->Path().value, wow.value->Path().value);
}

TEST_P(RegistryContract, AKeyOpenedInA32BitViewOpensItsSubkeysThereToo) {
  Put(TRootKey::LocalMachine, scratch() + "\\Sub", "v", kRegSz, std::string("32") + '\0', TRegistryView::Only32Bit);
  auto key = registry().OpenKey(TRootKey::LocalMachine, scratch(), TKeyAccess::Read, TRegistryView::Only32Bit);
  ASSERT_TRUE(key.Ok());
  // OpenSubkey is given no view, so it has to go by that of the key it is called on. The subkey
  // was made in the 32-bit view alone: looked up in the 64-bit one, it would not be found.
  auto sub = key.value->OpenSubkey("Sub", TKeyAccess::Read);
  ASSERT_TRUE(sub.Ok());
  EXPECT_TRUE(sub.value->ValueExists("v"));
}

TEST_P(RegistryContract, ValuesComeInOnePassWithTheirData) {
  const std::string big(5000, 'b');
  Put(TRootKey::CurrentUser, scratch(), "text", kRegSz, std::string("run.exe") + '\0');
  Put(TRootKey::CurrentUser, scratch(), "", kRegSz, std::string("unnamed") + '\0');
  Put(TRootKey::CurrentUser, scratch(), "number", kRegDword, std::string("\7\0\0\0", 4));
  Put(TRootKey::CurrentUser, scratch(), "big", kRegBinary, big);
  Put(TRootKey::CurrentUser, scratch(), "empty", kRegBinary, "");
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  auto values = key.value->Values();
  ASSERT_TRUE(values.Ok());
  std::vector<std::string> names;
  for (const auto& [name, value, unread] : values.value) {
    names.push_back(name);
    // Reading in one pass must give the same type and bytes as asking for the value by name, for
    // the 5,000 bytes of "big", the value without data and the unnamed one alike.
    EXPECT_EQ(value, key.value->QueryValue(name).value) << name;
  }
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"", "big", "empty", "number", "text"}));
  // No Sorted here: whatever order the registry chooses, Values and ValueNames must agree on it.
  EXPECT_EQ(names, key.value->ValueNames().value) << "one enumeration order for names and values";
}

// A value past the bound failed the whole pass: every other value of its key went unseen.
TEST_P(RegistryContract, AValuePastTheBoundIsNamedAndItsNeighboursAreStillRead) {
  Put(TRootKey::CurrentUser, scratch(), "before", kRegSz, std::string("a.exe") + '\0');
  // One byte more than the bound is the smallest size that must be refused. The value is written
  // between two ordinary ones, so that a pass that stops at it would lose a neighbour.
  Put(TRootKey::CurrentUser, scratch(), "huge", kRegBinary, std::string(kMaxRegistryValueBytes + 1, 'h'));
  Put(TRootKey::CurrentUser, scratch(), "after", kRegSz, std::string("b.exe") + '\0');
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());
  auto values = key.value->Values();
  ASSERT_TRUE(values.Ok()) << values.error.code;
  std::vector<std::string> names;
  for (const auto& [name, value, unread] : values.value) {
    names.push_back(name);
    if (name == "huge") {
      // The oversized value is still listed, with its name and type, but its data is empty.
      // Callers must look at the unread mark, because by its data alone it looks like an empty
      // value.
      EXPECT_EQ(unread, TValueUnread::TooLarge);
      EXPECT_EQ(value.type, kRegBinary);
      EXPECT_TRUE(value.data.empty());
    } else {
      EXPECT_EQ(unread, TValueUnread::None) << name;
      EXPECT_EQ(Text(value), name == "before" ? "a.exe" : "b.exe");
    }
  }
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"after", "before", "huge"}));
  EXPECT_EQ(names, key.value->ValueNames().value);
  // Asked for alone, the same value is an error, while in Values it is just a mark on one entry
  // and the pass as a whole succeeds.
  EXPECT_EQ(key.value->QueryValue("huge").error.code, kErrorMoreData);
  EXPECT_TRUE(key.value->QueryValue("after").Ok());
  // Not read, but there: it can still be deleted, and then nothing is left unread.
  EXPECT_FALSE(key.value->DeleteValue("huge").Failed());
  auto rest = key.value->Values();
  ASSERT_TRUE(rest.Ok());
  EXPECT_EQ(rest.value.size(), 2u);
}

TEST_P(RegistryContract, AKeysPathTellsWhetherTwoViewsAreOneKey) {
  Put(TRootKey::LocalMachine, scratch(), "v", kRegSz, std::string("64") + '\0', TRegistryView::Only64Bit);
  Put(TRootKey::LocalMachine, scratch(), "v", kRegSz, std::string("32") + '\0', TRegistryView::Only32Bit);
  Put(TRootKey::CurrentUser, scratch(), "v", kRegSz, std::string("both") + '\0');
  auto path = [&](TRootKey root, TRegistryView view) {
    auto key = registry().OpenKey(root, scratch(), TKeyAccess::Read, view);
    // An ASSERT cannot be used here: it leaves with a plain return, which a lambda that returns a
    // string does not allow. A failed open is recorded, and an empty path stands in so that the
    // key, null by then, is not touched.
    EXPECT_TRUE(key.Ok());
    return key.Ok() ? key.value->Path().value : std::string();
  };
  // In HKLM\Software the two views hold two keys, in HKCU one. Code that walks both views can
  // compare paths like this to avoid handling one key twice. The native view is expected to be the
  // 64-bit one.
  EXPECT_NE(path(TRootKey::LocalMachine, TRegistryView::Only64Bit), path(TRootKey::LocalMachine, TRegistryView::Only32Bit));
  EXPECT_EQ(path(TRootKey::CurrentUser, TRegistryView::Only64Bit), path(TRootKey::CurrentUser, TRegistryView::Only32Bit));
  EXPECT_EQ(path(TRootKey::LocalMachine, TRegistryView::Only64Bit), path(TRootKey::LocalMachine, TRegistryView::Native));
  EXPECT_NE(path(TRootKey::LocalMachine, TRegistryView::Native), path(TRootKey::CurrentUser, TRegistryView::Native));
}

TEST_P(RegistryContract, AKeysPathIsTheRegistryEditorsName) {
  Put(TRootKey::LocalMachine, scratch(), "v", kRegSz, std::string(1, '\0'), TRegistryView::Only64Bit);
  Put(TRootKey::LocalMachine, scratch(), "v", kRegSz, std::string(1, '\0'), TRegistryView::Only32Bit);
  Put(TRootKey::CurrentUser, scratch() + "\\Sub Key", "v", kRegSz, std::string(1, '\0'));
  const std::string below_software = scratch().substr(std::string("Software").size());
  struct TCase {
    TRootKey root;
    std::string path;
    TRegistryView view;
    std::string shown;
  };
  // The path names the place where the key really lies: the 32-bit view shows Wow6432Node although
  // the caller did not write it, and the root appears under its long name.
  const TCase cases[] = {
      {TRootKey::LocalMachine, scratch(), TRegistryView::Only64Bit, "HKEY_LOCAL_MACHINE\\" + scratch()},
      {TRootKey::LocalMachine, scratch(), TRegistryView::Only32Bit,
       "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node" + below_software},
      {TRootKey::CurrentUser, scratch() + "\\sub key", TRegistryView::Only64Bit,
       "HKEY_CURRENT_USER\\" + scratch() + "\\Sub Key"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.shown);
    auto key = registry().OpenKey(c.root, c.path, TKeyAccess::Read, c.view);
    ASSERT_TRUE(key.Ok());
    const auto path = key.value->Path();
    ASSERT_TRUE(path.Ok());
    // The names as the registry holds them: the letter case of keys made long ago may differ.
    EXPECT_TRUE(EqualsIgnoreCase(path.value, c.shown)) << path.value;
  }
  // A key asked for in other letters is still named as it was made.
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch() + "\\SUB KEY", TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  const std::string path = key.value->Path().value;
  // ends_with minds the letter case, unlike the comparison in the loop. That is possible here
  // because the test made this key itself and knows its spelling.
  EXPECT_TRUE(path.ends_with("\\Sub Key")) << path;
}

// A clean deletes only what its backup gives back: what was written here reads back exactly.
TEST_P(RegistryContract, AValueWrittenHereReadsBackExactly) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal with its length, so the closing \0 becomes part of the
  // data. Without it the text would end at the first NUL, and the DWORD below would shrink to one
  // byte.
  Put(TRootKey::CurrentUser, scratch(), "text", kRegSz, "caf\xC3\xA9 \xD0\x9F \xE6\x97\xA5 \xF0\x9F\x98\x80 \"x\"\0"s);
  Put(TRootKey::CurrentUser, scratch(), "bare", kRegSz, "no closing nul"s);
  Put(TRootKey::CurrentUser, scratch(), "expand", kRegExpandSz, "%TEMP%\\a.exe\0"s);
  Put(TRootKey::CurrentUser, scratch(), "number", kRegDword, "\x01\0\0\0"s);
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  for (const char* name : {"text", "bare", "expand", "number"}) {
    const auto exact = key.value->ReadsExactly(name);
    EXPECT_TRUE(exact.Ok() && exact.value) << name;
  }
  // A value that is not there does not read exactly, so whoever deletes on the strength of this
  // answer gets a no for it.
  EXPECT_FALSE(key.value->ReadsExactly("missing").value);
}

// Reserves the full length first, so that the long names and texts below are built with a single
// allocation. Zero times gives an empty string.
std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  repeated.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) repeated.append(text);
  return repeated;
}

// A value name may be 16,383 UTF-16 units: 49,149 bytes of UTF-8 in three-byte characters. Names
// and data of Cyrillic, Greek, CJK and characters outside the basic plane (four bytes, two units)
// come back whole, however they are read; one unit more is refused.
TEST_P(RegistryContract, NamesAndDataOfAnyAlphabetComeBackWholeAtTheLimits) {
  using namespace std::string_literals;
  const std::string cjk = Repeated("\xE4\xB8\xAD", 16383);
  // Each of these characters is four bytes but two UTF-16 units: 8,191 of them make 16,382 units,
  // and the Greek letter adds the last one. That is 32,766 bytes against the 49,149 of the other
  // name, so the two reach the same limit at very different lengths in bytes.
  const std::string smiles = Repeated("\xF0\x9F\x98\x80", 8191) + "\xCE\xA9";  // 16,383 units too
  // One round is 11 bytes and five UTF-16 units, so the data is 220,000 bytes, or 100,000 units,
  // before its NUL. The mix of two, three and four byte characters shows up a conversion that
  // assumes one fixed ratio between bytes and units.
  const std::string data = Repeated("\xD0\x9F\xCE\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", 20000) + '\0';
  Put(TRootKey::CurrentUser, scratch(), cjk, kRegSz, data);
  Put(TRootKey::CurrentUser, scratch(), smiles, kRegExpandSz, "%\xD0\x9F%\0"s);
  const std::string key_name = Repeated("\xE6\x97\xA5", 255);
  Put(TRootKey::CurrentUser, scratch() + "\\" + key_name, "v", kRegSz, "\0"s);
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());

  const auto names = key.value->ValueNames();
  ASSERT_TRUE(names.Ok());
  // Exactly one match means that the name came back whole and was listed once; a name cut short
  // would not be counted.
  EXPECT_EQ(std::count(names.value.begin(), names.value.end(), cjk), 1);
  EXPECT_EQ(std::count(names.value.begin(), names.value.end(), smiles), 1);
  const auto values = key.value->Values();
  ASSERT_TRUE(values.Ok());
  ASSERT_EQ(values.value.size(), 2u);
  const TRegistryValue expanding{kRegExpandSz, "%\xD0\x9F%\0"s};
  for (const TNamedValue& value : values.value) {
    // Compared inside EXPECT_TRUE, with just the size printed: EXPECT_EQ would pour names and data
    // of many thousand bytes into the failure message.
    EXPECT_TRUE(value.value == (value.name == cjk ? TRegistryValue{kRegSz, data} : expanding))
        << value.name.size() << " bytes";
    EXPECT_TRUE(value.name == cjk || value.name == smiles) << value.name.size() << " bytes";
  }
  const auto queried = key.value->QueryValue(cjk);
  ASSERT_TRUE(queried.Ok() && queried.value.has_value());
  EXPECT_TRUE(queried.value->data == data) << queried.value->data.size() << " bytes";
  const auto exact = key.value->ReadsExactly(cjk);
  EXPECT_TRUE(exact.Ok() && exact.value);
  EXPECT_EQ(key.value->SubkeyNames().value, std::vector<std::string>{key_name});

  EXPECT_EQ(key.value->SetValue(cjk + "a", kRegSz, "\0"s).code, kErrorInvalidParameter) << "16,384 units";
  // 8,192 characters of two units are 16,384 units, one too many, although their 32,768 bytes are
  // well below the 49,149 accepted above. A limit counted in bytes would let this name through.
  EXPECT_EQ(key.value->SetValue(Repeated("\xF0\x9F\x98\x80", 8192), kRegSz, "\0"s).code, kErrorInvalidParameter);
  // A name of exactly 16,383 units must still be accepted, which shows that the refusals above
  // start one unit later and not at the limit itself.
  EXPECT_FALSE(key.value->SetValue(Repeated("\xE4\xB8\xAD", 16383), kRegSz, "x\0"s).Failed()) << "the same name again";
}

// Whoever may write a startup key may make a link there to a key an administrator's program must
// never write: the key opened as itself, and its name, tell that apart.
TEST_P(RegistryContract, ALinkIsFollowedUnlessItIsOpenedAsItself) {
  Put(TRootKey::CurrentUser, scratch() + "\\Target", "v", kRegSz, std::string("target") + '\0');
  Put(TRootKey::CurrentUser, scratch() + "\\Real\\Sub", "v", kRegSz, std::string("sub") + '\0');
  AddLink(TRootKey::CurrentUser, scratch() + "\\Link", TRootKey::CurrentUser, scratch() + "\\Target");
  AddLink(TRootKey::CurrentUser, scratch() + "\\Dir", TRootKey::CurrentUser, scratch() + "\\Real");
  struct TCase {
    std::string opened;
    TLinks links;
    std::string named;  // the end of the opened key's name
    bool is_link;
  };
  // OpenLinkItself concerns the last name of the path alone. "Dir\Sub" goes through the link Dir
  // to Real, and since Sub is an ordinary key, the handle is no link and its name ends in
  // "\Real\Sub". A caller that must notice a link on the way has to compare the path.
  const TCase cases[] = {
      {"Link", TLinks::Follow, "\\Target", false},
      {"Link", TLinks::OpenLinkItself, "\\Link", true},
      {"Dir\\Sub", TLinks::OpenLinkItself, "\\Real\\Sub", false},  // a link on the way is followed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.opened);
    auto key = registry().OpenKey(TRootKey::CurrentUser, scratch() + "\\" + c.opened, TKeyAccess::Read,
                                  TRegistryView::Native, c.links);
    ASSERT_TRUE(key.Ok()) << key.error.code;
    const auto path = key.value->Path();
    ASSERT_TRUE(path.Ok());
    EXPECT_TRUE(path.value.ends_with(c.named)) << path.value;
    const auto link = key.value->IsLink();
    ASSERT_TRUE(link.Ok()) << link.error.code;
    EXPECT_EQ(link.value, c.is_link);
  }
  // A key's subkey that is a link leads to its target.
  auto scratch_key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(scratch_key.Ok());
  // OpenSubkey has no choice about links and follows them: it reads the target's value here, where
  // OpenSubkeyItself would hand back the link.
  auto through = scratch_key.value->OpenSubkey("Link", TKeyAccess::Read);
  ASSERT_TRUE(through.Ok());
  EXPECT_EQ(Text(*through.value->QueryValue("v").value), "target");
}

// Undo makes keys where an ordinary user writes: walking there one key at a time, each opened as
// itself, it must see a link as a link, make a key only where none is, and take back what it made.
TEST_P(RegistryContract, ASubkeyOpenedAsItselfIsNeverFollowedAndIsMadeOnlyWhereMissing) {
  Put(TRootKey::CurrentUser, scratch() + "\\Target", "v", kRegSz, std::string("target") + '\0');
  AddLink(TRootKey::CurrentUser, scratch() + "\\Link", TRootKey::CurrentUser, scratch() + "\\Target");
  auto parent = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(parent.Ok());

  // The last argument allows the key to be made, yet something by that name exists, a link, so it
  // is opened as it stands: made stays false, and the path ends in the stored "Link" although
  // "link" was asked for.
  auto link = parent.value->OpenSubkeyItself("link", TKeyAccess::Read, true);
  ASSERT_TRUE(link.Ok()) << link.error.code;
  EXPECT_FALSE(link.value.made);
  EXPECT_TRUE(link.value.key->IsLink().value);
  EXPECT_TRUE(link.value.key->Path().value.ends_with("\\Link")) << link.value.key->Path().value;

  // This call takes one name, not a path. An empty name would mean the parent itself, and a
  // backslash would pass through a key whose own nature the caller has not looked at; both are
  // refused even though creating is allowed.
  for (const char* bad : {"", "A\\B"}) {
    EXPECT_EQ(parent.value->OpenSubkeyItself(bad, TKeyAccess::Read, true).error.code, kErrorBadPathname) << bad;
  }
  EXPECT_EQ(parent.value->OpenSubkeyItself("New", TKeyAccess::ReadWrite, false).error.code, kErrorFileNotFound);
  EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\New"));

  // The parent was opened for reading, and that is enough to make a subkey below it. The access
  // asked for here belongs to the new handle, which can be written to at once.
  auto made = parent.value->OpenSubkeyItself("New", TKeyAccess::ReadWrite, true);
  ASSERT_TRUE(made.Ok()) << made.error.code;
  EXPECT_TRUE(made.value.made);
  EXPECT_FALSE(made.value.key->IsLink().value);
  EXPECT_FALSE(made.value.key->SetValue("x", kRegSz, std::string("y") + '\0').Failed());
  // Asked for again in capitals, the key is found and not made a second time. Whoever takes back
  // its own work must go by this flag, or it would delete a key that was there before.
  EXPECT_FALSE(parent.value->OpenSubkeyItself("NEW", TKeyAccess::Read, true).value.made) << "made once";

  // What was made is taken back through its handle; a key with a subkey is not.
  auto below = made.value.key->OpenSubkeyItself("Below", TKeyAccess::Read, true);
  ASSERT_TRUE(below.Ok()) << below.error.code;
  EXPECT_TRUE(below.value.made);
  // The order matters: while "Below" exists, "New" refuses to be deleted and stays in place. Once
  // the subkey has gone through its own handle, the same call on "New" succeeds.
  EXPECT_TRUE(made.value.key->DeleteItself().Failed());
  EXPECT_TRUE(KeyExists(TRootKey::CurrentUser, scratch() + "\\New"));
  EXPECT_FALSE(below.value.key->DeleteItself().Failed());
  EXPECT_FALSE(made.value.key->DeleteItself().Failed());
  EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\New"));
  EXPECT_TRUE(KeyExists(TRootKey::CurrentUser, scratch() + "\\Target"));
}

// A name is counted, so it may hold a NUL (the native calls make such names, and an ordinary user
// may plant one in HKCU): it must never act on the shorter name before the NUL, which is another
// value or key that may belong to someone else.
TEST_P(RegistryContract, ANameWithANulInsideIsRefusedAndNeverActsOnAnother) {
  using namespace std::string_literals;
  // Eleven bytes: "keep", a NUL and "hidden". Code that treats it as a C string sees just "keep",
  // and both a value and a subkey of that name are set up below so that such a slip would hit
  // something.
  const std::string planted = "keep\0hidden"s;
  const TRegistryValue kept{kRegSz, "kept\0"s};
  Put(TRootKey::CurrentUser, scratch(), "keep", kept.type, kept.data);
  Put(TRootKey::CurrentUser, scratch() + "\\keep", "v", kRegSz, "below\0"s);
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());

  // The calls return results of different types, so each is wrapped in a function that yields its
  // error code alone. A bad value name is reported as an invalid parameter, a bad key name as a
  // bad path name.
  struct TCase {
    const char* label;
    std::function<std::int32_t()> act;
    std::int32_t refused;
  };
  const TCase cases[] = {
      {"query", [&] { return key.value->QueryValue(planted).error.code; }, kErrorInvalidParameter},
      {"set", [&] { return key.value->SetValue(planted, kRegSz, "other\0"s).code; }, kErrorInvalidParameter},
      {"delete", [&] { return key.value->DeleteValue(planted).code; }, kErrorInvalidParameter},
      {"subkey", [&] { return key.value->OpenSubkey(planted, TKeyAccess::Read).error.code; }, kErrorBadPathname},
      {"subkey itself",
       [&] { return key.value->OpenSubkeyItself(planted, TKeyAccess::ReadWrite, true).error.code; },
       kErrorBadPathname},
      {"open key",
       [&] {
         return registry().OpenKey(TRootKey::CurrentUser, scratch() + "\\" + planted, TKeyAccess::Read).error.code;
       },
       kErrorBadPathname},
      {"create key",
       [&] {
         // Cut at the NUL, this path would be "keep\new", a perfectly good key to create. The loop
         // checks after each call that no such key has appeared.
         return registry()
             .CreateKey(TRootKey::CurrentUser, scratch() + "\\keep\\new\0hidden"s, TKeyAccess::Write)
             .error.code;
       },
       kErrorBadPathname},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.act(), c.refused);
    // The right error code is not enough: after each refused call the value "keep" must hold its
    // old type and data, and the lists of values and subkeys must be unchanged.
    EXPECT_EQ(Get(TRootKey::CurrentUser, scratch(), "keep"), kept);
    EXPECT_EQ(key.value->ValueNames().value, std::vector<std::string>{"keep"});
    EXPECT_EQ(key.value->SubkeyNames().value, std::vector<std::string>{"keep"});
    EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\keep\\new"));
  }
  EXPECT_FALSE(key.value->ReadsExactly(planted).value);
}

// A name or a text the system keeps in UTF-16 may hold half of a surrogate pair, which an ordinary
// user writes into their own Run key: read as U+FFFD, every call by that name reached its twin, the
// value or key named with U+FFFD. Each is acted on by its own units, and reads back exactly.
TEST_P(RegistryContract, HalfASurrogatePairAndItsReplacementCharacterAreTwoNames) {
  using namespace std::string_literals;
  // Half of a pair is carried as the three bytes that UTF-8's pattern gives for its number: U+D800
  // becomes ED A0 80. Strict UTF-8 forbids this form, so a strict converter would replace it with
  // U+FFFD, EF BF BD, and the two names here would become one.
  const std::string half = "Acc\xED\xA0\x80";  // U+D800
  const std::string twin = "Acc\xEF\xBF\xBD";  // U+FFFD
  const TRegistryValue half_data{kRegSz, "c:\\acc\\evil\xED\xB0\x80.exe\0"s};  // U+DC00 in the data too
  const TRegistryValue twin_data{kRegSz, "c:\\acc\\kept\xEF\xBF\xBD.exe\0"s};
  Put(TRootKey::CurrentUser, scratch(), half, half_data.type, half_data.data);
  Put(TRootKey::CurrentUser, scratch(), twin, twin_data.type, twin_data.data);
  const std::string half_key = "K\xED\xB0\x80";  // U+DC00
  const std::string twin_key = "K\xEF\xBF\xBD";
  Put(TRootKey::CurrentUser, scratch() + "\\" + half_key, "v", kRegExpandSz, "%x%\\half\xED\xBF\xBF\0"s);
  Put(TRootKey::CurrentUser, scratch() + "\\" + twin_key, "v", kRegSz, "twin\0"s);
  auto key = registry().OpenKey(TRootKey::CurrentUser, scratch(), TKeyAccess::ReadWrite);
  ASSERT_TRUE(key.Ok());

  EXPECT_EQ(Sorted(key.value->ValueNames().value), Sorted({half, twin}));
  const auto values = key.value->Values();
  ASSERT_TRUE(values.Ok());
  ASSERT_EQ(values.value.size(), 2u);
  for (const TNamedValue& value : values.value) {
    EXPECT_TRUE(value.name == half || value.name == twin) << value.name;
    // The data differs between the two values as well, so a lookup that confuses the names shows
    // up even where both of them are listed.
    EXPECT_TRUE(value.value == (value.name == half ? half_data : twin_data)) << value.name;
  }
  EXPECT_EQ(key.value->QueryValue(half).value, half_data);
  EXPECT_EQ(key.value->QueryValue(twin).value, twin_data);
  for (const std::string& name : {half, twin}) {
    const auto exact = key.value->ReadsExactly(name);
    EXPECT_TRUE(exact.Ok() && exact.value) << name;
  }

  EXPECT_EQ(Sorted(key.value->SubkeyNames().value), Sorted({half_key, twin_key}));
  const TRegistryValue below{kRegExpandSz, "%x%\\half\xED\xBF\xBF\0"s};
  EXPECT_EQ(Get(TRootKey::CurrentUser, scratch() + "\\" + half_key, "v"), below);
  EXPECT_EQ(Get(TRootKey::CurrentUser, scratch() + "\\" + twin_key, "v"), (TRegistryValue{kRegSz, "twin\0"s}));
  auto sub = key.value->OpenSubkey(half_key, TKeyAccess::Read);
  ASSERT_TRUE(sub.Ok());
  EXPECT_EQ(sub.value->QueryValue("v").value, below);
  EXPECT_TRUE(sub.value->Path().value.ends_with("\\" + half_key)) << sub.value->Path().value;
  auto itself = key.value->OpenSubkeyItself(half_key, TKeyAccess::Read, false);
  ASSERT_TRUE(itself.Ok());
  EXPECT_FALSE(itself.value.made);
  EXPECT_EQ(itself.value.key->QueryValue("v").value, below);

  EXPECT_FALSE(key.value->DeleteValue(half).Failed());
  EXPECT_EQ(key.value->ValueNames().value, std::vector<std::string>{twin}) << "the twin stays";
  // With its value gone, a second delete by the same name must find nothing. If the name were
  // turned into U+FFFD on the way, this call would succeed and take the twin with it.
  EXPECT_EQ(key.value->DeleteValue(half).code, kErrorFileNotFound);
  // Writing the name back makes a new value beside the twin, whose data is then checked to be
  // untouched: a write has to keep the names apart just as a delete does.
  EXPECT_FALSE(key.value->SetValue(half, kRegSz, "back\0"s).Failed());
  EXPECT_EQ(Get(TRootKey::CurrentUser, scratch(), half), (TRegistryValue{kRegSz, "back\0"s}));
  EXPECT_EQ(Get(TRootKey::CurrentUser, scratch(), twin), twin_data);
}

// A key deleted while it is open is gone for every handle to it: nothing written there is kept, so
// nothing may be said to be.
TEST_P(RegistryContract, AKeyDeletedWhileOpenRefusesWhatIsAskedOfIt) {
  using namespace std::string_literals;
  // CreateKey, because nothing has been put into the scratch key yet and opening it would fail.
  auto parent = registry().CreateKey(TRootKey::CurrentUser, scratch(), TKeyAccess::Read);
  ASSERT_TRUE(parent.Ok());
  auto made = parent.value->OpenSubkeyItself("Gone", TKeyAccess::ReadWrite, true);
  ASSERT_TRUE(made.Ok() && made.value.made);
  ASSERT_FALSE(made.value.key->SetValue("v", kRegSz, "before\0"s).Failed());
  // A second handle to the same key, opened by its path and independent of the first. It plays the
  // part of another program that still has the key open when it is deleted.
  auto other = registry().OpenKey(TRootKey::CurrentUser, scratch() + "\\Gone", TKeyAccess::ReadWrite);
  ASSERT_TRUE(other.Ok());
  ASSERT_FALSE(made.value.key->DeleteItself().Failed());
  ASSERT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\Gone"));

  // The pointers merely borrow the keys, which made and other go on owning. The handle that did
  // the deleting and the one that knows nothing of it must give the same answers.
  for (TRegistryKey* key : {made.value.key.get(), other.value.get()}) {
    SCOPED_TRACE(key == other.value.get() ? "another handle" : "the handle that deleted it");
    EXPECT_EQ(key->SetValue("w", kRegSz, "after\0"s).code, kErrorKeyDeleted);
    EXPECT_EQ(key->QueryValue("v").error.code, kErrorKeyDeleted);
    EXPECT_EQ(key->DeleteValue("v").code, kErrorKeyDeleted);
    EXPECT_EQ(key->ValueNames().error.code, kErrorKeyDeleted);
    EXPECT_EQ(key->Values().error.code, kErrorKeyDeleted);
    EXPECT_EQ(key->SubkeyNames().error.code, kErrorKeyDeleted);
    // Making a subkey is refused as well, even with creating allowed: otherwise the deleted key
    // might come back as the parent of the new one, which the check after the loop would also
    // notice.
    EXPECT_EQ(key->OpenSubkeyItself("Below", TKeyAccess::Read, true).error.code, kErrorKeyDeleted);
  }
  EXPECT_FALSE(KeyExists(TRootKey::CurrentUser, scratch() + "\\Gone"));
}

// GoogleTest runs a TEST_P only through an instantiation of its suite, so without this line none
// of the tests above would run.
INSTANTIATE_FOR_EVERY_REGISTRY(RegistryContract);

}  // namespace
