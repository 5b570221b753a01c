/*
 * Turns frame items of fixed size into their wire bytes and back. Each Write and Read first has
 * its pointer and then its size checked, and hands a nonzero check result straight to the caller,
 * leaving buffer or item untouched. On success it returns the number of bytes used, by which a
 * caller can move on. Numbers are big-endian.
 */
#include "transport/Packet/FixedItems.h"

#include <cstring>

#include "transport/Packet/ByteOrder.h"

namespace Transport {
namespace {

// The checks every fixed-size writer and reader start with: 0 when they may go on.
int CheckWrite(const uint8_t* buffer, int capacity, int size) {
  if (buffer == nullptr) return CFrameItem::kNoBuffer;
  return capacity < size ? CFrameItem::kNoRoom : 0;
}

int CheckRead(const uint8_t* data, int length, int size) {
  if (data == nullptr) return CFrameItem::kNoData;
  // Only too few bytes are refused; bytes beyond the item's size are left unread.
  return length < size ? CFrameItem::kPayloadTooShort : 0;
}

}  // namespace

int CBandwidthItem::Write(uint8_t* buffer, int capacity) const {
  if (int r = CheckWrite(buffer, capacity, 5); r != 0) return r;
  // Bytes 0 to 3 hold the bandwidth and byte 4 the algorithm: 57600 with algorithm 2 becomes 00 00
  // E1 00 02.
  StoreBE32(buffer, m_bandwidth);
  buffer[4] = m_algorithm;
  return 5;
}

int CBandwidthItem::Read(const uint8_t* data, int length) {
  if (int r = CheckRead(data, length, 5); r != 0) return r;
  m_bandwidth = LoadBE32(data);
  m_algorithm = data[4];
  return 5;
}

int CFlagItem::Write(uint8_t* buffer, int capacity) const {
  if (int r = CheckWrite(buffer, capacity, 1); r != 0) return r;
  buffer[0] = m_flag ? 1 : 0;
  return 1;
}

int CFlagItem::Read(const uint8_t* data, int length) {
  if (int r = CheckRead(data, length, 1); r != 0) return r;
  // Only 1 reads as true; a 2 gives false, as 0 does.
  m_flag = data[0] == 1;
  return 1;
}

int CStreamTimeItem::Write(uint8_t* buffer, int capacity) const {
  if (int r = CheckWrite(buffer, capacity, 4); r != 0) return r;
  StoreBE32(buffer, static_cast<uint32_t>(m_time));
  return 4;
}

int CStreamTimeItem::Read(const uint8_t* data, int length) {
  if (int r = CheckRead(data, length, 4); r != 0) return r;
  m_time = LoadBE32(data);
  return 4;
}

int CMarkerItem::Write(uint8_t* buffer, int capacity) const {
  if (int r = CheckWrite(buffer, capacity, 7); r != 0) return r;
  // The copy length comes from kBytes, but the room check uses 7, so the two must stay equal.
  std::memcpy(buffer, kBytes, sizeof kBytes);
  return 7;
}

int CMarkerItem::Read(const uint8_t* data, int length) {
  // The marker carries no value, so reading it just steps over its 7 bytes.
  if (int r = CheckRead(data, length, 7); r != 0) return r;
  return 7;
}

int CIntItem::Write(uint8_t* buffer, int capacity) const {
  if (int r = CheckWrite(buffer, capacity, 4); r != 0) return r;
  StoreBE32(buffer, m_value);
  return 4;
}

int CIntItem::Read(const uint8_t* data, int length) {
  if (int r = CheckRead(data, length, 4); r != 0) return r;
  m_value = LoadBE32(data);
  return 4;
}

}  // namespace Transport
