#pragma once
// A datagram transport held in memory: each sent record becomes one block (10-byte header, then
// the data) in the peer's queue, as a modem would carry it; tests may also queue hand-made
// blocks. The ready event is set while blocks wait.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "transport/Sessions/Datagram/DatagramTransport.h"

namespace Fakes {

// Answers the open hook as told and counts the calls.
class RecordingTransportListener : public Transport::ITransportListener {
 public:
  explicit RecordingTransportListener(int openResult = 1) : m_openResult(openResult) {}
  int OnTransportOpen(Transport::CDatagramTransport*, const platform::Event*) override {
    ++m_openCalls;
    return m_openResult;
  }
  void OnCallState(int) override {}
  void OnCallerId(const char*) override {}
  void OnBlockReceived(int) override {}

  int m_openResult;
  int m_openCalls = 0;
};

class MemoryDatagramTransport : public Transport::CDatagramTransport {
 public:
  explicit MemoryDatagramTransport(Transport::ITransportListener* listener) : CDatagramTransport(listener) {}

  // Records sent through this transport go to peer's queue (to this one's own without a peer).
  void ConnectTo(MemoryDatagramTransport* peer) { m_peer = peer; }
  // Queues one block as received.
  void Deliver(const std::string& block);
  // Makes the next SendRecord fail.
  void FailNextSend() { m_failNextSend = true; }
  // Every block sent, in order.
  std::vector<std::string> Sent();

  int IsBusy() override { return 0; }
  int Dial(const char*) override { return 0; }
  int Answer() override { return 0; }
  int HangUp() override { return 0; }
  int IsOpen() override { return 1; }
  int IsConnected() override { return 1; }
  int WriteBlock(const uint8_t*, int size) override { return size; }
  int ReadSizedBlock(Shared::MemPtr<uint8_t>&, int&, const platform::Event*) override { return -1; }
  int SendRecord(const Transport::DatagramRecord& record, const platform::Event* stop) override;
  int ReceiveRecord(Transport::DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                    const platform::Event* stop) override;
  platform::Event* ReadyEvent() override { return &m_ready; }

 private:
  std::mutex m_queueLock;
  std::deque<std::string> m_queue;
  std::vector<std::string> m_sent;
  MemoryDatagramTransport* m_peer = nullptr;
  bool m_failNextSend = false;
  platform::Event m_ready{platform::EventKind::Manual};
};

}  // namespace Fakes
