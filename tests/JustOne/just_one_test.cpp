#include "JustOne/just_one.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JustOne/workstation_lock.h"
#include "platform/memory/memory_application.h"
#include "platform/memory/memory_single_instance.h"
#include "tests/support/scoped_service.h"

namespace {

constexpr char kTitle[] = "Orvella Setup";
constexpr char kMachineWide[] = "Global\\Orvella Setup";

// One system, two copies of the program: each has its application object and its guard.
class JustOneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_app_.SetTitle(kTitle);
    second_app_.SetTitle(kTitle);
  }

  std::unique_ptr<TXJustOne> StartGuard(TMemoryApplication& application, std::string title = kTitle) {
    auto guard = std::make_unique<TXJustOne>(application);
    guard->SetAlreadyExist([this](TXJustOne& sender) { senders_.push_back(&sender); });
    guard->SetHeldElsewhere([this](TXJustOne& sender) { held_elsewhere_.push_back(&sender); });
    guard->SetApplicationTitle(std::move(title));
    guard->SetEnabled(true);
    return guard;
  }

  TMemorySingleInstance system_;
  TScopedService<TSingleInstance, &InstallSingleInstance> installed_{system_};
  TMemoryApplication first_app_;
  TMemoryApplication second_app_;
  std::vector<TXJustOne*> senders_;
  std::vector<TXJustOne*> held_elsewhere_;
};

TEST_F(JustOneTest, StartsOffAndSwitchingToPrevious) {
  TXJustOne guard(first_app_);
  EXPECT_TRUE(guard.SwitchToPrevious());
  EXPECT_FALSE(guard.Enabled());
  EXPECT_EQ(guard.ApplicationTitle(), "");
  guard.Loaded();  // the run after the owner's stored settings: off, so nothing
  EXPECT_FALSE(system_.LockExists(kTitle));
}

TEST_F(JustOneTest, TheFirstCopyHoldsTheLockUntilItsGuardGoes) {
  auto guard = StartGuard(first_app_);
  EXPECT_TRUE(system_.LockExists(kTitle));
  EXPECT_TRUE(senders_.empty());
  EXPECT_TRUE(first_app_.ShowMainForm());
  EXPECT_EQ(first_app_.TerminateCalls(), 0);
  EXPECT_EQ(first_app_.Title(), kTitle);
  guard.reset();
  EXPECT_FALSE(system_.LockExists(kTitle));
}

struct TSwitchCase {
  const char* label;
  bool minimized;
  std::vector<std::string> calls;  // with "W" for the earlier copy's window
};

