/*
 * Runs a serial modem with three workers around one shared DriverState. The main worker opens the
 * port, starts the input and output workers, sends "ATZ" and closes everything at the end. The
 * input worker judges each byte by the call state: while connected it feeds the block receiver,
 * otherwise it builds result lines, whose meaning depends on replyMode. Dial, Answer and HangUp
 * therefore set replyMode before they queue their command, since the reply is read on another
 * thread. The output worker writes what callers left in the command text or the send ring, and
 * owner callbacks run outside the ring and command locks.
 */
#include "transport/Modem/ModemDriver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/registry/Profile.h"
#include "platform/serial/SerialPort.h"
#include "shared/DebugPrint.h"
#include "transport/Modem/BlockReceiver.h"
#include "transport/Modem/ByteRing.h"
#include "transport/Modem/ModemBlock.h"
#include "transport/Modem/ResultLines.h"
#include "transport/Utils/EndWorker.h"

namespace Transport {
namespace {

using platform::Event;
using platform::EventKind;
using Shared::DebugPrint;

// What the next result line of the modem answers.
enum ReplyMode : int {
  // Result lines are ignored in this mode; HangUp selects it when its command could not be queued.
  kReplyNone = 0,
  kReplyIdle = 1,
  kReplyHangUp = 2,
  kReplyDial = 3,
  kReplyAnswer = 4,
  // Set while the answer to "+++" is due; whatever line comes then is followed by "ATH" and
  // kReplyHangUp.
  kReplyEscape = 6,
  kReplyInit = 7,
};

constexpr const char* kProfileSection = "ZPRModem";
constexpr const char* kProfileKey = "InitializationString";
constexpr const char* kDefaultInitString = "W2\\N2";
constexpr const char* kDiallingCharacters = "0123456789ABCDabcd*#,!@WwPpTt -()";
constexpr size_t kReadChunk = 4096;
// Requests of the output thread.
constexpr int kCommandsRequest = 0;
// One such request drains the whole send ring, so a later one may find nothing left to write.
constexpr int kBlocksRequest = 1;
constexpr size_t kWriteChunk = 256;
// Beyond the waits of opening and closing, how long the owner waits for the main thread.
constexpr uint32_t kMainThreadSlackMs = 2000;

// A line shorter than the prefix compares unequal, so "CON" does not match "CONN", while "CONNECT
// 9600" does.
bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The span of allowed characters must cover the whole text: "12;3" spans 2 of 4 characters and is
// refused. An empty text would pass here, so Dial rejects it beforehand.
bool IsDiallable(const char* phone) {
  const size_t length = std::strlen(phone);
  return length <= ModemDriver::kMaxPhone && std::strspn(phone, kDiallingCharacters) == length;
}

void NoteBlockTrouble(const char* text) { DebugPrint("%s", text); }

}  // namespace

// Held by shared_ptr because each worker's function keeps its own reference: a thread that
// outlives its bounded wait still finds its locks, rings and events in place after the ModemDriver
// is gone.
struct ModemDriver::DriverState {
  DriverState(const char* name, uint32_t rate, ModemEvents ev, const ModemTimings& t, size_t ringSize)
      : events(std::move(ev)),
        timings(t),
        portName(name != nullptr ? name : ""),
        bitRate(rate),
        receiveRing(ringSize),
        sendRing(ringSize) {}

  ModemEvents events;
  ModemTimings timings;
  std::string portName;
  uint32_t bitRate;
  platform::SerialPort port;
  std::atomic<bool> portOpen{false};
  // True only while RunOutput is in its loop; SendCommand refuses text otherwise, as nobody would
  // write it.
  std::atomic<bool> outputRunning{false};
  std::atomic<int> state{kModemClosed};
  std::atomic<int> replyMode{kReplyIdle};

