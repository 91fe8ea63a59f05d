// The two programs' version resources carry the project's version, as Explorer's Details tab,
// an allow-listing rule or an inventory tool reads it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "orvella_version.h"

namespace {

// Reads the version resource of each built program and compares its binary numbers and its strings
// with the project's version macros. ReadVersionResource loads the block, takes the fixed part
// from its root and gets three strings through StringValue. Its read flag stays false when the
// block or the fixed part cannot be had, which stops the test before it compares zeros.
struct TVersionResource {
  bool read = false;
  DWORD file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
  std::string file_version, product_version, original_filename;
};

std::string StringValue(const std::vector<char>& data, const char* name) {
  // The hex digits select one language and code page; a string stored under another pair is not
  // found and comes back empty.
  const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
  char* value = nullptr;
  UINT size = 0;
  // The size counts the closing null, which the next line drops; refusing 0 here keeps that
  // subtraction from wrapping around.
  if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || size == 0) return {};
  return std::string(value, size - 1);
}

TVersionResource ReadVersionResource(const char* program) {
  TVersionResource resource;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(program, &handle);
  if (size == 0) return resource;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(program, 0, size, data.data())) return resource;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The pointer received leads into data, so the numbers are copied out while data is alive.
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
      fixed_size < sizeof(VS_FIXEDFILEINFO)) {
    return resource;
  }
  resource.read = true;
  resource.file_ms = fixed->dwFileVersionMS;
  resource.file_ls = fixed->dwFileVersionLS;
  resource.product_ms = fixed->dwProductVersionMS;
  resource.product_ls = fixed->dwProductVersionLS;
  // A missing string leaves read true and shows up as an empty text in the comparison.
  resource.file_version = StringValue(data, "FileVersion");
  resource.product_version = StringValue(data, "ProductVersion");
  resource.original_filename = StringValue(data, "OriginalFilename");
  return resource;
}

TEST(VersionResource, BothProgramsCarryTheProjectVersion) {
  const struct {
    const char* path;
    const char* file_name;
  } programs[] = {{ORVELLA_SETUP_EXE, "orvella-setup.exe"}, {ORVELLA_SETUP_CLI_EXE, "orvella-setup-cli.exe"}};
  // Major sits in the high word and minor in the low one: 1.2.3 gives 0x00010002 here and
  // 0x00030000 below.
  constexpr DWORD kMs = (ORVELLA_TEST_VERSION_MAJOR << 16) | ORVELLA_TEST_VERSION_MINOR;
  constexpr DWORD kLs = ORVELLA_TEST_VERSION_PATCH << 16;
  for (const auto& program : programs) {
    SCOPED_TRACE(program.file_name);
    const TVersionResource resource = ReadVersionResource(program.path);
    ASSERT_TRUE(resource.read);
    EXPECT_EQ(resource.file_ms, kMs);
    EXPECT_EQ(resource.file_ls, kLs);
    EXPECT_EQ(resource.product_ms, kMs);
    EXPECT_EQ(resource.product_ls, kLs);
    // The fourth part matches the zero low word of kLs.
    EXPECT_EQ(resource.file_version, ORVELLA_VERSION ".0");
    EXPECT_EQ(resource.product_version, ORVELLA_VERSION);
    EXPECT_EQ(resource.original_filename, program.file_name);
  }
}

}  // namespace
