/*
 * Frames a payload for the line and reads it back: a begin byte, the checksum, the payload and an
 * end byte, with the checksum and payload escaped. Writing and reading use the same escape table,
 * so its order is part of the format. MakeCheckedBlock builds a block in memory, while
 * ReadModemBlock removes one from a ring as it reads.
 */
#include "transport/Modem/ModemBlock.h"

#include "transport/Sessions/Datagram/DatagramRecord.h"

namespace Transport {
namespace {

// The byte an escape pair stands for, by its second byte 0xDC..0xE0.
constexpr uint8_t kEscaped[] = {kBlockEnd, kBlockEscape, '+', '\r', kBlockBegin};
constexpr uint8_t kFirstEscapeCode = 0xDC;

bool NeedsEscape(uint8_t byte) {
  for (uint8_t e : kEscaped)
    if (e == byte) return true;
  return false;
}

void Note(void (*onNote)(const char*), const char* text) {
  if (onNote != nullptr) onNote(text);
}

}  // namespace

int EscapeByte(uint8_t byte, uint8_t out[2]) {
  // The position in the table gives the code: '+' is at index 2 and goes out as kBlockEscape,
  // 0xDE.
  for (uint8_t i = 0; i < sizeof kEscaped; ++i)
    if (kEscaped[i] == byte) {
      out[0] = kBlockEscape;
      out[1] = static_cast<uint8_t>(kFirstEscapeCode + i);
      return 2;
    }
  out[0] = byte;
  return 1;
}

bool UnescapeByte(uint8_t code, uint8_t* byte) {
  if (code < kFirstEscapeCode || code >= kFirstEscapeCode + sizeof kEscaped) return false;
  *byte = kEscaped[code - kFirstEscapeCode];
  return true;
}

size_t EscapedLength(const uint8_t* data, size_t length) {
  size_t n = length;
  for (size_t i = 0; i < length; ++i) n += NeedsEscape(data[i]) ? 1 : 0;
  return n;
}

// The ring needs EscapedLength(data, length) bytes free beforehand, as bytes that find it full are
// dropped.
void PutEscaped(ByteRing& ring, const uint8_t* data, size_t length) {
  uint8_t pair[2];
  for (size_t i = 0; i < length; ++i) {
    const int n = EscapeByte(data[i], pair);
    for (int k = 0; k < n; ++k) ring.Put(pair[k]);
  }
}

std::vector<uint8_t> MakeCheckedBlock(const uint8_t* payload, size_t length) {
  std::vector<uint8_t> block{kBlockBegin};
  uint8_t pair[2];
  // Taken over the payload before escaping, to match the reader, which folds bytes after
  // unescaping them.
  const uint8_t checksum = FoldChecksum(0, payload, length);
  auto append = [&](uint8_t b) {
    const int n = EscapeByte(b, pair);
    block.insert(block.end(), pair, pair + n);
  };
  append(checksum);
  for (size_t i = 0; i < length; ++i) append(payload[i]);
  block.push_back(kBlockEnd);
  return block;
}

int ReadModemBlock(ByteRing& ring, uint8_t* out, int capacity, void (*onNote)(const char*)) {
  // Skip to the next 0xC1.
  while (!ring.Empty() && ring.At(0) != kBlockBegin) ring.DropOldest(1);
  if (ring.Empty()) return kBlockNoBegin;
  ring.DropOldest(1);

  bool haveChecksum = false;
  bool badEscape = false;
  uint8_t checksum = 0;
  uint8_t fold = 0;
  int size = 0;
  for (;;) {
    // Bytes already read are not put back, so a block whose end has not arrived is lost once
    // reading starts.
    if (ring.Empty()) return haveChecksum ? kBlockNoEnd : kBlockNoChecksum;
    uint8_t byte = ring.At(0);
    ring.DropOldest(1);
    if (byte == kBlockBegin) {
      Note(onNote, "\nBEGIN without END...\n");
      haveChecksum = badEscape = false;
      fold = 0;
      size = 0;
      continue;
    }
    if (byte == kBlockEnd) break;
    if (byte == kBlockEscape) {
      if (ring.Empty()) return haveChecksum ? kBlockNoEnd : kBlockNoChecksum;
      const uint8_t code = ring.At(0);
      if (!UnescapeByte(code, &byte)) {
        // The pair yields no byte; a framing byte after the escape still frames, so a damaged
        // block can never swallow the start of the next one.
        Note(onNote, "\nInvalid Escape sequence...\n");
        badEscape = true;
        // A framing byte stays in the ring, and the next pass handles it as a begin or an end.
        if (code != kBlockBegin && code != kBlockEnd) ring.DropOldest(1);
        continue;
      }
      ring.DropOldest(1);
    }
    if (!haveChecksum) {
      checksum = byte;
      haveChecksum = true;
      continue;
    }
    fold = FoldChecksum(fold, &byte, 1);
    if (size < capacity && out != nullptr) out[size] = byte;
    // Counts on past capacity, so an oversized block is still read to its end and the ring is left
    // at what follows it.
    ++size;
  }
  if (!haveChecksum) return kBlockNoChecksum;
  if (badEscape) return kBlockBadEscape;
  if (size > capacity) return kBlockTooLarge;
  if (fold != checksum) return kBlockBadChecksum;
  return size;
}

}  // namespace Transport
