/*
 * Checks each byte for the two signals first, then stores it only while a block is open. m_partial
 * counts the open block's bytes in the ring, so an overflow takes back just those.
 */
#include "transport/Modem/BlockReceiver.h"

#include "transport/Modem/ModemBlock.h"

namespace Transport {

void BlockReceiver::Reset() {
  m_ring.Clear();
  m_blocks = 0;
  m_pluses = 0;
  m_begins = 0;
  m_inBlock = false;
  m_partial = 0;
}

BlockReceiver::Event BlockReceiver::Feed(uint8_t byte) {
  Event event = Event::None;
  if (byte == '+') {
    if (++m_pluses == kPlusesToHangUp) {
      m_pluses = 0;
      event = Event::HangUp;
    }
  } else {
    m_pluses = 0;
  }

  if (byte == kBlockBegin) {
    if (++m_begins == kBeginsToResync) {
      m_ring.Clear();
      m_blocks = 0;
      m_partial = 0;
      event = Event::Resync;
    }
    // The sixth 0xC1 is stored too, so after a resync the ring holds that one byte.
    m_inBlock = true;
  } else {
    m_begins = 0;
  }
  if (!m_inBlock) return event;

  if (!m_ring.Put(byte)) {
    m_ring.DropNewest(m_partial);
    m_partial = 0;
    m_inBlock = false;
    return Event::Overflow;
  }
  ++m_partial;
  if (byte == kBlockEnd) {
    m_inBlock = false;
    m_partial = 0;
    ++m_blocks;
    return Event::BlockComplete;
  }
  return event;
}

}  // namespace Transport
