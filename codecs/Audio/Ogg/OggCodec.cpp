#include "codecs/Audio/Ogg/OggCodec.h"

namespace Codecs {

COggCodec::COggCodec(int encoder, int channels, int rate, int pageSamples, int managed,
                     int minimum, int nominal, int maximum, float quality)
    : COggCodec(encoder,
                OggSettings{channels, rate, pageSamples, managed, minimum, nominal, maximum, quality}) {}

COggCodec::COggCodec(int encoder, const OggSettings& settings)
    : CAudioDecoder(encoder == 0), bytesPerSecond_(settings.channels * settings.rate * 2) {
  if (encoder != 0) {
    m_lpCoder = encode_initialise(settings);
  } else if (GetPcmBuffer() != nullptr) {
    m_lpDecoder = decode_init(settings);
  }
}

COggCodec::~COggCodec() {
  encode_clear(m_lpCoder);
  decode_clear(m_lpDecoder);
}

int COggCodec::Encode(const uint8_t* pcm, int length) {
  if (length > kMaxEncodeBytes) return 0;
  outputPointer_ = nullptr;
  outputLength_ = 0;
  if (!m_lpCoder || !pcm || length < 0) return 0;
  const int r = encode_frame(m_lpCoder, pcm, length, &outputPointer_);
  if (r < 0) {
    outputPointer_ = nullptr;
    return 0;
  }
  if (r > 0) {
    waitingForFirstOutput_ = 0;
    keyFlag_ = 1;
    outputLength_ = r;
    return 1;
  }
  if (waitingForFirstOutput_ && bytesPerSecond_ > 0) delay_ += int64_t{length} * 1000 / bytesPerSecond_;
  return 0;
}

int COggCodec::Decode(const uint8_t* data, int length) {
  if (!m_lpDecoder || !data || length <= 0 || !GetPcmBuffer()) return -1;
  const int r = decode_frame(m_lpDecoder, data, length, GetPcmBuffer(), GetPcmCapacity());
  return r < 0 ? -2 : r;
}

}  // namespace Codecs
