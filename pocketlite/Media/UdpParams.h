#pragma once
// The parameters of one datagram media stream: which peer it talks to and on which port. The
// call and monitoring windows make one per stream; the media session and its endpoints keep
// clones of their own.
#include <cstdint>
#include <memory>

namespace PocketLite {

// The only kind the handheld graph makes endpoints for.
inline constexpr int kUdpParamsDatagram = 1;

class CUdpParams {
 public:
  CUdpParams() = default;
  CUdpParams(uint32_t peerAddress, uint16_t port, bool probe = false)
      : m_nPeerAddress(peerAddress), m_nPort(port), m_bProbe(probe) {}
  virtual ~CUdpParams() = default;

  // A new object with the same fields; null when out of memory.
  virtual std::unique_ptr<CUdpParams> Clone() const;

  int m_nKind = kUdpParamsDatagram;
  // The peer's IPv4 address in host order (127.0.0.1 is 0x7F000001).
  uint32_t m_nPeerAddress = 0;
  // The local port of a receiving endpoint and the destination port of a sending one.
  uint16_t m_nPort = 0;
  // A receiving endpoint announces itself to the peer until the first datagram arrives.
  bool m_bProbe = false;
};

}  // namespace PocketLite
