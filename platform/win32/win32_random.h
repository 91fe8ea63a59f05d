#pragma once
// The real random source: the system's preferred cryptographic generator. Windows only.
#include "platform/random.h"

class TWin32Random final : public TRandom {
 public:
  TRandomBytes Bytes(std::size_t count) override;
};
