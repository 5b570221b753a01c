#pragma once
// The modem link: dials a camera station through the serial modem driver and speaks its small
// text protocol, one command per modem block:
//   "rt=<rate>"  once after the call connects;
//   "get"        after "rt=", after every block read, and again after a silence;
//   "br=<n>"     after a gap in the frame numbers, with the last good frame number;
//   "stop"       three times when the link closes;
//   input text   three times per user input.
// Each "get" makes the station send one frame block: frame number (0..31, wrapping) in byte 0,
// the key-frame flag in bit 7 of byte 3, and 4 trailing bytes of the station's own.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "shared/Memory.h"
#include "transport/Modem/ModemTimings.h"
#include "transport/Modem/SerialModem.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

// One received frame, filled in place.
struct ModemFrame {
  static constexpr int kCapacity = 65535;
  uint8_t payload[kCapacity];
  uint16_t length;  // the frame without its 4 trailing bytes
  uint32_t key;     // nonzero for a key frame
};

class CModemLink {
 public:
  static constexpr const char* kDefaultRate = "57600";
  static constexpr const char* kDefaultPort = "COM1";
  static constexpr const char* kDefaultPhone = "777";
  // Longest rate text: a bit rate has at most this many digits.
  static constexpr size_t kMaxRateText = 10;
  static constexpr int kFrameNumbers = 32;
  static constexpr int kTrailerBytes = 4;
  static constexpr int kMinFrameBytes = kTrailerBytes + 1;
  static constexpr int kRepeats = 3;  // "stop" and input texts go this many times

  // Open results.
  static constexpr int kOpenNoDriver = -1;
  static constexpr int kOpenDialRefused = -2;
  static constexpr int kOpenBadRate = -3;

  // ReceiveFrame results.
  static constexpr int kFrameReceived = 0;
  static constexpr int kSilenceRequest = 1;  // nothing for a while: "get" was sent again
  static constexpr int kNoFrame = 2;         // nothing within one wait, or a frame-number gap
  static constexpr int kStopped = 3;
  static constexpr int kBadBlock = 4;
  static constexpr int kNoDriverOrRecord = -1;

  // The driver the link makes reports to listener (not owned): the owner learns of the call
  // through it.
  explicit CModemLink(ITransportListener* listener, const ModemTimings& timings = {});
  // Closes the link.
  ~CModemLink();
  CModemLink(const CModemLink&) = delete;
  CModemLink& operator=(const CModemLink&) = delete;

  // Parses the parameters (rate="57600" port="COM1" phone="777" by default), makes the driver on
  // the port at the rate and dials the phone number. The call connects later: the driver then
  // reports the connected state. stop (may be null) ends the link's waits. 0 or a kOpen* result.
  int Open(const char* params, platform::Event* stop);
  // Once per link, after the call connected: waits, sends "rt=" with the rate text and the first
  // "get". 1 when it sent them now, 0 when they had been sent before.
  int SendRate();
  // One block with the text: 0, or kNoDriverOrText.
  static constexpr int kNoDriverOrText = -1;
  int SendText(const char* text);
  // The text three times, a short wait after each: 0.
  int SendInput(const char* text);
  // "br=<frame>": 0.
  int SendBreak(int frame);
  // Waits for the next frame and asks for the one after it; see the ReceiveFrame results above.
  int ReceiveFrame(ModemFrame* record);
  // Says "stop" three times, gives the line time to carry them and closes the driver, which
  // hangs up by closing the port.
  void Close();

  CSerialModem* Driver() { return m_driver.get(); }

 private:
  void Pause(uint32_t ms);

  std::unique_ptr<CSerialModem> m_driver;
  ITransportListener* m_listener;
  Shared::MemPtr<char> m_params;
  platform::Event* m_stop = nullptr;
  int m_lastFrame = -1;
  int m_ratePending = 1;
  CStopwatch m_silence;
  Shared::MemPtr<char> m_rate;
  ModemTimings m_timings;
};

}  // namespace Transport
