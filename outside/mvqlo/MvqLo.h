#pragma once
// The low-rate handheld speech library, libmvqlo.so, over speech codec A: 200-sample frames, so an 8000-byte
// block (500 ms) is 20 frames. Sound is 16-bit mono PCM at 8000 samples per second in host byte order. The
// init functions reset the library's one encoder or decoder state; the coding functions take a mode (0 or
// 20), the input and its length, the output and its capacity, and give the bytes written, 0 when nothing was
// written. outside/mvqcore/SpeechLibrary.h describes the blocks and the two modes.
#include <cstdint>

extern "C" {
void EncodeInitLo(void);
uint32_t EncodeLo(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);
void DecodeInitLo(void);
uint32_t DecodeLo(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);
}
