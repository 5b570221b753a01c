#pragma once
// The transport under a datagram session: it carries datagram records and, for a serial modem,
// also dials, answers and moves raw blocks. Addressing, delivery and the bytes on the line are
// its own business. A listener supplied at construction decides whether the transport may be
// used and hears of calls and arriving blocks.
#include <cstdint>
#include <mutex>

#include "platform/sync/Event.h"
#include "shared/Memory.h"
#include "transport/Sessions/Datagram/DatagramRecord.h"

namespace Transport {

class CDatagramTransport;

class ITransportListener {
 public:
  virtual ~ITransportListener() = default;
  // Asked once, when the transport is first opened: nonzero when it may be used.
  virtual int OnTransportOpen(CDatagramTransport* transport, const platform::Event* stop) = 0;
  // The rest come from the transport's own threads.
  virtual void OnCallState(int state) = 0;
  virtual void OnCallerId(const char* text) = 0;
  virtual void OnBlockReceived(int byteCount) = 0;
};

class CDatagramTransport {
 public:
  explicit CDatagramTransport(ITransportListener* listener) : m_pListener(listener) {}
  virtual ~CDatagramTransport() = default;
  CDatagramTransport(const CDatagramTransport&) = delete;
  CDatagramTransport& operator=(const CDatagramTransport&) = delete;

  virtual int IsBusy() = 0;
  virtual int Dial(const char* phone) = 0;
  virtual int Answer() = 0;
  virtual int HangUp() = 0;
  virtual int IsOpen() = 0;
  virtual int IsConnected() = 0;
  // Sends one raw block: size, or -1 on failure.
  virtual int WriteBlock(const uint8_t* payload, int size) = 0;
  // Reads one raw block of an expected size into a new buffer (size in: expected, out: read).
  virtual int ReadSizedBlock(Shared::MemPtr<uint8_t>& block, int& size, const platform::Event* event) = 0;
  // Sends one record (header and data): negative on failure.
  virtual int SendRecord(const DatagramRecord& record, const platform::Event* stop) = 0;
  // Takes the oldest received record: negative on error, 0 when none is waiting, positive when
  // `record` is filled; its data then points into `block`, a new buffer the caller owns.
  virtual int ReceiveRecord(DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                            const platform::Event* stop) = 0;
  // Set while a record may be received.
  virtual platform::Event* ReadyEvent() = 0;

  // Opens the transport once: asks the listener the first time and keeps its answer; 1 when
  // already opened. Serialised by the transport's lock.
  int Open(const platform::Event* stop);

 protected:
  ITransportListener* m_pListener;
  std::mutex m_Lock;
  int m_bOpened = 0;
};

}  // namespace Transport
