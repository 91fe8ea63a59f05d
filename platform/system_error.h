#pragma once
// The system's error codes that the platform services report (Windows' own numbers, which the
// in-memory services use too), and the few cases the modules tell apart. The modules decide on the
// case, never on a number; the number is kept for messages.
#include <cstdint>

inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorPathNotFound = 3;
inline constexpr std::int32_t kErrorAccessDenied = 5;
inline constexpr std::int32_t kErrorInvalidHandle = 6;
inline constexpr std::int32_t kErrorSharingViolation = 32;
inline constexpr std::int32_t kErrorNotSupported = 50;
inline constexpr std::int32_t kErrorFileExists = 80;
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorDiskFull = 112;
inline constexpr std::int32_t kErrorBadPathname = 161;
inline constexpr std::int32_t kErrorMoreData = 234;
inline constexpr std::int32_t kErrorKeyDeleted = 1018;
inline constexpr std::int32_t kErrorAlreadyExists = 183;
inline constexpr std::int32_t kErrorFileTooLarge = 223;

enum class TErrorKind {
  None,          // no error
  NotFound,      // what was named is not there
  AccessDenied,  // it is there, and refused
  Exists,        // something of that name is there already
  TooLarge,      // a file larger than the bound the reader gave
  Other,
};

// What a code means, for every call that answers one; a call that gives a code a meaning of its own
// says so where its answer is made (see TSystemError).
constexpr TErrorKind ErrorKindOf(std::int32_t code) {
  switch (code) {
    case 0: return TErrorKind::None;
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorBadPathname: return TErrorKind::NotFound;
    case kErrorAccessDenied: return TErrorKind::AccessDenied;
    case kErrorFileExists:
    case kErrorAlreadyExists: return TErrorKind::Exists;
    case kErrorFileTooLarge: return TErrorKind::TooLarge;
    default: return TErrorKind::Other;
  }
}

// A failed call at the platform's boundary: the system's code, kept for messages, the call that
// failed, and the case the modules decide on. The case follows from the code (ErrorKindOf) except
// where a call gives a code a meaning of its own, which the boundary then states once:
// OpenProcess answers "invalid parameter" for an id that names no process, which is "not found".
//
// Two answers stay apart from this one, as they mean something else: a file error carries the text
// the user is shown (the system's own, or the file service's reason for a refusal) and no call (see
// TFileError); a launch answers in the shell's own code space, where a number above 32 is success
// and some errors are the shell's alone (see TLaunchResult).
class [[nodiscard]] TSystemError {
 public:
  constexpr TSystemError() = default;
  // A Windows system error code (or, from a call that answers an HRESULT carrying none, the HRESULT
  // itself as a signed number); 0 means success.
  constexpr TSystemError(std::int32_t error_code, const char* failed_call)
      : code(error_code), operation(failed_call), kind_(ErrorKindOf(error_code)) {}
  // A code whose meaning the call gives it, stated where its answer is made.
  constexpr TSystemError(std::int32_t error_code, const char* failed_call, TErrorKind kind)
      : code(error_code), operation(failed_call), kind_(error_code == 0 ? TErrorKind::None : kind) {}

  std::int32_t code = 0;
  const char* operation = "";  // names the call for messages; it is no part of what the error is

  constexpr bool Failed() const { return code != 0; }
  constexpr TErrorKind Kind() const { return kind_; }

  friend constexpr bool operator==(const TSystemError& a, const TSystemError& b) {
    return a.code == b.code && a.kind_ == b.kind_;
  }

 private:
  TErrorKind kind_ = TErrorKind::None;
};
