/*
 * Asks the listener under the lock and remembers a nonzero answer; after a zero, the next Open
 * asks again.
 */
#include "transport/Sessions/Datagram/DatagramTransport.h"

namespace Transport {

int CDatagramTransport::Open(const platform::Event* stop) {
  std::lock_guard<std::mutex> hold(m_Lock);
  if (m_bOpened) return 1;
  m_bOpened = m_pListener != nullptr ? m_pListener->OnTransportOpen(this, stop) : 0;
  return m_bOpened;
}

}  // namespace Transport
