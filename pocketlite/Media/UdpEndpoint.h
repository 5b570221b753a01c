#pragma once
// Media blocks as UDP datagrams, one datagram per block:
//   byte 0   bits 7-1: sequence number 0..127, bit 0: marker (every sound block, key pictures)
//   byte 1…  the block, at most 31999 bytes
// A receiving endpoint binds the stream's local port and takes datagrams from its peer's address
// only (any port). It takes the first datagram only when marked; after that a marked datagram
// is always taken, an unmarked one only when it follows the last taken one (127 is followed by
// 0), so after a loss the unmarked rest of a picture is dropped until the next key picture. A
// datagram that repeats the last number is dropped. A sending endpoint numbers its datagrams 0,
// 1, … 127, 0, … and sends them to the peer's address and the stream's port.
//
// Every wait is bounded (kUdpWaitMs) and ends early when the chain's event is set. An endpoint
// whose port is held by another program backs off for that long on every receive instead of
// returning at once, so its source thread does not spin, and tells its observer once.
#include <cstdint>
#include <memory>
#include <vector>

#include "pocketlite/Media/MediaProvider.h"

namespace PocketLite {

inline constexpr uint32_t kUdpWaitMs = 1000;
inline constexpr int kUdpMaxBlock = 31999;
inline constexpr int kUdpBufferBytes = 32000;  // one header byte and the largest block
inline constexpr uint8_t kUdpProbe = 0x42;     // what a probing endpoint sends to port + 2

// Results of Receive.
inline constexpr int kUdpReceived = 0;  // a block and its key flag
inline constexpr int kUdpNoBuffer = -1;
inline constexpr int kUdpNoLength = -2;   // no length or key to fill
inline constexpr int kUdpNoSocket = -3;   // no usable parameters, no socket or the port could not be bound
inline constexpr int kUdpNothingYet = 4;  // nothing in time, or a datagram dropped by the numbering rules
inline constexpr int kUdpRejected = 5;    // a failed or empty receive, an oversized datagram, a
                                          // datagram from another address, or a repeated number
// Results of Send besides kUdpReceived (sent), kUdpNoBuffer (no data) and kUdpNoSocket.
inline constexpr int kUdpNotSentInTime = 4;  // the socket did not become writable in time
inline constexpr int kUdpSendFailed = 5;     // a block over kUdpMaxBlock, or the send failed

class CUdpEndpoint : public CMediaProvider {
 public:
  // Makes the socket for parameters of kind 1; a receiving endpoint binds the parameters' port
  // on every local address (port 0: any free port, for tests).
  CUdpEndpoint(const CUdpParams* params, platform::Event* event, MediaEventSink* observer, bool sending);
  ~CUdpEndpoint() override;

  int Receive(uint8_t* buffer, int* length, int* key) override;
  int Send(const uint8_t* data, int length, int flag) override;

  // The bound local port of a receiving endpoint; 0 without socket.
  uint16_t LocalPort() const { return m_nLocalPort; }
  bool HasSocket() const { return m_nSocket >= 0; }

  // Shortens kUdpWaitMs for tests; 0 restores it.
  static void SetWaitForTesting(uint32_t ms);

 private:
  int ReceiveStep(uint8_t* buffer, int capacity, int* length, int* key);
  int SendStep(const uint8_t* data, int length, int flag);

  uint16_t m_nLocalPort = 0;
  bool m_bProbe = false;
  bool m_bPortInUse = false;
  bool m_bToldPortInUse = false;
  uint32_t m_nPeerAddress;  // network order
  uint16_t m_nPeerPort = 0;
  int m_nSequence = 128;  // receiving: the last number taken, 128 before the first
  int m_nSocket = -1;
  std::vector<uint8_t> m_Buffer;
};

}  // namespace PocketLite
