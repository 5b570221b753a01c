#include "deskviewer/Engine/NetworkLayer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "kernel/base/Log.h"
#include "platform/core/Clock.h"
#include "transport/Utils/EndWorker.h"

namespace DeskViewer {

namespace {

// How long Start waits for the worker to report that it runs.
constexpr uint32_t kWorkerStartWaitMs = 20000;

}  // namespace

CNetworkLayer::CNetworkLayer(int bufferTime, int videoWanted, int audioEnabled,
                             const CConnectionParams* params, ObserverRef observer, StopEventRef stop)
    : m_pStop(std::move(stop)),
      m_pParams(params != nullptr ? params->Clone() : nullptr),
      m_pObserver(observer ? std::move(observer) : std::make_shared<ObserverLink>(nullptr, 0)),
      m_bVideoWanted(videoWanted),
      m_bAudioEnabled(audioEnabled),
      m_nBufferTime(bufferTime) {
  m_SendBuffer.resize(kLayerFrameBytes);
  SyncReset();
}

CNetworkLayer::~CNetworkLayer() {
  // The worker holds the layer while it runs, so it has ended (or never ran) by now; the last
  // reference may be the worker's own, so nothing here waits for it.
  ZPRKernel::LogScope log("CNetworkLayer::~CNetworkLayer");
  ZPR_LOG_STEP(log, "done");
}

bool CNetworkLayer::Start() {
  if (!m_pStop) return false;
  std::shared_ptr<CNetworkLayer> self = shared_from_this();
  if (!m_Worker.Start([self](platform::RequestQueue&) { self->WorkerThread(); })) {
    m_Finished.Set();
    return false;
  }
  platform::WaitAny({&m_Started, &m_Finished}, kWorkerStartWaitMs);
  return true;
}

bool CNetworkLayer::Finish(uint32_t ms) {
  if (!m_Worker.Started()) return true;
  if (m_Finished.Wait(ms)) return Transport::EndWorker(m_Worker, nullptr, ms, "CNetworkLayer");
  ZPRKernel::LogScope log("CNetworkLayer::Finish");
  log.Printf("worker did not end within %u ms; it keeps the layer until it does.\n", ms);
  return false;
}

void CNetworkLayer::ReleaseConnectionParams() {
  std::lock_guard<std::mutex> hold(m_ParamsLock);
  m_pParams.reset();
}

int CNetworkLayer::WorkerThread() {
  ZPRKernel::LogScope log("CNetworkLayer::WorkerThread");
  std::vector<uint8_t> frame;
  frame.resize(kLayerFrameBytes);
  m_Started.Set();
  ZPR_LOG_STEP(log, "Attemp to open...");
  const int opened = Open();
  if (opened >= 0 && !m_pStop->IsSet()) {
    ZPR_LOG_STEP(log, "Opened...");
    do {
      uint32_t length = kLayerFrameBytes;
      uint32_t time = 0;
      const int result = InternalReceive(frame.data(), length, time);
      if (result < 0) {
        log.Printf("### FAILURE ### (%s:%i) %s, %i.\n", __FILE_NAME__, __LINE__, "pThis->InternalReceive",
                   result);
        break;
      }
      QueueFrame(frame.data(), length, time);
    } while (!m_pStop->IsSet());
  }
  Close(opened);
  m_Finished.Set();
  ZPR_LOG_STEP(log, "Exit.");
  return 0;
}

void CNetworkLayer::QueueFrame(const uint8_t* payload, uint32_t length, uint32_t stamp) {
  ZPRKernel::LogScope log("CNetworkLayer::WorkerThread", ZPRKernel::kLogLevelFrame);
  // An empty frame carries neither flags nor data.
  if (length == 0) return;
  const bool sound = (payload[0] & kFrameSoundBit) != 0;
  const int key = (payload[0] & kFrameKeyBit) != 0 ? 1 : 0;
  // A sound frame is its 4-byte header and the coded data; without data there is nothing to play.
  if (sound && length <= kSoundHeaderBytes) return;

  platform::ScopedLock hold(m_Lock);
  // Time stamps never go backwards: one that falls behind starts again at the last one.
  int64_t time = stamp;
  if (m_nTimeOffset + time < m_nLastRebasedTime) m_nTimeOffset = m_nLastRebasedTime;
  time += m_nTimeOffset;
  m_nLastRebasedTime = time;
  m_nNewestStamp = time;
  m_nNewestArrivalMs = platform::NowMs();

  int64_t relative = 0;
  if (m_nBaseTime == -1) {
    m_nBaseTime = time;
  } else {
    relative = time - m_nBaseTime;
  }
  const uint32_t queued = static_cast<uint32_t>(relative);
  // A frame the queue refuses (too large, no room) is lost.
  if (sound) {
    if (m_bAudioEnabled) {
      m_AudioQueue.Put(payload + kSoundHeaderBytes, length - kSoundHeaderBytes, key, queued);
      m_AudioArrived.Set();
    }
  } else if (m_bVideoWanted) {
    ZPR_LOG_STEP(log, "Attempt to put video...");
    m_VideoQueue.Put(payload, length, key, queued);
    m_VideoArrived.Set();
  }

  const int64_t threshold = std::max(m_nBufferTime, kMinBufferMs);
  if (m_nPlayingMarker == -1 && relative >= threshold) {
    m_nPlayingMarker = 0;
    m_Clock.Restart();
    // The newest frame falls due one buffer time from now. Counting from the first frame instead
    // would leave playback as far behind as the first frame was old: a relay holds an unwatched
    // capturer's frame for many seconds before it hands it to the first viewer.
    m_nClockOffset = relative - threshold;
    m_Playing.Set();
  }
}

int CNetworkLayer::Receive(int kind, uint8_t* buffer, uint32_t& length, int& key, platform::Event* stop) {
  ZPRKernel::LogScope log("CNetworkLayer::Receive");
  if (platform::WaitAny({m_pStop.get(), stop, &m_Playing}, platform::kInfinite) != 2)
    return kReceiveStoppedBuffering;

  ZPRKernel::LogScope queueLog("CNetworkLayer::Receive::Queue");
  const uint32_t capacity = length;
  uint32_t time = 0;
  int result;
  if (kind == kMediaSound) {
    result = m_AudioQueue.Get(buffer, capacity, length, key, {m_pStop.get(), stop}, &time);
    if (result < 0) {
      queueLog.Printf("### FAILURE ### (%s:%i) %s, %i.\n", __FILE_NAME__, __LINE__, "m_audioQueue.Get",
                      result);
      return kReceiveSoundQueueFailed;
    }
  } else if (kind == kMediaVideo) {
    result = m_VideoQueue.Get(buffer, capacity, length, key, {m_pStop.get(), stop}, &time);
    if (result < 0) {
      queueLog.Printf("### FAILURE ### (%s:%i) %s, %i.\n", __FILE_NAME__, __LINE__, "m_videoQueue.Get",
                      result);
      return kReceiveVideoQueueFailed;
    }
  } else {
    return kReceiveBadKind;
  }
  if (result > 0) {
    ZPR_LOG_FAILURE(queueLog, "0 < iRet");
    SyncReset();
    return kReceiveResynchronised;
  }

  int64_t clock;
  int64_t other;
  {
    platform::ScopedLock hold(m_Lock);
    if (kind == kMediaSound) {
      other = m_nLastVideoTime;
      m_nLastAudioTime = time;
    } else {
      other = m_nLastAudioTime;
      m_nLastVideoTime = time;
    }
    m_nPlayingMarker = time;
    clock = static_cast<int64_t>(m_Clock.Elapsed()) + m_nClockOffset;
  }
  const int64_t wait = static_cast<int64_t>(time) - clock - kHandOutLeadMs;
  ZPRKernel::LogScope frames(queueLog.GetName(), ZPRKernel::kLogLevelFrame);
  frames.Printf("%s, clock: %u, time: %u, gandicap: %i, wait: %i.\n", kind == kMediaSound ? "audio" : "video",
                static_cast<unsigned>(clock), time, other == -1 ? 0 : static_cast<int>(time - other),
                static_cast<int>(wait));
  if (wait > 0 && platform::WaitAny({m_pStop.get(), stop}, static_cast<uint32_t>(wait)) >= 0) {
    return kReceiveStoppedWhileDue;
  }
  return kReceiveFrame;
}

int CNetworkLayer::Send(int, const uint8_t* data, uint32_t length, int key) {
  if (length + kSoundHeaderBytes > kLayerFrameBytes) return kSendTooLong;
  std::lock_guard<std::mutex> hold(m_SendLock);
  if (m_SendBuffer.size() < kLayerFrameBytes) return kSendNoBuffer;
  // Talk-back blocks are sound: the key mark and the sound mark in the first header byte.
  m_SendBuffer[0] = static_cast<uint8_t>((key != 0 ? kFrameKeyBit : 0) | kFrameSoundBit);
  m_SendBuffer[1] = m_SendBuffer[2] = m_SendBuffer[3] = 0;
  if (length > 0 && data != nullptr) std::memcpy(m_SendBuffer.data() + kSoundHeaderBytes, data, length);
  return Send(m_SendBuffer.data(), length + kSoundHeaderBytes);
}

void CNetworkLayer::SetAudioEnabled(int flag) {
  platform::ScopedLock hold(m_Lock);
  m_bAudioEnabled = flag;
}

void CNetworkLayer::SyncReset() {
  ZPRKernel::LogScope log("CNetworkLayer::SyncReset");
  platform::ScopedLock hold(m_Lock);
  ZPR_LOG_STEP(log, "attempt to audio queue reset...");
  m_AudioQueue.Reset();
  ZPR_LOG_STEP(log, "attempt to video queue reset...");
  m_VideoQueue.Reset();
  m_nBaseTime = -1;
  m_nLastVideoTime = -1;
  m_nLastAudioTime = -1;
  m_nPlayingMarker = -1;
  m_nClockOffset = 0;
  m_Playing.Reset();
  m_Clock.Restart();
  ZPR_LOG_STEP(log, "done.");
}

CNetworkLayer::PlayTimes CNetworkLayer::GetPlayTimes() {
  platform::ScopedLock hold(m_Lock);
  PlayTimes times;
  times.newestStamp = m_nNewestStamp;
  times.newestArrivalMs = m_nNewestArrivalMs;
  if (m_nBaseTime != -1) {
    if (m_nLastVideoTime != -1) times.lastVideoStamp = m_nBaseTime + m_nLastVideoTime;
    if (m_nLastAudioTime != -1) times.lastSoundStamp = m_nBaseTime + m_nLastAudioTime;
  }
  return times;
}

}  // namespace DeskViewer
