#pragma once
// The registry service: the few registry operations the modules need.
//
// Contract, held by every implementation and pinned by tests/contract/registry_contract_test.cpp:
// - A key is addressed by a predefined root and a path of key names separated by "\".
//   One leading "\" is dropped (the path is always taken from the root); empty components
//   ("a\\b", "a\") are ignored; an empty path is the root itself. Key and value names are
//   case-insensitive, letters beyond ASCII too ("Ärger" is "ärger").
// - Names and string data are text (see platform/text.h): half of a surrogate pair, which a name
//   or a string the registry keeps in UTF-16 may hold, comes in its three bytes and is acted on as
//   that very unit, never as U+FFFD ("Acc" with U+D800 and "Acc" with U+FFFD are two values).
// - A name or path with a NUL inside is refused (a value name with kErrorInvalidParameter, a key
//   name or path with kErrorBadPathname): the system's calls would act on the name before the NUL.
//   Such a name may still come back from an enumeration, where someone made it with the native
//   calls; it can be shown, never read, written or deleted.
// - The empty value name is the key's unnamed default value.
// - A value is a registry type and a block of bytes; the block is returned exactly as stored,
//   so a string may lack its NUL. Callers trust the size, never a terminator.
// - "Not there" is not "failed": a missing value is an empty answer; a missing key, refused
//   access or a bad path is an error. A failed call leaves its outputs untouched.
// - A key opened for reading only refuses writes and deletes; one opened for writing only
//   refuses queries and enumeration (ERROR_ACCESS_DENIED).
// - Enumeration lists subkeys sorted by name, compared upper-cased as Windows keeps them ("AB"
//   before "A_1" before "[z"; Wine compares them lower-cased). Values come in the order the registry keeps:
//   written order on Windows (and in the in-memory tree), sorted by name under Wine.
// - A key is closed when its owner goes away.
// - A registry link (a key that stands for another key) is followed wherever a path meets it, so
//   that the key opened is the link's target and Path() names the target; only OpenKey with
//   TLinks::OpenLinkItself opens a link that is the path's last key as the link itself (a link
//   met earlier on the path is still followed). Whoever may write a key may make a link there:
//   a program that writes where others can must open with OpenLinkItself and check Path() and
//   IsLink() of what it opened. To make a key where others can write, walk to it one key at a time
//   with OpenSubkeyItself, checking each key before anything is made below it: nothing is ever
//   looked up, or made, through a link met on the way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_service.h"
#include "platform/system_error.h"

enum class TRootKey : std::uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
  PerformanceData = 0x80000004u,
  CurrentConfig = 0x80000005u,
  DynData = 0x80000006u,
};

// Registry value types, with the codes the registry itself uses.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;


// Whether a link that is the last key of a path is followed to its target or opened as itself.
enum class TLinks {
  Follow,
  OpenLinkItself,
};

// The rights a key is opened with: no more than the operation needs.
enum class TKeyAccess {
  Read,       // query and enumerate
  Write,      // set and delete values
  ReadWrite,  // both
};

// On 64-bit Windows, which registry view a key is opened in; elsewhere both are the native one.
// The 32-bit view keeps HKLM\Software apart (Software\Wow6432Node); of Software\Classes only the
// COM registrations (CLSID, Interface, ...), the rest being shared since Windows 7 (Wine 8 still
// keeps all of Classes apart). Everything else is shared.
enum class TRegistryView {
  Native,
  Only32Bit,
  Only64Bit,
};

template <class T>
struct [[nodiscard]] TRegistryResult {
  T value{};
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};

struct TRegistryValue {
  std::uint32_t type = kRegNone;
  std::string data;  // the stored bytes, exactly as many as stored

  friend bool operator==(const TRegistryValue&, const TRegistryValue&) = default;
};

