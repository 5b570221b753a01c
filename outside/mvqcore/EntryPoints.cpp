// The four entry points of one speech library, built twice: MVQ_HIGH_RATE 1 makes mvqhi over
// speech codec B, 0 makes mvqlo over speech codec A.
#include "outside/mvqcore/SpeechLibrary.h"
#include "outside/mvqhi/MvqHi.h"
#include "outside/mvqlo/MvqLo.h"

#if MVQ_HIGH_RATE
#define MVQ_ENTRY(name) name##Hi
#else
#define MVQ_ENTRY(name) name##Lo
#endif

namespace {

// Codec B codes with 10 dB whatever its callers pass; codec A with the 42 dB that the desktop
// capture and player give it.
constexpr float kSilenceThresholdDb = MVQ_HIGH_RATE ? 10.0f : 42.0f;

Mvq::SpeechLibrary& Library() {
  static Mvq::SpeechLibrary library(MVQ_HIGH_RATE ? Codecs::Lpc::kVariantB : Codecs::Lpc::kVariantA,
                                    kSilenceThresholdDb);
  return library;
}

}  // namespace

extern "C" {

void MVQ_ENTRY(EncodeInit)(void) { Library().ResetEncoder(); }

uint32_t MVQ_ENTRY(Encode)(int mode, const void* input, uint32_t inputLength, void* output,
                           uint32_t outputCapacity) {
  return Library().Encode(mode, input, inputLength, output, outputCapacity);
}

void MVQ_ENTRY(DecodeInit)(void) { Library().ResetDecoder(); }

uint32_t MVQ_ENTRY(Decode)(int mode, const void* input, uint32_t inputLength, void* output,
                           uint32_t outputCapacity) {
  return Library().Decode(mode, input, inputLength, output, outputCapacity);
}

}  // extern "C"
