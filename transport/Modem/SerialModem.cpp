/*
 * Adapts the modem driver to the datagram transport interface. Driver events go straight to the
 * listener, and blocks pass between caller and driver without being kept here. Receiving hands the
 * driver's buffer on to the caller, while sending a record puts header and data into one block.
 * The driver's return codes are translated into this class's own; a 0 from its Send means that no
 * call stands.
 */
#include "transport/Modem/SerialModem.h"

#include <poll.h>

#include <algorithm>

#include "shared/DebugPrint.h"
#include "transport/Modem/ModemBlock.h"

namespace Transport {

// The handlers keep the bare listener pointer, so the listener must outlive the driver; a null
// listener gives events with no handlers.
ModemEvents CSerialModem::EventsFor(ITransportListener* listener) {
  ModemEvents events;
  if (listener == nullptr) return events;
  events.stateChanged = [listener](int state) { listener->OnCallState(state); };
  events.callerId = [listener](const char* id) { listener->OnCallerId(id); };
  events.blockReceived = [listener](int bytes) { listener->OnBlockReceived(bytes); };
  return events;
}

CSerialModem::CSerialModem(ITransportListener* listener, const char* portName, uint32_t bitRate,
                           const ModemTimings& timings, size_t ringSize)
    : CDatagramTransport(listener),
      m_driver(portName, bitRate, EventsFor(listener), timings, ringSize),
      m_timings(timings) {}

int CSerialModem::WriteBlock(const uint8_t* payload, int size) {
  Shared::DebugPrint("\nWrite header: %d bytes...\n", size);
  if (!m_driver.IsConnected()) return kNotQueued;
  return m_driver.Send(payload, size) < 0 ? -1 : size;
}

int CSerialModem::ReadSizedBlock(Shared::MemPtr<uint8_t>& block, int& size, const platform::Event* event) {
  Shared::DebugPrint("\nRead header: %d bytes...\n", size);
  int waits = 0;
  while (m_driver.IsConnected()) {
    if (m_driver.ReadyEvent().IsSet()) {
      Shared::MemPtr<uint8_t> buffer;
      const int read = m_driver.ReadBlock(&buffer);
      if (read == ModemDriver::kReadNoMemory) return kSizedNoMemory;
      if (read < 0) return kSizedBadBlock;
      if (!buffer) return kSizedEmpty;
      if (read == size) {
        uint8_t ack[ModemDriver::kAckBegins];
        std::fill(ack, ack + sizeof ack, kBlockBegin);
        // These begin marks go out raw, since framing would turn each into 0xDB 0xE0. If they
        // can't be queued, the block just read is dropped and the caller's buffer stays as it was.
        if (m_driver.SendUnframed(ack, sizeof ack) != 0) return kSizedRingFull;
      } else {
        size = read;
      }
      block = std::move(buffer);
      return 0;
    }
    // With blockWaits at 5 the event is checked six times with five waits between, about 5 seconds
    // at the default blockWaitMs.
    if (++waits > m_timings.blockWaits) return kSizedTimeout;
    // The ready event is manual-reset: polling its descriptor leaves it set.
    if (platform::WaitFd(m_driver.ReadyEvent().Fd(), POLLIN, {event}, m_timings.blockWaitMs) ==
        platform::kFdStopped)
      return kSizedStopped;
  }
  return m_driver.ReadyEvent().IsSet() ? kSizedDropped : kSizedNotConnected;
}

int CSerialModem::SendRecord(const DatagramRecord& record, const platform::Event*) {
  if (record.data == nullptr && record.length > 0) return kNoRecordData;
  uint8_t header[DatagramRecord::kHeaderSize];
  record.WriteHeader(header);
  const int sent = m_driver.Send(header, sizeof header, record.data, static_cast<int>(record.length));
  if (sent == 0) return kNoCall;
  if (sent < 0) return sent == ModemDriver::kSendRingFull ? kRingFull : kNoRecordData;
  return sent;
}

int CSerialModem::ReceiveRecord(DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                                const platform::Event*) {
  Shared::MemPtr<uint8_t> buffer;
  const int read = m_driver.ReadBlock(&buffer);
  if (read < 0) return kBadRecordBlock;
  if (!buffer) return 0;
  if (read < DatagramRecord::kHeaderSize) return kShortRecordBlock;
  record.ReadHeader(buffer.get());
  // The length comes from the block itself: 25 bytes read leave 15 of data after the 10-byte
  // header. record.data points into the buffer, so it is valid only while the caller keeps block.
  record.length = static_cast<uint32_t>(read - DatagramRecord::kHeaderSize);
  record.data = buffer.get() + DatagramRecord::kHeaderSize;
  block = std::move(buffer);
  return read;
}

}  // namespace Transport
