/*
 * Holds a list of items in a fixed table and turns it into the counted wire form and back. Writing
 * asks each item for its size, puts that in the item's header and lets the item fill in the
 * payload. Reading walks the same layout, has the factory make an object for each accepted type
 * and lets it parse exactly its declared bytes. The table may be absent, after a failed allocation
 * or a detach, so the methods test for it before use.
 */
#include "transport/Packet/FramePacket.h"

#include <new>

#include "transport/Packet/ByteOrder.h"
#include "transport/Packet/ItemFactory.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {

// The trailing parentheses set all slots to null, and a failed allocation gives a null table
// instead of an exception.
CFramePacket::CFramePacket(int32_t version)
    : m_packetVersion(version), m_items(new (std::nothrow) CFrameItem*[kTableSize]()) {}

CFramePacket::~CFramePacket() { DeleteItems(); }

void CFramePacket::DeleteItems() {
  if (!m_items) return;
  for (int i = 0; i < m_count; ++i) {
    delete m_items[i];
    m_items[i] = nullptr;
  }
  m_count = 0;
}

int CFramePacket::AddItem(CFrameItem* item) {
  // The limit is 255 and not the table's 256 because the count travels in one byte.
  if (!m_items || item == nullptr || item->GetType() == kItemNone || m_count >= kMaxItems) return 0;
  m_items[m_count++] = item;
  return 1;
}

int CFramePacket::AddItem(std::unique_ptr<CFrameItem>& item) {
  if (!AddItem(item.get())) return 0;
  // Released only once the table holds the pointer, so there is one owner on either outcome.
  item.release();
  return 1;
}

CFrameItem* CFramePacket::GetItem(int index) const {
  if (!m_items || index < 0 || index >= m_count || index >= kTableSize) return nullptr;
  return m_items[index];
}

int CFramePacket::GetCount() const { return m_items ? m_count : -1; }

int CFramePacket::GetSize() const {
  if (!m_items || m_count < 0 || m_count > kMaxItems) return kNoTable;
  // Starts at 1 for the count byte and sums in 64 bits, as many large items could overflow an int.
  // A bandwidth item (5) and an empty item (0) give 1 + 11 + 6 = 18.
  int64_t total = 1;
  for (int i = 0; i < m_count; ++i) {
    const CFrameItem* item = m_items[i];
    if (item == nullptr) return kNullItem;
    if (item->GetType() == kItemNone) return kUntypedItem;
    int size = item->Size();
    if (size < 0) return kNegativeItemSize;
    total += int64_t{size} + kItemHeaderSize;
  }
  return total > INT32_MAX ? kNoTable : static_cast<int>(total);
}

// A failure may leave part of a packet in the buffer; *written is set only after the last item.
int CFramePacket::Write(uint8_t* buffer, int capacity, int* written) const {
  if (written != nullptr) *written = 0;
  if (!m_items || buffer == nullptr || written == nullptr || m_count > kMaxItems || capacity <= 0) return 0;
  buffer[0] = static_cast<uint8_t>(m_count);
  int pos = 1;
  for (int i = 0; i < m_count; ++i) {
    const CFrameItem* item = m_items[i];
    if (item == nullptr || item->GetType() == kItemNone) return 0;
    int size = item->Size();
    if (size < 0) return 0;
    // Compares by subtraction, since pos + size could overflow for a huge item.
    if (capacity - pos < kItemHeaderSize || capacity - pos - kItemHeaderSize < size) return 0;
    StoreBE16(buffer + pos, static_cast<uint16_t>(item->GetType()));
    StoreBE32(buffer + pos + 2, static_cast<uint32_t>(size));
    pos += kItemHeaderSize;
    // The length is already in the item header, so any other count would put the following items
    // out of step.
    if (item->Write(buffer + pos, capacity - pos) != size) return 0;
    pos += size;
  }
  *written = pos;
  return 1;
}

int CFramePacket::Read(const uint8_t* data, int length) { return ReadItems(data, length, false); }

int CFramePacket::ReadItems(const uint8_t* data, int length, bool nested) {
  if (data == nullptr) return kReadNoData;
  if (length <= 0) return kReadEmpty;
  // Null or empty input returns before this, leaving the old items untouched; any other input
  // drops them first.
  DeleteItems();
  m_time = 0;
  if (!m_items) return kReadNoType;
  const int count = data[0];
  int pos = 1;
  for (int i = 0; i < count; ++i) {
    if (length - pos < 2) return kReadNoType;
    const int type = LoadBE16(data + pos);
    pos += 2;
    if (length - pos < 4) return kReadNoLength;
    const uint32_t declared = LoadBE32(data + pos);
    pos += 4;
    // A payload must lie inside the data; an item is never handed bytes that are not there.
    if (declared > static_cast<uint32_t>(length - pos)) return kReadNoLength;
    const int payload = static_cast<int>(declared);
    // Skipped items are not stored, so GetCount can be lower than the count byte.
    if (!IsReceivedItemType(type)) {
      pos += payload;
      continue;
    }
    if (nested && type == kItemStreamsProtocol) return kReadNoType;
    std::unique_ptr<CFrameItem> item = NewReceivedItem(type);
    if (!item) return kReadNoType;
    const bool isFrame = type == kItemVideoFrame || type == kItemAudioFrame;
    // Must come before Read, because the version selects the byte order of the time stamp.
    if (isFrame) item->SetVersion(m_packetVersion);
    int consumed = item->Read(data + pos, payload);
    if (consumed < 0) return kReadNoLength;
    if (consumed != payload) return kReadMismatch;
    if (isFrame) m_time = static_cast<const CMediaFrameItem*>(item.get())->GetTime();
    // Needs no bound check: the items were cleared above and count is at most 255.
    m_items[m_count++] = item.release();
    pos += payload;
  }
  // Bytes behind the last item are not an error; the caller sees them as a result below length.
  return pos;
}

int64_t CFramePacket::GetTime() const { return m_items ? m_time : -1; }

void CFramePacket::DetachItems() {
  // Frees only the pointer array, so whoever lent the items must still delete them.
  m_items.reset();
  m_count = 0;
}

}  // namespace Transport
