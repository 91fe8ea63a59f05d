// What the change log and the inventory rely on from the clock, checked on every implementation:
// the fixed clock natively, and under Wine the system's time, time zone and computer name.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

#ifdef _WIN32
#include "platform/win32/win32_clock.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

struct TClockUnderTest {
  std::string name;
  std::function<std::unique_ptr<TClock>()> make;
  // The moment as the system tells it in UTC, to the minute ("2026-12-15T08:08"), read apart
  // from the clock under test.
  std::function<std::string()> utc_minute;
  std::function<std::string()> computer_name;  // as the system names the computer elsewhere
};

void PrintTo(const TClockUnderTest& clock, std::ostream* out) { *out << clock.name; }

std::vector<TClockUnderTest> ClocksUnderTest() {
  std::vector<TClockUnderTest> all;
  all.push_back({"Memory",
                 [] { return std::make_unique<TFixedClock>(TLocalTime{2026, 12, 15, 9, 8, 7, 60}, "WS-0001"); },
                 [] { return std::string("2026-12-15T08:08"); }, [] { return std::string("WS-0001"); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32Clock>(); },
                 [] {
                   SYSTEMTIME utc{};
                   ::GetSystemTime(&utc);
                   char text[32];
                   std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u", utc.wYear, utc.wMonth, utc.wDay,
                                 utc.wHour, utc.wMinute);
                   return std::string(text);
                 },
                 [] {
                   char name[256] = {};
                   const DWORD size = ::GetEnvironmentVariableA("COMPUTERNAME", name, sizeof name);
                   return std::string(name, size < sizeof name ? size : 0);
                 }});
#endif
  return all;
}

class ClockContract : public ::testing::TestWithParam<TClockUnderTest> {
 protected:
  void SetUp() override { clock_ = GetParam().make(); }
  std::unique_ptr<TClock> clock_;
};

// The local time and its offset together name the moment: the log's lines compare across zones.
TEST_P(ClockContract, TheLocalTimeLessItsOffsetIsTheSystemsUtc) {
  const std::string before = GetParam().utc_minute();
  const TLocalTime now = clock_->Now();
  const std::string after = GetParam().utc_minute();
  const std::string utc = IsoUtcTime(now).substr(0, 16);
  EXPECT_TRUE(utc == before || utc == after) << IsoLocalTime(now) << " is " << utc << ", the system says " << before;
}

TEST_P(ClockContract, TheOffsetIsOneATimeZoneCanHave) {
  const TLocalTime now = clock_->Now();
  EXPECT_GE(now.utc_offset_minutes, -12 * 60);
  EXPECT_LE(now.utc_offset_minutes, 14 * 60);
  EXPECT_EQ(now.utc_offset_minutes % 15, 0) << now.utc_offset_minutes;
  EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31 && now.hour < 24 &&
              now.minute < 60 && now.second < 61)
      << IsoLocalTime(now);
}

TEST_P(ClockContract, TheComputerNameIsTheOneTheSystemGivesEverywhere) {
  const std::string name = clock_->ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name, GetParam().computer_name());
}

INSTANTIATE_TEST_SUITE_P(Every, ClockContract, ::testing::ValuesIn(ClocksUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
