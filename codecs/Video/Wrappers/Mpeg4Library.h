#pragma once
// What the MPEG-4 wrappers share: the library's one-time initialisation and the process-wide
// locks that make each direction single-threaded (the library's global state is not guarded).
#include <mutex>

namespace Codecs {

// Initialises the library once per process (it chooses the processor features itself).
void InitMpeg4Library();

std::mutex& Mpeg4EncoderLock();
std::mutex& Mpeg4DecoderLock();

}  // namespace Codecs
