#pragma once
// What the MPEG-4 wrappers share: the library's one-time initialisation and the process-wide
// locks that make each direction single-threaded (the library's global state is not guarded).
#include <mutex>

namespace Codecs {

// The narrowest picture both wrappers take. For a picture one or two pixels wide the library
// steps from row to row by more than the row length it is given, so however wide the rows of a
// buffer, it reads and writes past the buffer once the picture is tall enough (a 2 x 100 picture
// reaches twice its size); it cannot code or show such a picture, and the wrappers refuse it.
constexpr int kMpeg4NarrowestPicture = 3;

// Initialises the library once per process (it chooses the processor features itself).
void InitMpeg4Library();

std::mutex& Mpeg4EncoderLock();
std::mutex& Mpeg4DecoderLock();

}  // namespace Codecs
