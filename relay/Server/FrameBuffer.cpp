#include "relay/Server/FrameBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/base/Log.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/FairShare.h"

namespace ZPRRelay {

void FrameBuffer::WriteThrough(ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe, const char* logScope) {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_pPipe = std::move(pipe);
  m_LogScope = logScope ? logScope : "";
  m_nLastWrittenMs = platform::NowMs();
  NoteUse(m_nLastWrittenMs);
}

int FrameBuffer::PutFrame(const ZPRKernel::SharedBytes& frame) {
  if (!frame.IsSet()) return kNotQueued;
  const uint32_t length = frame.GetLength();
  bool writeNow = false;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_nOffered += 4 + uint64_t{length};
    NoteUse(platform::NowMs());
    // Only into a quiet connection: the session's thread waits and nothing is due before this
    // frame. A frame too large for the wire takes the session's path, which ends the session.
    writeNow = m_pPipe && m_bSessionWaiting && !m_bWriting && !m_bFailed && m_Frames.empty() &&
               m_nRestOfLength == 0 && !m_RestOfBody.IsSet() && length <= kMaxFrameBytes;
    if (writeNow) {
      m_bWriting = true;
    } else {
      const uint64_t now = platform::NowMs();
      MarkDue(now);
      NoteBytesTaken(now);
      if (m_Frames.size() > kMaxWaitingFrames) m_Frames.clear();
      try {
        m_Frames.push_back(frame);
      } catch (const std::bad_alloc&) {
        return kNotQueued;
      }
    }
  }
  if (!writeNow) {
    m_evFrameReady.Set();
    return 0;
  }
  // The connection is ours until m_bWriting clears: the session's thread waits for that before
  // it writes anything.
  ZPRKernel::LogScope log(m_LogScope.c_str(), ZPRKernel::kLogLevelFrame);
  log.Printf("attempt to write size: %i...\n", static_cast<int>(length));
  const int taken = m_pPipe->TryWriteIntAndBytes(length, frame.GetBytes(), length);
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_bWriting = false;
    const uint64_t now = platform::NowMs();
    if (taken > 0) MarkTaken(now);
    if (taken < 0) {
      m_bFailed = true;
      wake = true;
    } else if (static_cast<uint32_t>(taken) < length + 4) {
      MarkDue(now);
      // The session's thread finishes the frame, waiting for the connection as it may.
      if (taken < 4) {
        uint8_t whole[4];
        platform::StoreBE32(whole, length);
        m_nRestOfLength = static_cast<uint32_t>(4 - taken);
        std::memcpy(m_RestOfLength, whole + taken, m_nRestOfLength);
        m_RestOfBody = frame;
      } else {
        m_RestOfBody = frame.Skip(static_cast<uint32_t>(taken) - 4);
      }
      wake = true;
    } else {
      m_nLastWrittenMs = now;
      ZPR_LOG_STEP(log, "Written frame...");
    }
    wake = wake || !m_Frames.empty();
  }
  m_WriteDone.notify_all();
  if (wake) m_evFrameReady.Set();
  return 0;
}

bool FrameBuffer::FinishWrite(const ZPRKernel::EventHandle& stop) {
  uint8_t restOfLength[4];
  uint32_t count = 0;
  ZPRKernel::SharedBytes body;
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    count = m_nRestOfLength;
    std::memcpy(restOfLength, m_RestOfLength, count);
    m_nRestOfLength = 0;
    body = std::move(m_RestOfBody);
    m_RestOfBody = ZPRKernel::SharedBytes();
  }
  ZPRKernel::LogScope log(m_LogScope.c_str(), ZPRKernel::kLogLevelFrame);
  if ((count > 0 && m_pPipe->Write(restOfLength, count, stop) != 0) ||
      m_pPipe->Write(body.GetBytes(), body.GetLength(), stop) != 0) {
    ZPR_LOG_FAILURE(log, "m_pPipe->Write. done.");
    return false;
  }
  ZPR_LOG_STEP(log, "Written frame...");
  std::lock_guard<std::mutex> hold(m_Lock);
  m_nLastWrittenMs = platform::NowMs();
  MarkTaken(m_nLastWrittenMs);
  return true;
}

