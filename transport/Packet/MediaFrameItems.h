#pragma once
// Items types 4 and 5: one coded video or audio frame. The header depends on the item version:
//   version 0 written (capture side to stream server): stream id (1), key flag (1), time (4, BE)
//   version 0 read (stream server to player):         key flag (1), time (4, BE)
//   version 1 written and read (clip files):          key flag (1), time (4, LE)
// then the frame data. The time on the wire is the low 32 bits of the 64-bit stamp.
#include <cstdint>

#include "shared/Memory.h"
#include "transport/Packet/FrameItem.h"

namespace Transport {

class CMediaFrameItem : public CFrameItem {
 public:
  static constexpr int kMaxFrameBytes = 1000000;
  // Read frames keep this many zero bytes behind them, so decoders may look a little past the end.
  static constexpr int kReadPadding = 256;
  static constexpr uint8_t kNoStreamId = 255;

  // kNotWritable; length + 6 (version 0) or + 5 (version 1); kSizeOfOtherVersion.
  static constexpr int kSizeOfOtherVersion = -2;
  int Size() const override;
  // kNotWritable, or one of these.
  static constexpr int kNoRoomForItem = -2;  // also no buffer
  static constexpr int kNoRoomForIds = -21;  // version 0, capacity below 2
  static constexpr int kNoRoomForHeader = -3;
  static constexpr int kNoRoomForData = -4;
  static constexpr int kOtherVersion = -5;
  int Write(uint8_t* buffer, int capacity) const override;
  // The length, or kAlreadyHoldsData (or no data given), kNoFrameBehindHeader (5 bytes or
  // fewer), kOtherVersion, kFrameSizeOutOfRange (outside 1..kMaxFrameBytes), kNoMemory.
  static constexpr int kAlreadyHoldsData = -1;
  static constexpr int kNoFrameBehindHeader = -21;
  static constexpr int kFrameSizeOutOfRange = -3;
  static constexpr int kNoMemory = -4;
  int Read(const uint8_t* data, int length) override;

  void SetTime(int64_t time) { m_time = time; }
  int64_t GetTime() const { return m_time; }
  const uint8_t* GetData() const { return m_data.get(); }
  int GetLength() const { return m_length; }
  bool IsKeyFrame() const { return m_keyFlag != 0; }
  uint8_t GetStreamId() const { return m_streamId; }

 protected:
  CMediaFrameItem(int32_t type, const uint8_t* data, int length, int keyFlag, uint8_t streamId);
  explicit CMediaFrameItem(int32_t type) : CFrameItem(type) {}

 private:
  bool IsWritable() const;

  Shared::MemPtr<uint8_t> m_data;
  int m_length = 0;
  int m_keyFlag = 0;
  int64_t m_time = 0;
  uint8_t m_streamId = kNoStreamId;
};

class CVideoFrameItem : public CMediaFrameItem {
 public:
  CVideoFrameItem() : CMediaFrameItem(kItemVideoFrame) {}
  // Copies data when data and a positive length are given.
  CVideoFrameItem(const uint8_t* data, int length, int keyFlag, uint8_t streamId)
      : CMediaFrameItem(kItemVideoFrame, data, length, keyFlag, streamId) {}
};

class CAudioFrameItem : public CMediaFrameItem {
 public:
  CAudioFrameItem() : CMediaFrameItem(kItemAudioFrame) {}
  CAudioFrameItem(const uint8_t* data, int length, int keyFlag, uint8_t streamId)
      : CMediaFrameItem(kItemAudioFrame, data, length, keyFlag, streamId) {}

  // The encoder's delay: kept with the frame, never written.
  void SetCodecDelay(int64_t delay) { m_codecDelay = delay; }
  int64_t GetCodecDelay() const { return m_codecDelay; }

 private:
  int64_t m_codecDelay = 0;
};

}  // namespace Transport
