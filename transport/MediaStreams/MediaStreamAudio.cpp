#include "transport/MediaStreams/MediaStreamAudio.h"

#include "transport/Packet/FormatItems.h"

namespace Codecs {

CMediaStreamAudio::CMediaStreamAudio(Transport::ICaptureFrameSink* sink, int codecId, uint8_t streamId)
    : CMediaStream(sink, kKindAudio, streamId), m_codecId(codecId), m_encoderMaker(MakeAudioEncoder) {}

std::unique_ptr<Transport::CFrameItem> CMediaStreamAudio::MakeFormatItem() {
  return std::make_unique<Transport::CAudioFormatItem>(static_cast<uint16_t>(m_codecId), m_streamId);
}

CMediaCodec* CMediaStreamAudio::GetCodec() {
  if (!m_encoder && m_encoderMaker) m_encoder = m_encoderMaker(m_codecId);
  return m_encoder.get();
}

}  // namespace Codecs
