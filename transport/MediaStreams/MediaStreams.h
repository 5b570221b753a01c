#pragma once
// The capture window's media streams: one video stream per chosen media type of the channel and
// one audio stream per distinct audio codec. Construction also fills the connect packet's streams
// protocol item with the stream count and, per chosen media type, its stream ids (video first).
#include <memory>
#include <vector>

#include "transport/CaptureSite/CaptureFrameSink.h"
#include "transport/CaptureSite/ChannelSetup.h"
#include "transport/MediaStreams/MediaStream.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Utils/ParamList.h"

namespace Transport {

class CMediaStreams {
 public:
  // Chooses the media types: all of them when requestedBitRate is 0 or less; else the one whose
  // bit rate equals it, or the highest one below it (the first of equal ones), or the first.
  // options (may be null): "b" caps the video bit rate (default 9600), "color" 1 (the default)
  // codes colour. A requested frame rate above 0.01 replaces the media types' own. At most as
  // many media types as the protocol item carries entries on the wire (9) are used. Stops at the first stream
  // it cannot make; the streams made so far stay.
  CMediaStreams(ICaptureFrameSink* sink, CStreamsProtocolItem* streamsItem, const ChannelSetup& profile,
                const CParamList* options, bool useVideo, bool useAudio, int requestedBitRate,
                float requestedFrameRate);
  ~CMediaStreams();
  CMediaStreams(const CMediaStreams&) = delete;
  CMediaStreams& operator=(const CMediaStreams&) = delete;

  // Starts every stream in table order: 1, or 0 as soon as one does not start.
  int Start();
  int GetCount() const { return static_cast<int>(m_streams.size()); }
  // The stream at index, or null outside the table.
  CMediaStream* GetStream(int index) const;
  // The stream's format item, or null outside the table.
  std::unique_ptr<CFrameItem> GetFormatItem(int index) const;

 private:
  std::vector<std::unique_ptr<CMediaStream>> m_streams;
};

}  // namespace Transport
