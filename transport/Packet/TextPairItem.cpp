/*
 * Implements two item bodies for the sealed base class: a pair of length-prefixed texts, and a
 * kind byte followed by a length-prefixed data block. The base asks BodySize for the room and then
 * calls WriteBody, which repeats the presence checks and also enforces the 255-byte limits. Both
 * items own copies of what they are given.
 */
#include "transport/Packet/TextPairItem.h"

#include <cstring>

namespace Transport {

CTextPairItem::CTextPairItem() : CSealedItem(kItemTextPair, nullptr, 0) {}

CTextPairItem::CTextPairItem(const char* first, const char* second, IPublicKey* key, uint32_t value)
    : CSealedItem(kItemTextPair, key, value),
      m_first(Shared::DuplicateString(first)),
      m_second(Shared::DuplicateString(second)) {}

int CTextPairItem::BodySize() const {
  if (!m_first || !m_second) return kNoBody;
  // The 2 stands for the length bytes. The 255 limit is left to WriteBody, so a size from here
  // does not promise that the body can be written.
  const size_t total = std::strlen(m_first.get()) + std::strlen(m_second.get()) + 2;
  return total > INT32_MAX ? kNoBody : static_cast<int>(total);
}

int CTextPairItem::WriteBody(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  if (!m_first || !m_second) return kBodyPartMissing;
  const size_t firstLength = std::strlen(m_first.get());
  const size_t secondLength = std::strlen(m_second.get());
  if (firstLength > kMaxTextLength || secondLength > kMaxTextLength) return kBodyTooLong;
  const int total = static_cast<int>(firstLength + secondLength + 2);
  if (capacity < total) return kNoRoomForBody;
  int pos = 0;
  buffer[pos++] = static_cast<uint8_t>(firstLength);
  std::memcpy(buffer + pos, m_first.get(), firstLength);
  pos += static_cast<int>(firstLength);
  buffer[pos++] = static_cast<uint8_t>(secondLength);
  std::memcpy(buffer + pos, m_second.get(), secondLength);
  return total;
}

int CTextPairItem::ReadBody(const uint8_t* data, int length) {
  if (m_first || m_second) return kTextsAlreadySet;
  if (data == nullptr || length <= 2) return kPayloadTooShort;
  const int firstLength = data[0];
  // Counting both length bytes here also keeps the next index inside the body: a first length of 5
  // needs 7 bytes, and the second length is at index 6.
  if (length < firstLength + 2) return kPayloadTooShort;
  const int secondLength = data[1 + firstLength];
  if (length < firstLength + secondLength + 2) return kPayloadTooShort;
  m_first.reset(Shared::DuplicateStringRange(reinterpret_cast<const char*>(data + 1), firstLength));
  if (!m_first) return kNoMemoryForFirst;
  m_second.reset(
      Shared::DuplicateStringRange(reinterpret_cast<const char*>(data + 2 + firstLength), secondLength));
  if (!m_second) {
    // Drops the first text so that the item counts as unread and can be read again.
    m_first.reset();
    return kNoMemoryForSecond;
  }
  return firstLength + secondLength + 2;
}

CBufferItem::CBufferItem(uint8_t kind, const uint8_t* data, int length, IPublicKey* key, uint32_t value)
    : CSealedItem(kItemBuffer, key, value), m_kind(kind) {
  // The result is not kept: if the copy fails, the item has no data and BodySize reports kNoBody.
  if (data != nullptr && length > 0) SetData(data, length);
}

int CBufferItem::SetData(const uint8_t* data, int length) {
  if (data == nullptr || length < 0) return kBadData;
  // Copying before the old data is released keeps that data when memory runs out.
  Shared::MemPtr<uint8_t> copy;
  if (length > 0) {
    copy.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length), false)));
    if (!copy) return kNoMemoryForCopy;
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
  }
  // With length 0 the copy is null, so the item has no body afterwards.
  m_data = std::move(copy);
  m_length = length;
  return 0;
}

int CBufferItem::BodySize() const {
  if (!m_data) return kNoBody;
  return m_length + 2;
}

int CBufferItem::WriteBody(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  if (!m_data) return kBodyPartMissing;
  if (m_length > kMaxDataLength) return kBodyTooLong;
  if (capacity < m_length + 2) return kNoRoomForBody;
  buffer[0] = m_kind;
  buffer[1] = static_cast<uint8_t>(m_length);
  std::memcpy(buffer + 2, m_data.get(), static_cast<size_t>(m_length));
  return m_length + 2;
}

int CBufferItem::ReadBody(const uint8_t*, int) { return 0; }

}  // namespace Transport
