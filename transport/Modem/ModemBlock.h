#pragma once
// The modem block: how payloads travel over the serial line in data mode.
//   sent by this system:      0xC1, escaped payload, 0xC0
//   received from the peer:   0xC1, escaped checksum byte, escaped payload, 0xC0
// The checksum byte is the datagram fold (FoldChecksum) of the payload, from 0.
// Inside a block the framing bytes, the escape byte itself, '+' (so that the payload can never
// form the modem's "+++" escape) and CR are escaped as 0xDB followed by 0xDC..0xE0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/Modem/ByteRing.h"

namespace Transport {

inline constexpr uint8_t kBlockBegin = 0xC1;
inline constexpr uint8_t kBlockEnd = 0xC0;
inline constexpr uint8_t kBlockEscape = 0xDB;

// Results of ReadModemBlock.
inline constexpr int kBlockNoBegin = -1;     // the ring holds no 0xC1
inline constexpr int kBlockNoChecksum = -2;  // the ring ends before the checksum byte
inline constexpr int kBlockNoEnd = -3;       // the ring ends before the 0xC0
inline constexpr int kBlockTooLarge = -5;    // the payload exceeds the capacity
inline constexpr int kBlockBadChecksum = -21;
inline constexpr int kBlockBadEscape = -22;  // 0xDB followed by a byte outside 0xDC..0xE0

// Writes the escaped form of byte into out (1 or 2 bytes); the count written.
int EscapeByte(uint8_t byte, uint8_t out[2]);
// The byte that 0xDB followed by code stands for; false when code is not an escape code.
bool UnescapeByte(uint8_t code, uint8_t* byte);
// The length of the escaped form of data.
size_t EscapedLength(const uint8_t* data, size_t length);
// Appends the escaped form of data to the ring; the caller checks the room first.
void PutEscaped(ByteRing& ring, const uint8_t* data, size_t length);

// A whole block as the peer sends it (with its checksum byte), for peers and tests.
std::vector<uint8_t> MakeCheckedBlock(const uint8_t* payload, size_t length);

// Removes the oldest block from the ring and unescapes its payload into out: the payload length,
// or a result above. A block that fails still leaves the ring, so a bad block costs only itself.
// A 0xC1 inside a block starts the block over ("begin without end"). `onNote`, when given,
// receives the trace lines of what was skipped.
int ReadModemBlock(ByteRing& ring, uint8_t* out, int capacity, void (*onNote)(const char* text) = nullptr);

}  // namespace Transport
