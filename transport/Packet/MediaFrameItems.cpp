/*
 * Stores a private copy of one coded frame and converts it to and from the header layout its
 * version selects. An item gets its data once, from the constructor or from Read, and the version
 * must be set before Size, Write or Read is called. The network layout is not symmetric: the
 * written header carries a stream id that the read one lacks.
 */
#include "transport/Packet/MediaFrameItems.h"

#include <cstring>

#include "transport/Packet/ByteOrder.h"

namespace Transport {
namespace {

// Key flag (1) and time (4), the same length for both versions when reading.
constexpr int kReadHeaderSize = 5;

// A copy of the frame followed by `padding` zero bytes; null when memory runs out.
uint8_t* CopyFrame(const uint8_t* data, int length, int padding) {
  auto* copy = static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length) + padding, false));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, data, static_cast<size_t>(length));
  std::memset(copy + length, 0, static_cast<size_t>(padding));
  return copy;
}

}  // namespace

CMediaFrameItem::CMediaFrameItem(int32_t type, const uint8_t* data, int length, int keyFlag, uint8_t streamId)
    : CFrameItem(type), m_keyFlag(keyFlag), m_streamId(streamId) {
  if (data == nullptr || length <= 0) return;
  m_data.reset(CopyFrame(data, length, kReadPadding));
  // The length stays 0 when the copy fails, so the item counts as not writable.
  if (m_data) m_length = length;
}

bool CMediaFrameItem::IsWritable() const {
  return m_data && m_length > 0 && (m_type == kItemVideoFrame || m_type == kItemAudioFrame);
}

int CMediaFrameItem::Size() const {
  if (!IsWritable()) return kNotWritable;
  // The six bytes are stream id, key flag and time; clip files drop the stream id. A 100-byte
  // frame takes 106 bytes or 105.
  if (m_version == kNetworkVersion) return m_length <= INT32_MAX - 6 ? m_length + 6 : kNotWritable;
  if (m_version == kClipFileVersion) return m_length <= INT32_MAX - 5 ? m_length + 5 : kNotWritable;
  return kSizeOfOtherVersion;
}

int CMediaFrameItem::Write(uint8_t* buffer, int capacity) const {
  if (!IsWritable()) return kNotWritable;
  if (buffer == nullptr || capacity < Size()) return kNoRoomForItem;
  // Keeps the low 32 bits: a time of 4294967301 is written as 5.
  const uint32_t time = static_cast<uint32_t>(m_time);
  int pos = 0;
  if (m_version == kNetworkVersion) {
    if (capacity < 2) return kNoRoomForIds;
    buffer[pos++] = m_streamId;
    buffer[pos++] = m_keyFlag ? 1 : 0;
    if (capacity - pos < 4) return kNoRoomForHeader;
    StoreBE32(buffer + pos, time);
  } else if (m_version == kClipFileVersion) {
    if (capacity < kReadHeaderSize) return kNoRoomForHeader;
    buffer[pos++] = m_keyFlag ? 1 : 0;
    StoreLE32(buffer + pos, time);
  } else {
    return kOtherVersion;
  }
  pos += 4;
  if (capacity - pos < m_length) return kNoRoomForData;
  std::memcpy(buffer + pos, m_data.get(), static_cast<size_t>(m_length));
  return pos + m_length;
}

int CMediaFrameItem::Read(const uint8_t* data, int length) {
  // An item can be filled only once; a second Read is refused rather than replacing the frame.
  if (m_data || data == nullptr) return kAlreadyHoldsData;
  if (length <= kReadHeaderSize) return kNoFrameBehindHeader;
  if (m_version != kNetworkVersion && m_version != kClipFileVersion) return kOtherVersion;
  // Only the byte 1 marks a key frame; any other value reads as not key.
  m_keyFlag = data[0] == 1 ? 1 : 0;
  m_time = m_version == kNetworkVersion ? LoadBE32(data + 1) : LoadLE32(data + 1);
  const int frameLength = length - kReadHeaderSize;
  // The largest payload accepted is thus 1000005 bytes, header included.
  if (frameLength < 1 || frameLength > kMaxFrameBytes) return kFrameSizeOutOfRange;
  m_data.reset(CopyFrame(data + kReadHeaderSize, frameLength, kReadPadding));
  if (!m_data) return kNoMemory;
  m_length = frameLength;
  // The frame takes up all the rest of the payload, so this matches the length the packet reader
  // compares with.
  return length;
}

}  // namespace Transport