  std::mutex receiveLock;  // receive ring and receiver
  ByteRing receiveRing;
  // Built on receiveRing, so it must stay declared after it.
  BlockReceiver receiver{receiveRing};
  std::mutex sendLock;  // send ring
  ByteRing sendRing;
  std::mutex commandLock;  // commands not yet written
  // Commands are joined here in the order queued and may leave in a single write.
  std::string commands;
  ResultLines lines;  // input thread only

  // Manual, because it mirrors a condition: it stays set until the last waiting block is taken or
  // dropped, and is changed under receiveLock together with the receiver.
  Event readyToRead{EventKind::Manual};
  Event inputReady{EventKind::Auto};
  Event outputReady{EventKind::Auto};
  Event initOk{EventKind::Manual};
  Event initFailed{EventKind::Manual};
  Event mainStarted{EventKind::Manual};
  // The input and output threads; the main thread is the owner's.
  platform::Worker inputWorker;
  platform::Worker outputWorker;
  // Of the owner's events: closed when the driver goes.
  platform::CallGate gate;

  // The exchange lets just one thread see a given change, so setting the same state again reports
  // nothing. Call it with no driver lock held: the callback may call back into the driver, and the
  // mutexes are not recursive.
  void SetState(int newState, bool notify = true) {
    const int old = state.exchange(newState);
    if (notify && old != newState && events.stateChanged) gate.Run([&] { events.stateChanged(newState); });
  }

  // A line or ring failure: the call is over, and the owner hears of it.
  void Fail(const char* why) {
    DebugPrint("%s", why);
    SetState(kModemClosed);
  }

  // The two locks are taken one after the other, never nested, so no lock order arises between
  // them. The event is reset under the same lock as the receiver, so it cannot stay set for blocks
  // that were just discarded.
  void ResetRings() {
    {
      std::lock_guard<std::mutex> hold(receiveLock);
      receiver.Reset();
      readyToRead.Reset();
    }
    std::lock_guard<std::mutex> hold(sendLock);
    sendRing.Clear();
  }

  // ---- main thread ----

  static void RunMain(const std::shared_ptr<DriverState>& self, platform::RequestQueue& requests) {
    self->Open(self, requests);
    // Set whether Open worked or not; the constructor waits for this and the owner then reads the
    // outcome from State().
    self->mainStarted.Set();
    requests.WaitForStop(platform::kInfinite);
    self->Close();
  }

  // Opening's steps; RunMain goes on either way (a failed open leaves the state closed).
  static constexpr int kOpenNoRings = -11;
  static constexpr int kOpenPortFailed = -1;
  // Each step that fails returns its own negative code, after undoing the earlier steps through
  // CloseOnFailure once the port is open. The state is stored directly here, without stateChanged,
  // because the constructor has not returned yet.
  int Open(const std::shared_ptr<DriverState>& self, platform::RequestQueue& requests) {
    ResetRings();
    state.store(kModemClosed);
    if (!receiveRing.Valid() || !sendRing.Valid()) return kOpenNoRings;
    if (port.Open(portName.c_str()) != 0) {
      DebugPrint("Can't open port %s.\n", portName.c_str());
      return kOpenPortFailed;
    }
    portOpen.store(true);
    // Serves as a pause that a stop request can cut short; true means stop was asked.
    if (requests.WaitForStop(timings.portSettleMs)) return CloseOnFailure(-12);
    if (port.Configure(bitRate) != 0) {
      DebugPrint("E014_SetCommState failed");
      return CloseOnFailure(-13);
    }
    replyMode.store(kReplyIdle);
    if (!inputWorker.Start([self](platform::RequestQueue& input) { self->RunInput(input); })) {
      DebugPrint("Call: Create InputThread failed, err = %ld.\n", 0L);
      return CloseOnFailure(-2);
    }
    if (!outputWorker.Start([self](platform::RequestQueue& output) { self->RunOutput(output); })) {
      DebugPrint("Call: Create OutputThread failed, err = %ld.\n", 0L);
      return CloseOnFailure(-3);
    }
    // Must come before kReplyInit is set below: RunInput stores kReplyIdle when it starts and
    // would otherwise overwrite it, and the answer to "ATZ" would then be read as an idle line.
    if (!inputReady.Wait(timings.threadReadyMs)) {
      DebugPrint("Can't init modem: 1...\n");
      return CloseOnFailure(-4);
    }
    // Without this wait outputRunning could still be false, and SendCommand would answer
    // kPortNotWorking.
    if (!outputReady.Wait(timings.threadReadyMs)) {
      DebugPrint("Can't init modem: 2...\n");
      return CloseOnFailure(-5);
    }
    replyMode.store(kReplyInit);
    const int sent = SendCommand("ATZ", true);
    if (sent != 0) {
      DebugPrint("Can't init modem, code: %i...\n", sent);
      return CloseOnFailure(-6);
    }
    // The result is the index of the event that ended the wait. Only 0, initOk, is success; a
    // refusal, a stop request and a timeout all end in closing.
    if (platform::WaitAny({&initOk, &initFailed, &requests.StopEvent()}, timings.initReplyMs) != 0) {
      DebugPrint("Can't init modem...\n");
      return CloseOnFailure(-7);
    }
    replyMode.store(kReplyIdle);
    return 0;
  }

