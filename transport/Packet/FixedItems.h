#pragma once
// The items whose payload has a fixed size. Writers fail with -1 without a buffer and -3 when the
// capacity is below the size; readers fail with -1 without data and -2 when the payload is
// shorter than the size, and consume exactly the size.
#include <cstdint>

#include "transport/Packet/FrameItem.h"

namespace Transport {

// Type 6: bandwidth (4, bits per second), buffer algorithm (1).
class CBandwidthItem : public CFrameItem {
 public:
  CBandwidthItem() : CBandwidthItem(0, 0) {}
  CBandwidthItem(uint32_t bandwidth, uint8_t algorithm)
      : CFrameItem(kItemBandwidth), m_bandwidth(bandwidth), m_algorithm(algorithm) {}
  int Size() const override { return 5; }
  int Write(uint8_t* buffer, int capacity) const override;
  int Read(const uint8_t* data, int length) override;

  uint32_t m_bandwidth;
  uint8_t m_algorithm;
};

// Types 7 (keep-alive), 15 (start sending), 16 (stop sending), 20 (no access): no payload.
class CEmptyItem : public CFrameItem {
 public:
  explicit CEmptyItem(int32_t type) : CFrameItem(type) {}
  int Size() const override { return 0; }
  int Write(uint8_t*, int) const override { return 0; }
  int Read(const uint8_t*, int) override { return 0; }
};

// Type 9: one byte, 1 when the flag is set.
class CFlagItem : public CFrameItem {
 public:
  explicit CFlagItem(bool flag = false) : CFrameItem(kItemFlag), m_flag(flag) {}
  int Size() const override { return 1; }
  int Write(uint8_t* buffer, int capacity) const override;
  // Only the byte 1 reads as set.
  int Read(const uint8_t* data, int length) override;

  bool m_flag;
};

// Type 17: the stream time (clip duration); the payload is its low 32 bits, reading clears the
// high ones.
class CStreamTimeItem : public CFrameItem {
 public:
  explicit CStreamTimeItem(int64_t time = 0) : CFrameItem(kItemStreamTime), m_time(time) {}
  int Size() const override { return 4; }
  int Write(uint8_t* buffer, int capacity) const override;
  int Read(const uint8_t* data, int length) override;

  int64_t m_time;
};

// Type 18: the seven bytes "ZQYW" 00 01 02 that mark a packet boundary in a stored stream.
class CMarkerItem : public CFrameItem {
 public:
  static constexpr uint8_t kBytes[7] = {'Z', 'Q', 'Y', 'W', 0x00, 0x01, 0x02};

  CMarkerItem() : CFrameItem(kItemMarker) {}
  int Size() const override { return 7; }
  int Write(uint8_t* buffer, int capacity) const override;
  // Takes any seven bytes: the reader does not compare them.
  int Read(const uint8_t* data, int length) override;
};

// Type 21: one 32-bit value (the no-access code).
class CIntItem : public CFrameItem {
 public:
  explicit CIntItem(uint32_t value = 0) : CFrameItem(kItemNoAccessCode), m_value(value) {}
  int Size() const override { return 4; }
  int Write(uint8_t* buffer, int capacity) const override;
  int Read(const uint8_t* data, int length) override;

  uint32_t m_value;
};

}  // namespace Transport
