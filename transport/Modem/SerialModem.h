#pragma once
// The serial modem as a datagram transport: the modem driver on a COM port, reporting to a
// transport listener. A datagram record travels as one modem block, its 10-byte header in front
// of its data. The modem link also uses the driver's own operations (Send, ReadBlock).
#include <cstddef>
#include <cstdint>

#include "transport/Modem/ModemDriver.h"
#include "transport/Modem/ModemTimings.h"
#include "transport/Sessions/Datagram/DatagramTransport.h"

namespace Transport {

class CSerialModem : public CDatagramTransport {
 public:
  // ReadSizedBlock results.
  static constexpr int kSizedNotConnected = -1;
  static constexpr int kSizedStopped = -2;
  static constexpr int kSizedDropped = -3;  // the call ended while a block was waiting
  static constexpr int kSizedEmpty = -4;
  static constexpr int kSizedNoMemory = -5;
  static constexpr int kSizedBadBlock = -6;
  static constexpr int kSizedRingFull = -7;
  static constexpr int kSizedTimeout = -8;

  // listener hears of call states, caller ids and blocks (not owned). Returns once the modem is
  // idle or opening failed.
  CSerialModem(ITransportListener* listener, const char* portName, uint32_t bitRate,
               const ModemTimings& timings = {}, size_t ringSize = ModemDriver::kRingSize);

  int IsBusy() override { return m_driver.IsBusy(); }
  int Dial(const char* phone) override { return m_driver.Dial(phone); }
  int Answer() override { return m_driver.Answer(); }
  int HangUp() override { return m_driver.HangUp(); }
  int IsOpen() override { return m_driver.IsOpen(); }
  int IsConnected() override { return m_driver.IsConnected(); }
  // One block with the payload: size, or kNotQueued (no call, full ring).
  static constexpr int kNotQueued = -1;
  int WriteBlock(const uint8_t* payload, int size) override;
  // Waits for the next block (up to five waits, each ended early by `event`) and hands it over
  // in a new buffer; when its size is the expected one, the peer gets ten 0xC1 bytes as
  // acknowledgement, otherwise `size` is set to the size read. 0, or a kSized* result.
  int ReadSizedBlock(Shared::MemPtr<uint8_t>& block, int& size, const platform::Event* event) override;
  // Header and data in one block: their byte count, or one of these.
  static constexpr int kNoCall = -1;
  static constexpr int kRingFull = -3;
  static constexpr int kNoRecordData = -21;  // also a block the driver refused
  int SendRecord(const DatagramRecord& record, const platform::Event* stop) override;
  // The oldest block as a record: its byte count, 0 when none is waiting, kBadRecordBlock, or
  // kShortRecordBlock (shorter than a record header).
  static constexpr int kBadRecordBlock = -2;
  static constexpr int kShortRecordBlock = -3;
  int ReceiveRecord(DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                    const platform::Event* stop) override;
  platform::Event* ReadyEvent() override { return &m_driver.ReadyEvent(); }

  // The driver's own operations (ModemDriver.h).
  int Send(const uint8_t* payload, int size) { return m_driver.Send(payload, size); }
  int SendCommand(const char* text, bool addCr) { return m_driver.SendCommand(text, addCr); }
  int ReadBlock(uint8_t* buffer, int capacity) { return m_driver.ReadBlock(buffer, capacity); }
  int State() const { return m_driver.State(); }

 private:
  static ModemEvents EventsFor(ITransportListener* listener);

  ModemDriver m_driver;
  ModemTimings m_timings;
};

}  // namespace Transport
