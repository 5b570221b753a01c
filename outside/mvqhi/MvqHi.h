#pragma once
// The high-rate handheld speech library, libmvqhi.so, over speech codec B: 160-sample frames, so a 6400-byte
// block (400 ms) is 20 frames. Sound is 16-bit mono PCM at 8000 samples per second in host byte order. The
// init functions reset the library's one encoder or decoder state; the coding functions take a mode (0 or
// 20), the input and its length, the output and its capacity, and give the bytes written, 0 when nothing was
// written. outside/mvqcore/SpeechLibrary.h describes the blocks and the two modes.
#include <cstdint>

extern "C" {
void EncodeInitHi(void);
uint32_t EncodeHi(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);
void DecodeInitHi(void);
uint32_t DecodeHi(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);
}
