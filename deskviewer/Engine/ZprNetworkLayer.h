#pragma once
// The viewer's other transport. Rather than a media session it binds, over the object broker, the
// relay's channel-viewer object, which delivers every frame as a NewFrame event
// (a 4-byte big-endian time stamp and the payload). The broker connection speaks this program's
// broker version ("1.0b"), set on the layer's own pipe manager; a relay of another version
// refuses it, and the layer then tells the user so.
//
// The layer binds the broker at the connection parameters' host and port, and opens the
// channel with the connection's own user, password and channel name.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "deskviewer/Engine/NetworkLayer.h"
#include "kernel/base/Buffer.h"
#include "kernel/base/Events.h"
#include "kernel/broker/EventSink.h"
#include "kernel/broker/PipeManager.h"
#include "relay/Stubs/RelayStubs.h"

namespace DeskViewer {

// The broker version this program speaks.
inline constexpr const char* kViewerBrokerVersion = "1.0b";
inline constexpr const char* kInvalidVersionText =
    "Invalid product version. Please update to latest version.";
// How long a NewFrame event waits for the worker to take the previous frame before it drops its own.
inline constexpr uint32_t kFrameFreeWaitMs = 1000;
// The worker waits for a frame in rounds of this length.
inline constexpr uint32_t kFrameReadyRoundMs = 1000;

// Results of Open.
inline constexpr int kBrokerOpenDone = 0;
inline constexpr int kBrokerOpenFailed = -1;

// Results of InternalReceive.
inline constexpr int kBrokerReadDone = 0;
inline constexpr int kBrokerReadNoBuffer = -1;
inline constexpr int kBrokerReadStopped = -2;
inline constexpr int kBrokerReadNotConnected = -3;
inline constexpr int kBrokerReadTooLong = -4;

// Results of on_event_NewFrame.
inline constexpr int kNewFrameTaken = 0;
inline constexpr int kNewFrameDropped = 1;  // the previous frame was still waiting
inline constexpr int kNewFrameFailed = -1;

class CZPRNetworkLayer : public CNetworkLayer, public ZPRKernel::EventSink {
 public:
  using CNetworkLayer::Send;

  static std::shared_ptr<CNetworkLayer> Create(int bufferTime, int videoWanted, int audioEnabled,
                                               const CConnectionParams* params, ObserverRef observer,
                                               StopEventRef stop);
  CZPRNetworkLayer(int bufferTime, int videoWanted, int audioEnabled, const CConnectionParams* params,
                   ObserverRef observer, StopEventRef stop);
  ~CZPRNetworkLayer() override;

  void SelectInput(int) override {}
  int Open() override;
  void Close(int openResult) override;
  int InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) override;
  int Send(const uint8_t*, uint32_t) override { return 0; }

  // The event sink: the broker's reading thread delivers the channel viewer's events here.
  int OnDisconnected() override;
  int OnConnected() override;
  int OnEvent(ZPRKernel::AsyncMessage& message) override;
  int HandleEvent(ZPRKernel::AsyncMessage& message) override { return on_event_NewFrame(message); }
  int on_event_NewFrame(ZPRKernel::AsyncMessage& message);

  // The bound channel, or null (the reason is logged; a version refusal is shown).
  ZPRKernel::RefPtr<ZPRRelay::ChannelStub> ConnectToChannel();
  // The bound channel viewer, or null.
  ZPRKernel::RefPtr<ZPRRelay::ChannelViewerStub> ConnectToCapturer();

 private:
  std::string BrokerAddress();

  ZPRKernel::EventHandle m_StopHandle;
  ZPRKernel::ManualEvent m_StopEvent;
  ZPRKernel::PipeManager m_PipeManager;
  platform::Event m_FrameReady{platform::EventKind::Auto, false};
  platform::Event m_FrameFree{platform::EventKind::Auto, true};
  std::mutex m_FrameLock;
  ZPRKernel::Buffer m_Frame;
  std::mutex m_StubLock;
  ZPRKernel::RefPtr<ZPRRelay::ChannelViewerStub> m_pViewerStub;
  Transport::CStopwatch m_ReceiveWatch;
};

}  // namespace DeskViewer