  int CloseOnFailure(int result) {
    Close();
    state.store(kModemClosed);
    return result;
  }

  // The input worker is told to stop first, so that both threads wind down during the first wait
  // instead of one after the other. Commands not yet written are dropped at the end.
  void Close() {
    inputWorker.Stop();
    const bool outputEnded = EndWorker(outputWorker, nullptr, timings.threadEndMs, "modem output thread");
    const bool inputEnded = EndWorker(inputWorker, nullptr, timings.threadEndMs, "modem input thread");
    // A thread left running still holds the descriptor: the port stays open rather than let the
    // number be reused under it.
    if (outputEnded && inputEnded) port.Close();
    portOpen.store(false);
    std::lock_guard<std::mutex> hold(commandLock);
    commands.clear();
  }

  // ---- input thread ----

  void RunInput(platform::RequestQueue& requests) {
    replyMode.store(kReplyIdle);
    inputReady.Set();
    uint8_t buffer[kReadChunk];
    for (;;) {
      const int n = port.Read(buffer, sizeof buffer, {&requests.StopEvent()}, platform::kInfinite);
      // A requested stop ends the thread without a report; only a read error goes through Fail and
      // closes the call state.
      if (n == platform::SerialPort::kStopped) return;
      if (n < 0) {
        Fail("E011_ReadFile failed");
        return;
      }
      // The state is looked at again for every byte, so one chunk may hold the end of a connect
      // line and the first block: the bytes after the line already go to the receiver.
      for (int i = 0; i < n; ++i) OnByte(buffer[i]);
    }
  }

  void OnByte(uint8_t byte) {
    if (state.load() == kModemConnected) {
      OnDataByte(byte);
      return;
    }
    if (std::isprint(byte) || byte == '\r' || byte == '\n') DebugPrint("%c", byte);
    if (!lines.Feed(byte)) return;
    DebugPrint("Received message: %s.\n", lines.Line().c_str());
    OnResultLine(lines.Line());
  }

