// The real registry read while another program writes it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#include "tests/support/process_id.h"

namespace {

// The enumeration once passed no data buffer when every value of the key was empty as it began:
// a value given data meanwhile was then copied from past an empty buffer.
TEST(Win32Registry, AValueWrittenDuringAnEnumerationComesWholeOrEmpty) {
  const std::string path = "Software\\OrvellaTests\\" + std::to_string(CurrentProcessId()) + "-values-race";
  HKEY written = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &written,
                              nullptr),
            ERROR_SUCCESS);
  const std::string full(3000, 'x');
  ASSERT_EQ(::RegSetValueExA(written, "v", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

  TWin32Registry registry;
  auto key = registry.OpenKey(TRootKey::CurrentUser, path, TKeyAccess::Read);
  ASSERT_TRUE(key.Ok());
  std::atomic<bool> stop{false};
  // Another program: the value turns from empty to full and back as fast as it can.
  std::thread writer([&] {
    while (!stop) {
      ::RegSetValueExA(written, "v", 0, REG_BINARY, reinterpret_cast<const BYTE*>(full.data()),
                       static_cast<DWORD>(full.size()));
      ::RegSetValueExA(written, "v", 0, REG_BINARY, nullptr, 0);
    }
  });
  int wrong = 0;
  int full_reads = 0;
  for (int round = 0; round < 3000 && wrong == 0; ++round) {
    auto values = key.value->Values();
    if (!values.Ok() || values.value.size() != 1) {
      ++wrong;
      continue;
    }
    const std::string& data = values.value[0].value.data;
    if (data != "" && data != full) ++wrong;
    full_reads += data == full;
  }
  stop = true;
  writer.join();
  ::RegCloseKey(written);
  ::RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
  EXPECT_EQ(wrong, 0) << "a value came back neither empty nor whole";
  EXPECT_GT(full_reads, 0) << "the writer never met the enumeration";
}

}  // namespace
