/*
 * Folds a channel's media types into one set of capture limits, starting afresh on each call so
 * that nothing from an earlier channel remains.
 */
#include "Capture/Options/CaptureLimits.h"

#include <algorithm>

namespace Capture {

using Transport::MediaTypeEntry;

void CCaptureLimits::UpdateFromChannels(const std::vector<MediaTypeEntry>& mediaTypes, bool useVideo,
                                        bool useAudio) {
  m_bVideo = 0;
  m_bAudio = 0;
  m_fMaxFrameRate = kSmallestFrameRate;
  m_nMaxWidth = kSmallestWidth;
  m_nMaxHeight = kSmallestHeight;
  for (const MediaTypeEntry& type : mediaTypes) {
    if (type.VCT != 0 && useVideo) {
      // Width and height rise independently: types of 320 x 120 and 160 x 240 together give 320 x
      // 240.
      m_nMaxWidth = std::max(m_nMaxWidth, static_cast<uint16_t>(type.SizeX));
      m_nMaxHeight = std::max(m_nMaxHeight, static_cast<uint16_t>(type.SizeY));
      m_fMaxFrameRate = std::max(m_fMaxFrameRate, type.FrameRate);
      m_bVideo = 1;
    }
    if (type.ACT != 0 && useAudio) m_bAudio = 1;
  }
}

}  // namespace Capture
