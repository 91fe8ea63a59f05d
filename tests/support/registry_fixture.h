#pragma once
// One fixture for every registry test, instantiated for each implementation: the in-memory tree
// on every host, the real registry on Windows (under Wine in the test run). Each test works in
// scratch keys named after the process and the test, removed again in TearDown.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "tests/support/scoped_service.h"

struct TRegistryUnderTest {
  std::string name;
  std::function<std::unique_ptr<TRegistry>()> make;
  // Removes a key and everything below it, in both registry views; a no-op for a tree that
  // dies with the test.
  std::function<void(TRootKey, const std::string&)> remove_tree;
  // Makes a registry link at the path that stands for the target key, as any user who may write
  // the parent key can; remove_tree removes it without touching its target.
  std::function<void(TRegistry&, TRootKey, const std::string&, TRootKey, const std::string&)> add_link;
};

std::vector<TRegistryUnderTest> RegistriesUnderTest();

inline void PrintTo(const TRegistryUnderTest& registry, std::ostream* out) { *out << registry.name; }

// Test data in place: creates the key and writes the value; fails the test when either fails.
void PutRegistryValue(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                      std::uint32_t type, const std::string& data, TRegistryView view = TRegistryView::Native);
// The same for a REG_SZ value with its NUL.
void PutRegistryText(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                     const std::string& text, TRegistryView view = TRegistryView::Native);
bool RegistryValueExists(TRegistry& registry, TRootKey root, const std::string& path, const std::string& name,
                         TRegistryView view = TRegistryView::Native);

// Text values as test data in one registry, the real one under Wine say, where the startup keys
// are read in both views: a value goes in the 64-bit view unless the case names another.
class TRegistryTestData {
 public:
  explicit TRegistryTestData(TRegistry& registry) : registry_(registry) {}

  // Creates the key and writes the REG_SZ value; fails the test when either fails.
  void Put(TRootKey root, const std::string& path, const std::string& name, const std::string& text,
           TRegistryView view = TRegistryView::Only64Bit) const {
    PutRegistryText(registry_, root, path, name, text, view);
  }
  bool Exists(TRootKey root, const std::string& path, const std::string& name, TRegistryView view) const {
    return RegistryValueExists(registry_, root, path, name, view);
  }
#ifdef _WIN32
  // What a case added under these keys, in both views, goes: every value whose name begins with
  // the marker (each removal must succeed), and every subkey whose name does, with all below it.
  void RemoveMarked(const std::string& marker, const std::vector<std::pair<TRootKey, std::string>>& keys) const;
#endif

 private:
  TRegistry& registry_;
};

#ifdef _WIN32
// The real registry's link, as above; false when the system refused it.
bool AddWin32RegistryLink(TRootKey root, const std::string& path, TRootKey target_root,
                          const std::string& target_path);
// Removes the key and everything below it in both views; a link is removed, never followed.
void RemoveWin32RegistryTree(TRootKey root, const std::string& path);
#endif

// Installs a registry as the one the modules use, for the lifetime of this object.
using TScopedRegistry = TScopedService<TRegistry, InstallRegistry>;

class RegistryTest : public ::testing::TestWithParam<TRegistryUnderTest> {
 protected:
  void SetUp() override;
  void TearDown() override;

  TRegistry& registry() { return *registry_; }
  // "Software\OrvellaTests\<pid>-<test>": the scratch key, the same path under every root.
  const std::string& scratch() const { return scratch_; }

  // Test data in place, written in the native view; fails the test when the write fails.
  void Put(TRootKey root, const std::string& path, const std::string& name, std::uint32_t type,
           const std::string& data, TRegistryView view = TRegistryView::Native);
  std::optional<TRegistryValue> Get(TRootKey root, const std::string& path, const std::string& name,
                                    TRegistryView view = TRegistryView::Native);
  bool KeyExists(TRootKey root, const std::string& path, TRegistryView view = TRegistryView::Native);
  void AddLink(TRootKey root, const std::string& path, TRootKey target_root, const std::string& target_path) {
    GetParam().add_link(*registry_, root, path, target_root, target_path);
  }

 private:
  std::unique_ptr<TRegistry> registry_;
  std::unique_ptr<TScopedRegistry> installed_;
  std::string scratch_;
};

std::string RegistryName(const ::testing::TestParamInfo<TRegistryUnderTest>& info);

#define INSTANTIATE_FOR_EVERY_REGISTRY(suite) \
  INSTANTIATE_TEST_SUITE_P(Every, suite, ::testing::ValuesIn(RegistriesUnderTest()), RegistryName)
