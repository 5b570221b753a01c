/*
 * Turns a codec id into a ready encoder or decoder. Each function looks the id up in the codec
 * table, switches on the kind found there and passes that entry's settings to the constructor.
 * Where a codec can report a failed set-up, most branches test it here and return null, so callers
 * need to check only the pointer. The caller owns the object returned.
 */
#include "codecs/Choice/CodecChoice.h"

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Pcm/PcmCodecs.h"
#include "codecs/Common/CodecTable.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"

namespace Codecs {

namespace {

// The LPC codecs' second argument on the capture side: plain encoding.
constexpr int kLpcEncodeMode = 0;

// A constructor cannot return failure, so the state is tested afterwards; on null the half-made
// codec is freed with its unique_ptr.
template <typename Lpc>
std::unique_ptr<CMediaCodec> LpcEncoder(float threshold) {
  auto codec = std::make_unique<Lpc>(threshold, kLpcEncodeMode);
  if (!codec->HasState()) return nullptr;
  return codec;
}

// Unlike the encoder side, this also demands a PCM buffer, since decoded sound is handed out
// through it.
template <typename Lpc>
std::unique_ptr<CAudioDecoder> LpcDecoder(float threshold, int videoMail) {
  auto codec = std::make_unique<Lpc>(threshold, videoMail);
  if (!codec->HasState() || codec->GetPcmCapacity() == 0) return nullptr;
  return codec;
}

// COggCodec's first argument.
constexpr int kOggDecode = 0;
constexpr int kOggEncode = 1;

}  // namespace

// LPC kinds take the entry's encode threshold here, while MakeAudioDecoder takes the decode
// threshold of the same entry.
std::unique_ptr<CMediaCodec> MakeAudioEncoder(int codecId) {
  const AudioCodecInfo codec = AudioCodecForId(codecId);
  switch (codec.kind) {
    case AudioCodecKind::LpcA: return LpcEncoder<CLpcCodecA>(codec.lpcEncodeThreshold);
    case AudioCodecKind::LpcB: return LpcEncoder<CLpcCodecB>(codec.lpcEncodeThreshold);
    // No test is needed: Encode obtains its output buffer itself and returns false if it gets
    // none.
    case AudioCodecKind::Pcm: return std::make_unique<CPcmEncoder>();
    case AudioCodecKind::OggVorbis: {
      auto ogg = std::make_unique<COggCodec>(kOggEncode, codec.ogg);
      if (!ogg->IsReady()) return nullptr;
      return ogg;
    }
    case AudioCodecKind::None: break;
  }
  return nullptr;
}

std::unique_ptr<CAudioDecoder> MakeAudioDecoder(int codecId, int videoMail) {
  const AudioCodecInfo codec = AudioCodecForId(codecId);
  switch (codec.kind) {
    case AudioCodecKind::LpcA: return LpcDecoder<CLpcCodecA>(codec.lpcDecodeThreshold, videoMail);
    case AudioCodecKind::LpcB: return LpcDecoder<CLpcCodecB>(codec.lpcDecodeThreshold, videoMail);
    case AudioCodecKind::Pcm: {
      auto pcm = std::make_unique<CPcmDecoder>();
      // The buffer exists from construction on, so a capacity of 0 shows here that it could not be
      // made.
      if (pcm->GetPcmCapacity() == 0) return nullptr;
      return pcm;
    }
    case AudioCodecKind::OggVorbis: {
      auto ogg = std::make_unique<COggCodec>(kOggDecode, codec.ogg);
      if (!ogg->IsReady() || ogg->GetPcmCapacity() == 0) return nullptr;
      return ogg;
    }
    case AudioCodecKind::None: break;
  }
  return nullptr;
}

std::unique_ptr<CVideoEncoder> MakeVideoEncoder(int codecId, int width, int height, float frameRate,
                                                int bitRate, int colourFlag) {
  const VideoCodecInfo codec = VideoCodecForId(codecId);
  switch (codec.kind) {
    case VideoCodecKind::Mpeg4:
      return std::make_unique<CMpeg4VideoEncoder>(width, height, frameRate, bitRate);
    case VideoCodecKind::Wavelet:
      return std::make_unique<CZPREncoder>(width, height, frameRate, bitRate, colourFlag);
    // Both difference kinds share one class; the entry's mode tells them apart, and
    // MakeVideoDecoder must pass the same mode and precision flag.
    case VideoCodecKind::DifferenceWave:
    case VideoCodecKind::DifferenceObmc:
      return std::make_unique<CDiffVideoEncoder>(width, height, frameRate, bitRate, codec.mode,
                                                 codec.precisionFlag, codec.keyRateFlag,
                                                 static_cast<uint8_t>(codec.sceneFlag));
    case VideoCodecKind::None: break;
  }
  return nullptr;
}

std::unique_ptr<CVideoDecoder> MakeVideoDecoder(int codecId, int width, int height, int wordSwap) {
  const VideoCodecInfo codec = VideoCodecForId(codecId);
  switch (codec.kind) {
    case VideoCodecKind::Mpeg4: {
      // A negative height is made positive for this decoder only, so -120 becomes 120; the other
      // decoders receive the sign unchanged.
      auto decoder = std::make_unique<CMpeg4VideoDecoder>(width, height < 0 ? -height : height);
      if (!decoder->IsCreated()) return nullptr;
      return decoder;
    }
    case VideoCodecKind::Wavelet: return std::make_unique<CWaveletVideoDecoder>(width, height, wordSwap);
    case VideoCodecKind::DifferenceWave:
    case VideoCodecKind::DifferenceObmc:
      return std::make_unique<CDiffVideoDecoder>(width, height, codec.mode, codec.precisionFlag);
    case VideoCodecKind::None: break;
  }
  return nullptr;
}

}  // namespace Codecs
