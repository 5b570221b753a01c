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
  static constexpr int kNegativeLength = -4;  // also one that overflows with the header
  static constexpr int kLengthWithoutData = -3;
  static constexpr int kBeyondPayload = -5;
  static constexpr int kNoMemory = -6;
  static constexpr int kDataMissing = -5;

  // Size errors: kNegativeLength, kLengthWithoutData.
  int Check(int header) const;
  // Reads D and the data behind a header of `header` bytes: header + D, or kNegativeLength,
  // kBeyondPayload, kNoMemory.
  int Read(const uint8_t* payload, int length, int header);
  // Writes D and the data at `at`: kNegativeLength, kDataMissing.
  int Write(uint8_t* at) const;

  const uint8_t* Data() const { return m_data.get(); }
  int32_t Length() const { return m_length; }

 private:
  Shared::MemPtr<uint8_t> m_data;
  int32_t m_length = 0;
};

class CVideoFormatItem : public CFrameItem {
 public:
  static constexpr int kHeaderSize = 15;
  // The picture sizes a reader takes from a format item: 1..kMaxPictureSide on both sides. Larger
  // ones are damage (no codec of the system codes them), refused before a buffer is made for them.
  static constexpr int kMaxPictureSide = 4096;

  CVideoFormatItem();
  CVideoFormatItem(uint16_t videoType, uint16_t width, uint16_t height, const uint8_t* codecData,
                   int32_t codecDataLength, uint8_t streamId, uint32_t bitRate);

  // 15 + D; kNoType (video type 0), or the codec data's size errors.
  static constexpr int kNoType = -1;
  int Size() const override;
  // kNoBuffer, kNoValidSize, kNoRoom (capacity below the size), or the codec data's write errors.
  static constexpr int kNoValidSize = -2;
  int Write(uint8_t* buffer, int capacity) const override;
  // kNoData, kNoTypeBytes (below 2 bytes), kShorterThanHeader (below 15), or the codec data's read
  // errors.
  static constexpr int kNoTypeBytes = -2;
  static constexpr int kShorterThanHeader = -3;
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

  // 7 + D; kNoType (audio type 0), or the codec data's size errors.
  static constexpr int kNoType = -1;
  int Size() const override;
  // As the video format item's.
  static constexpr int kNoValidSize = -2;
  int Write(uint8_t* buffer, int capacity) const override;
  // kNoData, kNoTypeBytes (below 2 bytes), kShorterThanHeader (below 7), or the codec data's read
  // errors.
  static constexpr int kNoTypeBytes = -2;
  static constexpr int kShorterThanHeader = -3;
  int Read(const uint8_t* data, int length) override;

  uint16_t m_audioType = 0;
  uint8_t m_streamId = 0;
  CodecData m_codecData;
};

}  // namespace Transport
