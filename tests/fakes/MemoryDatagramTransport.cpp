/*
 * Carries each record as one string through queues guarded by a lock. SendRecord flattens the
 * record and hands it to Deliver on the peer, and ReceiveRecord takes the oldest block and splits
 * it again. The ready event changes under the same lock as the queue, so the two agree.
 */
#include "tests/fakes/MemoryDatagramTransport.h"

#include <cstring>

namespace Fakes {

void MemoryDatagramTransport::Deliver(const std::string& block) {
  std::lock_guard<std::mutex> hold(m_queueLock);
  m_queue.push_back(block);
  m_ready.Set();
}

std::vector<std::string> MemoryDatagramTransport::Sent() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return m_sent;
}

int MemoryDatagramTransport::SendRecord(const Transport::DatagramRecord& record, const platform::Event*) {
  uint8_t header[Transport::DatagramRecord::kHeaderSize];
  record.WriteHeader(header);
  std::string block(reinterpret_cast<const char*>(header), sizeof header);
  if (record.data != nullptr) block.append(reinterpret_cast<const char*>(record.data), record.length);
  {
    // The lock ends before Deliver, which without a peer takes this same non-recursive mutex and
    // would deadlock.
    std::lock_guard<std::mutex> hold(m_queueLock);
    // Fails one send only; that record is neither kept in m_sent nor delivered.
    if (m_failNextSend) {
      m_failNextSend = false;
      return -1;
    }
    m_sent.push_back(block);
  }
  (m_peer != nullptr ? m_peer : this)->Deliver(block);
  return static_cast<int>(block.size());
}

int MemoryDatagramTransport::ReceiveRecord(Transport::DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                                           const platform::Event*) {
  std::string next;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (m_queue.empty()) {
      m_ready.Reset();
      return 0;
    }
    next = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_queue.empty()) m_ready.Reset();
  }
  // The short block has already left the queue, so it is dropped.
  if (next.size() < Transport::DatagramRecord::kHeaderSize) return -3;
  block.reset(static_cast<uint8_t*>(Shared::MemAlloc(next.size(), false)));
  if (!block) return -2;
  std::memcpy(block.get(), next.data(), next.size());
  record.ReadHeader(block.get());
  // A 14-byte block gives length 4, a bare header 0.
  record.length = static_cast<uint32_t>(next.size() - Transport::DatagramRecord::kHeaderSize);
  // Points into block, so the record's data lives only as long as block does.
  record.data = block.get() + Transport::DatagramRecord::kHeaderSize;
  return 1;
}

}  // namespace Fakes