int FrameBuffer::GetFrame(ZPRKernel::SharedBytes& frame, const ZPRKernel::EventHandle& stop,
                          const ZPRKernel::EventHandle* end) {
  ZPRKernel::LogScope log("FrameBuffer::GetFrame", ZPRKernel::kLogLevelFrame);
  const uint64_t start = platform::NowMs();
  {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_bSessionWriting) {
      m_bSessionWriting = false;
      MarkTaken(start);
    }
  }
  for (;;) {
    uint64_t keepAliveAt = 0;
    uint32_t wait = 0;
    bool through = false;
    {
      std::unique_lock<std::mutex> hold(m_Lock);
      // A write through never waits for the connection, so this wait is short.
      m_WriteDone.wait(hold, [this] { return !m_bWriting; });
      // A stop or an end wins over a frame that is there.
      if (m_bFailed || stop.IsSet() || (end && end->IsSet())) {
        ZPR_LOG_STEP(log, "stop event. done. ");
        return kEnded;
      }
      if (m_nRestOfLength > 0 || m_RestOfBody.IsSet()) {
        hold.unlock();
        if (!FinishWrite(stop)) return kEnded;
        continue;
      }
      if (TakeOldest(frame)) {
        m_nLastWrittenMs = platform::NowMs();  // the caller writes it now
        m_bSessionWriting = true;
        MarkDue(m_nLastWrittenMs);
        return kFrame;
      }
      through = static_cast<bool>(m_pPipe);
      // Written through, the keep-alive counts from the last thing the viewer got, however it
      // went out; else from this call.
      keepAliveAt = (through ? m_nLastWrittenMs : start) + m_nKeepAliveMs;
      const uint64_t now = platform::NowMs();
      if (now >= keepAliveAt) {
        ZPR_LOG_STEP(log, "alive message. done.");
        frame = ZPRKernel::SharedBytes();
        m_nLastWrittenMs = now;
        m_nOffered += 4;
        m_bSessionWriting = true;
        MarkDue(now);
        return kKeepAlive;
      }
      wait = static_cast<uint32_t>(keepAliveAt - now);
      if (through) wait = std::min(wait, kViewerDrainIntervalMs);
      m_bSessionWaiting = true;
    }
    // The frame event is last: a stop or an end wins over a frame that came with it.
    const int woke =
        platform::WaitAny({stop.GetHandle(), end ? end->GetHandle() : nullptr, &m_evFrameReady}, wait);
    {
      std::lock_guard<std::mutex> hold(m_Lock);
      m_bSessionWaiting = false;
    }
    if (woke == platform::kWaitTimeout) {
      if (through && platform::NowMs() < keepAliveAt) return kNothingToWrite;
      continue;
    }
    if (woke != 2) {
      ZPR_LOG_STEP(log, "stop event. done. ");
      return kEnded;
    }
    // A frame came, or the fan-out left work behind. An empty queue here may also be a stale
    // wake (the putter set the event after an earlier call had taken its frame): the loop waits
    // on; failing would end the viewer's session.
  }
}

bool FrameBuffer::TakeOldest(ZPRKernel::SharedBytes& frame) {
  if (m_Frames.empty()) return false;
  frame = std::move(m_Frames.front());
  m_Frames.pop_front();
  if (!m_Frames.empty()) m_evFrameReady.Set();
  return true;
}

void FrameBuffer::MarkDue(uint64_t now) {
  if (m_nStalledSinceMs == 0) m_nStalledSinceMs = now;
}

void FrameBuffer::MarkTaken(uint64_t now) {
  const bool due = m_bSessionWriting || !m_Frames.empty() || m_nRestOfLength > 0 || m_RestOfBody.IsSet();
  m_nStalledSinceMs = due ? now : 0;
}

void FrameBuffer::NoteBytesTaken(uint64_t now) {
  ZPRKernel::TcpSocket* socket = m_pPipe ? m_pPipe->GetSocket() : nullptr;
  if (socket == nullptr) return;
  const uint64_t taken = socket->GetBytesTaken();
  if (taken <= m_nBytesTaken) return;
  m_nBytesTaken = taken;
  if (m_nStalledSinceMs != 0) m_nStalledSinceMs = now;
}

void FrameBuffer::SetUseWindow(uint32_t ms) {
  std::lock_guard<std::mutex> hold(m_Lock);
  m_nUseWindowMs = ms != 0 ? ms : kViewerUseWindowMs;
}

uint64_t FrameBuffer::ReadSoFar() {
  ZPRKernel::TcpSocket* socket = m_pPipe ? m_pPipe->GetSocket() : nullptr;
  uint64_t acknowledged = 0;
  uint32_t window = 0;
  if (socket == nullptr || !socket->GetPeerWindow(acknowledged, window)) return m_nRead;
  // The peer's system takes bytes in while its buffer has room, whether its program reads them
  // or not; the window it advertises shrinks by what waits unread there (or grows as the system
  // gives the connection more room). What the program read is what was acknowledged less what
  // waits, and what waits is the largest window seen less the window now.
  m_nLargestWindow = std::max(m_nLargestWindow, uint64_t{window});
  const uint64_t read = acknowledged + window - m_nLargestWindow;
  m_nRead = std::max(m_nRead, read);
  return m_nRead;
}

void FrameBuffer::NoteUse(uint64_t now) {
  const uint64_t read = ReadSoFar();
  if (read > m_UseMarks[1].read) m_nLastReadMs = now;
  if (m_UseMarks[1].at != 0 && now < m_UseMarks[1].at + m_nUseWindowMs) return;
  m_UseMarks[0] = m_UseMarks[1].at != 0 ? m_UseMarks[1] : UseMark{now, m_nOffered, read};
  m_UseMarks[1] = {now, m_nOffered, read};
  if (m_nLastReadMs == 0) m_nLastReadMs = now;
}

uint32_t FrameBuffer::GetUse(uint64_t& idleMs) {
  std::lock_guard<std::mutex> hold(m_Lock);
  const uint64_t now = platform::NowMs();
  NoteUse(now);
  const UseMark& from = m_UseMarks[0];
  idleMs = m_nLastReadMs != 0 && now > m_nLastReadMs ? now - m_nLastReadMs : 0;
  return platform::UseOf(m_nRead - from.read, m_nOffered - from.offered);
}

uint64_t FrameBuffer::GetStalledSinceMs() {
  std::lock_guard<std::mutex> hold(m_Lock);
  NoteBytesTaken(platform::NowMs());
  return m_nStalledSinceMs;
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
