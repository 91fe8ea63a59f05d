#pragma once
// The random service: bytes from the system's cryptographic generator, for names nobody can
// foresee. A backup's name must be one: an ordinary user who may write the install folder could
// otherwise plant files under every name the next clean would try, and make it refuse.
// Installed like the other services, so that a test can set what it answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/installed_service.h"
#include "platform/system_error.h"

struct [[nodiscard]] TRandomBytes {
  std::string bytes;  // exactly as many as asked for; none on failure
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};

class TRandom {
 public:
  virtual ~TRandom() = default;
  // `count` bytes from the system's generator, which nobody can predict; an error when it fails
  // (no bytes then: a caller never falls back to anything weaker).
  virtual TRandomBytes Bytes(std::size_t count) = 0;
};

// A generator for tests: it answers the bytes 0, 1, 2 ... each call going on where the last one
// ended, or, once told to, fails with the code it was given.
class TCountingRandom final : public TRandom {
 public:
  TRandomBytes Bytes(std::size_t count) override {
    if (failure_ != 0) return {{}, {failure_, "BCryptGenRandom"}};
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(next_++));
    return {std::move(bytes), {}};
  }
  void Fail(std::int32_t code) { failure_ = code; }

 private:
  std::uint8_t next_ = 0;
  std::int32_t failure_ = 0;
};

inline TRandom& Random() { return TInstalledService<TRandom>::Get("random source"); }
// Returns the source that was installed before.
inline TRandom* InstallRandom(TRandom* random) { return TInstalledService<TRandom>::Install(random); }
