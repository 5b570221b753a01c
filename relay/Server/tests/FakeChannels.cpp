/*
 * Connects capturers and viewers in memory through one shared hub. The factory's connectors look a
 * channel up by its "ch" parameter and hand out a Target or a Source, whose lifetime is its
 * registration in that channel. A frame sent to a Target is queued in each registered Source, from
 * which a session takes it. One mutex guards the channel map and both sets, so channels must be
 * added before anyone connects to them.
 */
#include "relay/Server/tests/FakeChannels.h"

namespace ZPRRelay::Testing {

class FakeChannels::Target : public FrameTarget {
 public:
  Target(std::shared_ptr<FakeChannels> hub, std::string channel, ZPRKernel::ManualEvent* translation)
      : m_Hub(std::move(hub)), m_Channel(std::move(channel)), m_pTranslation(translation) {}
  ~Target() override {
    // Taking the lock here means no Source can signal the event once this destructor returns; the
    // event must live until then.
    std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
    m_Hub->Find(m_Channel)->capturers.erase(m_pTranslation);
  }
  int SendFrame(const ZPRKernel::Buffer& frame) override {
    // Copied once, outside the lock; the viewers' queues are all given this same buffer.
    const ZPRKernel::SharedBytes shared = ZPRKernel::SharedBytes::CopyOf(frame.GetBytes(), frame.GetLength());
    std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
    Channel* channelState = m_Hub->Find(m_Channel);
    ++channelState->framesPassed;
    // Holding the lock while queueing keeps a Source from being destroyed, and its queue with it,
    // in the middle of the loop.
    for (FrameBuffer* viewer : channelState->viewers) viewer->PutFrame(shared);
    return 0;
  }

 private:
  std::shared_ptr<FakeChannels> m_Hub;
  std::string m_Channel;
  ZPRKernel::ManualEvent* m_pTranslation;
};

class FakeChannels::Source : public FrameSource {
 public:
  Source(std::shared_ptr<FakeChannels> hub, std::string channel, uint32_t keepAliveMs)
      : m_Hub(std::move(hub)), m_Channel(std::move(channel)), m_Frames(keepAliveMs) {
    std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
    Channel* channelState = m_Hub->Find(m_Channel);
    // Tested before the insert, so only the step from 0 to 1 viewers sets the events; a second
    // viewer leaves them alone.
    if (channelState->viewers.empty())
      for (ZPRKernel::ManualEvent* translation : channelState->capturers) translation->Set();
    channelState->viewers.insert(&m_Frames);
  }
  ~Source() override {
    std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
    Channel* channelState = m_Hub->Find(m_Channel);
    // Erased before the test below, so the last viewer to leave sees an empty set and resets the
    // events. It also unregisters m_Frames before that member is destroyed.
    channelState->viewers.erase(&m_Frames);
    if (channelState->viewers.empty())
      for (ZPRKernel::ManualEvent* translation : channelState->capturers) translation->Reset();
  }
  int GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop) override {
    const int got = m_Frames.GetFrame(frame, stop);
    // Any negative result becomes -3 and kNothingToWrite becomes 1; everything else, a keep-alive
    // included, becomes 0.
    return got < 0 ? -3 : got == FrameBuffer::kNothingToWrite ? 1 : 0;
  }
  void WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe, const char* logScope) override {
    m_Frames.WriteThrough(std::move(pipe), logScope);
  }
  uint32_t GetUse(uint64_t& idleMs) override { return m_Frames.GetUse(idleMs); }
  void SetUseWindow(uint32_t ms) override { m_Frames.SetUseWindow(ms); }

 private:
  std::shared_ptr<FakeChannels> m_Hub;
  std::string m_Channel;
  FrameBuffer m_Frames;
};

class FakeChannels::Connector : public ChannelConnector {
 public:
  Connector(std::shared_ptr<FakeChannels> hub, uint32_t keepAliveMs)
      : m_Hub(std::move(hub)), m_nKeepAliveMs(keepAliveMs) {}
  std::unique_ptr<FrameTarget> ConnectCapturer(const ZPRKernel::AttributeList& parameters,
                                               ZPRKernel::ManualEvent& translation) override {
    const std::string name = parameters.Get("ch", "").GetBuffer();
    std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
    Channel* channel = m_Hub->Find(name);
    if (channel == nullptr) return nullptr;
    channel->capturers.insert(&translation);
    // A capturer that joins after the viewers missed their 0 to 1 step, so its event is set here.
    if (!channel->viewers.empty()) translation.Set();
    return std::make_unique<Target>(m_Hub, name, &translation);
  }
  std::unique_ptr<FrameSource> ConnectViewer(const ZPRKernel::AttributeList& parameters) override {
    const std::string name = parameters.Get("ch", "").GetBuffer();
    {
      std::lock_guard<std::mutex> hold(m_Hub->m_Lock);
      if (m_Hub->Find(name) == nullptr) return nullptr;
    }
    return std::make_unique<Source>(m_Hub, name, m_nKeepAliveMs);
  }

 private:
  std::shared_ptr<FakeChannels> m_Hub;
  uint32_t m_nKeepAliveMs;
};

void FakeChannels::AddChannel(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_Channels[name];
}

FakeChannels::Channel* FakeChannels::Find(const std::string& name) {
  // The pointer stays valid after the lock is released, because map nodes don't move and no
  // channel is ever removed. Target and Source rely on this when they use the result without a
  // null check.
  auto it = m_Channels.find(name);
  return it == m_Channels.end() ? nullptr : &it->second;
}

ChannelConnectorFactory FakeChannels::Factory() {
  // The hub must already be owned by a shared_ptr. The captured copy keeps it alive as long as the
  // factory exists.
  std::shared_ptr<FakeChannels> self = shared_from_this();
  return [self](const char*, const ZPRKernel::EventHandle&, uint32_t keepAliveMs,
                const std::shared_ptr<ZPRKernel::SlotGrant>&) -> std::unique_ptr<ChannelConnector> {
    // Atomic because the factory runs without m_Lock.
    ++self->m_nConnectors;
    return std::make_unique<Connector>(self, keepAliveMs);
  };
}

int FakeChannels::Viewers(const std::string& channel) {
  std::lock_guard<std::mutex> hold(m_Lock);
  Channel* c = Find(channel);
  // An unknown channel gives 0, just as one without viewers does.
  return c ? static_cast<int>(c->viewers.size()) : 0;
}

int FakeChannels::Capturers(const std::string& channel) {
  std::lock_guard<std::mutex> hold(m_Lock);
  Channel* c = Find(channel);
  return c ? static_cast<int>(c->capturers.size()) : 0;
}

int FakeChannels::FramesPassed(const std::string& channel) {
  std::lock_guard<std::mutex> hold(m_Lock);
  Channel* c = Find(channel);
  return c ? c->framesPassed : 0;
}

}  // namespace ZPRRelay::Testing
