/*
 * Builds and parses one payload made of two short texts, a table of id lists and a nested packet,
 * the last being the item's own packet base. Size and Write share the text and entry checks, and
 * Write compares the capacity with Size, so a layout change must be made in Size, Write and Read
 * together. Read works front to back on an item that has no texts yet.
 */
#include "transport/Packet/StreamsProtocolItem.h"

#include <cstring>

#include "shared/LogHook.h"

namespace Transport {
CStreamsProtocolItem::CStreamsProtocolItem()
    : CFrameItem(kItemStreamsProtocol), CFramePacket(kNetworkVersion) {}

CStreamsProtocolItem::CStreamsProtocolItem(const char* name, const char* key)
    : CFrameItem(kItemStreamsProtocol),
      CFramePacket(kNetworkVersion),
      m_name(Shared::DuplicateString(name)),
      m_key(Shared::DuplicateString(key)) {}

int CStreamsProtocolItem::CheckTexts(int missing, size_t* nameLength, size_t* keyLength) const {
  // Size and Write pass different codes for a missing text, -1 and -2.
  if (!m_name || !m_key) return missing;
  *nameLength = std::strlen(m_name.get());
  *keyLength = std::strlen(m_key.get());
  if (*nameLength > kMaxTextLength) return kNameTooLong;
  if (*keyLength > kMaxTextLength) return kKeyTooLong;
  return 0;
}

int CStreamsProtocolItem::CheckEntries() const {
  // The count is a public field, so it is checked before it is used to index the entries.
  if (m_entryCount < 0 || m_entryCount > kMaxEntries) return kTooManyEntries;
  for (int i = 0; i < m_entryCount; ++i)
    if (m_entries[i].idCount > kMaxIds) return kTooManyIds;
  return 0;
}

int CStreamsProtocolItem::Size() const {
  size_t nameLength = 0, keyLength = 0;
  if (int r = CheckTexts(kTextMissing, &nameLength, &keyLength); r != 0) return r;
  // No size for what Write refuses, so that a packet holding this item cannot seem writable.
  if (int r = CheckEntries(); r != 0) return r;
  const int nested = GetSize();
  if (nested <= 0) return kNoNestedSize;
  // The 3 covers two text length bytes and the entry count. "ch" and "rk" with entries of 2 and 1
  // ids and a nested packet of 14 bytes give 4 + 3 + 3 + 2 + 14 = 26.
  int64_t size = int64_t(nameLength) + int64_t(keyLength) + 3;
  for (int i = 0; i < m_entryCount; ++i) size += m_entries[i].idCount + 1;
  size += nested;
  return size > INT32_MAX ? kNoNestedSize : static_cast<int>(size);
}

int CStreamsProtocolItem::Write(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr) return kNoBuffer;
  size_t nameLength = 0, keyLength = 0;
  if (int r = CheckTexts(kTextMissingOnWrite, &nameLength, &keyLength); r != 0) return r;
  Shared::LogScope("CStreamsProtocolItem::WriteContent");
  Shared::LogLine("count = %i.\n", m_entryCount);
  if (int r = CheckEntries(); r != 0) return r;
  const int size = Size();
  if (size < 1) return kNoValidSize;
  if (capacity < size) return kCapacityBelowSize;

  int pos = 0;
  buffer[pos++] = static_cast<uint8_t>(nameLength);
  std::memcpy(buffer + pos, m_name.get(), nameLength);
  pos += static_cast<int>(nameLength);
  buffer[pos++] = static_cast<uint8_t>(keyLength);
  std::memcpy(buffer + pos, m_key.get(), keyLength);
  pos += static_cast<int>(keyLength);
  buffer[pos++] = static_cast<uint8_t>(m_entryCount);
  for (int i = 0; i < m_entryCount; ++i) {
    const Entry& entry = m_entries[i];
    buffer[pos++] = entry.idCount;
    for (int k = 0; k < entry.idCount; ++k) buffer[pos++] = entry.ids[k];
  }
  int nested = 0;
  // The class name is needed, since this class's own Write hides the packet's.
  if (CFramePacket::Write(buffer + pos, capacity - pos, &nested) != 1) return kNestedNotWritten;
  return pos + nested;
}

int CStreamsProtocolItem::Read(const uint8_t* data, int length) {
  // A read that failed after the name was stored also leaves the item refusing another read.
  if (m_name || m_key) return kTextsAlreadySet;
  if (data == nullptr || length < 2) return kPayloadTooShort;
  int pos = 0;
  // Reads one length-prefixed text: 0, -2 when the payload ends before it does, or noMemory.
  auto readText = [&](Shared::MemPtr<char>& out, int noMemory) -> int {
    if (length - pos < 1) return kPayloadTooShort;
    const int n = data[pos++];
    if (length - pos < n) return kPayloadTooShort;
    out.reset(Shared::DuplicateStringRange(reinterpret_cast<const char*>(data + pos), n));
    if (!out) return noMemory;
    pos += n;
    return 0;
  };
  if (int r = readText(m_name, kNoMemoryForName); r != 0) return r;
  if (int r = readText(m_key, kNoMemoryForKey); r != 0) return r;
  if (length - pos < 1) return kPayloadTooShort;
  const int entries = data[pos++];
  if (entries > kMaxEntries) return kTooManyEntries;
  m_entryCount = entries;
  for (int i = 0; i < entries; ++i) {
    if (length - pos < 1) return kPayloadTooShort;
    const int ids = data[pos++];
    if (ids > kMaxIds) return kTooManyIds;
    if (length - pos < ids) return kPayloadTooShort;
    m_entries[i].idCount = static_cast<uint8_t>(ids);
    std::memcpy(m_entries[i].ids, data + pos, ids);
    pos += ids;
  }
  // The nested packet must be there even when it holds no items: a single zero byte is enough.
  const int nested = ReadItems(data + pos, length - pos, true);
  if (nested <= 0) return kNestedNotRead;
  return pos + nested;
}

}  // namespace Transport
