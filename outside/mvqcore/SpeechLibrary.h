#pragma once
// The coder behind the handheld speech libraries mvqhi (speech codec B) and mvqlo (speech codec
// A). Each library has a single process-wide encoder state and decoder state, which its init
// functions reset.
//
// The coded form is the speech codecs' own frame stream, cut into self-contained blocks: every
// encode call codes the complete frames of its input from an empty bit position and pads the
// last byte with zero bits, so a block decodes on its own whatever came before it. That is what
// lets the handheld sound chain make a new encoder for every captured block and still have the
// receiver decode one continuous sound.
//
// Modes (the first argument of every coding call):
//   20  decoding takes at most 20 frames from the start of a block, exactly as the desktop
//       player decodes video-mail sound, so one message sounds the same on both;
//   0   decoding takes every complete frame of the block.
// The encoder codes a block the same way in both modes. Any other mode codes nothing.
//
// A block in which every frame is below the silence threshold is not sent: the encoder gives 0.
// A result that would not fit the caller's output is not written at all and gives 0.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodecState.h"

namespace Mvq {

inline constexpr int kModeWholeBlock = 0;
inline constexpr int kModeTwentyFrames = 20;
inline constexpr int kFramesInFixedMode = 20;

// The PCM one decode call may produce (the desktop decoder's buffer: 1000 frames of B).
inline constexpr uint32_t kMaxDecodedBytes = 320000;

class SpeechLibrary {
 public:
  // thresholdDb is limited to the variant's range as the desktop codec limits it.
  SpeechLibrary(const Codecs::Lpc::LpcVariant& variant, float thresholdDb);
  SpeechLibrary(const SpeechLibrary&) = delete;
  SpeechLibrary& operator=(const SpeechLibrary&) = delete;

  void ResetEncoder();
  void ResetDecoder();
  // Bytes written to output; 0 when nothing was written.
  uint32_t Encode(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);
  uint32_t Decode(int mode, const void* input, uint32_t inputLength, void* output, uint32_t outputCapacity);

 private:
  std::unique_ptr<Codecs::Lpc::LpcCodecState> FreshState(bool encoder) const;

  const Codecs::Lpc::LpcVariant& m_Variant;
  const float m_fThresholdDb;

  std::mutex m_EncodeLock;
  std::unique_ptr<Codecs::Lpc::LpcCodecState> m_pEncoder;
  std::vector<int16_t> m_Samples;
  std::vector<uint8_t> m_Coded;

  std::mutex m_DecodeLock;
  std::unique_ptr<Codecs::Lpc::LpcCodecState> m_pDecoder;
  std::vector<int16_t> m_Pcm;
};

}  // namespace Mvq
