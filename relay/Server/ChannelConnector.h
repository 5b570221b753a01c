#pragma once
// What a media session needs of its channel: the capturer's frame target or the viewer's frame
// source, each bound for the request's parameters ("u", "p", "ch"). In the server the connector
// reaches the channel objects through the object broker; tests may give their own.
#include <functional>
#include <memory>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Events.h"
#include "kernel/base/Thread.h"
#include "relay/Server/MediaLoops.h"

namespace ZPRRelay {

class ChannelConnector {
 public:
  virtual ~ChannelConnector() = default;
  // Binds the channel's capturer object. From then on `translation` is set while the channel
  // has viewers and reset when it has none. Null when the channel refuses (logged).
  virtual std::unique_ptr<FrameTarget> ConnectCapturer(const ZPRKernel::AttributeList& parameters,
                                                       ZPRKernel::ManualEvent& translation) = 0;
  // Binds a viewer object of the channel; the source delivers its frames and keep-alives. Null
  // when the channel refuses (logged).
  virtual std::unique_ptr<FrameSource> ConnectViewer(const ZPRKernel::AttributeList& parameters) = 0;
};

// Makes the connector of one session: (broker address "127.0.0.1:port", the session's stop
// event, which every broker call of the session watches, the keep-alive time, and the session's
// thread slots, from which the broker's proxies for the session take theirs). Null when no
// memory.
using ChannelConnectorFactory = std::function<std::unique_ptr<ChannelConnector>(
    const char* brokerAddress, const ZPRKernel::EventHandle& stop, uint32_t keepAliveMs,
    const std::shared_ptr<ZPRKernel::SlotGrant>& slots)>;

}  // namespace ZPRRelay