// Why an enumeration named a value without reading it (see TRegistryKey::Values).
enum class TValueUnread {
  None,          // read whole
  TooLarge,      // it holds more than kMaxRegistryValueBytes
  KeepsGrowing,  // it was larger each time it was read again (another program writing it)
};

struct TNamedValue {
  std::string name;
  TRegistryValue value;  // for a value not read: its type, and no data
  TValueUnread unread = TValueUnread::None;
};

// The value's data as text: REG_SZ or REG_EXPAND_SZ up to the first NUL, unexpanded; "" for
// empty data of any type; empty (no text) for non-empty data of another type. The text lives in
// the value.
std::optional<std::string_view> RegistryText(const TRegistryValue& value);

// The root's name as the registry editor spells it ("HKEY_LOCAL_MACHINE"); empty for another value.
std::string_view RootKeyName(TRootKey root);
// A key's name in the system's native form ("\REGISTRY\MACHINE\...", "\REGISTRY\USER\<sid>\...")
// as the registry editor shows it, for a key opened from the root: the current user's keys under
// HKEY_CURRENT_USER, the machine's under HKEY_LOCAL_MACHINE. Another name comes back as it is.
std::string RegistryEditorPath(TRootKey root, std::string_view native_name);

// An open key. Raw operations are virtual; the typed reads and writes below are built on them
// once, for every implementation.
class TRegistryKey {
 public:
  virtual ~TRegistryKey() = default;
  TRegistryKey(const TRegistryKey&) = delete;
  TRegistryKey& operator=(const TRegistryKey&) = delete;

  // The named value, or an empty answer when the key has no value of that name.
  virtual TRegistryResult<std::optional<TRegistryValue>> QueryValue(std::string_view name) const = 0;
  // Creates or replaces the named value, whatever its earlier type.
  virtual TSystemError SetValue(std::string_view name, std::uint32_t type, std::string_view data) = 0;
  // Deleting a value that is not there fails with ERROR_FILE_NOT_FOUND.
  virtual TSystemError DeleteValue(std::string_view name) = 0;
  virtual TRegistryResult<std::vector<std::string>> ValueNames() const = 0;
  // Every value with its data, in enumeration order, taken in one pass over the key. A value
  // that cannot be read whole (past kMaxRegistryValueBytes, or growing at every read) is named
  // in its place with why (TNamedValue::unread) and no data, and the pass goes on to the next:
  // one value never hides the others. A query of such a value fails with kErrorMoreData.
  virtual TRegistryResult<std::vector<TNamedValue>> Values() const = 0;
  virtual TRegistryResult<std::vector<std::string>> SubkeyNames() const = 0;
  // A direct subkey (or a relative path below this key), in this key's view, never created.
  virtual TRegistryResult<std::unique_ptr<TRegistryKey>> OpenSubkey(std::string_view name,
                                                                    TKeyAccess access) const = 0;
  // The key's full name as the registry editor shows it: the root spelled out
  // ("HKEY_LOCAL_MACHINE\SOFTWARE\...", "HKEY_CURRENT_USER\..."), then the key names as the
  // registry holds them, a 32-bit view's own keys under their Wow6432Node. Two keys opened from one
  // root are one exactly when their paths are equal (so a 32-bit view that is not redirected shows
  // the same path as the 64-bit one).
  virtual TRegistryResult<std::string> Path() const = 0;
  // Whether the value as read here (names and texts in UTF-8) is exactly what the registry keeps,
  // so that writing it back gives the same value: not so for a text of an odd number of bytes in
  // the registry's own form, or, before Windows 10 1903, for a name or a text with characters the
  // legacy code page lacks (half of a surrogate pair reads exactly). The in-memory registry keeps
  // what it is given: always so.
  virtual TRegistryResult<bool> ReadsExactly(std::string_view name) const { return {ValueExists(name), {}}; }
  // Whether the key opened is a registry link itself (see TLinks::OpenLinkItself).
  virtual TRegistryResult<bool> IsLink() const = 0;

