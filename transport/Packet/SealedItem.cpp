/*
 * Sizes and writes an item body either in plain or enciphered behind a length prefix, while
 * derived classes supply the body through BodySize and WriteBody. Write takes the room it needs
 * from Size, builds seal value and body in a temporary buffer and lets the key encipher that into
 * the caller's buffer. The key must outlive its use here.
 */
#include "transport/Packet/SealedItem.h"

#include "shared/Memory.h"
#include "transport/Packet/ByteOrder.h"

namespace Transport {

CSealedItem::CSealedItem(int32_t type, IPublicKey* key, uint32_t value)
    : CFrameItem(type), m_key(key), m_sealValue(value) {}

void CSealedItem::SetKey(IPublicKey* key, uint32_t value) {
  m_key = key;
  m_sealValue = value;
}

int CSealedItem::Size() const {
  const int body = BodySize();
  if (body < 0) return body;
  if (m_key == nullptr) return body;
  const int64_t block = m_key->Size();
  const int64_t overhead = m_key->Overhead();
  if (block <= 0 || overhead < 0) return kKeyGivesNoSize;
  const int64_t plain = int64_t{kSealValueSize} + body + overhead;
  // Rounds up to whole blocks: with a block of 64 and an overhead of 11, a body of 50 gives 65, so
  // two blocks and 130 bytes.
  const int64_t sealed = kLengthPrefixSize + (plain + block - 1) / block * block;
  return sealed > INT32_MAX ? kKeyGivesNoSize : static_cast<int>(sealed);
}

int CSealedItem::Write(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  const int body = BodySize();
  if (body < 0 || capacity < body) return kNoRoomForSealed;
  if (m_key == nullptr) return WriteBody(buffer, capacity);
  // The enciphered block goes straight into the buffer, so the buffer must hold all of it.
  const int size = Size();
  if (size < 0 || capacity < size) return kNoRoomForSealed;
  Shared::MemPtr<uint8_t> plain(static_cast<uint8_t*>(Shared::MemAlloc(body + kSealValueSize, false)));
  if (!plain) return kNoMemory;
  StoreBE32(plain.get(), m_sealValue);
  if (body > 0 && WriteBody(plain.get() + kSealValueSize, body) != body) return kBodyMiswritten;
  const int sealed = m_key->Encrypt(plain.get(), body + kSealValueSize, buffer + kLengthPrefixSize,
                                    size - kLengthPrefixSize);
  // The prefix has 16 bits and cannot announce a longer block.
  if (sealed < 0 || sealed > size - kLengthPrefixSize || sealed > 0xFFFF) return kKeyFailed;
  StoreBE16(buffer, static_cast<uint16_t>(sealed));
  return sealed + kLengthPrefixSize;
}

int CSealedItem::Read(const uint8_t*, int) { return 0; }

}  // namespace Transport
