#pragma once
// What the handheld media chains tell the window that watches them: pictures, the first sound
// played, bytes received, and the transport's notices. Called on the chains' threads: an
// implementation only records, copies or posts.
#include <cstdint>

namespace PocketLite {

// The subtype of a decoded picture: 24 bits a pixel, rows bottom-up.
inline constexpr int kPictureSubtype = 2;

class MediaEventSink {
 public:
  virtual ~MediaEventSink() = default;
  // A receive gave nothing this time (a wait that ran out or a datagram that was dropped). The
  // call and monitoring windows leave it empty.
  virtual void OnNothingReceived() {}
  // The local media port is held by another program, so nothing can arrive on it; the windows
  // show "port in use". Told once per endpoint.
  virtual void OnPortInUse(uint16_t port) { (void)port; }
  // The media chains lost their stream (the windows post themselves a notice they leave alone).
  virtual void OnStreamSignal() {}
  // One decoded picture of `subtype`: width x height pixels, `length` bytes, lent for the call.
  virtual void OnPicture(int subtype, const uint8_t* bits, int length, int width, int height) {
    (void)subtype, (void)bits, (void)length, (void)width, (void)height;
  }
  // A sound block was handed to the speaker.
  virtual void OnFirstData() {}
  // A block of this many bytes arrived from the peer.
  virtual void OnBytesReceived(int bytes) { (void)bytes; }
};

}  // namespace PocketLite
