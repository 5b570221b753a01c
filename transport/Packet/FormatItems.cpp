/*
 * Sizes, writes and parses the stream announcements, whose fixed big-endian header ends in a
 * four-byte length D with D bytes of codec data behind it. The two item classes handle the fields
 * ahead of D and leave the rest to the codec data object they both hold. Writing goes through Size
 * first, so an item without a type, or with a length but no data, is refused before a byte is
 * stored.
 */
#include "transport/Packet/FormatItems.h"

#include <cstdint>
#include <cstring>

#include "transport/Packet/ByteOrder.h"

namespace Transport {

// The length is stored before the copy is tried, so a failed allocation leaves a positive length
// without data, which Check later reports as kLengthWithoutData.
void CodecData::Assign(const uint8_t* data, int32_t length) {
  m_data.reset();
  m_length = length;
  if (data == nullptr || length <= 0) return;
  m_data.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length), false)));
  if (m_data) std::memcpy(m_data.get(), data, static_cast<size_t>(length));
}

int CodecData::Check(int header) const {
  // Subtracting from INT32_MAX keeps header + length from overflowing in the callers' Size: with a
  // 15-byte header the longest accepted length is 2147483632.
  if (m_length < 0 || m_length > INT32_MAX - header) return kNegativeLength;
  if (m_length > 0 && !m_data) return kLengthWithoutData;
  return 0;
}

// D is the last four bytes of the header, so it sits at offset 11 for video and 3 for audio. The
// caller must already have checked that length covers the header. Bytes left over behind D are not
// an error here; they show only as a result smaller than length.
int CodecData::Read(const uint8_t* payload, int length, int header) {
  const int32_t declared = static_cast<int32_t>(LoadBE32(payload + header - 4));
  if (declared < 0) return kNegativeLength;
  if (declared > length - header) return kBeyondPayload;
  // Both length checks come before this, so a refused D leaves the old codec data in place, while
  // a failed allocation leaves it empty with length 0.
  m_data.reset();
  m_length = 0;
  if (declared > 0) {
    m_data.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(declared), false)));
    if (!m_data) return kNoMemory;
    std::memcpy(m_data.get(), payload + header, static_cast<size_t>(declared));
  }
  m_length = declared;
  return header + declared;
}

// Takes no capacity: the caller must have made room for 4 + D bytes, which both items do by
// comparing the capacity with Size.
int CodecData::Write(uint8_t* at) const {
  if (m_length < 0) return kNegativeLength;
  if (m_length > 0 && !m_data) return kDataMissing;
  StoreBE32(at, static_cast<uint32_t>(m_length));
  if (m_length > 0) std::memcpy(at + 4, m_data.get(), static_cast<size_t>(m_length));
  return 0;
}

CVideoFormatItem::CVideoFormatItem() : CFrameItem(kItemVideoFormat) {}

CVideoFormatItem::CVideoFormatItem(uint16_t videoType, uint16_t width, uint16_t height,
                                   const uint8_t* codecData, int32_t codecDataLength, uint8_t streamId,
                                   uint32_t bitRate)
    : CFrameItem(kItemVideoFormat),
      m_videoType(videoType),
      m_width(width),
      m_height(height),
      m_streamId(streamId),
      m_bitRate(bitRate) {
  m_codecData.Assign(codecData, codecDataLength);
}

int CVideoFormatItem::Size() const {
  if (m_videoType == 0) return kNoType;
  if (int r = m_codecData.Check(kHeaderSize); r != 0) return r;
  return kHeaderSize + m_codecData.Length();
}

int CVideoFormatItem::Write(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  const int size = Size();
  // Size's own codes are folded into one here; call Size to learn the exact reason.
  if (size < 0) return kNoValidSize;
  if (capacity < size) return kNoRoom;
  StoreBE16(buffer, m_videoType);
  StoreBE16(buffer + 2, m_width);
  StoreBE16(buffer + 4, m_height);
  buffer[6] = m_streamId;
  StoreBE32(buffer + 7, m_bitRate);
  // Offset 11 is 2 + 2 + 2 + 1 + 4, the fields before D.
  if (int r = m_codecData.Write(buffer + 11); r != 0) return r;
  return size;
}

// The header fields are overwritten before the codec data is parsed, so a failure there leaves the
// new fields beside old or empty codec data.
int CVideoFormatItem::Read(const uint8_t* data, int length) {
  if (data == nullptr) return kNoData;
  if (length < 2) return kNoTypeBytes;
  if (length < kHeaderSize) return kShorterThanHeader;
  m_videoType = LoadBE16(data);
  m_width = LoadBE16(data + 2);
  m_height = LoadBE16(data + 4);
  m_streamId = data[6];
  m_bitRate = LoadBE32(data + 7);
  return m_codecData.Read(data, length, kHeaderSize);
}

CAudioFormatItem::CAudioFormatItem() : CFrameItem(kItemAudioFormat) {}

CAudioFormatItem::CAudioFormatItem(uint16_t audioType, uint8_t streamId)
    : CFrameItem(kItemAudioFormat), m_audioType(audioType), m_streamId(streamId) {}

int CAudioFormatItem::Size() const {
  if (m_audioType == 0) return kNoType;
  if (int r = m_codecData.Check(kHeaderSize); r != 0) return r;
  return kHeaderSize + m_codecData.Length();
}

// With two bytes of codec data the size is 7 + 2 = 9: type at 0, stream id at 2, D at 3 and the
// data from 7.
int CAudioFormatItem::Write(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  const int size = Size();
  if (size < 0) return kNoValidSize;
  if (capacity < size) return kNoRoom;
  StoreBE16(buffer, m_audioType);
  buffer[2] = m_streamId;
  if (int r = m_codecData.Write(buffer + 3); r != 0) return r;
  return size;
}

int CAudioFormatItem::Read(const uint8_t* data, int length) {
  if (data == nullptr) return kNoData;
  if (length < 2) return kNoTypeBytes;
  if (length < kHeaderSize) return kShorterThanHeader;
  m_audioType = LoadBE16(data);
  m_streamId = data[2];
  return m_codecData.Read(data, length, kHeaderSize);
}

}  // namespace Transport
