#include "platform/win32/win32_random.h"

#include <limits>

#include "platform/win32/windows_api.h"

#include <bcrypt.h>

TRandomBytes TWin32Random::Bytes(std::size_t count) {
  if (count > std::numeric_limits<ULONG>::max()) return {{}, {kErrorInvalidParameter, "BCryptGenRandom"}};
  std::string bytes(count, '\0');
  // The system's preferred generator needs no algorithm handle; it is what the system itself
  // seeds and reseeds from its entropy sources.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    // An NTSTATUS carries no system code: kept as it is, as an HRESULT would be.
    return {{}, {static_cast<std::int32_t>(status), "BCryptGenRandom"}};
  }
  return {std::move(bytes), {}};
}
