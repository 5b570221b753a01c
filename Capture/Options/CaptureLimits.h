#pragma once
// The capture format limits: whether video and sound may be captured and the largest picture
// and frame rate that the channel's media types ask for. The capture graph is built with these,
// so it covers the largest media type; each media stream scales pictures down to its own size.
#include <cstdint>
#include <vector>

#include "transport/CaptureSite/ChannelSetup.h"

namespace Capture {

class CCaptureLimits {
 public:
  // Limits made before any channel is known: both allowed, 240 x 180 at 30.0.
  static constexpr uint16_t kInitialWidth = 240;
  static constexpr uint16_t kInitialHeight = 180;
  static constexpr float kInitialFrameRate = 30.0f;
  // Where UpdateFromChannels starts before raising to the media types.
  static constexpr uint16_t kSmallestWidth = 160;
  static constexpr uint16_t kSmallestHeight = 120;
  static constexpr float kSmallestFrameRate = 1.0f;

  CCaptureLimits() = default;
  virtual ~CCaptureLimits() = default;

  // Starts from nothing allowed at 160 x 120 and 1.0; for each media type with a video codec
  // (when useVideo) raises width, height (compared as 16-bit unsigned) and frame rate to its own
  // and allows video; with an audio codec (when useAudio) allows sound.
  void UpdateFromChannels(const std::vector<Transport::MediaTypeEntry>& mediaTypes, bool useVideo,
                          bool useAudio);

  uint16_t GetMaxWidth() const { return m_nMaxWidth; }
  uint16_t GetMaxHeight() const { return m_nMaxHeight; }
  float GetMaxFrameRate() const { return m_fMaxFrameRate; }
  bool GetAudio() const { return m_bAudio != 0; }
  bool GetVideo() const { return m_bVideo != 0; }

 private:
  int32_t m_bAudio = 1;
  int32_t m_bVideo = 1;
  uint16_t m_nMaxWidth = kInitialWidth;
  uint16_t m_nMaxHeight = kInitialHeight;
  float m_fMaxFrameRate = kInitialFrameRate;
};

}  // namespace Capture
