#pragma once
// Items types 1 and 2: the formats that announce a video or an audio stream, each with optional
// codec data.
//   video: type (2), width (2), height (2), stream id (1), bit rate (4), D (4), codec data (D)
//   audio: type (2), stream id (1), D (4), codec data (D)
#include <cstdint>

#include "shared/Memory.h"
#include "transport/Packet/FrameItem.h"

namespace Transport {

// The codec data shared by both format items.
class CodecData {
 public:
  // Copies data when it is given with a positive length; else keeps the length alone.
  void Assign(const uint8_t* data, int32_t length);
  // Size errors: -4 negative length (or one that overflows with the header), -3 positive length
  // without data.
  int Check(int header) const;
  // Reads D and the data behind a header of `header` bytes: header + D, or -4 D negative,
  // -5 D beyond the payload, -6 no memory.
  int Read(const uint8_t* payload, int length, int header);
  // Writes D and the data at `at`: -4 D negative, -5 data missing.
  int Write(uint8_t* at) const;

  const uint8_t* Data() const { return m_data.get(); }
  int32_t Length() const { return m_length; }

 private:
  TarvoXIE::MemPtr<uint8_t> m_data;
  int32_t m_length = 0;
};

class CVideoFormatItem : public CFrameItem {
 public:
  static constexpr int kHeaderSize = 15;

  CVideoFormatItem();
  CVideoFormatItem(uint16_t videoType, uint16_t width, uint16_t height, const uint8_t* codecData,
                   int32_t codecDataLength, uint8_t streamId, uint32_t bitRate);

  // 15 + D; -1 video type 0, -4 D negative, -3 D positive without data.
  int Size() const override;
  // -1 no buffer, -2 no valid size, -3 capacity below the size, -4 / -5 as the codec data.
  int Write(uint8_t* buffer, int capacity) const override;
  // -1 no data, -2 below 2 bytes, -3 below 15, -4 D negative, -5 D beyond the payload, -6 memory.
  int Read(const uint8_t* data, int length) override;

  uint16_t m_videoType = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  uint8_t m_streamId = 0;
  uint32_t m_bitRate = 0;
  CodecData m_codecData;
};

class CAudioFormatItem : public CFrameItem {
 public:
  static constexpr int kHeaderSize = 7;

  CAudioFormatItem();
  // No codec data.
  CAudioFormatItem(uint16_t audioType, uint8_t streamId);

  // 7 + D; -1 audio type 0, -4 D negative, -3 D positive without data.
  int Size() const override;
  int Write(uint8_t* buffer, int capacity) const override;
  // -1 no data, -2 below 2 bytes, -3 below 7, -4 D negative, -5 D beyond the payload, -6 memory.
  int Read(const uint8_t* data, int length) override;

  uint16_t m_audioType = 0;
  uint8_t m_streamId = 0;
  CodecData m_codecData;
};

}  // namespace Transport
