#include "JustOne/workstation_lock.h"

namespace {

// What one mark says of its holder; a lock the caller opened is of the kind the place allows.
TLockHolder HolderOf(const TNamedLock& lock, TLockMark mark, TLockHolderKind lock_of_the_name) {
  if (lock.error.Kind() == TErrorKind::Exists) return {TLockHolderKind::ObjectOfAnotherKind, mark, lock.error};
  if (lock.error.Kind() == TErrorKind::AccessDenied) return {TLockHolderKind::ClosedToThisCaller, mark, lock.error};
  if (lock.lock == nullptr) return {TLockHolderKind::NotMade, mark, lock.error};
  return {lock_of_the_name, mark, {}};
}

}  // namespace

bool HeldByOther(const TNamedLock& lock) {
  return lock.already_existed || lock.error.Kind() == TErrorKind::AccessDenied ||
         lock.error.Kind() == TErrorKind::Exists;
}

std::string MachineWideName(std::string_view name) { return "Global\\" + std::string(name); }

// Each mark is made whatever the others answered, so that programs that look only for a name
// still find it.
TWorkstationLock::TWorkstationLock(std::string_view name, std::string_view machine_wide_name)
    : administrators_(SingleInstance().CreateAdministratorsLock(name)),
      machine_wide_(SingleInstance().CreateNamedLock(machine_wide_name)),
      plain_(SingleInstance().CreateNamedLock(name)) {}

bool TWorkstationLock::DecidedByAdministratorsLock() const {
  if (!administrators_) return false;
  return administrators_->lock != nullptr || administrators_->error.Kind() == TErrorKind::Exists;
}

bool TWorkstationLock::HeldByAnyoneElse() const {
  if (DecidedByAdministratorsLock()) return HeldByOther(*administrators_);
  return HeldOnTheMachine() || NameTakenInThisSession();
}

bool TWorkstationLock::HeldOnTheMachine() const {
  if (DecidedByAdministratorsLock()) return HeldByOther(*administrators_);
  return HeldByOther(machine_wide_);
}

bool TWorkstationLock::NameTakenInThisSession() const { return HeldByOther(plain_) || plain_.lock == nullptr; }

TLockHolder TWorkstationLock::Holder() const {
  if (!HeldByAnyoneElse()) return {};
  // Only an administrator or the system can make anything in the administrators' namespace.
  if (DecidedByAdministratorsLock()) {
    return HolderOf(*administrators_, TLockMark::Administrators, TLockHolderKind::ThisProgram);
  }
  if (HeldByOther(machine_wide_)) {
    return HolderOf(machine_wide_, TLockMark::MachineWide, TLockHolderKind::LockOfTheName);
  }
  return HolderOf(plain_, TLockMark::Plain, TLockHolderKind::LockOfTheName);
}
