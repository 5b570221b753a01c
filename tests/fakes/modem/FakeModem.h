#pragma once
// A modem on the master side of a pseudo-terminal, for the serial modem driver's tests. In command
// mode it answers AT commands with verbose result lines (CR LF text CR LF): "ATZ" with the init
// reply, a dial ("AT...DT<number>") with the dial reply, "AT A" with "CONNECT 57600", anything
// else with "OK". After a CONNECT it is in data mode: the bytes it receives are blocks as this
// system sends them (0xC1, escaped payload, 0xC0), and "+++" returns it to command mode ("OK").
// Towards the driver it sends what the test asks: result lines, rings, checked blocks, raw bytes.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/Event.h"
#include "tests/fakes/modem/PseudoTerminal.h"

namespace Fakes {

using Bytes = std::vector<uint8_t>;

class FakeModem {
 public:
  // Replies in effect when the modem starts.
  static constexpr const char* kConnectReply = "CONNECT 57600";

  FakeModem();
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  bool Valid() const { return pty_.Valid(); }
  // Points "COMn" at this modem (before the driver opens the port).
  void MapPort(int portNumber) const { pty_.MapPort(portNumber); }

  // Behaviour.
  void SetInitReply(const std::string& line);
  void SetDialReply(const std::string& line);
  // Echoes each command before its result, as a modem with echo on does.
  void SetEcho(bool on);
  // Called on the modem's thread with each block's payload received in data mode. Once this
  // returns, the previous handler is no longer running and will not be called again.
  void SetBlockHandler(std::function<void(const Bytes&)> handler);

  // Towards the driver.
  void SendResult(const std::string& text);  // CR LF text CR LF
  void Ring() { SendResult("RING"); }
  void SendBlock(const Bytes& payload);  // 0xC1, escaped checksum and payload, 0xC0
  void SendRaw(const Bytes& bytes);
  // The far end hangs up: back to command mode, "NO CARRIER".
  void DropCarrier();
  // The line goes away (the driver's reads fail); the modem stops.
  void Unplug();

  // What the driver did. The waits give up after timeoutMs and report whether it happened.
  std::vector<std::string> Commands();
  bool WaitForCommand(const std::string& prefix, int timeoutMs);
  bool WaitForDataMode(bool inData, int timeoutMs);
  std::vector<Bytes> Blocks();
  bool WaitForBlocks(size_t count, int timeoutMs);
  // Runs of six or more 0xC1 bytes received in data mode (the driver's acknowledgements).
  int BeginRuns();
  bool WaitForBeginRuns(int count, int timeoutMs);
  int Escapes();  // "+++" sequences received in data mode
  bool InDataMode();

 private:
  void Run();
  void OnByte(uint8_t byte);
  void OnCommand(const std::string& command);
  void OnDataByte(uint8_t byte);
  void Reply(const std::string& text);
  void Write(const Bytes& bytes);

  PseudoTerminal pty_;
  platform::Event stop_;
  std::thread thread_;
  std::mutex writeLock_;
  std::mutex handlerLock_;  // held while the block handler runs or is replaced
  std::function<void(const Bytes&)> blockHandler_;

  std::mutex lock_;  // guards everything below
  std::condition_variable changed_;
  std::string initReply_ = "OK";
  std::string dialReply_ = kConnectReply;
  bool echo_ = false;
  std::vector<std::string> commands_;
  std::vector<Bytes> blocks_;
  bool dataMode_ = false;
  int beginRuns_ = 0;
  int escapes_ = 0;
  // Parsing state (modem thread only).
  std::string commandLine_;
  Bytes block_;
  bool inBlock_ = false;
  bool escaped_ = false;
  int pluses_ = 0;
  int begins_ = 0;
};

}  // namespace Fakes
