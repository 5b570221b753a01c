#pragma once
// The driver's data-mode input: sorts the bytes from the line into complete blocks in the
// receive ring, one byte at a time, and spots the two in-band signals:
//   three '+' in a row: the peer asks to leave data mode (the call is ending);
//   six 0xC1 in a row: the peer restarts, and everything received so far is discarded.
// A block that does not fit in the ring is dropped as a whole, and reception resumes at the next
// 0xC1, so complete blocks already held are never cut.
#include <cstddef>
#include <cstdint>

#include "transport/Modem/ByteRing.h"

namespace Transport {

class BlockReceiver {
 public:
  static constexpr int kPlusesToHangUp = 3;
  static constexpr int kBeginsToResync = 6;

  enum class Event { None, BlockComplete, HangUp, Resync, Overflow };

  // ring is not owned; the caller holds its lock around every call.
  explicit BlockReceiver(ByteRing& ring) : m_ring(ring) {}

  Event Feed(uint8_t byte);
  // Complete blocks in the ring.
  int Blocks() const { return m_blocks; }
  // One complete block was taken out of the ring.
  void BlockTaken() {
    if (m_blocks > 0) --m_blocks;
  }
  // Forgets everything: the ring, the partial block and the counters.
  void Reset();

 private:
  ByteRing& m_ring;
  int m_blocks = 0;
  int m_pluses = 0;
  int m_begins = 0;
  bool m_inBlock = false;
  size_t m_partial = 0;  // bytes of the block being received, already in the ring
};

}  // namespace Transport
