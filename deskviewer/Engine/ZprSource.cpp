/*
 * Picks the network layer for a transport type and passes receives, sends and switches on to it,
 * turning the layer's results into codes of its own. One source at a time is kept behind
 * g_relayLock, where SetRelaySource swaps it and GetRelaySource hands out shared references. A
 * source without a layer can still be called: its receives and sends fail and its switches do
 * nothing.
 */
#include "deskviewer/Engine/ZprSource.h"

#include <mutex>

#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "kernel/base/Log.h"

namespace DeskViewer {

namespace {
std::mutex g_relayLock;
std::shared_ptr<CZPRSource> g_relaySource;
}  // namespace

void SetRelaySource(std::shared_ptr<CZPRSource> source) {
  std::shared_ptr<CZPRSource> previous;
  {
    std::lock_guard<std::mutex> hold(g_relayLock);
    previous = std::exchange(g_relaySource, std::move(source));
  }
  // A previous source is let go outside the lock: its end waits for its layer.
}

// The caller gets its own reference, so a source replaced meanwhile lives until its last holder
// drops it, and its destructor then runs on that holder's thread.
std::shared_ptr<CZPRSource> GetRelaySource() {
  std::lock_guard<std::mutex> hold(g_relayLock);
  return g_relaySource;
}

CZPRSource::CZPRSource(int bufferTime, int video, int sound, const CConnectionParams* params,
                       ObserverRef observer, int transportType, StopEventRef stop)
    : m_nBufferTime(bufferTime) {
  if (transportType == kTransportTcp) {
    m_pLayer =
        CTCPNetworkLayer::Create(bufferTime, video, sound, params, std::move(observer), std::move(stop));
  } else if (transportType == kTransportBroker) {
    m_pLayer =
        CZPRNetworkLayer::Create(bufferTime, video, sound, params, std::move(observer), std::move(stop));
  }
}

CZPRSource::~CZPRSource() {
  if (m_pLayer) m_pLayer->Finish();
}

int CZPRSource::Receive(int kind, uint8_t* buffer, uint32_t& length, int& key, platform::Event* stop) {
  ZPRKernel::LogScope log("CZPRSource::Receive");
  if (buffer == nullptr || !m_pLayer) return kRelayNoLayer;
  const int result = m_pLayer->Receive(kind, buffer, length, key, stop);
  // Here any value but 0 is a failure, while Send fails only below 0: a layer result of 1 gives
  // kRelayLayerFailed here and kRelayDone there. The layer's own number goes only to the log.
  if (result != 0) {
    log.Printf("### FAILURE ### (%s:%i) %s, %i.\n", __FILE_NAME__, __LINE__, "m_pNetworkLayer->Receive",
               result);
    return kRelayLayerFailed;
  }
  return kRelayDone;
}

int CZPRSource::Send(int kind, const uint8_t* data, uint32_t length, int key) {
  ZPRKernel::LogScope log("CZPRSource::Send");
  if (data == nullptr || !m_pLayer) return kRelayNoLayer;
  const int result = m_pLayer->Send(kind, data, length, key);
  if (result < 0) {
    log.Printf("### FAILURE ### (%s:%i) %s, %i.\n", __FILE_NAME__, __LINE__, "m_pNetworkLayer->Send", result);
    return kRelayLayerFailed;
  }
  return kRelayDone;
}

void CZPRSource::SelectInput(int input) {
  if (m_pLayer) m_pLayer->SelectInput(input);
}

void CZPRSource::SetAudioEnabled(int flag) {
  if (m_pLayer) m_pLayer->SetAudioEnabled(flag);
}

}  // namespace DeskViewer
