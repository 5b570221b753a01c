#pragma once
// A capture audio stream: it has no thread. The capture window's sound tick asks it for its
// encoder and builds the audio frame items itself.
#include <memory>

#include "codecs/Common/MediaCodec.h"
#include "transport/MediaStreams/EncoderChoice.h"
#include "transport/MediaStreams/MediaStream.h"

namespace Transport {

class CMediaStreamAudio : public CMediaStream {
 public:
  CMediaStreamAudio(ICaptureFrameSink* sink, int codecId, uint8_t streamId);

  // An audio format item: audio type = codec id, the stream id, no codec data.
  std::unique_ptr<CFrameItem> MakeFormatItem() override;
  // Nothing to start: 1.
  int Start() override { return 1; }

  // The stream's encoder, made by codec id on the first call and kept for the stream's lifetime;
  // null for unknown ids (every later call tries again).
  Codecs::CMediaCodec* GetCodec();
  int GetCodecId() const { return m_codecId; }

  // Replaces the encoder maker (tests); the default is Codecs::MakeAudioEncoder.
  void SetEncoderMaker(AudioEncoderMaker maker) { m_encoderMaker = std::move(maker); }

 private:
  int m_codecId;
  std::unique_ptr<Codecs::CMediaCodec> m_encoder;
  AudioEncoderMaker m_encoderMaker;
};

}  // namespace Transport
