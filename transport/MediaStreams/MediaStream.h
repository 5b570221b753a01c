#pragma once
// One capture media stream: a video or an audio stream of the capture window, with its codec id
// and the stream id byte that every format and frame item of the stream carries.
#include <cstdint>
#include <memory>

#include "transport/CaptureSite/CaptureFrameSink.h"
#include "transport/Packet/FrameItem.h"

namespace Transport {

class CMediaStream {
 public:
  static constexpr int kKindVideo = 1;
  static constexpr int kKindAudio = 2;

  // sink is the capture window's tick interface; not owned.
  CMediaStream(ICaptureFrameSink* sink, int kind, uint8_t streamId)
      : m_sink(sink), m_kind(kind), m_streamId(streamId) {}
  virtual ~CMediaStream() = default;
  CMediaStream(const CMediaStream&) = delete;
  CMediaStream& operator=(const CMediaStream&) = delete;

  // The format item that announces the stream in a connect packet (type 1 or 2).
  virtual std::unique_ptr<CFrameItem> MakeFormatItem() = 0;
  // Starts the stream's work: 1, or 0 when it cannot run.
  virtual int Start() = 0;

  // The stream id; kind (when given) receives 1 for video, 2 for audio.
  uint8_t GetStreamId(int* kind = nullptr) const {
    if (kind != nullptr) *kind = m_kind;
    return m_streamId;
  }

 protected:
  ICaptureFrameSink* m_sink;
  int m_kind;
  uint8_t m_streamId;
};

}  // namespace Transport
