// A startup value or key that cannot be read hides nothing beside it: every command names it as not
// read, and lists, checks and cleans every other value of its key as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry_buffer.h"
#include "tests/setup_cli/cli_fixture.h"

namespace {

const std::string kRun = std::string("HKEY_CURRENT_USER\\") + kRunKey;

class ValueNotReadTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    files_.AddFolder("E:\\deploy");
    files_.PutFile(kRows, "c:\\kept.exe\r\n");
    PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "Kept", "c:\\kept.exe");
    PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "AccEvil", "c:\\acc\\bin\\acchidden.exe");
  }
  bool Exists(const std::string& path, const std::string& name) {
    return RegistryValueExists(registry_, TRootKey::CurrentUser, path, name);
  }
  // What could not be read is still there: a value, or a key refused to every reader.
  bool StillThere(const std::string& path, const std::string& name) {
    auto run = registry_.OpenKey(TRootKey::CurrentUser, kRunKey, TKeyAccess::Read);
    if (!run.Ok()) return false;
    if (path != kRunKey) return run.value->SubkeyNames().value == std::vector<std::string>{"Locked"};
    const std::vector<std::string> names = run.value->ValueNames().value;
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

struct TUnreadable {
  const char* label;
  std::function<void(TMemoryRegistry&)> make;
  std::string path;  // where what cannot be read is, below HKEY_CURRENT_USER
  std::string name;  // the value that cannot be read, or the one in the key that cannot be opened
  std::string line;  // as every command names it
};

std::vector<TUnreadable> Unreadables() {
  const std::string run = kRunKey;
  return {
      {"a value past the bound",
       [run](TMemoryRegistry& registry) {
         PutRegistryValue(registry, TRootKey::CurrentUser, run, "Big", kRegBinary,
                          std::string(kMaxRegistryValueBytes + 1, 'x'));
       },
       run, "Big",
       "Not read: " + kRun + " (64-bit view) \"Big\": it holds more than 64 MiB, more than a value is read, so "
                             "what it starts is not known."},
      {"a value that keeps growing",
       [run](TMemoryRegistry& registry) {
         PutRegistryText(registry, TRootKey::CurrentUser, run, "Big", "c:\\grows.exe");
         registry.KeepGrowing(TRootKey::CurrentUser, run, "Big");
       },
       run, "Big",
       "Not read: " + kRun + " (64-bit view) \"Big\": it grew each time it was read again (another program writes "
                             "it), so what it starts is not known."},
      {"a subkey that cannot be opened",
       [run](TMemoryRegistry& registry) {
         PutRegistryText(registry, TRootKey::CurrentUser, run + "\\Locked", "Hidden", "c:\\locked.exe");
         registry.DenyAccess(TRootKey::CurrentUser, run + "\\Locked", TKeyAccess::Read);
       },
       run + "\\Locked", "Hidden",
       "Not read: " + kRun + "\\Locked (64-bit view): it cannot be opened: access is denied (system error 5 in "
                             "RegOpenKeyEx), so what its values start is not known."},
  };
}

const std::string kDeleteEvil = "Delete " + kRun + " (64-bit view) \"AccEvil\" = c:\\acc\\bin\\acchidden.exe";

TEST_F(ValueNotReadTest, EveryCommandNamesWhatItCouldNotReadAndTakesEveryOtherValueAsUsual) {
  struct TCommand {
    TArgs args;
    TExitCode code;
    std::string out;  // a line the output holds
    bool named_on_out;  // check: what was not read is a difference, on the output; else a line of the error output
    bool evil_deleted;
  };
  const TCommand commands[] = {
      {{"list"}, TExitCode::NotReadWhole, "c:\\acc\\bin\\acchidden.exe", false, false},
      {{"list", "/all"}, TExitCode::NotReadWhole, "c:\\acc\\bin\\acchidden.exe", false, false},
      {{"list", "/csv"}, TExitCode::NotReadWhole, "AccEvil", false, false},
      {{"list", "/all", "/json"}, TExitCode::NotReadWhole, "\"value\":\"AccEvil\"", false, false},
      // A difference a person must look at: 8, which goes before 9.
      {{"check", "/keep", kRows}, TExitCode::Differs, kDeleteEvil, true, false},
      {{"clean", "/dryrun", "/keep", kRows}, TExitCode::NotReadWhole, kDeleteEvil, false, false},
      {{"clean", "/strict", "/dryrun", "/keep", kRows}, TExitCode::NotReadWhole, kDeleteEvil, false, false},
      {{"clean", "/keep", kRows}, TExitCode::NotReadWhole, kDeleteEvil + ": done", false, true},
  };
  for (const TUnreadable& unreadable : Unreadables()) {
    for (const TCommand& command : commands) {
      SCOPED_TRACE(std::string(unreadable.label) + ": " + command.args[0] + " " +
                   (command.args.size() > 1 ? command.args[1] : ""));
      registry_.RemoveTree(TRootKey::CurrentUser, "Software");
      SetUp();
      unreadable.make(registry_);
      EXPECT_EQ(Run(command.args), command.code) << output_.out << output_.err;
      EXPECT_NE(output_.out.find(command.out), std::string::npos) << output_.out;
      const std::string named = unreadable.line + "\r\n";
      EXPECT_NE((command.named_on_out ? output_.out : output_.err).find(named), std::string::npos)
          << output_.out << output_.err;
      EXPECT_EQ((command.named_on_out ? output_.err : output_.out).find("Not read"), std::string::npos)
          << "named once";
      // Never deleted unread, whatever the rule: a clean cannot back it up.
      EXPECT_TRUE(StillThere(unreadable.path, unreadable.name));
      EXPECT_EQ(Exists(kRunKey, "AccEvil"), !command.evil_deleted);
      EXPECT_TRUE(Exists(kRunKey, "Kept"));
    }
  }
}

TEST_F(ValueNotReadTest, ACleanLogsWhatItCouldNotReadAndItsExitCode) {
  Unreadables()[0].make(registry_);
  ASSERT_EQ(Run({"clean", "/keep", kRows}), TExitCode::NotReadWhole) << output_.err;
  const std::string log = files_.Contents(std::string(kDir) + "\\orvella-setup.log").value_or("");
  EXPECT_NE(log.find(Unreadables()[0].line), std::string::npos) << log;
  EXPECT_NE(log.find("Exit code 9"), std::string::npos) << log;
}

}  // namespace
