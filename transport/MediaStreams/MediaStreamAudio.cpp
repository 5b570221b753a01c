/*
 * Describes an audio stream for the connect packet and makes its encoder only when GetCodec first
 * asks for it, so a stream that is merely announced never creates a codec.
 */
#include "transport/MediaStreams/MediaStreamAudio.h"

#include "transport/Packet/FormatItems.h"

namespace Transport {

CMediaStreamAudio::CMediaStreamAudio(ICaptureFrameSink* sink, int codecId, uint8_t streamId)
    : CMediaStream(sink, kKindAudio, streamId), m_codecId(codecId), m_encoderMaker(Codecs::MakeAudioEncoder) {}

std::unique_ptr<CFrameItem> CMediaStreamAudio::MakeFormatItem() {
  return std::make_unique<CAudioFormatItem>(static_cast<uint16_t>(m_codecId), m_streamId);
}

Codecs::CMediaCodec* CMediaStreamAudio::GetCodec() {
  if (!m_encoder && m_encoderMaker) m_encoder = m_encoderMaker(m_codecId);
  return m_encoder.get();
}

}  // namespace Transport
