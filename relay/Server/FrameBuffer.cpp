#include "relay/Server/FrameBuffer.h"

#include <new>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"

namespace ZPRRelay {

int FrameBuffer::PutFrame(const uint8_t* bytes, uint32_t length) {
  std::unique_ptr<ZPRKernel::Buffer> copy(new (std::nothrow) ZPRKernel::Buffer);
  if (!copy || (length > 0 && copy->Append(length, bytes) != 0)) return -1;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Frames.size() > kMaxWaitingFrames) m_Frames.clear();
    try {
      m_Frames.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  m_evFrameReady.Set();
  return 0;
}

int FrameBuffer::GetFrame(ZPRKernel::Buffer& frame, const ZPRKernel::EventHandle& stop,
                          const ZPRKernel::EventHandle* end) {
  ZPRKernel::LogScope log("FrameBuffer::GetFrame");
  const uint64_t deadline = platform::NowMs() + m_nKeepAliveMs;
  std::unique_ptr<ZPRKernel::Buffer> oldest;
  while (!oldest) {
    const uint64_t now = platform::NowMs();
    const uint32_t wait = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
    int woke;
    if (end == nullptr) {
      woke = ZPRKernel::WaitForEvents(stop, m_evFrameReady, wait);
    } else {
      // The frame event is last: a stop or an end wins over a frame that came with it.
      const int r = platform::WaitAny({stop.GetHandle(), end->GetHandle(), m_evFrameReady.GetHandle()}, wait);
      woke = r == 2 ? 1 : r == platform::kWaitTimeout ? -1 : 0;
    }
    if (woke == -1) {
      ZPR_LOG_STEP(log, "alive message. done.");
      frame.SetLength(0);
      return 1;
    }
    if (woke != 1) {
      ZPR_LOG_STEP(log, "stop event. done. ");
      return -1;
    }
    oldest = TakeOldest();
    // An empty queue here is a stale wake: the putter set the event after an earlier call had
    // already taken its frame. Waiting on is right; failing would end the viewer's session.
  }
  if (frame.Reserve(oldest->GetLength()) != 0) return -2;
  frame.Append(oldest->GetLength(), oldest->GetBytes());
  return 0;
}

std::unique_ptr<ZPRKernel::Buffer> FrameBuffer::TakeOldest() {
  std::unique_ptr<ZPRKernel::Buffer> oldest;
  bool more = false;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Frames.empty()) return nullptr;
    oldest = std::move(m_Frames.front());
    m_Frames.pop_front();
    more = !m_Frames.empty();
  }
  if (more) m_evFrameReady.Set();
  return oldest;
}

void FrameBuffer::Clear() {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_Frames.clear();
}

uint32_t FrameBuffer::GetCount() {
  std::lock_guard<std::mutex> hold(m_Lock);
  return static_cast<uint32_t>(m_Frames.size());
}

}  // namespace ZPRRelay
