#pragma once
// The one lock rule of the form and the command line: while one of them changes the workstation,
// the other does not start to. Whoever changes it holds three marks for as long as it does:
//
// - the plain name, in this logon session: a second copy of the form finds the first by it;
// - the machine-wide name ("Global\" and the plain name), seen from every logon session, so that
//   a command run as SYSTEM in session 0 and a form in the operator's session see each other;
// - the plain name in the administrators' namespace, where no ordinary account can make it first.
//
// The decision: where the administrators' lock could be made (the system offers the namespace
// and the caller is an administrator), it alone decides: a name that an ordinary user made first
// ("squatted") decides nothing for the elevated tools. Elsewhere (no such namespace, as under Wine
// 8, or a caller that is not an administrator) the two names decide: either held by anyone else
// is taken, a name that exists but may not be opened (another account's) included, and so is a
// name that an object of another kind holds (an event, a semaphore, a file mapping: whoever made
// it keeps the lock from being made, as a holder of the lock does) and a plain name the system
// refuses; a machine-wide name that cannot be made for another reason (no right to name objects
// for all sessions) tells nothing. In the administrators' namespace, too, an object of another
// kind under the name (which only an administrator or the system can have made) is a holder.
#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.h"

// The machine-wide name that goes with a plain one.
std::string MachineWideName(std::string_view name);

// Whether someone else made the named lock first: it existed, or it exists and may not be opened
// (another account's), or an object of another kind holds the name. Whoever made it keeps the lock
// from being made, as a holder does.
bool HeldByOther(const TNamedLock& lock);

// Who keeps the caller from changing the workstation, as far as the lock can tell: what a refusal
// says. This program's marks are locks (mutexes); whoever made an object of another kind under a
// name, or a lock that an administrator or the system may not open, is not this program.
enum class TLockHolderKind {
  None,                 // nobody: the caller holds the lock
  ThisProgram,          // a lock in the administrators' namespace: the form, or another command
  LockOfTheName,        // a lock of the name where any account can make one: the form, a command, or any program
  ObjectOfAnotherKind,  // an event, a semaphore, a file mapping... under the name
  ClosedToThisCaller,   // a lock this caller may not open: a command of another account (as SYSTEM), or any program
  NotMade,              // the system refused the name, for a reason that tells nothing of a holder
};

// The mark that told, of the three the lock makes.
enum class TLockMark { Administrators, MachineWide, Plain };

struct TLockHolder {
  TLockHolderKind kind = TLockHolderKind::None;
  TLockMark mark = TLockMark::Plain;
  TSystemError error;  // the system's answer for that mark, for the words
};

class TWorkstationLock {
 public:
  // Makes (or opens) the marks; they are held until this object goes.
  TWorkstationLock(std::string_view name, std::string_view machine_wide_name);
  TWorkstationLock(const TWorkstationLock&) = delete;
  TWorkstationLock& operator=(const TWorkstationLock&) = delete;

  // Someone else holds the workstation: this caller is not to change it.
  bool HeldByAnyoneElse() const;
  // The holder may be anywhere on the machine: a command, or a form in any logon session.
  bool HeldOnTheMachine() const;
  // The plain name is someone else's in this logon session (a copy of the form, or whatever made
  // the name), or the system refused it.
  bool NameTakenInThisSession() const;
  // The administrators' lock decides: it was made or opened there, or its name is another
  // object's there.
  bool DecidedByAdministratorsLock() const;
  // Who holds it, when someone else does: the mark that decided, machine-wide before plain.
  TLockHolder Holder() const;

 private:
  std::optional<TNamedLock> administrators_;
  TNamedLock machine_wide_;
  TNamedLock plain_;
};
