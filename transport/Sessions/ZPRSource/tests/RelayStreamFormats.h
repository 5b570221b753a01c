#pragma once
// What the first packet of a relay viewer session holds: the formats every relay stream has
// (wavelet video 9 at 160 x 120, speech 1), then the frame.
#include <gtest/gtest.h>

#include "transport/Packet/FormatItems.h"
#include "transport/Packet/FramePacket.h"

namespace Transport::Testing {

inline void ExpectRelayFormatsThenFrame(const Transport::CFramePacket& packet) {
  using namespace Transport;
  ASSERT_EQ(packet.GetCount(), 3);
  const auto* video = static_cast<const CVideoFormatItem*>(packet.GetItem(0));
  ASSERT_EQ(video->GetType(), kItemVideoFormat);
  EXPECT_EQ(video->m_videoType, 9);
  EXPECT_EQ(video->m_width, 160);
  EXPECT_EQ(video->m_height, 120);
  EXPECT_EQ(video->m_streamId, 0);
  EXPECT_EQ(video->m_bitRate, 57600u);
  EXPECT_EQ(video->m_codecData.Length(), 0);
  const auto* audio = static_cast<const CAudioFormatItem*>(packet.GetItem(1));
  ASSERT_EQ(audio->GetType(), kItemAudioFormat);
  EXPECT_EQ(audio->m_audioType, 1);
  EXPECT_EQ(audio->m_streamId, 0);
  const int32_t frameType = packet.GetItem(2)->GetType();
  EXPECT_TRUE(frameType == kItemVideoFrame || frameType == kItemAudioFrame) << frameType;
}

}  // namespace Transport::Testing