  // The receiver works under receiveLock, but its event is acted on after the lock is released, so
  // that a blockReceived callback can call ReadBlock without blocking on itself. The ring size it
  // is given was taken under the lock and may have changed by then.
  void OnDataByte(uint8_t byte) {
    BlockReceiver::Event event;
    int ringBytes = 0;
    {
      std::lock_guard<std::mutex> hold(receiveLock);
      event = receiver.Feed(byte);
      ringBytes = static_cast<int>(receiveRing.Size());
      if (event == BlockReceiver::Event::BlockComplete) readyToRead.Set();
      // The event is cleared only when no complete block is left; otherwise a reader would miss
      // those still waiting.
      if (event == BlockReceiver::Event::Resync && receiver.Blocks() == 0) readyToRead.Reset();
    }
    switch (event) {
      case BlockReceiver::Event::BlockComplete:
        if (events.blockReceived) gate.Run([&] { events.blockReceived(ringBytes); });
        break;
      case BlockReceiver::Event::HangUp:
        replyMode.store(kReplyEscape);
        // Only queues "+++" for the output thread, so the input thread is free to read the modem's
        // answer.
        HangUp();
        break;
      case BlockReceiver::Event::Overflow: DebugPrint("Receive ring full: block dropped.\n"); break;
      case BlockReceiver::Event::Resync: DebugPrint("Resynchronised: received blocks discarded.\n"); break;
      case BlockReceiver::Event::None: break;
    }
  }

  // The same text means different things by mode: "OK" completes the opening under kReplyInit, but
  // under kReplyDial it counts as a failed call, as does any line without "CONN" in front.
  void OnResultLine(const std::string& line) {
    switch (replyMode.load()) {
      case kReplyIdle:
        if (StartsWith(line, "RING")) {
          SetState(kModemRinging);
          // Comes with each RING line, whereas stateChanged comes only with the first, since later
          // ones leave the state at ringing.
          if (events.callerId) gate.Run([&] { events.callerId("unknown"); });
          DebugPrint("incomming call ...\n");
        } else if (StartsWith(line, "CONNECTED")) {
          OnAnswerReply(line);
        } else {
          SetState(kModemIdle);
        }
        break;
      case kReplyHangUp:
        replyMode.store(kReplyIdle);
        DebugPrint("Hanged up: %s...\n", line.c_str());
        SetState(kModemIdle);
        break;
      case kReplyDial:
        if (StartsWith(line, "CONN")) {
          DebugPrint("connected...\n");
          {
            // Data mode must begin with an empty receiver. This runs on the input thread, which is
            // also the one that feeds the receiver, so no data byte can slip in between this reset
            // and the connected state.
            std::lock_guard<std::mutex> hold(receiveLock);
            receiver.Reset();
            readyToRead.Reset();
          }
          SetState(kModemConnected);
        } else {
          replyMode.store(kReplyIdle);
          DebugPrint("Not connected...\n");
          SetState(kModemIdle);
        }
        break;
      case kReplyAnswer: OnAnswerReply(line); break;
      case kReplyEscape:
        DebugPrint("Switch to command mode: %s...\n", line.c_str());
        SetState(kModemIdle);
        // Set before "ATH" is queued, so that the next line is taken as the answer to it.
        replyMode.store(kReplyHangUp);
        SendCommand("ATH", true);
        break;
      case kReplyInit:
        if (StartsWith(line, "OK")) {
          // The state is set before the event, so that the constructor, once released, already
          // sees idle. It is not reported, as the owner is still waiting in that constructor.
          SetState(kModemIdle, false);
          initOk.Set();
          DebugPrint("Modem inited ...\n");
        } else {
          SetState(kModemClosed, false);
          DebugPrint("Wait for init error: %s...\n", line.c_str());
          initFailed.Set();
        }
        break;
      default: break;
    }
  }

  // Further RING lines may arrive before the modem picks up; they change nothing, and the wait for
  // the outcome goes on.
  void OnAnswerReply(const std::string& line) {
    if (StartsWith(line, "CONN")) {
      DebugPrint("Accepted...\n");
      SetState(kModemConnected);
    } else if (!StartsWith(line, "RING")) {
      replyMode.store(kReplyIdle);
      DebugPrint("Not accepted...\n");
      SetState(kModemIdle);
    }
  }

  // ---- output thread ----

