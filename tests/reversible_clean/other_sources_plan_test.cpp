// What clean /strict /all takes of the other sources' rows, and why it leaves an item.
#include "reversible_clean/other_sources_plan.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_files.h"
#include "reversible_clean/startup_backup.h"
#include "tests/support/scoped_service.h"

namespace {

// The folder goes in key and the file name in value; the plan joins them with a backslash, so
// "C:\S" and "evil.lnk" become "C:\S\evil.lnk".
TInventoryRow Item(std::string name, std::string row) {
  return {.kind = "folder", .row = std::move(row), .key = "C:\\S", .value = std::move(name)};
}
// A task fills no value: its whole path is the key, and its state stands in startup_approved.
TInventoryRow Task(std::string path, std::string row, std::string state) {
  return {.kind = "task", .row = std::move(row), .key = std::move(path), .startup_approved = std::move(state)};
}

// Eight rows yield three targets. The kept item drops out because its row, not its file name, is
// in the kept list; the disabled task, the task with an empty row, the service and the place drop
// out too. Task \Two yields one target per program, and first_of_task tells the first from the
// repeat.
TEST(OtherSourcesPlan, TakesUnkeptItemsAndTasksSwitchedOnThatStartAProgramOnceEach) {
  const std::vector<TInventoryRow> rows = {
      Item("kept.lnk", "c:\\kept.exe"),
      Item("evil.lnk", "c:\\evil.exe"),
      Task("\\Two", "c:\\a.exe", "enabled"),
      Task("\\Two", "c:\\b.exe", "enabled"),
      Task("\\Off", "c:\\off.exe", "disabled"),
      Task("\\Handler", "", "enabled"),
      {.kind = "service", .row = "c:\\svc.exe"},
      {.kind = "place", .row = "c:\\p.dll"},
  };
  const std::vector<TOtherTarget> plan = PlanOtherSources(rows, {"c:\\kept.exe"});
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].action, TOtherAction::MoveItem);
  EXPECT_EQ(plan[0].path, "C:\\S\\evil.lnk");
  // A target points into rows instead of copying the row, so rows must outlive the plan and must
  // not be reallocated meanwhile.
  EXPECT_EQ(plan[0].row, &rows[1]);
  EXPECT_EQ(plan[1].action, TOtherAction::SwitchOffTask);
  EXPECT_TRUE(plan[1].first_of_task);
  EXPECT_EQ(plan[2].path, "\\Two");
  EXPECT_FALSE(plan[2].first_of_task);
  EXPECT_FALSE(SwitchedOffByStrictAll(rows[4]));
  EXPECT_FALSE(SwitchedOffByStrictAll(rows[5]));
}

TEST(OtherSourcesPlan, AnItemIsLeftWhereItCannotBeBackedUpWhole) {
  TMemoryFiles files;
  const TScopedService<TFiles, &InstallFiles> installed(files);
  files.AddFolder("C:\\S");
  files.PutFile("C:\\S\\a.lnk", "shortcut");
  files.PutFile("C:\\target.exe", "MZ");
  files.PutLink("C:\\S\\linked.lnk", "C:\\target.exe");
  // Room is used up in plan order: the 8 bytes of a.lnk and the kMaxBackupBytes - 12 of this file
  // leave 4, too few for the 23 of past.bin.
  files.PutFile("C:\\S\\big.bin", std::string(kMaxBackupBytes - 8 - 4, 'x'));
  files.PutFile("C:\\S\\past.bin", "more than the room left");
  const std::vector<TInventoryRow> rows = {Item("a.lnk", "a"), Item("missing.lnk", "m"), Item("linked.lnk", "l"),
                                           Item("big.bin", "b"), Item("past.bin", "p")};
  std::vector<TOtherTarget> plan = PlanOtherSources(rows, {});
  // Works on the plan in place: a target gets either its bytes or a left_because, and none is
  // removed, so the indexes below still match rows.
  ReadItemsForBackup(plan);
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(plan[0].left_because, std::nullopt);
  EXPECT_EQ(plan[0].bytes, "shortcut");
  EXPECT_EQ(plan[1].left_because, TOtherLeaveReason::NotReadable);
  EXPECT_FALSE(plan[1].not_readable.empty());
  EXPECT_EQ(plan[2].left_because, TOtherLeaveReason::Link);
  EXPECT_EQ(plan[3].left_because, std::nullopt);
  EXPECT_EQ(plan[4].left_because, TOtherLeaveReason::BackupFull);
}

}  // namespace