  struct TSubkey {
    std::unique_ptr<TRegistryKey> key;
    bool made = false;  // this call made it: a new, empty key, no link
  };
  // A direct subkey of this key (one key name, no "\"), in this key's view, opened as itself: a link
  // there is opened as the link, never followed (check IsLink() before going on below it). With
  // `create`, a subkey that is not there is made, relative to this key's handle (so a key renamed
  // or replaced meanwhile is not looked up again by its name), and opened with the right to
  // DeleteItself too. Whether a key exists is asked first, with no more rights than `access`: the
  // right to make subkeys is asked for only where one is made. A name with "\", or an empty one,
  // fails with kErrorBadPathname; a missing subkey, without `create`, with kErrorFileNotFound.
  virtual TRegistryResult<TSubkey> OpenSubkeyItself(std::string_view name, TKeyAccess access, bool create) = 0;
  // Deletes this key through its handle (never by its name, which may lead elsewhere by now): for
  // taking back a key that OpenSubkeyItself made. A key with subkeys is not deleted (it fails).
  virtual TSystemError DeleteItself() = 0;

  bool ValueExists(std::string_view name) const;

  // Typed reads: empty when the value is missing, unreadable, or not of the type and size the
  // read accepts. Numbers are little-endian.
  std::optional<std::int32_t> ReadInteger(std::string_view name) const;  // REG_DWORD, 4 bytes
  std::optional<bool> ReadBool(std::string_view name) const;             // as ReadInteger, != 0
  std::optional<double> ReadFloat(std::string_view name) const;          // REG_BINARY, 8 bytes
  std::optional<std::int64_t> ReadCurrency(std::string_view name) const;  // REG_BINARY, 8 bytes
  std::optional<double> ReadDateTime(std::string_view name) const;       // REG_BINARY, 8 bytes
  // REG_SZ or REG_EXPAND_SZ up to the first NUL, unexpanded; "" for a missing value or empty
  // data of any type; empty for non-empty data of another type or a failed read.
  std::optional<std::string> ReadString(std::string_view name) const;

  TSystemError WriteInteger(std::string_view name, std::int32_t value);
  TSystemError WriteBool(std::string_view name, bool value);
  TSystemError WriteFloat(std::string_view name, double value);
  TSystemError WriteCurrency(std::string_view name, std::int64_t scaled);
  TSystemError WriteDateTime(std::string_view name, double days);
  TSystemError WriteString(std::string_view name, std::string_view text);  // REG_SZ with its NUL

 protected:
  TRegistryKey() = default;
};

using TRegistryKeyPtr = std::unique_ptr<TRegistryKey>;

class TRegistry {
 public:
  virtual ~TRegistry() = default;

  // Opens an existing key; nothing is created.
  TRegistryResult<TRegistryKeyPtr> OpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                           TRegistryView view = TRegistryView::Native,
                                           TLinks links = TLinks::Follow);
  // Opens the key, creating every missing key on the path first.
  TRegistryResult<TRegistryKeyPtr> CreateKey(TRootKey root, std::string_view path, TKeyAccess access,
                                             TRegistryView view = TRegistryView::Native);

 protected:
  // The path arrives without its one leading "\".
  virtual TRegistryResult<TRegistryKeyPtr> DoOpenKey(TRootKey root, std::string_view path,
                                                     TKeyAccess access, TRegistryView view, TLinks links) = 0;
  virtual TRegistryResult<TRegistryKeyPtr> DoCreateKey(TRootKey root, std::string_view path,
                                                       TKeyAccess access, TRegistryView view) = 0;
};

// The registry the modules use. The program installs the Win32 one at start; tests install an
// in-memory one (see TScopedRegistry in tests/support).
inline TRegistry& Registry() { return TInstalledService<TRegistry>::Get("registry"); }
// Returns the registry that was installed before.
inline TRegistry* InstallRegistry(TRegistry* registry) { return TInstalledService<TRegistry>::Install(registry); }
