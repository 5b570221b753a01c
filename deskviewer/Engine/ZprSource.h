#pragma once
// The relay source: one per connection, it makes the network layer the connection asks for and
// carries the graph's receives and sends to it. The providers of the graph's sources and sender
// reach it through the process-wide relay source.
#include <cstdint>
#include <memory>

#include "deskviewer/Engine/ConnectionParams.h"
#include "deskviewer/Engine/NetworkLayer.h"
#include "deskviewer/Engine/ViewerObserver.h"

namespace DeskViewer {

// Transport types of the relay source.
inline constexpr int kTransportNone = 0;    // no layer: every receive and send fails
inline constexpr int kTransportTcp = 1;     // the media session (CTCPNetworkLayer)
inline constexpr int kTransportBroker = 2;  // the broker's channel viewer (CZPRNetworkLayer)

// Results of Receive and Send.
inline constexpr int kRelayDone = 0;
inline constexpr int kRelayNoLayer = -1;  // also: no buffer or no data
inline constexpr int kRelayLayerFailed = -2;

class CZPRSource {
 public:
  CZPRSource(int bufferTime, int video, int sound, const CConnectionParams* params, ObserverRef observer,
             int transportType, StopEventRef stop);
  // Waits (bounded) for the layer's worker, which closes the stream, and lets the layer go.
  virtual ~CZPRSource();
  CZPRSource(const CZPRSource&) = delete;
  CZPRSource& operator=(const CZPRSource&) = delete;

  int Receive(int kind, uint8_t* buffer, uint32_t& length, int& key, platform::Event* stop);
  int Send(int kind, const uint8_t* data, uint32_t length, int key);
  void SelectInput(int input);
  void SetAudioEnabled(int flag);

  // The layer, or null for transport type 0 or when it could not be made.
  std::shared_ptr<CNetworkLayer> GetLayer() const { return m_pLayer; }
  int GetBufferTime() const { return m_nBufferTime; }

 private:
  int m_nBufferTime;
  std::shared_ptr<CNetworkLayer> m_pLayer;
};

// The process-wide relay source (null when none). A provider keeps the one it found.
void SetRelaySource(std::shared_ptr<CZPRSource> source);
std::shared_ptr<CZPRSource> GetRelaySource();

}  // namespace DeskViewer