TEST_F(JustOneTest, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
  const TSwitchCase cases[] = {
      {"minimized: restored", true, {"restore W", "foreground W"}},
      {"behind others: raised", false, {"top W", "foreground W"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemorySingleInstance system;
    TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
    TMemoryApplication first;
    TMemoryApplication second;
    first.SetTitle(kTitle);
    second.SetTitle(kTitle);
    senders_.clear();
    held_elsewhere_.clear();
    auto first_guard = StartGuard(first);
    const TWindowHandle window = system.AddWindow(kTitle, c.minimized);
    system.AddWindow("Another program");
    auto second_guard = StartGuard(second);

    ASSERT_EQ(senders_.size(), 1u);
    EXPECT_EQ(senders_[0], second_guard.get());
    EXPECT_EQ(second.Title(), "");
    std::vector<std::string> expected;
    for (std::string call : c.calls) expected.push_back(call.replace(call.find('W'), 1, std::to_string(window)));
    EXPECT_EQ(system.WindowCalls(), expected);
    EXPECT_FALSE(system.IsMinimized(window));
    EXPECT_EQ(system.Foreground(), window);
    EXPECT_FALSE(second.ShowMainForm());
    EXPECT_EQ(second.TerminateCalls(), 1);
    EXPECT_TRUE(held_elsewhere_.empty()) << "a copy in this session is brought back without a word";
    // The second copy's handle goes with it; the first copy's lock stays.
    second_guard.reset();
    EXPECT_TRUE(system.LockExists(kTitle));
  }
}

// Both copies' application windows carry the title: searched before the second copy empties its
// own, the search would meet that window (the newer, on top) and switch to itself.
TEST_F(JustOneTest, ASecondCopyEmptiesItsOwnTitleBeforeItSearchesAndSoFindsTheFirst) {
  TMemorySingleInstance system;
  TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
  TMemoryApplication first(system);
  first.SetTitle(kTitle);
  auto first_guard = StartGuard(first);
  TMemoryApplication second(system);
  second.SetTitle(kTitle);
  ASSERT_EQ(system.FindWindowByText(kTitle), second.Window()) << "the newer window is found first";
  auto second_guard = StartGuard(second);
  EXPECT_EQ(system.WindowText(second.Window()), "");
  EXPECT_EQ(system.WindowCalls(),
            (std::vector<std::string>{"top " + std::to_string(first.Window()),
                                      "foreground " + std::to_string(first.Window())}));
  EXPECT_EQ(system.Foreground(), first.Window());
}

TEST_F(JustOneTest, ASecondCopyThatSwitchesNothingStillEnds) {
  auto first_guard = StartGuard(first_app_);
  const TWindowHandle window = system_.AddWindow(kTitle, true);

  TXJustOne quiet(second_app_);
  quiet.SetApplicationTitle(kTitle);
  quiet.SetSwitchToPrevious(false);
  quiet.SetEnabled(true);
  EXPECT_TRUE(system_.WindowCalls().empty());
  EXPECT_TRUE(system_.IsMinimized(window));
  EXPECT_EQ(second_app_.Title(), kTitle);
  EXPECT_EQ(second_app_.TerminateCalls(), 1);
  EXPECT_FALSE(second_app_.ShowMainForm());
}

TEST_F(JustOneTest, NoWindowOfThatNameSwitchesNothing) {
  auto first_guard = StartGuard(first_app_);
  auto second_guard = StartGuard(second_app_);
  EXPECT_TRUE(system_.WindowCalls().empty());
  EXPECT_EQ(second_app_.TerminateCalls(), 1);
}

TEST_F(JustOneTest, AnEmptyOrBlankLedTitleMeansTheApplicationTitle) {
  for (const char* title : {"", " Setup"}) {
    SCOPED_TRACE(std::string("\"") + title + "\"");
    auto guard = StartGuard(first_app_, title);
    EXPECT_EQ(guard->LockName(), kTitle);
    EXPECT_TRUE(system_.LockExists(kTitle));
    EXPECT_FALSE(system_.LockExists(title));
  }
}

TEST_F(JustOneTest, SettingTheSameValueRunsNothing) {
  auto guard = StartGuard(first_app_);
  guard->SetEnabled(true);
  EXPECT_TRUE(senders_.empty());
  EXPECT_EQ(first_app_.TerminateCalls(), 0);
}

// The second start step finds the lock this very process holds.
TEST_F(JustOneTest, SwitchedOnAgainTheGuardFindsItsOwnLockAndEnds) {
  auto guard = StartGuard(first_app_);
  guard->SetEnabled(false);
  EXPECT_EQ(first_app_.TerminateCalls(), 0);
  EXPECT_TRUE(system_.LockExists(kTitle));
  guard->SetEnabled(true);
  EXPECT_EQ(senders_.size(), 1u);
  EXPECT_EQ(first_app_.TerminateCalls(), 1);
  guard.reset();
  EXPECT_FALSE(system_.LockExists(kTitle));  // neither handle leaked
}

TEST_F(JustOneTest, ALockThatCannotBeCreatedCountsAsTaken) {
  system_.RefuseLocks();
  const TWindowHandle window = system_.AddWindow(kTitle);
  auto guard = StartGuard(first_app_);
  EXPECT_EQ(senders_.size(), 1u);
  EXPECT_EQ(system_.Foreground(), window);
  EXPECT_EQ(first_app_.TerminateCalls(), 1);
}

// The command line held the mark for every session while it changed the workstation, and the
// form, which looked only at the plain name, opened over it.
TEST_F(JustOneTest, TheWorkstationHeldElsewhereEndsTheCopyAndIsReported) {
  const struct {
    const char* label;
    std::function<std::shared_ptr<void>()> hold;
  } cases[] = {
      {"the mark for every session",
       [&] { return std::shared_ptr<TLock>(system_.CreateNamedLock(kMachineWide).lock); }},
      {"that mark, of another account and closed to this one",
       [&] { return std::shared_ptr<TLock>(system_.HoldLockOfAnotherAccount(kMachineWide)); }},
      // A command line in this session holds the plain name too, and has no window to switch to.
      {"a command line in this session", [] { return std::make_shared<TWorkstationLock>(kTitle, kMachineWide); }},
      // Only a mutex counted: an event under the name let the form open over a running command.
      {"an event under the mark for every session",
       [&] { return std::shared_ptr<TLock>(system_.HoldObjectOfAnotherKind(kMachineWide)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    senders_.clear();
    held_elsewhere_.clear();
    const std::shared_ptr<void> holder = c.hold();
    TMemoryApplication application;
    application.SetTitle(kTitle);
    auto guard = StartGuard(application);
    EXPECT_EQ(senders_.size(), 1u);
    ASSERT_EQ(held_elsewhere_.size(), 1u);
    EXPECT_EQ(held_elsewhere_[0], guard.get());
    EXPECT_FALSE(application.ShowMainForm());
    EXPECT_EQ(application.TerminateCalls(), 1);
    EXPECT_TRUE(system_.WindowCalls().empty());
  }
}

// The box that says why waits for its OK, overnight if nobody presses it; the copy held its marks
// meanwhile, and every command that a deployment tool ran then ended with "the form is open".
TEST_F(JustOneTest, ACopyThatDoesNotOpenHoldsNoMarkWhileItSaysWhy) {
  const struct {
    const char* label;
    bool private_namespaces;
    std::function<std::shared_ptr<void>()> hold;
  } cases[] = {
      {"a command (the mark for every session)", false,
       [&] { return std::shared_ptr<TLock>(system_.CreateNamedLock(kMachineWide).lock); }},
      {"a command line in this session", false,
       [] { return std::make_shared<TWorkstationLock>(kTitle, kMachineWide); }},
      {"an event under the mark for every session", false,
       [&] { return std::shared_ptr<TLock>(system_.HoldObjectOfAnotherKind(kMachineWide)); }},
      {"an administrator's command, in the administrators' namespace", true,
       [] { return std::make_shared<TWorkstationLock>(kTitle, kMachineWide); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.private_namespaces) system_.OfferPrivateNamespaces();
    std::shared_ptr<void> holder = c.hold();
    TMemoryApplication application;
    application.SetTitle(kTitle);
    TXJustOne guard(application);
    int said = 0;
    bool marks_held_while_saying = true;
    guard.SetHeldElsewhere([&](TXJustOne&) {
      ++said;
      // The holder finishes while the box waits: a command started now must find the workstation free.
      holder.reset();
      marks_held_while_saying = system_.LockExists(kTitle) || system_.LockExists(kMachineWide) ||
                                system_.AdministratorsLockExists(kTitle) ||
                                TWorkstationLock(kTitle, kMachineWide).HeldByAnyoneElse();
    });
    guard.SetApplicationTitle(kTitle);
    guard.SetEnabled(true);
    EXPECT_EQ(said, 1);
    EXPECT_FALSE(marks_held_while_saying);
    EXPECT_EQ(application.TerminateCalls(), 1);
  }
}

// A copy brought to the front, too, ends holding nothing.
TEST_F(JustOneTest, ASecondCopyLetsGoOfItsMarksBeforeItSwitches) {
  auto first_guard = StartGuard(first_app_);
  const TWindowHandle window = system_.AddWindow(kTitle);
  TXJustOne second(second_app_);
  bool held_when_told = true;
  second.SetAlreadyExist([&](TXJustOne&) {
    first_guard.reset();
    held_when_told = system_.LockExists(kTitle) || system_.LockExists(kMachineWide);
  });
  second.SetApplicationTitle(kTitle);
  second.SetEnabled(true);
  EXPECT_FALSE(held_when_told);
  EXPECT_EQ(system_.Foreground(), window);
  EXPECT_EQ(second_app_.TerminateCalls(), 1);
}

// Any program of any account that made the names first kept the form from opening, silently.
TEST_F(JustOneTest, WithTheAdministratorsLockSquattedNamesKeepNoCopyFromStarting) {
  system_.OfferPrivateNamespaces();
  const TLockPtr plain = system_.HoldLockOfAnotherAccount(kTitle);
  const TLockPtr machine_wide = system_.HoldLockOfAnotherAccount(kMachineWide);
  auto guard = StartGuard(first_app_);
  EXPECT_TRUE(senders_.empty());
  EXPECT_EQ(first_app_.TerminateCalls(), 0);
  EXPECT_TRUE(system_.AdministratorsLockExists(kTitle));

  // A second copy still finds the first, and is brought to it without a word.
  const TWindowHandle window = system_.AddWindow(kTitle);
  auto second_guard = StartGuard(second_app_);
  EXPECT_EQ(senders_.size(), 1u);
  EXPECT_TRUE(held_elsewhere_.empty());
  EXPECT_EQ(system_.Foreground(), window);
  EXPECT_EQ(second_app_.TerminateCalls(), 1);
}

// Without private namespaces (Wine 8), or for a caller that is not an administrator, the names
// still decide: a squatted plain name ends the copy without a word, as before.
TEST_F(JustOneTest, WithoutTheAdministratorsLockASquattedNameStillEndsTheCopySilently) {
  for (const bool private_namespaces : {false, true}) {
    SCOPED_TRACE(private_namespaces ? "no administrator" : "no private namespaces");
    TMemorySingleInstance system;
    TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
    if (private_namespaces) system.OfferPrivateNamespaces();
    system.SetCallerIsAdministrator(false);
    const TLockPtr squatted = system.HoldLockOfAnotherAccount(kTitle);
    TMemoryApplication application;
    application.SetTitle(kTitle);
    senders_.clear();
    held_elsewhere_.clear();
    auto guard = StartGuard(application);
    EXPECT_EQ(senders_.size(), 1u);
    EXPECT_TRUE(held_elsewhere_.empty());
    EXPECT_EQ(application.TerminateCalls(), 1);
  }
}

// What holds the workstation while a first copy shows why it did not open: a command run as SYSTEM
// in session 0, whose plain name is of that session and not seen here.
struct TCommandHolder {
  const char* label;
  bool private_namespaces;
};

constexpr TCommandHolder kCommandHolders[] = {
    {"a command, by the mark for every session", false},
    {"an administrator's command, in the administrators' namespace", true},
};

std::vector<TLockPtr> HoldAsACommandInSessionZero(TMemorySingleInstance& system) {
  std::vector<TLockPtr> marks;
  if (auto administrators = system.CreateAdministratorsLock(kTitle)) marks.push_back(std::move(administrators->lock));
  marks.push_back(std::move(system.CreateNamedLock(kMachineWide).lock));
  return marks;
}

// A copy that showed its box held nothing at all while the box waited: a second copy started then
// showed a second, identical box and waited for its own OK, and one started just as the command
// ended opened a whole form while the first copy's box was still up.
TEST_F(JustOneTest, ASecondCopyBringsTheFirstCopysBoxToTheFrontAndEndsWhereverTheCommandIs) {
  for (const TCommandHolder& holder : kCommandHolders) {
    for (const bool command_ended : {false, true}) {
      SCOPED_TRACE(std::string(holder.label) + (command_ended ? ", ended while the box waits" : ", still running"));
      TMemorySingleInstance system;
      TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
      if (holder.private_namespaces) system.OfferPrivateNamespaces();
      std::vector<TLockPtr> command = HoldAsACommandInSessionZero(system);
      TMemoryApplication first(system);
      first.SetTitle(kTitle);
      TMemoryApplication second(system);
      second.SetTitle(kTitle);

      TXJustOne first_guard(first);
      TWindowHandle box = 0;
      std::string first_title_while_the_box_waits = "?";
      int second_said = 0;
      int second_told = 0;
      bool second_took_the_lock = true;
      first_guard.SetHeldElsewhere([&](TXJustOne&) {
        box = system.AddWindow(kTitle);
        system.AddWindow("Another program");  // the operator went on with other work
        first_title_while_the_box_waits = first.Title();
        if (command_ended) command.clear();
        TXJustOne second_guard(second);
        second_guard.SetHeldElsewhere([&](TXJustOne&) { ++second_said; });
        second_guard.SetAlreadyExist([&](TXJustOne&) {
          ++second_told;
          // The command's plain name is of session 0: only a copy here that took the lock makes it.
          second_took_the_lock = system.LockExists(kTitle);
        });
        second_guard.SetApplicationTitle(kTitle);
        second_guard.SetEnabled(true);
      });
      first_guard.SetApplicationTitle(kTitle);
      first_guard.SetEnabled(true);

      ASSERT_NE(box, 0u) << "the first copy showed no box";
      EXPECT_EQ(first_title_while_the_box_waits, "") << "the search would meet the hidden application window";
      EXPECT_EQ(second_said, 0) << "a second box";
      EXPECT_EQ(second_told, 1);
      EXPECT_FALSE(second_took_the_lock);
      EXPECT_FALSE(second.ShowMainForm()) << "a whole form";
      EXPECT_EQ(second.TerminateCalls(), 1);
      EXPECT_EQ(system.Foreground(), box);
      EXPECT_EQ(system.WindowCalls().back(), "foreground " + std::to_string(box));
      EXPECT_EQ(first.TerminateCalls(), 1);
      EXPECT_FALSE(system.LockExists(BoxMarkName(kTitle))) << "the mark goes with the box";
    }
  }
}

// Once the box is answered, a copy opens as usual.
TEST_F(JustOneTest, AfterTheBoxACopyOpens) {
  std::vector<TLockPtr> command = HoldAsACommandInSessionZero(system_);
  auto first = StartGuard(first_app_);
  ASSERT_EQ(held_elsewhere_.size(), 1u);
  command.clear();
  system_.AddWindow(kTitle);  // a window of the name that is no box of this program's
  auto second = StartGuard(second_app_);
  EXPECT_EQ(second_app_.TerminateCalls(), 0);
  EXPECT_TRUE(second_app_.ShowMainForm());
  EXPECT_TRUE(system_.LockExists(kTitle));
}

// The box mark is in this logon session's namespace, where an ordinary user may make the name
// first, as a mutex, an object of another kind or one closed to everyone else. It only sends a copy
// to look for a window of the name: without one the copy goes on as if there were no mark, and a
// command never looks at it.
TEST_F(JustOneTest, ASquattedBoxMarkAtWorstBringsAWindowOfTheNameToTheFront) {
  const struct {
    const char* label;
    std::function<TLockPtr(TMemorySingleInstance&)> squat;
  } squats[] = {
      {"a mutex of the name",
       [](TMemorySingleInstance& s) { return std::move(s.CreateNamedLock(BoxMarkName(kTitle)).lock); }},
      {"closed to everyone else",
       [](TMemorySingleInstance& s) { return s.HoldLockOfAnotherAccount(BoxMarkName(kTitle)); }},
      {"an event of the name", [](TMemorySingleInstance& s) { return s.HoldObjectOfAnotherKind(BoxMarkName(kTitle)); }},
  };
  for (const auto& squat : squats) {
    for (const bool command_runs : {false, true}) {
      for (const bool window_of_the_name : {false, true}) {
        SCOPED_TRACE(std::string(squat.label) + (command_runs ? ", a command runs" : ", nothing runs") +
                     (window_of_the_name ? ", a window of the name" : ""));
        TMemorySingleInstance system;
        TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
        const TLockPtr squatted = squat.squat(system);
        ASSERT_NE(squatted, nullptr);
        EXPECT_FALSE(TWorkstationLock(kTitle, kMachineWide).HeldByAnyoneElse()) << "it keeps a command from running";
        std::vector<TLockPtr> command;
        if (command_runs) command = HoldAsACommandInSessionZero(system);
        const TWindowHandle window = window_of_the_name ? system.AddWindow(kTitle) : 0;
        TMemoryApplication application(system);
        application.SetTitle(kTitle);
        senders_.clear();
        held_elsewhere_.clear();
        auto guard = StartGuard(application);
        if (window_of_the_name) {
          EXPECT_EQ(system.Foreground(), window);
          EXPECT_EQ(application.TerminateCalls(), 1);
          EXPECT_TRUE(held_elsewhere_.empty());
          EXPECT_FALSE(system.LockExists(kTitle)) << "the lock was taken";
        } else if (command_runs) {
          EXPECT_EQ(held_elsewhere_.size(), 1u) << "the command still keeps the form from opening";
          EXPECT_EQ(application.TerminateCalls(), 1);
        } else {
          EXPECT_EQ(application.TerminateCalls(), 0) << "the form opens as usual";
          EXPECT_EQ(application.Title(), kTitle) << "the title was given back after the search";
          EXPECT_TRUE(system.LockExists(kTitle));
          EXPECT_TRUE(senders_.empty());
        }
      }
    }
  }
}

TEST_F(JustOneTest, ALongNameIsCutTo256Characters) {
  const std::string long_name(300, 'n');
  auto guard = StartGuard(first_app_, long_name);
  EXPECT_EQ(guard->LockName(), long_name.substr(0, kMaxLockNameLength));
  EXPECT_TRUE(system_.LockExists(long_name.substr(0, kMaxLockNameLength)));
}

}  // namespace
