#pragma once
// Small helpers of the handheld player library. The memory and string copies are the shared
// helpers' (shared/Memory.h), and so is the last-error holder in its UTF-16 form; the
// stopwatch is the transport's, whose time source is the same monotonic clock that the tick
// count comes from.
#include <cstdint>

#include "shared/ErrorText.h"
#include "transport/Utils/Stopwatch.h"

namespace RvPocket {

using CErrorText = Shared::CWideErrorText;
using Transport::CStopwatch;

// Closes a descriptor when the variable holds one (not -1) and sets it to -1.
void SafeCloseHandle(int& descriptor);

// a x b as a 64-bit product divided by c, as a 32-bit quotient (its low 32 bits when it does
// not fit). A zero divisor gives kMulDivByZero instead of a division fault.
inline constexpr int32_t kMulDivByZero = -1;
int32_t MulDiv64(int32_t a, int32_t b, int32_t c);

// The UTF-16 characters of path up to and including its last '\', '/' or ':'; 0 when there is
// none or no path.
int DirectoryLength(const char16_t* path);

// Milliseconds on a 64-bit counter that keeps counting across the 32-bit wrap of the tick count:
// each reading adds the ticks passed since the previous one (modulo 2^32). Safe to read from
// any thread.
uint64_t Now64();

}  // namespace RvPocket
