#include "relay/Server/MediaLoops.h"

#include "platform/core/Clock.h"
#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {
namespace {

constexpr int32_t kDrainChunk = 16 * 1024;
// At most this many chunks (4 MiB) per round, so a flooding viewer cannot keep its loop
// draining for ever; what is left is read in the next round.
constexpr int kDrainChunksPerRound = 256;

}  // namespace

void RunCaptureLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop,
                    const ZPRKernel::EventHandle& translation, FrameTarget& target, uint32_t idleWaitMs,
                    ZPRKernel::LogScope& log) {
  // The session's own lines that come with every frame, under its name at the frame level.
  ZPRKernel::LogScope frames(log.GetName(), ZPRKernel::kLogLevelFrame);
  ZPRKernel::Buffer frame;
  for (;;) {
    const int woke = ZPRKernel::WaitForEither(stop.GetHandle(), translation.GetHandle(), idleWaitMs);
    if (woke == 0 || woke == platform::kWaitFailed) {
      ZPR_LOG_STEP(log, "end loop.");
      return;
    }
    uint32_t length = 0;
    if (pipe.ReadInt(length, stop) != 0) {
      ZPR_LOG_FAILURE(log, "ReadInt(iLength). done.");
      return;
    }
    if (pipe.WriteInt(kFrameAcknowledgement, stop) != 0) {
      ZPR_LOG_FAILURE(log, "WriteInt(0x213). done.");
      return;
    }
    if (length > kMaxFrameBytes || length < kMinFrameBytes) {
      log.Printf(length > kMaxFrameBytes ? "Too large frame size: %i...\n" : "Too small frame size: %i...\n",
                 static_cast<int>(length));
      return;
    }
    if (pipe.Read(frame, length, stop) != 0) {
      ZPR_LOG_FAILURE(log, "m_pPipe->Read. done.");
      return;
    }
    frames.Printf("Received frame: %i...\n", static_cast<int>(length));
    if (target.SendFrame(frame) < 0) {
      ZPR_LOG_FAILURE(log, "raw_NewFrame. done.");
      return;
    }
  }
}

int DrainInput(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop) {
  ZPRKernel::TcpSocket* socket = pipe.GetSocket();
  if (socket == nullptr) return kDrainEnded;
  static thread_local uint8_t scratch[kDrainChunk];
  for (int i = 0; i < kDrainChunksPerRound; ++i) {
    const int ready = socket->Select(1);
    if (ready == 0) return 0;
    if (ready < 0) return kDrainEnded;
    if (socket->ReceiveSome(scratch, kDrainChunk, stop.GetHandle()) <= 0) return kDrainEnded;
  }
  return 0;
}

ViewEnd RunViewLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop, FrameSource& source,
                 ZPRKernel::LogScope& log) {
  ZPRKernel::LogScope frames(log.GetName(), ZPRKernel::kLogLevelFrame);
  ZPRKernel::SharedBytes frame;
  uint64_t drained = 0;
  source.WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe>(&pipe), log.GetName());
  while (!stop.IsSet()) {
    // Often enough that the viewer's sends never stall, not for every frame.
    const uint64_t now = platform::NowMs();
    if (now - drained >= kViewerDrainIntervalMs) {
      drained = now;
      if (DrainInput(pipe, stop) != 0) {
        ZPR_LOG_STEP(log, "viewer closed. done.");
        return ViewEnd::kViewerClosed;
      }
    }
    const int got = source.GetFrame(frame, stop);
    if (got < 0) {
      ZPR_LOG_FAILURE(log, "0 > receive_site.GetFrame. done.");
      if (stop.IsSet()) return ViewEnd::kStopped;
      // Frames written through fail there once the viewer has left.
      return DrainInput(pipe, stop) != 0 ? ViewEnd::kViewerClosed : ViewEnd::kSourceEnded;
    }
    if (got > 0) continue;  // the frames went out written through
    const uint32_t length = frame.GetLength();
    frames.Printf("attempt to write size: %i...\n", static_cast<int>(length));
    if (length > kMaxFrameBytes) {
      // The length goes out, then the session ends.
      if (pipe.WriteInt(length, stop) != 0)
        ZPR_LOG_FAILURE(log, "m_pPipe->WriteInt. done.");
      else
        log.Printf("Too large frame size: %i...\n", static_cast<int>(length));
      return ViewEnd::kFrameTooLarge;
    }
    // The length and the frame leave together: the same bytes, one send.
    if (pipe.WriteIntAndBytes(length, frame.GetBytes(), length, stop) != 0) {
      ZPR_LOG_FAILURE(log, "m_pPipe->Write. done.");
      if (stop.IsSet()) return ViewEnd::kStopped;
      // A viewer that left makes the next write fail; one that only stopped reading is still there.
      return DrainInput(pipe, stop) != 0 ? ViewEnd::kViewerClosed : ViewEnd::kWriteFailed;
    }
    ZPR_LOG_STEP(frames, "Written frame...");
  }
  return ViewEnd::kStopped;
}

const char* DescribeViewEnd(ViewEnd end) {
  switch (end) {
    case ViewEnd::kStopped: return "the relay stopped it";
    case ViewEnd::kViewerClosed: return "the viewer left";
    case ViewEnd::kSourceEnded: return "the channel ended";
    case ViewEnd::kWriteFailed: return "a write to the viewer failed";
    case ViewEnd::kFrameTooLarge: return "a frame was too large";
  }
  return "";
}

}  // namespace ZPRRelay
