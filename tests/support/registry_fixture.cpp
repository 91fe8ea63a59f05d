/*
 * Runs the same registry tests against an in-memory tree and, on Windows, the real registry, and
 * supplies the low-level calls the real one needs for links and for removing trees.
 * RegistriesUnderTest pairs each implementation with its own way to remove a tree and add a link,
 * and the fixture reaches both through GetParam. SetUp makes and installs the registry before it
 * names the scratch key; TearDown removes that key first, then uninstalls, then destroys. The
 * removal code works on links themselves, so that clearing up never reaches into a link's target.
 */
#include "tests/support/registry_fixture.h"

#include "platform/memory/memory_registry.h"
#include "tests/support/process_id.h"

#include <cstring>
#include <vector>

#ifdef _WIN32
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#endif

#ifdef _WIN32
extern "C" LONG NTAPI NtDeleteKey(HANDLE key);
extern "C" LONG NTAPI NtQueryKey(HANDLE key, int information_class, PVOID information, ULONG length,
                                 PULONG result_length);

namespace {

HKEY RootHandle(TRootKey root) {
  // The step through LONG sign-extends the 32-bit number, as the predefined handles are defined:
  // 0x80000001 becomes 0xFFFFFFFF80000001 in a 64-bit process.
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

// The root's name in the system's own form ("\REGISTRY\USER\S-1-5-21-..."), which a link names.
std::wstring NativeRootName(TRootKey root) {
  // A predefined root is no real kernel handle, so a key below it is opened and asked for its name
  // instead.
  HKEY key = nullptr;
  if (::RegOpenKeyExW(RootHandle(root), L"Software", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::vector<unsigned char> buffer(4096);
  ULONG size = 0;
  const LONG status = NtQueryKey(key, 3 /* KeyNameInformation */, buffer.data(), static_cast<ULONG>(buffer.size()), &size);
  ::RegCloseKey(key);
  // A negative NTSTATUS is a failure, a name too long for the buffer included; the answer is then
  // empty.
  if (status < 0) return {};
  // The buffer holds the name's length in bytes, then its UTF-16 characters without a NUL, hence
  // the division by the size of wchar_t.
  ULONG bytes = 0;
  std::memcpy(&bytes, buffer.data(), sizeof bytes);
  std::wstring name(bytes / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buffer.data() + sizeof(ULONG), name.size() * sizeof(wchar_t));
  // Cuts the 9 characters of the subkey off again: "\REGISTRY\MACHINE\SOFTWARE" has 26, and the
  // first 17 are the root's name.
  return name.substr(0, name.size() - std::wstring(L"\\Software").size());
}

// Widens char by char with no code page conversion, so it is meant for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Deletes the key below the open parent without following it, after everything below it.
void DeleteSubtree(HKEY parent, const std::wstring& name, REGSAM view) {
  HKEY key = nullptr;
  // REG_OPTION_OPEN_LINK opens a link itself rather than its target. A key that is not there ends
  // the call quietly.
  if (::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = REG_NONE;
  const bool link = ::RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                    type == REG_LINK;
  if (!link) {
    // The names are gathered before anything is deleted, because a deletion during the enumeration
    // would shift the indexes and skip keys.
    std::vector<std::wstring> names;
    wchar_t buffer[256];
    for (DWORD index = 0;; ++index) {
      // Set anew each turn, since the call overwrites it with the length of the name found; 256
      // holds the longest key name, 255 characters, and its NUL.
      DWORD length = 256;
      if (::RegEnumKeyExW(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(buffer, length);
    }
    for (const std::wstring& subkey : names) DeleteSubtree(key, subkey, view);
  }
  // Deletes whatever the handle was opened on, so for a link the link goes. A key that still has
  // subkeys cannot be deleted, hence the recursion first.
  NtDeleteKey(key);
  ::RegCloseKey(key);
}

}  // namespace

bool AddWin32RegistryLink(TRootKey root, const std::string& path, TRootKey target_root,
                          const std::string& target_path) {
  HKEY link = nullptr;
  // Volatile: gone with the registry's next start should a test end before it removes the link.
  if (::RegCreateKeyExW(RootHandle(root), Wide(path).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring target = NativeRootName(target_root) + L"\\" + Wide(target_path);
  // The data of a REG_LINK value is the target's name without a terminating NUL, and its size is
  // in bytes.
  const LSTATUS status = ::RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                                          reinterpret_cast<const BYTE*>(target.data()),
                                          static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  ::RegCloseKey(link);
  return status == ERROR_SUCCESS;
}

void RemoveWin32RegistryTree(TRootKey root, const std::string& path) {
  // "Software\OrvellaTests\12-A" splits into the parent "Software\OrvellaTests", which stays, and
  // the name "12-A". Without a backslash the parent is the root itself.
  const auto slash = path.find_last_of('\\');
  const std::string parent_path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A key that both views share is gone after the first round, and the second then finds nothing
  // to open.
  for (REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY parent = nullptr;
    if (::RegOpenKeyExW(RootHandle(root), Wide(parent_path).c_str(), 0, KEY_ALL_ACCESS | view, &parent) ==
        ERROR_SUCCESS) {
      DeleteSubtree(parent, Wide(name), view);
      ::RegCloseKey(parent);
    }
  }
}

void TRegistryTestData::RemoveMarked(const std::string& marker,
                                     const std::vector<std::pair<TRootKey, std::string>>& keys) const {
  for (const auto& [root, path] : keys) {
    for (TRegistryView view : {TRegistryView::Only64Bit, TRegistryView::Only32Bit}) {
      auto key = registry_.OpenKey(root, path, TKeyAccess::ReadWrite, view);
      if (!key.Ok()) continue;
      for (const std::string& name : key.value->ValueNames().value) {
        if (name.starts_with(marker)) {
          EXPECT_FALSE(key.value->DeleteValue(name).Failed()) << name;
        }
      }
      // The path is handed on to RegOpenKeyExW, so a leading backslash is dropped: "\Software\X"
      // becomes "Software\X".
      const std::string parent = path.starts_with('\\') ? path.substr(1) : path;
      for (const std::string& name : key.value->SubkeyNames().value) {
        if (name.starts_with(marker)) RemoveWin32RegistryTree(root, parent + "\\" + name);
      }
    }
  }
}
#endif

std::vector<TRegistryUnderTest> RegistriesUnderTest() {
  std::vector<TRegistryUnderTest> registries;
  registries.push_back({"Memory", [] { return std::make_unique<TMemoryRegistry>(); },
                        [](TRootKey, const std::string&) {},
                        [](TRegistry& registry, TRootKey root, const std::string& path, TRootKey target_root,
                           const std::string& target_path) {
                          // The cast holds because a test passes in the registry that this same
                          // entry's make built.
                          static_cast<TMemoryRegistry&>(registry).AddLink(root, path, target_root, target_path);
                        }});
#ifdef _WIN32
  registries.push_back({"Win32", [] { return std::make_unique<TWin32Registry>(); }, RemoveWin32RegistryTree,
                        [](TRegistry&, TRootKey root, const std::string& path, TRootKey target_root,
                           const std::string& target_path) {
                          // A failed assertion leaves only this lambda; the test is marked failed
                          // but runs on.
                          ASSERT_TRUE(AddWin32RegistryLink(root, path, target_root, target_path)) << path;
                        }});
#endif
  return registries;
}

std::string RegistryName(const ::testing::TestParamInfo<TRegistryUnderTest>& info) { return info.param.name; }

void RegistryTest::SetUp() {
  registry_ = GetParam().make();
  installed_ = std::make_unique<TScopedRegistry>(*registry_);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // A parameterised test's name ends in the parameter's, so "Reads/Memory" becomes "Reads_Memory"
  // and each implementation gets a scratch key of its own.
  std::string test_name = test->name();
  for (char& c : test_name) {
    if (c == '/') c = '_';
  }
  scratch_ = "Software\\OrvellaTests\\" + std::to_string(CurrentProcessId()) + "-" + test_name;
}

void RegistryTest::TearDown() {
  for (TRootKey root : {TRootKey::CurrentUser, TRootKey::LocalMachine}) GetParam().remove_tree(root, scratch_);
  // Must come before the registry is destroyed: it puts the previous service back, and until then
  // the modules still point at this one.
  installed_.reset();
  registry_.reset();
}

void PutRegistryValue(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                      std::uint32_t type, const std::string& data, TRegistryView view) {
  auto key = registry.CreateKey(root, path, TKeyAccess::Write, view);
  // The assertions return from this function only, so a caller goes on after a failure unless it
  // checks for one.
  ASSERT_TRUE(key.Ok()) << key.error.operation << " " << key.error.code;
  ASSERT_FALSE(key.value->SetValue(name, type, data).Failed());
}

void PutRegistryText(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                     const std::string& text, TRegistryView view) {
  // The NUL is counted as data: "abc" is written as four bytes.
  PutRegistryValue(registry, root, path, name, kRegSz, text + '\0', view);
}

bool RegistryValueExists(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                         TRegistryView view) {
  auto key = registry.OpenKey(root, path, TKeyAccess::Read, view);
  // A key that cannot be opened answers false, just like a missing value.
  return key.Ok() && key.value->ValueExists(name);
}

void RegistryTest::Put(TRootKey root, const std::string& path, const std::string& name, std::uint32_t type,
                       const std::string& data, TRegistryView view) {
  PutRegistryValue(*registry_, root, path, name, type, data, view);
}

std::optional<TRegistryValue> RegistryTest::Get(TRootKey root, const std::string& path, const std::string& name,
                                                TRegistryView view) {
  auto key = registry_->OpenKey(root, path, TKeyAccess::Read, view);
  if (!key.Ok()) return std::nullopt;
  return key.value->QueryValue(name).value;
}

bool RegistryTest::KeyExists(TRootKey root, const std::string& path, TRegistryView view) {
  return registry_->OpenKey(root, path, TKeyAccess::Read, view).Ok();
}
