/*
 * Converts a record's header to and from its ten wire bytes and computes the checksum over header
 * and data. DatagramChecksum builds the header through WriteHeader, so both ends fold exactly the
 * bytes that travel.
 */
#include "transport/Sessions/Datagram/DatagramRecord.h"

#include <algorithm>

namespace Transport {

void DatagramRecord::WriteHeader(uint8_t out[kHeaderSize]) const {
  out[0] = type;
  std::copy(reserved1, reserved1 + 3, out + 1);
  out[4] = checksum;
  out[5] = flags;
  std::copy(reserved2, reserved2 + 3, out + 6);
  out[9] = sequence;
}

// Leaves length and data alone; the caller sets them before computing a checksum.
void DatagramRecord::ReadHeader(const uint8_t in[kHeaderSize]) {
  type = in[0];
  std::copy(in + 1, in + 4, reserved1);
  checksum = in[4];
  flags = in[5];
  std::copy(in + 6, in + 9, reserved2);
  sequence = in[9];
}

uint8_t FoldChecksum(uint8_t c, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t x = c ^ bytes[i];
    // Rotation makes byte order count: 0x81 becomes 0x03, bit 7 wrapping to bit 0.
    c = static_cast<uint8_t>((x << 1) | (x >> 7));
  }
  return c;
}

uint8_t DatagramChecksum(const DatagramRecord& record) {
  uint8_t header[DatagramRecord::kHeaderSize];
  record.WriteHeader(header);
  // Lets the result match whether or not record.checksum is already filled in.
  header[4] = 0;
  const uint8_t c = FoldChecksum(0, header, sizeof header);
  return record.data != nullptr ? FoldChecksum(c, record.data, record.length) : c;
}

}  // namespace Transport
