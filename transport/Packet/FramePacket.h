#pragma once
// The frame packet: a counted list of typed items. Everything between capture sides, stream
// servers and players, and everything in a clip file, travels in this form:
//   count (1 byte, 0..255), then per item: type (2), payload length L (4), payload (L)
// with every number big-endian. The packet owns the items it holds.
#include <cstdint>
#include <memory>

#include "transport/Packet/FrameItem.h"

namespace Transport {

class CFramePacket {
 public:
  static constexpr int kTableSize = 256;
  static constexpr int kMaxItems = 255;
  static constexpr int kItemHeaderSize = 6;

  // Reader results.
  static constexpr int kReadNoData = -1;
  static constexpr int kReadEmpty = -2;
  static constexpr int kReadNoType = -4;    // fewer than 2 bytes for a type, or no item made
  static constexpr int kReadNoLength = -5;  // fewer than 4 bytes for a length, a payload running
                                            // past the data, or an item's Read failed
  static constexpr int kReadMismatch = -6;  // an item consumed other than its declared length

  explicit CFramePacket(int32_t version);
  virtual ~CFramePacket();
  CFramePacket(const CFramePacket&) = delete;
  CFramePacket& operator=(const CFramePacket&) = delete;

  // Appends item and takes ownership of it: 1. 0, with ownership left to the caller, when there
  // is no table, the item is null or of type -1, or 255 items are held.
  int AddItem(CFrameItem* item);
  // The same for an owned item: 1 with item taken (left empty); 0 with item still the caller's.
  int AddItem(std::unique_ptr<CFrameItem>& item);
  template <class Item>
  int AddItem(std::unique_ptr<Item>& item) {
    std::unique_ptr<CFrameItem> base(std::move(item));
    const int added = AddItem(base);
    item.reset(static_cast<Item*>(base.release()));
    return added;
  }
  // The item at index, or null when index is outside the items held.
  CFrameItem* GetItem(int index) const;
  // The number of items; -1 without a table.
  int GetCount() const;
  // The bytes Write will produce: 1 + sum of (item size + 6), or one of these.
  static constexpr int kNoTable = -1;  // or a size beyond 32 bits
  static constexpr int kNullItem = -2;
  static constexpr int kUntypedItem = -3;  // an item of type kItemNone
  static constexpr int kNegativeItemSize = -4;
  int GetSize() const;
  // Writes the packet: 1 with the byte count in *written, or 0 with *written left at 0.
  int Write(uint8_t* buffer, int capacity, int* written) const;
  // Parses a packet, replacing the items held: the bytes consumed or a kRead* code. On failure
  // the items read before it stay in the packet.
  int Read(const uint8_t* data, int length);
  // The time stamp of the last video or audio frame item read; 0 before one, -1 without a table.
  int64_t GetTime() const;
  // Gives up the table without deleting the items (for a packet that only borrowed them); the
  // packet is then empty and takes no more items.
  void DetachItems();

  int32_t GetPacketVersion() const { return m_packetVersion; }

 protected:
  // Reads items; a nested packet (inside a streams protocol item) refuses further nesting, so
  // that hostile input cannot recurse without end.
  int ReadItems(const uint8_t* data, int length, bool nested);

 private:
  void DeleteItems();

  int32_t m_packetVersion;
  int m_count = 0;
  std::unique_ptr<CFrameItem*[]> m_items;
  int64_t m_time = 0;
};

}  // namespace Transport
