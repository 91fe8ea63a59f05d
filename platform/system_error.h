#pragma once
// The system's error codes that the platform services report (Windows' own numbers, which the
// in-memory services use too), and the few cases the modules tell apart. The modules decide on the
// case, never on a number; the number is kept for messages.
#include <cstdint>

inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorPathNotFound = 3;
inline constexpr std::int32_t kErrorAccessDenied = 5;
inline constexpr std::int32_t kErrorSharingViolation = 32;
inline constexpr std::int32_t kErrorFileExists = 80;
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorBadPathname = 161;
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

// What a code means for the registry and the files.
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
