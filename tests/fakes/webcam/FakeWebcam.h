#pragma once
// A webcam peer for the handheld client's monitoring: it accepts watchers' links, describes its
// stream, and sends difference-coded 160x120 pictures by UDP once the watcher has started.
//
// The exchange, as the watcher sees it:
//   watcher -> hello (9)
//   webcam  -> stream description (43, or 16 for the first version): channel flags, size
//              (width low, height high), rate
//   watcher -> channel (15): the chosen channel, the watcher's address, its ports word (the
//              video port in the low 16 bits)
//   webcam  -> start (21)
//   watcher -> started (22); pictures flow to the watcher's address and video port, one numbered
//              datagram each, key pictures marked, until the link closes or a close (5) arrives.
// A channel the webcam does not offer, or an address other than the one the link comes from, is
// answered with a close (5) and the link ends: the webcam sends pictures to its watcher only,
// never to an address a peer merely names.
//
// Watchers' links are taken in by a LinkListener: a connection holds no thread until its first
// bytes arrive, one address holds a bounded number of links, and with every place taken a
// newcomer takes the place of a link whose peer has not finished its first message.
//
// Pictures are the synthetic camera's numbered pictures, so a test reads back which arrived.
// Channels 8 and 4 carry mode 1 (overlapped motion) pictures, 2 and 1 mode 0 (wavelet deltas),
// coded without the precision bit plane, as the client's decoder expects them.
#include <cstdint>
#include <memory>

#include "pocketlite/Link/BlowfishStream.h"
#include "tests/fakes/linkinbox/LinkListener.h"

namespace Fakes {

inline constexpr uint16_t kWebcamWidth = 160;
inline constexpr uint16_t kWebcamHeight = 120;

struct FakeWebcamOptions {
  uint8_t channelFlags = 0x0C;  // channels 8 and 4
  bool secondVersion = true;    // describe with type 43 (else 16)
  uint32_t rate = 2400;
  uint32_t framesPerSecond = 10;
  uint32_t bitRate = 64000;
};

class FakeWebcam {
 public:
  // Listens on `bindAddress` (dotted; null: every interface) and `port` (0: any free port).
  explicit FakeWebcam(const PocketLite::LinkKey& key, uint16_t port = 0,
                      const char* bindAddress = "127.0.0.1", FakeWebcamOptions options = {});
  // Stops every stream and link and waits for them (bounded).
  ~FakeWebcam();
  FakeWebcam(const FakeWebcam&) = delete;
  FakeWebcam& operator=(const FakeWebcam&) = delete;

  bool Running() const { return m_nPort != 0; }
  uint16_t Port() const { return m_nPort; }
  // Pictures sent to all watchers so far.
  uint32_t PicturesSent() const;
  // Streams whose sending thread has not ended: a watcher's close ends its stream.
  int StreamsRunning() const;

  struct WebcamState;

 private:
  std::shared_ptr<WebcamState> m_pShared;
  std::unique_ptr<LinkListener> m_pListener;
  uint16_t m_nPort = 0;
};

}  // namespace Fakes
