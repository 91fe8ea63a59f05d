#pragma once
// A top-level window's handle as every service carries it: 32 bits, which is all Windows keeps of
// a window handle, in 64-bit programs too (win32/ widens it back to the system's handle).
#include <cstdint>

using TWindowHandle = std::uint32_t;
