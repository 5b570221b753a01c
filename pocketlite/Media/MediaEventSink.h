#pragma once
// What the handheld media chains tell the window that watches them. The media session adds its
// notices (pictures, first data, bytes received) when it is built; the transport needs these two.
// Called on the chains' threads: an implementation only records or posts.
#include <cstdint>

namespace PocketLite {

class MediaEventSink {
 public:
  virtual ~MediaEventSink() = default;
  // A receive gave nothing this time (a wait that ran out or a datagram that was dropped). The
  // call and monitoring windows leave it empty.
  virtual void OnNothingReceived() {}
  // The local media port is held by another program, so nothing can arrive on it; the windows
  // show "port in use". Told once per endpoint.
  virtual void OnPortInUse(uint16_t port) { (void)port; }
};

}  // namespace PocketLite
