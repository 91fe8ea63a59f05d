#pragma once
// The catalogue: every place in the registry where Windows starts a program or loads a DLL, as
// data, one row per place, and one walker that reads any row. list /all gives a row (kind
// "place") for each program a place names; check /all counts each that is not kept and not the
// system's own default, and clean /strict /all takes it where undo can put it back.
//
// The sixteen locations the form scans are rows too, marked `listed`: their values keep the
// scanner's rows and rules (the form, plain clean), and the walker passes over them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/registry.h"

// Whose registry a place is read in; a place may be read in more than one.
enum class TPlaceRoot : std::uint8_t {
  Machine = 1,      // HKEY_LOCAL_MACHINE
  User = 2,         // each user's hive (the caller's HKEY_CURRENT_USER, or HKEY_USERS\<sid>)
  UserClasses = 4,  // each user's classes (the caller's HKEY_CURRENT_USER\Software\Classes)
};
constexpr TPlaceRoot operator|(TPlaceRoot a, TPlaceRoot b) {
  return static_cast<TPlaceRoot>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool Has(TPlaceRoot set, TPlaceRoot root) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(root)) != 0;
}

// Which values of the place's key name a program.
enum class TPlaceValues : std::uint8_t {
  All,      // every value
  Named,    // the value of the place's name
  Default,  // the key's unnamed default value
  KeyName,  // none: the name of the key itself (the last "*" of the key) is what is named
};

// How Windows reads what a value holds.
enum class TPlaceData : std::uint8_t {
  Command,         // one command line
  DllPath,         // one DLL's path
  CommaList,       // programs separated by commas (Userinit)
  CommaOrBlanks,   // DLLs separated by commas or blanks (AppInit_DLLs, Load)
  MultiString,     // REG_MULTI_SZ, one program or DLL per string
  Clsid,           // a CLSID whose InprocServer32 (or LocalServer32) names the file
  Name,            // a name Windows looks up elsewhere (an Office add-in's ProgID): the name itself
  // A Winsock provider's packed catalog item: a REG_BINARY that starts with the provider DLL's
  // path in the system's code page, NUL-ended within its first 260 bytes.
  PackedPath,
};

// Which registry views Windows reads the place in (machine places only: a user's hive is one).
enum class TPlaceViews : std::uint8_t {
  Native,  // the 64-bit view only
  Both,    // the 64-bit view, then the 32-bit view where it is a key of its own
};

// Whether deleting the whole value would stop logon or boot: such a value is never deleted whole.
enum class TPlaceNeed : std::uint8_t {
  None,
  LogonOrBoot,
};

struct TCataloguePlace {
  std::string_view id;         // stable, for the place column ("logon.winlogon-userinit")
  TPlaceRoot roots;
  std::string_view key;        // from the root; "*" is each subkey, "[*]" a key named "*"
  TPlaceValues values;
  std::string_view value;      // for TPlaceValues::Named
  TPlaceData data;
  TPlaceViews views;
  std::string_view technique;  // ATT&CK ("T1547.001")
  // The elements Windows ships there, as Microsoft documents them, separated by "|"; empty: none.
  std::string_view system_default = {};
  TPlaceNeed need = TPlaceNeed::None;
  bool listed = false;  // one of the sixteen locations the form scans
};

// The whole table, in the order list /all gives its rows.
std::span<const TCataloguePlace> CataloguePlaces();

// The listed place that holds a startup entry's key (a location or one of its direct subkeys), for
// the place and technique columns of the scanner's rows; none where the key is no location's.
const TCataloguePlace* ListedPlaceOf(const TStartupEntry& entry);

// The elements of a value's text as Windows reads the place's data (blanks around an element of a
// list trimmed, empty elements left out); the first `most` of them.
std::vector<std::string> PlaceElements(TPlaceData data, std::uint32_t type, std::string_view text,
                                       std::size_t most = SIZE_MAX);

// Whether an element is exactly one the system ships at the place: letter case aside, and a leading
// %SystemRoot%, %windir% or the Windows folder (windows_folder, "C:\Windows") spelled either way.
bool IsSystemDefault(const TCataloguePlace& place, std::string_view element, std::string_view windows_folder);

// Whether a scanner's entry is exactly what the system ships at its place (the file type's open
// command "%1" %*): listed, but no difference, and no clean takes it.
bool IsSystemsOwn(const TStartupEntry& entry, std::string_view windows_folder);

// Whether a key, named from its root, is one of a place where a value of its own names what starts
// (not a listed one: their rules are the form's): HKEY_LOCAL_MACHINE's for the machine's places (a
// 32-bit view's own key under SOFTWARE\Wow6432Node), or HKEY_CURRENT_USER's for the user's and the
// user's classes' (a user's below HKEY_USERS is named so after its SID: see IsUndoKey). Letter case
// does not matter.
bool IsPlaceUndoKey(TRootKey root, std::string_view path);

// The Windows folder ("C:\Windows"): the parent of the system folder the shell names.
std::string WindowsFolder();

// How much one read of the catalogue may take: a hostile hive may hold 100,000 subkeys at a place,
// or values of many megabytes.
struct TCatalogueBounds {
  std::chrono::milliseconds time = std::chrono::seconds(30);
  std::uint64_t bytes = 64ull << 20;     // of value data, together
  std::size_t subkeys_per_key = 10000;   // read of each "*"
  std::size_t rows = 100000;             // programs named, together
};

// One program a place names: a value's whole data, or one element of a list value.
struct TPlaceRow {
  const TCataloguePlace* place = nullptr;
  std::string key{};  // the key's full name (a user's named by the SID), as TStartupEntry::key
  TRootKey root = TRootKey::LocalMachine;  // where the key is opened from, in its view:
  std::string path{};                      // the path from the root
  std::string registry_key{};              // the key's name as the registry gives it for root and path
  // The value's name; for TPlaceValues::KeyName, the key's own name (no value holds it).
  std::string value_name{};
  TRegistryView view = TRegistryView::Only64Bit;
  std::uint32_t type = kRegSz;
  // The value as read, whole (a list's every element), shared by the rows of its elements; none
  // for KeyName.
  std::shared_ptr<const TRegistryValue> value{};
  std::size_t element = 0;  // which element of the value's list it is
  std::string program{};    // the element as stored (a CLSID's: the file its registration names)
  std::string row{};        // program lower-cased, as a keep list holds it
  bool system_default = false;
  std::string user_sid{};  // as TStartupEntry's
  std::string user{};
};

// The rows of the catalogue's places (not the listed ones), and what of them could not be read.
struct TCatalogueScan {
  std::vector<TPlaceRow> rows;
  std::vector<TStartupNotRead> not_read;
};

// Whose places a read of the catalogue reads.
enum class TCatalogueWhose {
  MachineAndCaller,  // the machine's and the caller's own hive's
  MachineOnly,       // the machine's (each user is read apart)
  UserOnly,          // one user's hive, below HKEY_USERS
};

// Reads every place of the table (but the listed ones) in the table's order, the machine's first.
// `user`: the hive read for TCatalogueWhose::UserOnly.
TCatalogueScan ReadCatalogue(std::span<const TCataloguePlace> places, TCatalogueWhose whose,
                             const TUserHiveKeys* user, std::string_view windows_folder,
                             const TCatalogueBounds& bounds = {});
