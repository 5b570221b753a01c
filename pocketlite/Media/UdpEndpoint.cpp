/*
 * Carries media blocks over UDP, one per datagram, behind a header byte that holds a 7-bit
 * sequence number above a mark bit. The constructor opens the socket and binds it only for
 * receiving. Receive and Send check their arguments and the socket, then leave the work to
 * ReceiveStep and SendStep and translate the step codes. Both directions use the same buffer and
 * sequence member, so one endpoint should serve one direction.
 */
#include "pocketlite/Media/UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/Clock.h"

namespace PocketLite {
namespace {

// Shared by every endpoint and loaded at each wait, so a change also reaches endpoints already
// built.
std::atomic<uint32_t> g_waitMs{kUdpWaitMs};

uint32_t WaitMs() { return g_waitMs.load(); }

// Results of one receive step, before Receive reports them.
constexpr int kStepTaken = 0;
constexpr int kStepTimedOut = 1;
constexpr int kStepFailed = -2;
constexpr int kStepForeign = -3;
constexpr int kStepRepeated = -4;
constexpr int kStepFirstUnmarked = 5;
constexpr int kStepAfterLoss = 6;
// Results of one send step.
constexpr int kStepSent = 0;
constexpr int kStepRefused = -1;
constexpr int kStepNotWritable = 1;
constexpr int kStepSendFailed = -2;

sockaddr_in Endpoint(uint32_t networkAddress, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkAddress;
  address.sin_port = htons(port);
  return address;
}

}  // namespace

void CUdpEndpoint::SetWaitForTesting(uint32_t ms) { g_waitMs = ms ? ms : kUdpWaitMs; }

CUdpEndpoint::CUdpEndpoint(const CUdpParams* params, platform::Event* event, MediaEventSink* observer,
                           bool sending)
    : CMediaProvider(params, event, observer), m_nPeerAddress(htonl(INADDR_LOOPBACK)) {
  if (!m_pParams || m_pParams->m_nKind != kUdpParamsDatagram) return;
  // Kept in network order so that ReceiveStep can compare it directly with a sender's address.
  m_nPeerAddress = htonl(m_pParams->m_nPeerAddress);
  m_nPeerPort = m_pParams->m_nPort;
  m_bProbe = m_pParams->m_bProbe;
  // Non-blocking, because a socket reported readable may still have nothing to deliver, and
  // recvfrom would then wait beyond the time limit and the event.
  m_nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_nSocket < 0) return;
  if (sending) {
    m_nSequence = 0;
  } else {
    const sockaddr_in local = Endpoint(htonl(INADDR_ANY), m_pParams->m_nPort);
    if (::bind(m_nSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      // Taken before close, which may overwrite errno.
      m_bPortInUse = errno == EADDRINUSE;
      ::close(m_nSocket);
      m_nSocket = -1;
      return;
    }
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
      m_nLocalPort = ntohs(bound.sin_port);
  }
  m_Buffer.resize(kUdpBufferBytes);
}

CUdpEndpoint::~CUdpEndpoint() {
  if (m_nSocket >= 0) ::close(m_nSocket);
}

int CUdpEndpoint::Receive(uint8_t* buffer, int* length, int* key) {
  if (buffer == nullptr) return kUdpNoBuffer;
  if (length == nullptr || key == nullptr) return kUdpNoLength;
  if (m_nSocket < 0) {
    if (m_bPortInUse && !m_bToldPortInUse && m_pObserver) m_pObserver->OnPortInUse(m_pParams->m_nPort);
    m_bToldPortInUse = true;
    // The source calls again at once: wait here, so that a dead stream costs no processor time.
    if (m_pEvent)
      m_pEvent->Wait(WaitMs());
    else
      platform::SleepMs(WaitMs());
    return kUdpNoSocket;
  }
  const int step = ReceiveStep(buffer, *length, length, key);
  if (step == kStepTaken) return kUdpReceived;
  *length = 0;
  // The sign sorts the outcomes: failed, foreign and repeated datagrams are rejected, while a
  // time-out, an unmarked first block and a gap count as nothing yet and reach the observer.
  if (step < 0) return kUdpRejected;
  if (m_pObserver) m_pObserver->OnNothingReceived();
  return kUdpNothingYet;
}

int CUdpEndpoint::ReceiveStep(uint8_t* buffer, int capacity, int* length, int* key) {
  // Repeated before each wait until a datagram from the peer's address clears the flag; with local
  // port 1976 it goes to port 1978.
  if (m_bProbe) {
    const sockaddr_in peer = Endpoint(m_nPeerAddress, static_cast<uint16_t>(m_nLocalPort + 2));
    ::sendto(m_nSocket, &kUdpProbe, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  }
  if (platform::WaitFd(m_nSocket, POLLIN, {m_pEvent}, WaitMs()) != platform::kFdReady) return kStepTimedOut;

  // Never more than the endpoint's buffer holds, whatever capacity the caller names.
  const int limit = capacity < kUdpBufferBytes ? capacity : kUdpBufferBytes;
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  // MSG_TRUNC reports a datagram's real size, so one that does not fit is dropped whole
  // instead of being taken cut short.
  const ssize_t received = ::recvfrom(m_nSocket, m_Buffer.data(), m_Buffer.size(), MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
  // The header byte counts against the limit, so a capacity of 100 takes at most 99 block bytes.
  // An empty datagram has no header to read.
  if (received <= 0 || received > limit) return kStepFailed;
  if (from.sin_addr.s_addr != m_nPeerAddress) return kStepForeign;

  m_bProbe = false;
  const int sequence = m_Buffer[0] >> 1;
  const bool marked = (m_Buffer[0] & 1) != 0;
  if (sequence == m_nSequence) return kStepRepeated;
  // A header carries only 0 to 127, so 128 means that no block has been taken yet.
  if (!marked && m_nSequence == 128) return kStepFirstUnmarked;
  // The stored number stays put after a gap: with 5 taken, an unmarked 7 and 8 are both dropped,
  // and a marked 9 restarts the sequence. After 127 comes 0.
  if (!marked && sequence != (m_nSequence + 1) % 128) return kStepAfterLoss;
  m_nSequence = sequence;
  std::memcpy(buffer, m_Buffer.data() + 1, static_cast<size_t>(received - 1));
  *key = marked ? 1 : 0;
  *length = static_cast<int>(received - 1);
  return kStepTaken;
}

int CUdpEndpoint::Send(const uint8_t* data, int length, int flag) {
  if (data == nullptr) return kUdpNoBuffer;
  if (m_nSocket < 0) return kUdpNoSocket;
  const int step = SendStep(data, length, flag);
  if (step == kStepSent) return kUdpReceived;
  return step > 0 ? kUdpNotSentInTime : kUdpSendFailed;
}

int CUdpEndpoint::SendStep(const uint8_t* data, int length, int flag) {
  if (length < 0 || length > kUdpMaxBlock) return kStepRefused;
  // Sequence 5 with the flag set gives 11, which ReceiveStep splits back into 5 and marked.
  m_Buffer[0] = static_cast<uint8_t>((m_nSequence << 1) | (flag ? 1 : 0));
  // Advanced before the wait, so a block that misses its time leaves a gap the receiver can
  // notice.
  m_nSequence = (m_nSequence + 1) % 128;
  std::memcpy(m_Buffer.data() + 1, data, static_cast<size_t>(length));
  if (platform::WaitFd(m_nSocket, POLLOUT, {m_pEvent}, WaitMs()) != platform::kFdReady)
    return kStepNotWritable;
  const sockaddr_in peer = Endpoint(m_nPeerAddress, m_nPeerPort);
  const ssize_t sent = ::sendto(m_nSocket, m_Buffer.data(), static_cast<size_t>(length) + 1, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  return sent == length + 1 ? kStepSent : kStepSendFailed;
}

}  // namespace PocketLite
