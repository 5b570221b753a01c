#pragma once
// Limits and waits of the media sessions. Tests shorten the waits through MediaTimings.
#include <cstdint>

#include "relay/Objects/FrameLimits.h"

namespace ZPRRelay {

// A request header is read up to this many bytes, and within this time in all, in reads of at
// most a block.
inline constexpr uint32_t kMaxRequestHeaderBytes = 65535;
inline constexpr uint32_t kRequestHeaderBlockBytes = 1024;
inline constexpr uint32_t kRequestHeaderDeadlineMs = 10000;
// Frame bodies a capturer may announce: kMinFrameBytes to kMaxFrameBytes (FrameLimits.h).
// Written to the capturer after each length it announces.
inline constexpr uint32_t kFrameAcknowledgement = 0x213;
// While nobody watches, a capturer's session takes one frame per this wait.
inline constexpr uint32_t kIdleCaptureWaitMs = 15000;
// A viewer gets a zero length when no frame came for this long.
inline constexpr uint32_t kViewerKeepAliveMs = 1000;
// More waiting frames than this and a viewer's backlog is dropped.
inline constexpr uint32_t kMaxWaitingFrames = 20;
// What a viewer writes on its connection is read and dropped at least this often (its
// connection's buffers hold far more than it sends meanwhile).
inline constexpr uint32_t kViewerDrainIntervalMs = 500;
// A session's thread slots: its own thread and the proxy of the channel object it binds (the
// proxies of its channel lookups use the second one in turn). The accept loop takes both at once
// or refuses the connection at once.
inline constexpr uint32_t kSessionSlots = 2;
// Thread slots that sessions leave free, so that the broker can still answer logins and channel
// calls (a connection thread and the proxies of a few binds each) while viewers crowd in.
inline constexpr uint32_t kBrokerSlotReserve = 12;
// Descriptors that sessions leave free, so that the broker can still take a connection and make
// a login's web call (its connection's socket and stop event, the call's socket and the web
// library's own) when viewers have taken the rest. A media connection is kept waiting for its
// request only while these stay free, and a session starts only while its own stay free too.
inline constexpr uint32_t kBrokerDescriptorReserve = 12;
// What a session adds to its connection: the stop event its waits watch, and its viewer
// object's proxy's.
inline constexpr uint32_t kSessionDescriptors = 2;
// The media listener's socket limits. One write to a session's connection (a frame, its length,
// an acknowledgement) that the peer takes nothing of for the send limit fails, and the session
// ends: the deadline of a viewer that stopped reading.
inline constexpr uint32_t kMediaSendLimitMs = 60000;
inline constexpr uint32_t kMediaAcceptLimitMs = 15000;
// The system's send buffer of a session's connection (it keeps about as much again for its own
// books). A viewer that reads keeps at most a frame in it; 256 KB still carry a 4 Mbit/s stream
// over a path of half a second's round trip.
inline constexpr uint32_t kSessionSendBufferBytes = 256 * 1024;
// A viewer's use of its place is what its program read of what its channel sent it over a window
// of this long (one to two of them).
inline constexpr uint32_t kViewerUseWindowMs = 2000;
// Sessions ended for newcomers whose places may still be coming back (their threads end at once
// when stopped, within milliseconds): the newcomers took them at once, lent from the broker's
// reserve, at most this many sessions' worth of it.
inline constexpr uint32_t kEvictionsInFlight = kBrokerSlotReserve / (2 * kSessionSlots);

struct MediaTimings {
  uint32_t headerDeadlineMs = kRequestHeaderDeadlineMs;
  uint32_t idleCaptureWaitMs = kIdleCaptureWaitMs;
  uint32_t keepAliveMs = kViewerKeepAliveMs;
  uint32_t slotReserve = kBrokerSlotReserve;
  uint32_t descriptorReserve = kBrokerDescriptorReserve;
  uint32_t sendLimitMs = kMediaSendLimitMs;
  uint32_t useWindowMs = kViewerUseWindowMs;
};

}  // namespace ZPRRelay
