// The player's decoders by the types its format items announce.
#include "codecs/Audio/Lpc/LpcCodec.h"
#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Pcm/PcmCodecs.h"
#include "codecs/Common/CodecIds.h"
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"
#include "transport/Loader/LoaderFactories.h"

namespace Transport {
namespace {

constexpr float kLpcThreshold = 42.0f;

std::unique_ptr<Codecs::CAudioDecoder> Ogg(int managed, int minimum, int nominal, int maximum,
                                           float quality) {
  auto codec =
      std::make_unique<Codecs::COggCodec>(0, 1, 8000, 2000, managed, minimum, nominal, maximum, quality);
  if (!codec->IsReady() || codec->GetPcmCapacity() == 0) return nullptr;
  return codec;
}

template <typename Lpc>
std::unique_ptr<Codecs::CAudioDecoder> MakeLpc(int videoMail) {
  auto codec = std::make_unique<Lpc>(kLpcThreshold, videoMail);
  if (!codec->HasState() || codec->GetPcmCapacity() == 0) return nullptr;
  return codec;
}

}  // namespace

std::unique_ptr<Codecs::CAudioDecoder> MakeAudioDecoder(int type, int videoMail) {
  switch (type) {
    case 1:
    case 3:
    case 4: return MakeLpc<Codecs::CLpcCodecB>(videoMail);
    case 2: {
      auto pcm = std::make_unique<Codecs::CPcmDecoder>();
      if (pcm->GetPcmCapacity() == 0) return nullptr;
      return pcm;
    }
    case 5: return MakeLpc<Codecs::CLpcCodecA>(videoMail);
    case 6: return Ogg(1, 16000, 16000, 16000, 1.0f);
    case 7: return Ogg(1, 8000, 8000, 8000, 1.0f);
    case 8: return Ogg(0, -1, 32000, -1, 5.0f);
    default: return nullptr;
  }
}

std::unique_ptr<Codecs::CVideoDecoder> MakeVideoDecoder(int type, int width, int height, int wordSwap,
                                                        Shared::CErrorText&) {
  const Codecs::VideoCodecInfo codec = Codecs::VideoCodecForId(type);
  switch (codec.kind) {
    case Codecs::VideoCodecKind::Mpeg4: {
      auto decoder = std::make_unique<Codecs::CMpeg4VideoDecoder>(width, height < 0 ? -height : height);
      if (!decoder->IsCreated()) return nullptr;
      return decoder;
    }
    case Codecs::VideoCodecKind::Wavelet:
      return std::make_unique<Codecs::CWaveletVideoDecoder>(width, height, wordSwap);
    case Codecs::VideoCodecKind::DifferenceWave:
    case Codecs::VideoCodecKind::DifferenceObmc:
      return std::make_unique<Codecs::CDiffVideoDecoder>(width, height, codec.mode, codec.precisionFlag);
    default: return nullptr;
  }
}

}  // namespace Transport
