#pragma once
// The serial modem driver: drives a modem with AT commands on a COM port, follows its result
// lines, and in data mode exchanges modem blocks with the peer at the other end of the line.
//
// Work is split over three threads. The main one opens the port, resets the modem ("ATZ") and
// closes the port at the end; the input one reads all incoming bytes; the output one writes
// commands and blocks. Received blocks wait in a bounded receive ring until read; blocks
// to send wait in a bounded send ring. The owner learns of call-state changes, caller ids and
// received blocks through ModemEvents.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "shared/Memory.h"
#include "transport/Modem/ModemTimings.h"

namespace Transport {

// Call states.
inline constexpr int kModemClosed = 0x8000;  // closed or failed (initial)
inline constexpr int kModemIdle = 1;         // idle, in command mode
inline constexpr int kModemRinging = 2;      // incoming call
inline constexpr int kModemDialling = 16;
inline constexpr int kModemConnected = 256;  // in data mode
inline constexpr int kModemAnswering = 512;

// What the driver reports. stateChanged comes with every change of the call state, from the
// thread that made it: the input thread for the modem's replies, the thread that met a line or
// ring failure, the caller's thread for Dial, Answer and HangUp. The two others come from the
// input thread. None is called with a driver lock held, and none once the driver is gone.
struct ModemEvents {
  std::function<void(int state)> stateChanged;
  std::function<void(const char* callerId)> callerId;
  std::function<void(int ringBytes)> blockReceived;
};

class ModemDriver {
 public:
  static constexpr size_t kRingSize = 1000000;
  static constexpr size_t kCommandSize = 2560;
  // Longest phone number and initialisation string taken into a dial command.
  static constexpr size_t kMaxPhone = 64;
  static constexpr size_t kMaxInitString = 255;
  // Bytes of 0xC1 that acknowledge a block of the expected size.
  static constexpr int kAckBegins = 10;

  // Dial results.
  static constexpr int kDialNoNumber = -1;
  static constexpr int kDialRefused = -3;
  static constexpr int kDialBadNumber = -4;

  // Opens the port on the main thread and returns once the modem answered "ATZ" (idle) or
  // opening failed (closed). ringSize is for tests.
  ModemDriver(const char* portName, uint32_t bitRate, ModemEvents events, const ModemTimings& timings = {},
              size_t ringSize = kRingSize);
  // Closes the port from the main thread; each thread gets a bounded wait and is otherwise left
  // to end by itself, reporting nothing more.
  ~ModemDriver();
  ModemDriver(const ModemDriver&) = delete;
  ModemDriver& operator=(const ModemDriver&) = delete;

  int State() const;
  bool IsOpen() const;
  bool IsConnected() const { return State() == kModemConnected; }
  bool IsBusy() const { return State() != kModemClosed && State() != kModemIdle; }

  // Dials with "AT<init>DT<phone>", the initialisation string coming from the setting
  // "InitializationString" of section "ZPRModem" in win.ini (default "W2\N2"). The phone number
  // may hold only dialling characters (digits, A-D, * # , ! @ W P T and the blanks - ( )), so
  // that it can never carry a command of its own. 0, or a kDial* result (state closed then).
  int Dial(const char* phone);
  // Answers a ringing call with "AT A": 0, or kCommandFailed (state closed).
  static constexpr int kCommandFailed = -1;
  int Answer();
  // Leaves data mode with "+++" (the modem's reply then leads to "ATH"), or sends "ATH".
  // 0, or kCommandFailed (state closed).
  int HangUp();

  // Queues one block with the payload for the peer: size; 0 and nothing sent unless connected;
  // kSendRingFull when the send ring has no room for the whole block (state closed, reported).
  static constexpr int kSendRingFull = -1;
  int Send(const uint8_t* payload, int size);
  // The same for a block made of two pieces (a record's header and its data); kBadPieces for a
  // negative size or a missing piece.
  static constexpr int kBadPieces = -2;
  int Send(const uint8_t* first, int firstSize, const uint8_t* second, int secondSize);
  // Queues bytes that go to the line as they are: 0, or kSendRingFull (also without bytes).
  int SendUnframed(const uint8_t* bytes, int size);
  // Queues a command for the modem: 0; kCommandTooLong for the command buffer (state closed;
  // also without a text); kPortNotWorking.
  static constexpr int kCommandTooLong = -1;
  static constexpr int kPortNotWorking = -2;
  int SendCommand(const char* text, bool addCr);

  // Takes the oldest received block and unescapes its payload into buffer: the payload length;
  // 0 when no block is waiting; else a kBlock* result (ModemBlock.h). A bad block is dropped on
  // its own; only a ring that lost its framing is emptied.
  int ReadBlock(uint8_t* buffer, int capacity);
  // The same into a new block of sufficient size, which the caller frees. The block is set for
  // every block taken, also one with an empty payload, and left empty when none was waiting.
  // kReadNoMemory when no buffer can be had.
  static constexpr int kReadNoMemory = -6;
  int ReadBlock(Shared::MemPtr<uint8_t>* block);
  // Bytes in the receive ring.
  int ReceivedBytes() const;
  // Set while the receive ring holds a complete block.
  platform::Event& ReadyEvent();

 private:
  struct DriverState;
  std::shared_ptr<DriverState> m;
  platform::Worker m_mainWorker;
};

}  // namespace Transport
