#pragma once
// Item type 0: the channel name, a key, the channel entries (each listing stream ids) and a nested
// packet of stream format items.
//   name length N (1), name, key length K (1), key, entry count E (1, 0..9),
//   per entry: id count n (1, 0..4) and n stream ids (1 each), then the nested packet.
// On the capture side each entry is one channel: its video stream id, then its audio stream id.
// The nested packet is this item's packet base; its format items are added through it.
#include <cstdint>

#include "shared/Memory.h"
#include "transport/Packet/FrameItem.h"
#include "transport/Packet/FramePacket.h"

namespace Transport {

class CStreamsProtocolItem : public CFrameItem, public CFramePacket {
 public:
  static constexpr int kMaxTextLength = 255;
  // Storage holds 10 entries of 5 ids; the wire carries at most 9 entries of at most 4 ids.
  static constexpr int kStoredEntries = 10;
  static constexpr int kStoredIds = 5;
  static constexpr int kMaxEntries = 9;
  static constexpr int kMaxIds = 4;

  struct Entry {
    uint8_t idCount = 0;
    uint8_t ids[kStoredIds] = {};
  };

  // Empty item, as the packet reader makes it.
  CStreamsProtocolItem();
  // Copies both texts (a null text stays missing); no entries, empty nested packet.
  CStreamsProtocolItem(const char* name, const char* key);

  // N + K + 3 + sum of (n + 1) + nested packet size, or one of these.
  static constexpr int kTextMissing = -1;  // the name or the key
  static constexpr int kNameTooLong = -3;  // longer than 255
  static constexpr int kKeyTooLong = -31;
  static constexpr int kTooManyEntries = -6;  // more than kMaxEntries
  static constexpr int kTooManyIds = -7;      // an entry with more than kMaxIds
  static constexpr int kNoNestedSize = -2;    // the nested packet's size is not positive
  int Size() const override;
  // The bytes written, or kNoBuffer, kNameTooLong, kKeyTooLong, kTooManyEntries, kTooManyIds, or
  // one of these.
  static constexpr int kTextMissingOnWrite = -2;
  static constexpr int kNoValidSize = -4;
  static constexpr int kCapacityBelowSize = -5;
  static constexpr int kNestedNotWritten = -6;
  int Write(uint8_t* buffer, int capacity) const override;
  // The bytes consumed, or kPayloadTooShort (for what its length bytes announce), kTooManyEntries,
  // kTooManyIds, or one of these.
  static constexpr int kTextsAlreadySet = -1;
  static constexpr int kNoMemoryForName = -3;
  static constexpr int kNoMemoryForKey = -31;
  static constexpr int kNestedNotRead = -4;  // nested type 0 items are refused
  int Read(const uint8_t* data, int length) override;

  using CFrameItem::GetVersion;

  const char* GetName() const { return m_name.get(); }
  const char* GetKey() const { return m_key.get(); }

  // Filled by the capture side's media streams.
  int m_entryCount = 0;
  Entry m_entries[kStoredEntries];

 private:
  // Both texts present and short enough: 0 with their lengths; else `missing`, -3 or -31.
  int CheckTexts(int missing, size_t* nameLength, size_t* keyLength) const;
  // Entries the wire can carry: 0; -6 more than 9 (or fewer than 0); -7 an entry with more than 4 ids.
  int CheckEntries() const;

  Shared::MemPtr<char> m_name;
  Shared::MemPtr<char> m_key;
};

}  // namespace Transport
