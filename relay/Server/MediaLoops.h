#pragma once
// The two streaming roles of a media session, over its socket pipe:
//   capture  client: u32 length N; relay: u32 0x213; client: N bytes (4 to 64,000)
//   view     relay: u32 length N, then N bytes; N = 0 is a keep-alive
// All integers are big-endian. Where a frame comes from or goes to is the caller's: the broker
// objects of the channel in the server, plain queues in tests.
#include <cstdint>

#include "kernel/base/Buffer.h"
#include "kernel/base/Events.h"
#include "kernel/base/Log.h"
#include "kernel/net/SocketPipe.h"
#include "platform/core/FairShare.h"

namespace ZPRRelay {

// Where a capturer's frames go.
class FrameTarget {
 public:
  virtual ~FrameTarget() = default;
  // Hands one frame body on: 0, or negative when it could not (the session then ends).
  virtual int SendFrame(const ZPRKernel::Buffer& frame) = 0;
};

// Where a viewer's frames come from.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // 0 a frame (possibly empty: a keep-alive) is in `frame`, shared with the channel's other
  // viewers; 1 nothing to write now (the frames went out written through); negative ends the
  // session.
  virtual int GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop) = 0;
  // Lets the source write the frames it gets straight to the viewer's connection when that is
  // quiet (see FrameBuffer::WriteThrough); a source that cannot ignores it.
  virtual void WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe>, const char* /*logScope*/) {}
  // What the viewer made of its place lately, in thousandths of what it could (see
  // FrameBuffer::GetUse), and in `idleMs` since it last read; a source that cannot tell answers
  // full use. Called from other threads than the session's.
  virtual uint32_t GetUse(uint64_t& idleMs) {
    idleMs = 0;
    return platform::kFullUse;
  }
  // The window GetUse looks over (0: kViewerUseWindowMs).
  virtual void SetUseWindow(uint32_t /*ms*/) {}
};

// Takes frames from a capturer until `stop` is set or the connection or target fails. Before
// each frame it waits for `translation` (set while the channel has viewers), at most
// `idleWaitMs`, so that an unwatched capturer is read once per that wait. The acknowledgement is
// written before the length is checked.
void RunCaptureLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop,
                    const ZPRKernel::EventHandle& translation, FrameTarget& target, uint32_t idleWaitMs,
                    ZPRKernel::LogScope& log);

// Writes frames to a viewer until `stop` is set, the source fails, a write fails or the viewer
// closes its side. What the viewer writes on this connection (keep-alives, talk-back) is read
// and dropped, so that the viewer's sends never stall. Returns why it ended, one of these.
enum class ViewEnd { kStopped, kViewerClosed, kSourceEnded, kWriteFailed, kFrameTooLarge };
const char* DescribeViewEnd(ViewEnd end);
ViewEnd RunViewLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop, FrameSource& source,
                 ZPRKernel::LogScope& log);

// Reads and drops whatever the peer has sent, without waiting: 0, or kDrainEnded when the peer
// closed the connection or the socket failed.
inline constexpr int kDrainEnded = -1;
int DrainInput(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop);

}  // namespace ZPRRelay
