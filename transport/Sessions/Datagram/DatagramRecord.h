#pragma once
// The record a datagram session hands to its transport, one per frame item. Its 10-byte header
// travels in front of the data:
//   type (1), reserved (3), checksum (1), flags (1: bit 0 key frame), reserved (3),
//   sequence (1: low 7 bits 0..127)
// The checksum folds c = rotate-left-by-one(c XOR b) over the header (checksum byte taken as 0)
// and then over the data, starting from 0.
#include <cstddef>
#include <cstdint>

namespace Transport {

struct DatagramRecord {
  static constexpr int kHeaderSize = 10;
  static constexpr uint8_t kKeyFlag = 0x01;
  static constexpr uint8_t kSequenceMask = 0x7F;

  uint8_t type = 0;
  uint8_t reserved1[3] = {};
  uint8_t checksum = 0;
  uint8_t flags = 0;
  uint8_t reserved2[3] = {};
  uint8_t sequence = 0;
  uint32_t length = 0;            // bytes of data
  const uint8_t* data = nullptr;  // not owned

  void WriteHeader(uint8_t out[kHeaderSize]) const;
  void ReadHeader(const uint8_t in[kHeaderSize]);
};

// One step of the fold over bytes, continuing from c.
uint8_t FoldChecksum(uint8_t c, const uint8_t* bytes, size_t length);
// The record's checksum: its header with the checksum byte as 0, then its data.
uint8_t DatagramChecksum(const DatagramRecord& record);

}  // namespace Transport