  void RunOutput(platform::RequestQueue& requests) {
    // Set before outputReady, because Open queues "ATZ" as soon as that event lets it go on.
    outputRunning.store(true);
    outputReady.Set();
    const platform::Event& quit = requests.StopEvent();
    for (;;) {
      const int request = requests.Take();
      if (request == kCommandsRequest) {
        if (!WriteCommands(quit)) break;
      } else if (request == kBlocksRequest) {
        if (!WriteBlocks(quit)) break;
      } else {
        break;
      }
    }
    outputRunning.store(false);
    // Ends the input thread's wait too, as a closing port does.
    inputWorker.Stop();
  }

  // The text is swapped out under the lock and written after it, so callers of SendCommand never
  // wait for the slow line. If two commands were queued before the thread got here, the first
  // request writes both and the second finds an empty text.
  bool WriteCommands(const platform::Event& quit) {
    std::string pending;
    {
      std::lock_guard<std::mutex> hold(commandLock);
      pending.swap(commands);
    }
    const int r = port.Write(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), {&quit});
    if (r == platform::SerialPort::kStopped) return false;
    if (r < 0) {
      Fail("E003_GetOverlappedResult failed");
      return false;
    }
    return true;
  }

  // Drains the send ring in small pieces, so that a quit ends even a long block quickly.
  bool WriteBlocks(const platform::Event& quit) {
    uint8_t chunk[kWriteChunk];
    for (;;) {
      size_t n;
      {
        // Held only for taking a piece, so blocks can be added while others are being written. 600
        // waiting bytes leave as 256, 256 and 88; the next Take gives 0 and ends the loop.
        std::lock_guard<std::mutex> hold(sendLock);
        n = sendRing.Take(chunk, sizeof chunk);
      }
      if (n == 0) return true;
      const int r = port.Write(chunk, n, {&quit});
      if (r == platform::SerialPort::kStopped) return false;
      if (r < 0) {
        Fail("_WriteBlock_GetOverlappedResult failed.\n");
        return false;
      }
    }
  }

  // ---- commands ----

  int SendCommand(const char* text, bool addCr) {
    {
      std::lock_guard<std::mutex> hold(commandLock);
      DebugPrint("\nCommand: %s...\n", text);
      if (!portOpen.load() || !outputRunning.load()) return kPortNotWorking;
      const size_t length = std::strlen(text) + (addCr ? 1 : 0);
      // The comparison is strict and counts the CR, so at most 2559 bytes can be pending. A
      // command that does not fit also discards those waiting before it.
      if (commands.size() + length < kCommandSize) {
        commands += text;
        if (addCr) commands += '\r';
        outputWorker.Post(kCommandsRequest);
        return 0;
      }
      commands.clear();
    }
    // Outside the lock, because the stateChanged callback may itself queue a command.
    SetState(kModemClosed);
    return kCommandTooLong;
  }

  int Dial(const char* phone) {
    if (phone == nullptr || phone[0] == '\0') {
      SetState(kModemClosed);
      return kDialNoNumber;
    }
    if (!IsDiallable(phone)) {
      SetState(kModemClosed);
      return kDialBadNumber;
    }
    const std::string init =
        platform::GetProfileString(kProfileSection, kProfileKey, kDefaultInitString, kMaxInitString + 1);
    ResetRings();
    SetState(kModemDialling);
    replyMode.store(kReplyDial);
    // With the default initialisation string and the number 123 this gives "ATW2\N2DT123";
    // SendCommand adds the CR.
    const std::string command = "AT" + init + "DT" + phone;
    if (SendCommand(command.c_str(), true) != 0) {
      SetState(kModemClosed);
      return kDialRefused;
    }
    return 0;
  }

  // The rings are emptied here, before the command, because OnAnswerReply does not reset the
  // receiver when the connection comes up. A return of 0 means the command is queued, not that the
  // call is connected.
  int Answer() {
    replyMode.store(kReplyAnswer);
    ResetRings();
    SetState(kModemAnswering);
    if (SendCommand("AT A", true) != 0) {
      replyMode.store(kReplyIdle);
      SetState(kModemClosed);
      return kCommandFailed;
    }
    return 0;
  }

