#pragma once
// How a media session reaches its channel in the server: through a broker connection of its
// own to this program's broker ("127.0.0.1:" broker port). It opens the channel on the
// retranslator, asks the channel for its capturer or a viewer object against the request's
// password, and binds that object: a capturer's frames go out as one-way messages, a viewer's
// arrive as events into a frame queue.
#include <memory>

#include "kernel/base/String.h"
#include "kernel/broker/EventSink.h"
#include "kernel/broker/PipeManager.h"
#include "relay/Server/ChannelConnector.h"
#include "relay/Server/FrameBuffer.h"
#include "relay/Stubs/RelayStubs.h"

namespace ZPRRelay {

// The event sink of a viewing session's viewer stub: frames go into its queue.
class ReceiveSite : public ZPRKernel::EventSink, public FrameSource {
 public:
  ReceiveSite(const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs);
  // Not connected any more: the waiting frames are dropped.
  int OnDisconnected() override;
  // A frame (event 0): queued; -1 when that failed.
  int HandleEvent(ZPRKernel::AsyncMessage& message) override { return on_event_NewFrame(message); }
  int on_event_NewFrame(ZPRKernel::AsyncMessage& message);
  // 0 a frame or keep-alive; -2 not connected (also once the broker connection broke); -3 the
  // queue failed (stop event).
  int GetFrame(ZPRKernel::Buffer& frame, const ZPRKernel::EventHandle& stop) override;
  // Watches the viewer stub's client pipe: once its connection breaks, the site counts as not
  // connected and a waiting GetFrame returns at once. The pipe is kept for that.
  void WatchConnection(ZPRKernel::RefPtr<ZPRKernel::ClientPipe> pipe);

 private:
  bool IsBroken() const;

  FrameBuffer m_FrameBuffer;
  ZPRKernel::RefPtr<ZPRKernel::ClientPipe> m_pPipe;
};

class BrokerConnector : public ChannelConnector {
 public:
  // `stop` is the session's stop event; it ends every broker call of the session.
  BrokerConnector(const char* brokerAddress, const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs);
  ~BrokerConnector() override;

  std::unique_ptr<FrameTarget> ConnectCapturer(const ZPRKernel::AttributeList& parameters,
                                               ZPRKernel::ManualEvent& translation) override;
  std::unique_ptr<FrameSource> ConnectViewer(const ZPRKernel::AttributeList& parameters) override;

  // The factory the media server uses.
  static std::unique_ptr<ChannelConnector> Make(const char* brokerAddress, const ZPRKernel::EventHandle& stop,
                                                uint32_t keepAliveMs);

 private:
  // Opens the channel named by "ch" and binds it: the stub, or null (logged).
  ZPRKernel::RefPtr<ChannelStub> ConnectToChannel(const ZPRKernel::AttributeList& parameters);

  ZPRKernel::String m_strBrokerAddress;
  ZPRKernel::ManualEvent m_Stop;  // wraps the session's stop event
  uint32_t m_nKeepAliveMs;
  ZPRKernel::PipeManager m_PipeManager;
};

}  // namespace ZPRRelay
