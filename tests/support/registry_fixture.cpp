#include "tests/support/registry_fixture.h"

#include "platform/memory/memory_registry.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

#ifdef _WIN32
void RemoveWin32Tree(TRootKey root, const std::string& path) {
  const HKEY root_handle =
      reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
  for (REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root_handle, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
      ::RegDeleteTreeA(key, nullptr);
      ::RegCloseKey(key);
      ::RegDeleteKeyExA(root_handle, path.c_str(), view, 0);
    }
  }
}
#endif

}  // namespace

std::vector<TRegistryUnderTest> RegistriesUnderTest() {
  std::vector<TRegistryUnderTest> registries;
  registries.push_back({"Memory", [] { return std::make_unique<TMemoryRegistry>(); },
                        [](TRootKey, const std::string&) {}});
#ifdef _WIN32
  registries.push_back({"Win32", [] { return std::make_unique<TWin32Registry>(); }, RemoveWin32Tree});
#endif
  return registries;
}

std::string RegistryName(const ::testing::TestParamInfo<TRegistryUnderTest>& info) { return info.param.name; }

void RegistryTest::SetUp() {
  registry_ = GetParam().make();
  installed_ = std::make_unique<TScopedRegistry>(*registry_);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test_name = test->name();
  for (char& c : test_name) {
    if (c == '/') c = '_';
  }
  scratch_ = "Software\\OrvellaTests\\" + std::to_string(CurrentProcessId()) + "-" + test_name;
}

void RegistryTest::TearDown() {
  for (TRootKey root : {TRootKey::CurrentUser, TRootKey::LocalMachine}) GetParam().remove_tree(root, scratch_);
  installed_.reset();
  registry_.reset();
}

void PutRegistryValue(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                      std::uint32_t type, const std::string& data, TRegistryView view) {
  auto key = registry.CreateKey(root, path, TKeyAccess::Write, view);
  ASSERT_TRUE(key.Ok()) << key.error.operation << " " << key.error.code;
  ASSERT_FALSE(key.value->SetValue(name, type, data).Failed());
}

void PutRegistryText(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                     const std::string& text, TRegistryView view) {
  PutRegistryValue(registry, root, path, name, kRegSz, text + '\0', view);
}

bool RegistryValueExists(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                         TRegistryView view) {
  auto key = registry.OpenKey(root, path, TKeyAccess::Read, view);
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
