#pragma once
// Where the handheld graph's receive sources take their frames from and its senders hand them
// to. A provider keeps a clone of its chain's parameters, the chain's event (set while the chain
// is to stop: every wait inside the provider ends when it is set) and the window that watches.
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "pocketlite/Media/MediaEventSink.h"
#include "pocketlite/Media/UdpParams.h"

namespace PocketLite {

class CMediaProvider {
 public:
  CMediaProvider(const CUdpParams* params, platform::Event* event, MediaEventSink* observer)
      : m_pParams(params ? params->Clone() : nullptr), m_pEvent(event), m_pObserver(observer) {}
  virtual ~CMediaProvider() = default;
  CMediaProvider(const CMediaProvider&) = delete;
  CMediaProvider& operator=(const CMediaProvider&) = delete;

  // One block into buffer (capacity in `length`, the block's length out) with its key flag.
  virtual int Receive(uint8_t* buffer, int* length, int* key) = 0;
  // One block to the peer; flag 1 marks it (sound blocks and key pictures).
  virtual int Send(const uint8_t* data, int length, int flag) = 0;

 protected:
  std::unique_ptr<CUdpParams> m_pParams;
  platform::Event* m_pEvent;
  MediaEventSink* m_pObserver;
};

}  // namespace PocketLite
