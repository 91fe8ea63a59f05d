// The one lock rule of the form and the command line, on the in-memory single-instance service:
// a system without private namespaces (as Wine 8 is), one with them, and a caller that is not an
// administrator there.
#include "JustOne/workstation_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/memory/memory_single_instance.h"
#include "tests/support/scoped_service.h"

namespace {

constexpr char kName[] = "Orvella Setup";
constexpr char kMachineWide[] = "Global\\Orvella Setup";

using THolder = std::function<std::shared_ptr<void>(TMemorySingleInstance&)>;

std::shared_ptr<void> Nobody(TMemorySingleInstance&) { return nullptr; }
// A copy of the form, or a command that changes the workstation.
std::shared_ptr<void> AnotherHolder(TMemorySingleInstance&) {
  return std::make_shared<TWorkstationLock>(kName, kMachineWide);
}
THolder Squatted(const char* name) {
  return [name](TMemorySingleInstance& system) -> std::shared_ptr<void> {
    return std::shared_ptr<TLock>(system.CreateNamedLock(name).lock);
  };
}
THolder OfAnotherAccount(const char* name) {
  return [name](TMemorySingleInstance& system) -> std::shared_ptr<void> {
    return std::shared_ptr<TLock>(system.HoldLockOfAnotherAccount(name));
  };
}
// An event, a semaphore or a file mapping under the name.
THolder OfAnotherKind(const char* name) {
  return [name](TMemorySingleInstance& system) -> std::shared_ptr<void> {
    return std::shared_ptr<TLock>(system.HoldObjectOfAnotherKind(name));
  };
}
std::shared_ptr<void> AdministratorsObjectOfAnotherKind(TMemorySingleInstance& system) {
  return std::shared_ptr<TLock>(system.HoldAdministratorsObjectOfAnotherKind(kName));
}
std::shared_ptr<void> RefusedNames(TMemorySingleInstance& system) {
  system.RefuseLocks();
  return nullptr;
}

struct TRuleCase {
  const char* label;
  bool private_namespaces;
  bool administrator;  // the caller; the holders are administrators
  THolder holder;
  // The three expected answers follow: HeldByAnyoneElse, HeldOnTheMachine and
  // NameTakenInThisSession.
  bool held;
  bool on_the_machine;
  // Can be true while held is false: where the administrators' lock decides, a squatted plain name
  // is still seen but does not count.
  bool in_this_session;
};

TEST(WorkstationLock, DecidesOnTheAdministratorsLockWhereItCanAndOnTheNamesElsewhere) {
  const TRuleCase cases[] = {
      {"no namespaces: nobody", false, true, Nobody, false, false, false},
      {"no namespaces: a copy in this session", false, true, AnotherHolder, true, true, true},
      {"no namespaces: a command in session 0 (the machine-wide name)", false, true, Squatted(kMachineWide), true,
       true, false},
      {"no namespaces: the machine-wide name of another account, closed to this one", false, true,
       OfAnotherAccount(kMachineWide), true, true, false},
      {"no namespaces: the plain name", false, true, Squatted(kName), true, false, true},
      {"no namespaces: the plain name of another account", false, true, OfAnotherAccount(kName), true, false, true},
      {"no namespaces: names the system refuses", false, true, RefusedNames, true, false, true},
      // Only a mutex counted: an event under the name for every session let the commands run.
      {"no namespaces: an object of another kind under the machine-wide name", false, true,
       OfAnotherKind(kMachineWide), true, true, false},
      {"no namespaces: an object of another kind under the plain name", false, true, OfAnotherKind(kName), true,
       false, true},
      // An ordinary user makes the names first: they no longer keep the elevated tools from running.
      {"administrator: nobody", true, true, Nobody, false, false, false},
      {"administrator: another holder", true, true, AnotherHolder, true, true, true},
      {"administrator: the plain name squatted", true, true, Squatted(kName), false, false, true},
      {"administrator: the machine-wide name squatted", true, true, Squatted(kMachineWide), false, false, false},
      {"administrator: the machine-wide name squatted, closed to everyone", true, true,
       OfAnotherAccount(kMachineWide), false, false, false},
      {"administrator: the machine-wide name squatted by an object of another kind", true, true,
       OfAnotherKind(kMachineWide), false, false, false},
      {"administrator: an object of another kind in the administrators' namespace", true, true,
       AdministratorsObjectOfAnotherKind, true, true, false},
      // Refused the namespace, a caller that is no administrator goes by the names, as before.
      {"no administrator: an administrator's holder", true, false, AnotherHolder, true, true, true},
      {"no administrator: the plain name squatted", true, false, Squatted(kName), true, false, true},
      {"no administrator: nobody", true, false, Nobody, false, false, false},
      {"no administrator: an object of another kind under the machine-wide name", true, false,
       OfAnotherKind(kMachineWide), true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemorySingleInstance system;
    TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
    if (c.private_namespaces) system.OfferPrivateNamespaces();
    const std::shared_ptr<void> holder = c.holder(system);
    system.SetCallerIsAdministrator(c.administrator);
    const TWorkstationLock lock(kName, kMachineWide);
    EXPECT_EQ(lock.HeldByAnyoneElse(), c.held);
    EXPECT_EQ(lock.HeldOnTheMachine(), c.on_the_machine);
    EXPECT_EQ(lock.NameTakenInThisSession(), c.in_this_session);
    EXPECT_EQ(lock.DecidedByAdministratorsLock(), c.private_namespaces && c.administrator);
  }
}

// The refusal blamed the form or another command whoever held the name: an event an ordinary user
// made under it, or a name the system refused, read as "the form is open".
TEST(WorkstationLock, TellsWhoHoldsItAsFarAsTheMarksShow) {
  using K = TLockHolderKind;
  using M = TLockMark;
  const struct {
    const char* label;
    bool private_namespaces;
    bool administrator;
    THolder holder;
    TLockHolderKind kind;
    TLockMark mark;
    std::int32_t code;
  } cases[] = {
      {"no namespaces: nobody", false, true, Nobody, K::None, M::Plain, 0},
      {"no namespaces: a copy or a command", false, true, AnotherHolder, K::LockOfTheName, M::MachineWide, 0},
      {"no namespaces: a lock of the plain name", false, true, Squatted(kName), K::LockOfTheName, M::Plain, 0},
      {"no namespaces: the machine-wide name closed to this caller", false, true, OfAnotherAccount(kMachineWide),
       K::ClosedToThisCaller, M::MachineWide, kErrorAccessDenied},
      {"no namespaces: an event under the machine-wide name", false, true, OfAnotherKind(kMachineWide),
       K::ObjectOfAnotherKind, M::MachineWide, kErrorInvalidHandle},
      {"no namespaces: an event under the plain name", false, true, OfAnotherKind(kName), K::ObjectOfAnotherKind,
       M::Plain, kErrorInvalidHandle},
      {"no namespaces: names the system refuses", false, true, RefusedNames, K::NotMade, M::Plain, 1450},
      {"administrator: a copy or a command", true, true, AnotherHolder, K::ThisProgram, M::Administrators, 0},
      {"administrator: an object of another kind in the administrators' namespace", true, true,
       AdministratorsObjectOfAnotherKind, K::ObjectOfAnotherKind, M::Administrators, kErrorInvalidHandle},
      {"administrator: an event under the machine-wide name decides nothing", true, true,
       OfAnotherKind(kMachineWide), K::None, M::Plain, 0},
      {"no administrator: an event under the machine-wide name", true, false, OfAnotherKind(kMachineWide),
       K::ObjectOfAnotherKind, M::MachineWide, kErrorInvalidHandle},
      {"no administrator: an administrator's holder", true, false, AnotherHolder, K::LockOfTheName, M::MachineWide,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemorySingleInstance system;
    TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
    if (c.private_namespaces) system.OfferPrivateNamespaces();
    const std::shared_ptr<void> holder = c.holder(system);
    system.SetCallerIsAdministrator(c.administrator);
    const TLockHolder told = TWorkstationLock(kName, kMachineWide).Holder();
    EXPECT_EQ(told.kind, c.kind);
    EXPECT_EQ(told.mark, c.mark);
    EXPECT_EQ(told.error.code, c.code);
  }
}

TEST(WorkstationLock, HoldsEveryMarkUntilItGoes) {
  for (const bool private_namespaces : {false, true}) {
    SCOPED_TRACE(private_namespaces ? "with private namespaces" : "without");
    TMemorySingleInstance system;
    TScopedService<TSingleInstance, &InstallSingleInstance> installed(system);
    if (private_namespaces) system.OfferPrivateNamespaces();
    {
      // The inner block ends this lock's life before the checks that its marks are gone.
      const TWorkstationLock lock(kName, kMachineWide);
      EXPECT_FALSE(lock.HeldByAnyoneElse());
      EXPECT_TRUE(system.LockExists(kName)) << "programs that look for the plain name still find it";
      EXPECT_TRUE(system.LockExists(kMachineWide));
      EXPECT_EQ(system.AdministratorsLockExists(kName), private_namespaces);
      // The temporary is a second holder in the same process and goes at the end of this
      // statement, so it must report the first without disturbing it.
      EXPECT_TRUE(TWorkstationLock(kName, kMachineWide).HeldByAnyoneElse());
    }
    // A handle left open by either lock would keep its name alive and fail here.
    EXPECT_FALSE(system.LockExists(kName));
    EXPECT_FALSE(system.LockExists(kMachineWide));
    EXPECT_FALSE(system.AdministratorsLockExists(kName));
    // A new lock finds nobody, so the marks can be taken again after a release.
    EXPECT_FALSE(TWorkstationLock(kName, kMachineWide).HeldByAnyoneElse());
  }
}

TEST(WorkstationLock, TheMachineWideNameIsThePlainOneForEverySession) {
  EXPECT_EQ(MachineWideName(kName), kMachineWide);
}

}  // namespace
