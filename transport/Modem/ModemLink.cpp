/*
 * Pulls numbered frames from a station over a dialled modem connection. Open reads the parameters
 * and dials, and SendRate announces the rate once while m_ratePending is set. After that
 * ReceiveFrame is called repeatedly: each block it takes is answered with "get" to request the
 * next, and a gap in the numbering is answered with a break command naming the last good frame.
 * All commands travel as ordinary blocks through m_driver, and the pauses between them hold up the
 * calling thread.
 */
#include "transport/Modem/ModemLink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/Clock.h"
#include "shared/DebugPrint.h"
#include "transport/Utils/ParamList.h"

namespace Transport {
namespace {

using Shared::DebugPrint;

constexpr size_t kCommandBuffer = 256;

// Accepts "9600" but neither an empty text nor "96a".
bool IsRateText(const char* text) {
  const size_t length = std::strlen(text);
  return length > 0 && length <= CModemLink::kMaxRateText && std::strspn(text, "0123456789") == length;
}

}  // namespace

CModemLink::CModemLink(ITransportListener* listener, const ModemTimings& timings)
    : m_listener(listener), m_timings(timings) {}

CModemLink::~CModemLink() { Close(); }

void CModemLink::Pause(uint32_t ms) { platform::SleepMs(ms); }

// Returns 0 once the dial command is queued, before any connection exists. The stop event is kept
// as a pointer and must stay valid while SendRate and ReceiveFrame are in use. After
// kOpenDialRefused the driver remains until Close.
int CModemLink::Open(const char* params, platform::Event* stop) {
  m_params.reset(Shared::DuplicateString(params));
  m_stop = stop;
  CParamList list;
  list.Parse(params != nullptr ? params : "");
  const char* rate = list.GetString("rate", kDefaultRate);
  // The rate text travels to the station in a command of its own; a number of bounded length
  // is all it may be.
  if (!IsRateText(rate)) return kOpenBadRate;
  m_rate.reset(Shared::DuplicateString(rate));
  if (!m_rate) return kOpenNoDriver;
  m_driver.reset(new (std::nothrow) CSerialModem(m_listener, list.GetString("port", kDefaultPort),
                                                 static_cast<uint32_t>(std::atol(rate)), m_timings));
  if (!m_driver) return kOpenNoDriver;
  if (m_driver->Dial(list.GetString("phone", kDefaultPhone)) != 0) return kOpenDialRefused;
  m_silence.Restart();
  return 0;
}

int CModemLink::SendRate() {
  if (!m_ratePending) return 0;
  // Cleared before the wait, so the rate is tried once; the result is 1 even when a stop request
  // kept it from being sent.
  m_ratePending = 0;
  // The station needs a moment after the connection before it listens.
  if (m_stop == nullptr || !m_stop->Wait(m_timings.rateDelayMs)) {
    char command[kCommandBuffer];
    std::snprintf(command, sizeof command, "rt=%s", m_rate ? m_rate.get() : kDefaultRate);
    SendText(command);
    Pause(m_timings.commandGapMs);
    SendText("get");
    Pause(m_timings.commandGapMs);
  }
  return 1;
}

int CModemLink::SendText(const char* text) {
  if (!m_driver || text == nullptr) return kNoDriverOrText;
  // The terminating zero is not sent. The driver's result is dropped, so 0 does not prove that the
  // text was queued.
  m_driver->Send(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
  return 0;
}

int CModemLink::SendInput(const char* text) {
  for (int i = 0; i < kRepeats; ++i) {
    SendText(text);
    Pause(m_timings.commandGapMs);
  }
  return 0;
}

int CModemLink::SendBreak(int frame) {
  char command[kCommandBuffer];
  std::snprintf(command, sizeof command, "br=%i", frame);
  SendText(command);
  Pause(m_timings.breakWaitMs);
  return 0;
}

int CModemLink::ReceiveFrame(ModemFrame* record) {
  if (!m_driver || record == nullptr) return kNoDriverOrRecord;
  // The time runs from Open or the last accepted frame; bad or out-of-order blocks do not restart
  // it.
  if (m_silence.Elapsed() >= m_timings.silenceMs) {
    SendText("get");
    m_silence.Restart();
    return kSilenceRequest;
  }
  std::memset(record, 0, sizeof *record);
  const int which = platform::WaitAny({m_stop, m_driver->ReadyEvent()}, m_timings.frameWaitMs);
  if (m_stop != nullptr && which == 0) return kStopped;
  if (which < 0) return kNoFrame;

  const int size = m_driver->ReadBlock(record->payload, ModemFrame::kCapacity);
  // Sent before the block is judged, so a bad one does not stall the exchange.
  SendText("get");
  if (size < kMinFrameBytes) return kBadBlock;
  record->length = static_cast<uint16_t>(size - kTrailerBytes);
  // The top bit of the fourth byte marks a key frame: 0x83 gives 1, 0x03 gives 0.
  record->key = (record->payload[3] & 0x80) != 0 ? 1 : 0;
  const int number = record->payload[0];
  DebugPrint("frame: %i, type: %s.\n", number, record->key ? "+++++ KEY" : "");
  // A key frame starts a sequence anywhere; any other frame must follow the last one.
  if (!record->key && number != (m_lastFrame + 1) % kFrameNumbers) {
    DebugPrint("break signal.\n");
    // After frame 7, a non-key frame 9 sends "br=7" and is not accepted; m_lastFrame stays 7, so 8
    // or a key frame is still awaited.
    SendBreak(m_lastFrame);
    return kNoFrame;
  }
  m_lastFrame = number;
  m_silence.Restart();
  return kFrameReceived;
}

void CModemLink::Close() {
  if (!m_driver) return;
  for (int i = 0; i < kRepeats; ++i) {
    SendText("stop");
    Pause(i + 1 < kRepeats ? m_timings.commandGapMs : m_timings.closeWaitMs);
  }
  // Destroyed only after the last pause, since ending the output thread would cut off a "stop"
  // still waiting in the send ring.
  m_driver.reset();
}

}  // namespace Transport
