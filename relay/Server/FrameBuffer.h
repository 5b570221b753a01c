#pragma once
// The frame queue of one viewing session. The broker's reading thread puts frames in, the
// session's thread takes them out. A slow viewer never holds up its capturer: when more than
// kMaxWaitingFrames wait, the backlog is dropped and only the newest frame stays.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "kernel/base/Buffer.h"
#include "kernel/base/Events.h"
#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {

class FrameBuffer {
 public:
  explicit FrameBuffer(uint32_t keepAliveMs = kViewerKeepAliveMs) : m_nKeepAliveMs(keepAliveMs) {}
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Queues a copy of the bytes: 0, or -1 when no memory.
  int PutFrame(const uint8_t* bytes, uint32_t length);
  // Waits up to the keep-alive time for a frame. 0 the oldest frame was copied into `frame`;
  // 1 keep-alive (nothing came; `frame` is emptied); -1 `stop` or `end` (may be null) fired or
  // the wait failed; -2 no memory for the copy.
  int GetFrame(ZPRKernel::Buffer& frame, const ZPRKernel::EventHandle& stop,
               const ZPRKernel::EventHandle* end = nullptr);
  // Deletes every waiting frame.
  void Clear();
  uint32_t GetCount();

 private:
  // The oldest frame, or null when none waits; sets the event again when more wait.
  std::unique_ptr<ZPRKernel::Buffer> TakeOldest();

  const uint32_t m_nKeepAliveMs;
  std::mutex m_Lock;
  std::deque<std::unique_ptr<ZPRKernel::Buffer>> m_Frames;
  ZPRKernel::AutoEvent m_evFrameReady{false};
};

}  // namespace ZPRRelay
