#pragma once
// How a media session reaches its channel in the server: through a broker connection of its
// own to this program's broker ("127.0.0.1:" broker port). It opens the channel on the
// retranslator, asks the channel for its capturer or a viewer object against the request's
// password, and binds that object: a capturer's frames go out as one-way messages, a viewer's
// arrive as events into a frame queue.
//
// In the server the connection is in process (the server thread's local endpoint): the same
// requests and events without a socket or connection threads, so a viewer costs its session's
// thread and its object's proxy thread only, and every viewer's queue shares each frame's one
// buffer.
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
  // A frame (event 0): queued; kFrameNotQueued when that failed.
  static constexpr int kFrameNotQueued = -1;
  int HandleEvent(ZPRKernel::AsyncMessage& message) override { return on_event_NewFrame(message); }
  int on_event_NewFrame(ZPRKernel::AsyncMessage& message);
  // 0 a frame or keep-alive; 1 nothing to write (written through); kNotConnected (also once the
  // broker connection broke); kQueueFailed (stop event, or a write through failed).
  static constexpr int kNotConnected = -2;
  static constexpr int kQueueFailed = -3;
  int GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop) override;
  void WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe, const char* logScope) override {
    m_FrameBuffer.WriteThrough(std::move(pipe), logScope);
  }
  uint32_t GetUse(uint64_t& idleMs) override { return m_FrameBuffer.GetUse(idleMs); }
  void SetUseWindow(uint32_t ms) override { m_FrameBuffer.SetUseWindow(ms); }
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
  // `stop` is the session's stop event; it ends every broker call of the session. With a
  // `local` endpoint the broker at `brokerAddress` is reached through it, in process, and the
  // proxies that serve the session there take their thread slots from `slots`.
  BrokerConnector(const char* brokerAddress, const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs,
                  ZPRKernel::RefPtr<ZPRKernel::LocalEndpoint> local = {},
                  const std::shared_ptr<ZPRKernel::SlotGrant>& slots = {});
  ~BrokerConnector() override;

  std::unique_ptr<FrameTarget> ConnectCapturer(const ZPRKernel::AttributeList& parameters,
                                               ZPRKernel::ManualEvent& translation) override;
  std::unique_ptr<FrameSource> ConnectViewer(const ZPRKernel::AttributeList& parameters) override;

  // A factory of connectors over sockets.
  static std::unique_ptr<ChannelConnector> Make(const char* brokerAddress, const ZPRKernel::EventHandle& stop,
                                                uint32_t keepAliveMs,
                                                const std::shared_ptr<ZPRKernel::SlotGrant>& slots);
  // The factory of the server's own sessions: connectors through `local`.
  static ChannelConnectorFactory InProcess(ZPRKernel::RefPtr<ZPRKernel::LocalEndpoint> local);

 private:
  // Opens the channel named by "ch" and binds it: the stub, or null (logged).
  ZPRKernel::RefPtr<ChannelStub> ConnectToChannel(const ZPRKernel::AttributeList& parameters);

  ZPRKernel::String m_strBrokerAddress;
  ZPRKernel::ManualEvent m_Stop;  // wraps the session's stop event
  uint32_t m_nKeepAliveMs;
  ZPRKernel::PipeManager m_PipeManager;
};

}  // namespace ZPRRelay
