// Carrying a clean's plan out: a program is ended only when its value is about to be deleted, and
// only the process the plan checked and holds is ended.
#include "reversible_clean/clean_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/memory_workstation.h"

namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kIfeo = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\x.exe";

using TKind = TCleanStep::TKind;

// A step without an outcome (one that only says what is left) is reported as not done, for None.
struct TReported {
  TKind kind;
  bool done;
  TStepFailure why_not = TStepFailure::None;
  std::int32_t code = 0;

  friend bool operator==(const TReported&, const TReported&) = default;
};

void PrintTo(const TReported& r, std::ostream* out) {
  *out << static_cast<int>(r.kind) << (r.done ? " done" : " not done") << " " << static_cast<int>(r.why_not) << " "
       << r.code;
}

class CleanRun : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void SetUp() override {
    PutRegistryText(registry_, TRootKey::CurrentUser, kRun, "Tool", "C:\\Tools\\tool.exe");
    tool_ = desktop_.AddProcess("tool.exe");
    desktop_.SetImagePath(tool_, "C:\\Tools\\tool.exe");
    desktop_.AddWindow(tool_, "tool");
  }

  std::vector<TReported> CarryOut(std::vector<TCleanTarget>& plan) {
    std::vector<TReported> reported;
    all_done_ = CarryOutClean(plan, [&](const TCleanStep& step, const std::optional<TStepOutcome>& outcome) {
      reported.push_back({step.kind, outcome && outcome->done, outcome ? outcome->why_not : TStepFailure::None,
                          outcome ? outcome->code : 0});
    });
    return reported;
  }

  bool ToolEntryExists() { return RegistryValueExists(registry_, TRootKey::CurrentUser, kRun, "Tool"); }

  std::uint32_t tool_ = 0;
  bool all_done_ = false;
};

TEST_F(CleanRun, EndsTheProgramThenDeletesItsValue) {
  std::vector<TCleanTarget> plan = PlanStartupClean({});
  ASSERT_EQ(CleanSteps(plan.at(0)).size(), 2u);
  EXPECT_EQ(CarryOut(plan), (std::vector<TReported>{{TKind::EndProcess, true}, {TKind::DeleteValue, true}}));
  EXPECT_TRUE(all_done_);
  EXPECT_EQ(desktop_.TerminatedProcesses(), std::vector<std::uint32_t>{tool_});
  EXPECT_FALSE(ToolEntryExists());
}

// Before, the program was ended first and the value then found unwritable or changed: a program
// ended for an entry that stays.
TEST_F(CleanRun, AValueThatCannotBeDeletedKeepsItsProgramRunning) {
  struct TCase {
    const char* label;
    std::function<void(TMemoryRegistry&)> after_plan;
    TStepFailure why_not;
    std::int32_t code;
  };
  const TCase cases[] = {
      {"the key refuses writes",
       [](TMemoryRegistry& registry) { registry.DenyAccess(TRootKey::CurrentUser, kRun, TKeyAccess::Write); },
       TStepFailure::KeyNotOpened, 5},
      {"the value changed after the backup",
       [](TMemoryRegistry& registry) { PutRegistryText(registry, TRootKey::CurrentUser, kRun, "Tool", "c:\\new.exe"); },
       TStepFailure::Changed, 0},
      {"the key became a link", [](TMemoryRegistry& registry) {
         PutRegistryText(registry, TRootKey::LocalMachine, kIfeo, "Tool", "C:\\Tools\\tool.exe");
         registry.AddLink(TRootKey::CurrentUser, kRun, TRootKey::LocalMachine, kIfeo);
       },
       TStepFailure::KeyIsLink, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryRegistry registry;
    TScopedRegistry installed(registry);
    PutRegistryText(registry, TRootKey::CurrentUser, kRun, "Tool", "C:\\Tools\\tool.exe");
    std::vector<TCleanTarget> plan = PlanStartupClean({});
    c.after_plan(registry);
    EXPECT_EQ(CarryOut(plan), (std::vector<TReported>{{TKind::EndProcess, false, TStepFailure::EntryStays},
                                                      {TKind::DeleteValue, false, c.why_not, c.code}}));
    EXPECT_FALSE(all_done_);
    EXPECT_TRUE(desktop_.IsRunning(tool_));
    EXPECT_TRUE(RegistryValueExists(registry, TRootKey::CurrentUser, kRun, "Tool")) << "nothing is deleted";
  }
}

// The id the plan noted may belong to another process by the time the clean gets to it: only the
// process the plan holds is ended, never whatever bears its id now.
TEST_F(CleanRun, AnIdGivenToAnotherProcessMeanwhileIsNeverEnded) {
  std::vector<TCleanTarget> plan = PlanStartupClean({});
  desktop_.AddProcess(tool_, "winlogon.exe");  // the tool ended; its id went to another process
  const std::vector<TReported> reported = CarryOut(plan);
  EXPECT_TRUE(desktop_.IsRunning(tool_));
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
  EXPECT_EQ(reported, (std::vector<TReported>{{TKind::EndProcess, true}, {TKind::DeleteValue, true}}))
      << "the planned process has ended, as the clean wanted";
}

TEST_F(CleanRun, AProcessNamedByTwoValuesIsEndedOnce) {
  PutRegistryText(registry_, TRootKey::LocalMachine, kRun, "Tool", "c:\\tools\\TOOL.EXE /q");
  desktop_.SetEnding(tool_, TMemoryDesktop::TEnding::Survive);
  std::vector<TCleanTarget> plan = PlanStartupClean({});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(CarryOut(plan), (std::vector<TReported>{{TKind::EndProcess, false, TStepFailure::EndNotConfirmed},
                                                    {TKind::DeleteValue, true},
                                                    {TKind::DeleteValue, true}}));
}

}  // namespace