  int HangUp() {
    int sent;
    if (state.load() == kModemConnected) {
      // Leaving the connected state makes the input thread read the coming bytes as result lines;
      // as block data, the answer to "+++" would never reach OnResultLine. The escape is sent
      // without a CR, since it is not a command line.
      SetState(kModemIdle);
      replyMode.store(kReplyEscape);
      sent = SendCommand("+++", false);
    } else {
      replyMode.store(kReplyHangUp);
      SetState(kModemIdle);
      sent = SendCommand("ATH", true);
    }
    if (sent != 0) {
      replyMode.store(kReplyNone);
      SetState(kModemClosed);
      return kCommandFailed;
    }
    return 0;
  }

  // ---- blocks ----

  int SendBlock(const uint8_t* first, int firstSize, const uint8_t* second, int secondSize) {
    bool full = false;
    {
      std::lock_guard<std::mutex> hold(sendLock);
      if (state.load() != kModemConnected) return 0;
      // Two framing bytes plus the escaped pieces: for the payload 0x41 0x2B that is 2 + 1 + 2 =
      // 5, as '+' takes two bytes. The sizes must not be negative, which ModemDriver::Send checks.
      const size_t need = 2 + EscapedLength(first, firstSize) + EscapedLength(second, secondSize);
      if (sendRing.Free() < need) {
        full = true;
      } else {
        // Whole blocks only: a block that does not fit is not begun, so the peer never sees
        // half of one.
        sendRing.Put(kBlockBegin);
        PutEscaped(sendRing, first, firstSize);
        PutEscaped(sendRing, second, secondSize);
        sendRing.Put(kBlockEnd);
        outputWorker.Post(kBlocksRequest);
      }
    }
    // Fail may call the owner, so the result is carried out of the lock in a flag.
    if (full) {
      Fail("Send ring full.\n");
      return kSendRingFull;
    }
    // Counts payload bytes without framing or escapes. An empty payload while connected still
    // queues a bare 0xC1 0xC0 and gives 0, the same value as not connected.
    return firstSize + secondSize;
  }

  // All or nothing, like SendBlock, but it asks for no connection, and a full ring leaves the call
  // state as it is.
  int SendUnframed(const uint8_t* bytes, int size) {
    std::lock_guard<std::mutex> hold(sendLock);
    if (sendRing.Free() < static_cast<size_t>(size)) return kSendRingFull;
    for (int i = 0; i < size; ++i) sendRing.Put(bytes[i]);
    outputWorker.Post(kBlocksRequest);
    return 0;
  }

  // Under the receive lock.
  int TakeBlock(uint8_t* buffer, int capacity) {
    if (receiver.Blocks() == 0) return 0;
    const int result = ReadModemBlock(receiveRing, buffer, capacity, NoteBlockTrouble);
    // Called for failures too: ReadModemBlock removes a bad block as well, and the count must
    // follow the ring.
    receiver.BlockTaken();
    if (result == kBlockNoBegin || result == kBlockNoChecksum || result == kBlockNoEnd) {
      // The ring lost its framing: nothing in it can be trusted.
      receiver.Reset();
    }
    if (receiver.Blocks() == 0) readyToRead.Reset();
    if (result >= 0) DebugPrint("Received frame, size = %i.\n", result);
    if (result == kBlockBadChecksum) DebugPrint("Invalid checksum.\n");
    return result;
  }
};

