#pragma once
// The frame queue of one viewing session. The channel's fan-out thread puts frames in, the
// session's thread takes them out and writes them. Frames are shared, never copied: every
// viewer's queue holds the same buffer of a frame. A slow viewer never holds up its capturer:
// when more than kMaxWaitingFrames wait, the backlog is dropped and only the newest frame stays.
//
// Written through (WriteThrough), a frame that arrives while the session's thread waits with
// nothing queued is sent by the fan-out thread itself, when the viewer's connection takes it
// without waiting: a viewer that keeps up then costs no wake of its session's thread per frame.
// What the connection does not take at once is finished by the session's thread before
// anything else, and frames that find the session busy are queued as before, so the viewer gets
// every frame whole and in order, each as its 4-byte length and body.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "kernel/base/Buffer.h"
#include "kernel/base/Events.h"
#include "kernel/net/SocketPipe.h"
#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {

class FrameBuffer {
 public:
  // Results of GetFrame.
  static constexpr int kFrame = 0;
  static constexpr int kKeepAlive = 1;
  // Written through: nothing to write, the frames went out; the session may look at the
  // viewer's input (this comes at least every kViewerDrainIntervalMs while frames flow).
  static constexpr int kNothingToWrite = 2;
  static constexpr int kEnded = -1;

  explicit FrameBuffer(uint32_t keepAliveMs = kViewerKeepAliveMs) : m_nKeepAliveMs(keepAliveMs) {}
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Lets PutFrame write frames straight to the viewer's connection (see above); the lines of
  // those writes are logged under `logScope`. Call once, before frames come.
  void WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe, const char* logScope);

  // Queues the frame, or writes it through: 0, or kNotQueued when it holds no buffer (its making
  // ran out of memory) or no memory is left for the queue.
  static constexpr int kNotQueued = -1;
  int PutFrame(const ZPRKernel::SharedBytes& frame);
  // Waits up to the keep-alive time since the last frame for a frame to write. kFrame: the
  // oldest frame is in `frame`; kKeepAlive: nothing came (`frame` is an empty run);
  // kNothingToWrite (written through only); kEnded: `stop` or `end` (may be null) fired, the
  // wait failed, or a frame could not be written through.
  int GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop,
               const ZPRKernel::EventHandle* end = nullptr);
  // Deletes every waiting frame (a frame already half written is still finished).
  void Clear();
  uint32_t GetCount();
  // Since when the viewer's connection has taken nothing while something was due to it (a frame
  // waiting, half written or being written): 0 while it is up to date. A viewer that reads,
  // however slowly, keeps this at 0 or recent; one that never reads keeps it from the moment its
  // connection's buffers filled. Written through, what the connection took is looked at as
  // frames come and here.
  uint64_t GetStalledSinceMs();
  // What the viewer made of its place lately (over one to two use windows): what its program read
  // (what its system acknowledged less what waits unread there, told by the window it
  // advertises) as a share of what the channel sent it, frames dropped for it and keep-alives
  // included, in thousandths (platform::kFullUse when it keeps up); `idleMs` since it last read.
  // A viewer that reads nothing shows so once its system's receive buffer is full (tens of
  // kilobytes, not the relay's own buffers besides); one slower than its channel shows the share
  // it takes. Any thread.
  uint32_t GetUse(uint64_t& idleMs);
  // The use window (0: kViewerUseWindowMs).
  void SetUseWindow(uint32_t ms);

 private:
  // Takes the oldest frame into `frame` (under the lock): false when none waits; sets the event
  // again when more wait.
  bool TakeOldest(ZPRKernel::SharedBytes& frame);
  // Writes what a write through left over, on the session's thread: false when that failed.
  bool FinishWrite(const ZPRKernel::EventHandle& stop);
  // Under the lock: something is due and the connection took nothing; the connection took
  // something (the stall, if any, begins again now).
  void MarkDue(uint64_t now);
  void MarkTaken(uint64_t now);
  // Under the lock: a connection that took bytes since the last look took something, even while
  // a frame's write waits for room (a viewer slower than its channel lets a blocked write go on
  // only every few seconds).
  void NoteBytesTaken(uint64_t now);
  // Under the lock: what the viewer's program read so far (see GetUse); begins a new window of use
  // once the last is a window old.
  uint64_t ReadSoFar();
  void NoteUse(uint64_t now);

  const uint32_t m_nKeepAliveMs;
  std::mutex m_Lock;
  std::deque<ZPRKernel::SharedBytes> m_Frames;
  platform::Event m_evFrameReady{platform::EventKind::Auto};

  // Writing through; all guarded by m_Lock.
  ZPRKernel::RefPtr<ZPRKernel::SocketPipe> m_pPipe;
  std::string m_LogScope;
  bool m_bSessionWaiting = false;  // the session's thread waits, holding no frame
  bool m_bWriting = false;         // the fan-out thread is writing a frame through
  std::condition_variable m_WriteDone;
  bool m_bFailed = false;
  uint64_t m_nLastWrittenMs = 0;
  // The rest of a frame the connection took only in part: the rest of its length, then of its
  // body.
  uint8_t m_RestOfLength[4] = {};
  uint32_t m_nRestOfLength = 0;
  ZPRKernel::SharedBytes m_RestOfBody;

  // What the viewer is behind by; guarded by m_Lock. The session's thread asks for its next frame
  // only once it has written the one it took, so a call to GetFrame is the last write taken.
  bool m_bSessionWriting = false;  // the session's thread holds a frame or keep-alive to write
  uint64_t m_nStalledSinceMs = 0;
  uint64_t m_nBytesTaken = 0;  // the most the connection was seen to have taken

  // What the viewer used of its place; guarded by m_Lock. The older mark begins the window.
  struct UseMark {
    uint64_t at = 0;
    uint64_t offered = 0;
    uint64_t read = 0;
  };
  uint32_t m_nUseWindowMs = kViewerUseWindowMs;
  uint64_t m_nOffered = 0;  // bytes the channel sent the viewer, as written
  uint64_t m_nRead = 0;
  uint64_t m_nLargestWindow = 0;
  UseMark m_UseMarks[2];
  uint64_t m_nLastReadMs = 0;
};

}  // namespace ZPRRelay
