/*
 * Copies PCM through unchanged and decodes Ogg Vorbis frames to PCM. In both directions outLength
 * goes in as the room in the output and comes back as the bytes written. The Vorbis decoder keeps
 * one decode state from construction to destruction, so its calls work on the same stream state.
 */
#include "deskviewer/Engine/AudioCodecs.h"

#include <algorithm>
#include <cstring>

#include "kernel/base/Log.h"

namespace DeskViewer {

namespace {

void CopyPcm(const uint8_t* in, int inLength, uint8_t* out, int& outLength) {
  if (in == nullptr || out == nullptr || inLength <= 0) return;
  // Never more than the output holds.
  const int n = std::min(inLength, std::max(outLength, 0));
  // With 100 bytes in and room for 64, 64 are copied and the rest is dropped. memcpy needs buffers
  // that do not overlap.
  std::memcpy(out, in, static_cast<size_t>(n));
  outLength = n;
}

}  // namespace

void CPcmDecompressor::Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) {
  CopyPcm(in, inLength, out, outLength);
}

void CPcmCompressor::Compress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) {
  CopyPcm(in, inLength, out, outLength);
}

COGGAudioDecompressor::COGGAudioDecompressor()
    : CAudioDecompressor(kSubtypeOggVorbis), m_pState(decode_init()) {}

COGGAudioDecompressor::~COGGAudioDecompressor() {
  ZPRKernel::LogScope log("COGGAudioDecompressor::~COGGAudioDecompressor");
  if (m_pState != nullptr) {
    ZPR_LOG_STEP(log, "attempt to decode_clear...");
    decode_clear(m_pState);
  }
  ZPR_LOG_STEP(log, "done.");
}

void COGGAudioDecompressor::Decompress(const uint8_t* in, int inLength, uint8_t* out, int& outLength) {
  ZPRKernel::LogScope log("COGGAudioDecompressor::Decompress", ZPRKernel::kLogLevelFrame);
  // decode_init may have given no state; the object still exists then, and decodes to nothing.
  if (m_pState == nullptr) {
    outLength = 0;
    return;
  }
  if (in == nullptr || out == nullptr) return;
  int consumed = 0;
  const int bytes = decode_frame(m_pState, in, inLength, out, outLength, &consumed);
  // A negative result is an error, reported to the caller as no output.
  outLength = bytes < 0 ? 0 : bytes;
  if (bytes >= 0) log.Printf("frame size: %i, out: %i.\n", inLength, bytes);
}

}  // namespace DeskViewer
