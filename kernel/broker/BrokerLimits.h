#pragma once
// Time limits and sizes shared by the broker's connections, proxies and objects. Tests shorten
// the waits through the setters of the classes that use them, never by editing these.
#include <cstdint>

namespace ZPRKernel {

// A handshake header is waited for up to this many bytes (the system's clients send fewer than
// 100); a longer one is closed unanswered.
inline constexpr uint32_t kMaxWaitingHandshakeBytes = 4096;
// One whole send on a broker connection may take this long.
inline constexpr uint32_t kBrokerSendLimitMs = 60000;
// A connecting side gives up its TCP connect after this long.
inline constexpr uint32_t kBrokerConnectLimitMs = 15000;
// A listening socket retries failing accepts this long.
inline constexpr uint32_t kBrokerAcceptLimitMs = 15000;
// How long an accept loop or a bind waits for a free thread slot before it refuses the
// connection or the bind: short, so a flood of connections cannot freeze the accept thread.
inline constexpr uint32_t kConnectionSlotWaitMs = 1000;
// Events waiting for one subscriber. A subscriber that lets more pile up has stopped reading;
// its proxy ends so that it cannot hold up the object or the other subscribers.
inline constexpr uint32_t kProxyEventQueueLimit = 64;
// How long ObjectImpl::FreeAndWait waits for the object's last proxy by default.
inline constexpr uint32_t kFreeAndWaitLimitMs = 20000;
// How long a stopping connection thread waits for sends still using its socket, polling at
// kPipeLockPollMs; the sends themselves are bounded by the send limit.
inline constexpr uint32_t kPipeLockWaitMs = kBrokerSendLimitMs + 1000;
inline constexpr uint32_t kPipeLockPollMs = 10;

}  // namespace ZPRKernel
