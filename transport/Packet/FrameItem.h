#pragma once
// The abstract frame item: one typed entry of a frame packet. On the wire an item is its type
// (2 bytes), its payload length (4 bytes) and the payload, whose layout each item class fixes.
#include <cstdint>

namespace Transport {

// Item type numbers.
enum ItemType : int32_t {
  kItemNone = -1,  // never added to a packet or written (0xFFFF on the wire)
  kItemStreamsProtocol = 0,
  kItemVideoFormat = 1,
  kItemAudioFormat = 2,
  kItemTextPair = 3,
  kItemVideoFrame = 4,
  kItemAudioFrame = 5,
  kItemBandwidth = 6,
  kItemKeepAlive = 7,
  kItemBuffer = 8,
  kItemFlag = 9,
  kItemStartSending = 15,
  kItemStopSending = 16,
  kItemStreamTime = 17,
  kItemMarker = 18,
  kItemPicture = 19,
  kItemNoAccess = 20,
  kItemNoAccessCode = 21,
};

// Packet versions: 0 on the network, 1 in clip files. Frame items take the packet's version,
// which selects their header layout.
inline constexpr int32_t kNetworkVersion = 0;
inline constexpr int32_t kClipFileVersion = 1;

class CFrameItem {
 public:
  explicit CFrameItem(int32_t type) : m_type(type) {}
  virtual ~CFrameItem() = default;
  CFrameItem(const CFrameItem&) = delete;
  CFrameItem& operator=(const CFrameItem&) = delete;

  // Codes most item types share; each type's header lists its own.
  static constexpr int kNoBuffer = -1;         // a writer got no buffer
  static constexpr int kNoData = -1;           // a reader got no data
  static constexpr int kNotWritable = -1;      // no data, the wrong type, or empty
  static constexpr int kNotReadable = -1;      // an item this side never reads
  static constexpr int kPayloadTooShort = -2;  // a fixed-size reader: fewer bytes than the item
  static constexpr int kNoRoom = -3;           // a fixed-size writer: capacity below the size

  // Payload length in bytes, negative when the item cannot be written.
  virtual int Size() const = 0;
  // Writes the payload into buffer; the bytes written or a negative code.
  virtual int Write(uint8_t* buffer, int capacity) const = 0;
  // Parses a payload of exactly `length` bytes; the bytes consumed or a negative code. Never reads
  // beyond `length`.
  virtual int Read(const uint8_t* data, int length) = 0;

  int32_t GetType() const { return m_type; }
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }

 protected:
  int32_t m_type;
  int32_t m_version = 0;
};

}  // namespace Transport
