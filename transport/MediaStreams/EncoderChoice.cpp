/*
 * Turns a codec id into a new encoder, for audio through a fixed switch on the id and for video
 * through the kind that VideoCodecForId reports. An id with no encoder gives null, and so does an
 * LPC or Ogg codec that failed to set itself up, so a caller has one pointer to test. Nothing is
 * kept between calls: each result belongs to the caller.
 */
#include "transport/MediaStreams/EncoderChoice.h"

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Pcm/PcmCodecs.h"
#include "codecs/Common/CodecIds.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"

namespace Transport {

using Codecs::CDiffVideoEncoder;
using Codecs::CLpcCodecA;
using Codecs::CLpcCodecB;
using Codecs::CMediaCodec;
using Codecs::CMpeg4VideoEncoder;
using Codecs::COggCodec;
using Codecs::CPcmEncoder;
using Codecs::CVideoEncoder;
using Codecs::CZPREncoder;
using Codecs::VideoCodecForId;
using Codecs::VideoCodecInfo;
using Codecs::VideoCodecKind;

namespace {

// The LPC codecs' first argument (the silence threshold) and their encoding mode.
constexpr float kLpc42 = 42.0f;
// Ids 1, 3 and 4 use the same codec class and differ only in this threshold: 42, 35 and 47.
constexpr float kLpc35 = 35.0f;
constexpr float kLpc47 = 47.0f;
constexpr int kLpcEncodeMode = 0;

std::unique_ptr<CMediaCodec> MakeOgg(int managed, int minimum, int nominal, int maximum, float quality) {
  auto codec = std::make_unique<COggCodec>(1, 1, 8000, 2000, managed, minimum, nominal, maximum, quality);
  // A codec that did not become ready is destroyed here, so the caller never holds one it cannot
  // encode with.
  if (!codec->IsReady()) return nullptr;
  return codec;
}

template <typename Lpc>
std::unique_ptr<CMediaCodec> MakeLpc(float threshold) {
  auto codec = std::make_unique<Lpc>(threshold, kLpcEncodeMode);
  if (!codec->HasState()) return nullptr;
  return codec;
}

}  // namespace

std::unique_ptr<CMediaCodec> MakeAudioEncoder(int codecId) {
  switch (codecId) {
    case 1: return MakeLpc<CLpcCodecB>(kLpc42);
    case 2: return std::make_unique<CPcmEncoder>();
    case 3: return MakeLpc<CLpcCodecB>(kLpc35);
    case 4: return MakeLpc<CLpcCodecB>(kLpc47);
    case 5: return MakeLpc<CLpcCodecA>(kLpc42);
    // Ids 6 and 7 pin minimum, nominal and maximum to one value with managed set to 1; id 8 sets
    // it to 0 and passes -1 for both limits.
    case 6: return MakeOgg(1, 16000, 16000, 16000, 1.0f);
    case 7: return MakeOgg(1, 8000, 8000, 8000, 1.0f);
    case 8: return MakeOgg(0, -1, 32000, -1, 5.0f);
    default: return nullptr;
  }
}

std::unique_ptr<CVideoEncoder> MakeVideoEncoder(int codecId, int width, int height, float frameRate,
                                                int bitRate, int colourFlag) {
  const VideoCodecInfo codec = VideoCodecForId(codecId);
  switch (codec.kind) {
    case VideoCodecKind::Mpeg4:
      return std::make_unique<CMpeg4VideoEncoder>(width, height, frameRate, bitRate);
    case VideoCodecKind::Wavelet:
      return std::make_unique<CZPREncoder>(width, height, frameRate, bitRate, colourFlag);
    case VideoCodecKind::DifferenceWave:
    case VideoCodecKind::DifferenceObmc:
      return std::make_unique<CDiffVideoEncoder>(width, height, frameRate, bitRate, codec.mode,
                                                 codec.precisionFlag, codec.keyRateFlag,
                                                 static_cast<uint8_t>(codec.sceneFlag));
    // A kind without a case above also gives null, which CompressFrame reports as kNoEncoder.
    default: return nullptr;
  }
}

}  // namespace Transport