ModemDriver::ModemDriver(const char* portName, uint32_t bitRate, ModemEvents events,
                         const ModemTimings& timings, size_t ringSize)
    : m(std::make_shared<DriverState>(portName, bitRate, std::move(events), timings, ringSize)) {
  std::shared_ptr<DriverState> shared = m;
  if (!m_mainWorker.Start(
          [shared](platform::RequestQueue& requests) { DriverState::RunMain(shared, requests); })) {
    DebugPrint("Call: Create MainThread failed, err = %ld.\n", 0L);
    return;
  }
  const ModemTimings& t = m->timings;
  // Covers the longest opening: settling, two thread starts, the reply and two thread ends if it
  // fails. With 100, 1000, 5000 and 1000 ms that is 100 + 2000 + 5000 + 2000 + 2000 = 11100. The
  // sum is made in 64 bits so it cannot wrap, and is capped below 0xFFFFFFFF, which Win32 takes as
  // an endless wait.
  const uint64_t bound = uint64_t{t.portSettleMs} + 2ull * t.threadReadyMs + t.initReplyMs +
                         2ull * t.threadEndMs + kMainThreadSlackMs;
  m->mainStarted.Wait(static_cast<uint32_t>(std::min<uint64_t>(bound, 0xFFFFFFFEu)));
}

ModemDriver::~ModemDriver() {
  // Twice threadEndMs, because Close on the main thread waits for the output and the input worker
  // in turn.
  EndWorker(m_mainWorker, &m->gate, 2 * m->timings.threadEndMs + kMainThreadSlackMs, "modem main thread");
}

int ModemDriver::State() const { return m->state.load(); }
bool ModemDriver::IsOpen() const { return m->portOpen.load(); }
int ModemDriver::Dial(const char* phone) { return m->Dial(phone); }
int ModemDriver::Answer() { return m->Answer(); }
int ModemDriver::HangUp() { return m->HangUp(); }

int ModemDriver::Send(const uint8_t* payload, int size) { return Send(payload, size, nullptr, 0); }

int ModemDriver::Send(const uint8_t* first, int firstSize, const uint8_t* second, int secondSize) {
  // A null piece is accepted only with size 0, which is how the single-piece Send passes its
  // missing second piece.
  if (firstSize < 0 || secondSize < 0 || (first == nullptr && firstSize > 0) ||
      (second == nullptr && secondSize > 0))
    return kBadPieces;
  return m->SendBlock(first, firstSize, second, secondSize);
}

int ModemDriver::SendUnframed(const uint8_t* bytes, int size) {
  if (bytes == nullptr || size < 0) return kSendRingFull;
  return m->SendUnframed(bytes, size);
}

int ModemDriver::SendCommand(const char* text, bool addCr) {
  if (text == nullptr) return kCommandTooLong;
  return m->SendCommand(text, addCr);
}

int ModemDriver::ReadBlock(uint8_t* buffer, int capacity) {
  if (buffer == nullptr || capacity < 0) return kBlockTooLarge;
  std::lock_guard<std::mutex> hold(m->receiveLock);
  return m->TakeBlock(buffer, capacity);
}

// One lock spans the check, the sizing and the taking, so the ring cannot grow past the buffer in
// between. If memory is short the block stays in the ring for a later call; if the block is bad,
// *block is left untouched. The pointer block itself must not be null.
int ModemDriver::ReadBlock(Shared::MemPtr<uint8_t>* block) {
  std::lock_guard<std::mutex> hold(m->receiveLock);
  if (m->receiver.Blocks() == 0) return 0;
  // The payload is never longer than the escaped bytes that hold it.
  const size_t capacity = m->receiveRing.Size();
  Shared::MemPtr<uint8_t> buffer(static_cast<uint8_t*>(Shared::MemAlloc(capacity, false)));
  if (!buffer) return kReadNoMemory;
  const int result = m->TakeBlock(buffer.get(), static_cast<int>(capacity));
  if (result >= 0) *block = std::move(buffer);
  return result;
}

int ModemDriver::ReceivedBytes() const {
  std::lock_guard<std::mutex> hold(m->receiveLock);
  // Counts raw ring bytes, framing and escapes included, so it is not a payload size.
  return static_cast<int>(m->receiveRing.Size());
}

platform::Event& ModemDriver::ReadyEvent() { return m->readyToRead; }

}  // namespace Transport
