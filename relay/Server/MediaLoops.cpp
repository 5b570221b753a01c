#include "relay/Server/MediaLoops.h"

#include "relay/Server/MediaTimings.h"

namespace ZPRRelay {
namespace {

constexpr int32_t kDrainChunk = 16 * 1024;
// At most this many chunks (4 MiB) per round, so a flooding viewer cannot keep its loop
// draining for ever; what is left is read in the next round.
constexpr int kDrainChunksPerRound = 256;

}  // namespace

void RunCaptureLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop,
                    const ZPRKernel::EventHandle& translation, FrameTarget& target,
                    uint32_t idleWaitMs, ZPRKernel::LogScope& log) {
  ZPRKernel::Buffer frame;
  for (;;) {
    const int woke = ZPRKernel::WaitForEvents(stop, translation, idleWaitMs);
    if (woke == 0 || woke == -2) {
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
    log.Printf("Received frame: %i...\n", static_cast<int>(length));
    if (target.SendFrame(frame) < 0) {
      ZPR_LOG_FAILURE(log, "raw_NewFrame. done.");
      return;
    }
  }
}

int DrainInput(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop) {
  ZPRKernel::TcpSocket* socket = pipe.GetSocket();
  if (socket == nullptr) return -1;
  static thread_local uint8_t scratch[kDrainChunk];
  for (int i = 0; i < kDrainChunksPerRound; ++i) {
    const int ready = socket->Select(1);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    if (socket->ReceiveSome(scratch, kDrainChunk, stop.GetHandle()) <= 0) return -1;
  }
  return 0;
}

void RunViewLoop(ZPRKernel::SocketPipe& pipe, const ZPRKernel::EventHandle& stop, FrameSource& source,
                 ZPRKernel::LogScope& log) {
  ZPRKernel::Buffer frame;
  frame.Reserve(256);
  while (!stop.IsSet()) {
    if (DrainInput(pipe, stop) != 0) {
      ZPR_LOG_STEP(log, "viewer closed. done.");
      return;
    }
    if (source.GetFrame(frame, stop) < 0) {
      ZPR_LOG_FAILURE(log, "0 > receive_site.GetFrame. done.");
      return;
    }
    const uint32_t length = frame.GetLength();
    log.Printf("attempt to write size: %i...\n", static_cast<int>(length));
    if (pipe.WriteInt(length, stop) != 0) {
      ZPR_LOG_FAILURE(log, "m_pPipe->WriteInt. done.");
      return;
    }
    if (length > kMaxFrameBytes) {
      log.Printf("Too large frame size: %i...\n", static_cast<int>(length));
      return;
    }
    if (pipe.Write(frame, stop) != 0) {
      ZPR_LOG_FAILURE(log, "m_pPipe->Write. done.");
      return;
    }
    ZPR_LOG_STEP(log, "Written frame...");
  }
}

}  // namespace ZPRRelay
