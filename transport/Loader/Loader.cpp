#include "transport/Loader/Loader.h"

#include <algorithm>
#include <cstring>

#include "TarvoXIE/Shared/LogHook.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "transport/Sessions/Base/Session.h"
#include "transport/Sessions/VideoMail/VMailSession.h"

namespace Transport {
namespace {

std::string TimeFontPath(const LoaderFactories& factories, int mode) {
  if (!factories.timeFontPath.empty()) return factories.timeFontPath;
  static const int anchor = 0;
  return platform::ModuleDirOf(&anchor) + (mode == kModeClipFile ? "/none.bmp" : "/rvchars.bmp");
}

}  // namespace

CLoader::CLoader(IPlayerSite* site, int mode, LoaderFactories factories)
    : m_nMode(mode), m_site(site), m_factories(std::move(factories)) {
  m_timeFont = std::make_unique<Codecs::CGlyphFont>(TimeFontPath(m_factories, mode));
}

CLoader::~CLoader() {
  if (m_thread.Started()) {
    m_disconnect.Set();
    if (m_run.IsSet()) m_sessionClosed.Wait(m_sessionCloseWaitMs);
    m_exit.Set();
    if (!m_threadFinished.Wait(m_threadStopWaitMs))
      TarvoXIE::LogLine("CLoader: the loader thread did not finish within %u ms.\n", m_threadStopWaitMs);
    m_thread.Finish(m_threadStopWaitMs, "CLoader");
  }
}

int CLoader::CreateThread() {
  // The thread counts as running from here, so that a destructor never mistakes it for done.
  m_threadFinished.Reset();
  if (m_thread.Started() || !m_thread.Start([this] { ThreadMain(); })) {
    m_threadFinished.Set();
    m_ErrorText.Format("Can't create loader thread.");
    return 0;
  }
  return 1;
}

int CLoader::Start() {
  if (!m_thread.Started()) {
    m_ErrorText.Format("Loader thread start error 1.");
    return 0;
  }
  m_run.Set();
  if (!m_started.Wait(m_threadStopWaitMs)) {
    m_ErrorText.Format("Loader thread start error 2.");
    return 0;
  }
  return 1;
}

int CLoader::SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet, uint32_t bufferTimeMs) {
  if (force) {
    m_disconnect.Set();
    platform::ScopedLock hold(m_mainLock);
    m_connectPacket = std::move(packet);
  }
  platform::ScopedLock hold(m_mainLock);
  if (m_exit.IsSet()) return 0;
  const bool changed = force || !m_session || source == nullptr || m_source == nullptr ||
                       std::strcmp(source, m_source.get()) != 0;
  if (!changed) {
    m_refresh.Set();
    return 1;
  }
  m_bufferTimeMs = bufferTimeMs;
  m_source.reset(TarvoXIE::DuplicateString(source != nullptr ? source : ""));
  if (!m_source) {
    m_ErrorText.Format("Out of memory.");
    return 0;
  }
  m_connect.Set();
  return 1;
}

int CLoader::SetVMail(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return 0;
  TarvoXIE::MemPtr<char> a(TarvoXIE::DuplicateString(first));
  TarvoXIE::MemPtr<char> b(TarvoXIE::DuplicateString(second));
  if (!a || !b) return 0;
  platform::ScopedLock hold(m_mainLock);
  m_nMode = kModeVideoMail;
  m_vmailFirst = std::move(a);
  m_vmailSecond = std::move(b);
  return 1;
}

int CLoader::Pause() {
  if (!m_thread.Started()) return m_ErrorText.Format("Loader thread pause error 1."), 0;
  m_pause.Set();
  return 1;
}

int CLoader::Resume() {
  if (!m_thread.Started()) return m_ErrorText.Format("Loader thread resume error 1."), 0;
  m_resume.Set();
  return 1;
}

int CLoader::Play() {
  if (!m_thread.Started()) return m_ErrorText.Format("Loader thread play error 1."), 0;
  {
    platform::ScopedLock hold(m_mainLock);
    m_videoStats.Reset();
    m_audioMeter.Reset();
  }
  m_play.Set();
  return 1;
}

int CLoader::Stop() {
  if (!m_thread.Started()) return m_ErrorText.Format("Loader thread play error 1."), 0;
  m_stop.Set();
  return 1;
}

int CLoader::GetVideoSize(int* width, int* height) {
  if (width != nullptr) *width = -1;
  if (height != nullptr) *height = -1;
  platform::ScopedLock hold(m_mainLock);
  if (IsClosing() || !m_session || !m_session->IsConnected()) return 0;
  if (width != nullptr) *width = m_session->GetVideoWidth();
  if (height != nullptr) *height = m_session->GetVideoHeight();
  return 1;
}

int CLoader::HasAudio() {
  platform::ScopedLock hold(m_mainLock);
  return m_session && m_session->IsConnected() ? m_session->HasAudio() : 0;
}

void CLoader::StepVolume(int delta) {
  platform::ScopedLock hold(m_mainLock);
  if (!m_waveOut) return;
  m_waveOut->SetVolumeStep(std::clamp(m_waveOut->GetVolumeStep() + delta, 0, kMaxVolumeStep));
  m_waveOut->ApplyVolume();
}

int CLoader::GetVolumeStep() {
  platform::ScopedLock hold(m_mainLock);
  return m_waveOut ? m_waveOut->GetVolumeStep() : -1;
}

std::string CLoader::GetErrorText() {
  platform::ScopedLock hold(m_mainLock);
  return m_session ? m_session->GetError().CopyText() : m_ErrorText.CopyText();
}

int CLoader::SeekToTime(int64_t timeMs, int64_t* actualMs) {
  platform::ScopedLock hold(m_mainLock);
  if (IsClosing()) return -1;
  if (!m_session) return -3;
  if (!m_session->IsConnected()) return -4;
  int64_t actual = 0;
  if (m_session->SeekToTime(timeMs, actual) < 0) return -5;
  m_seekPosition = actual;
  if (actualMs != nullptr) *actualMs = actual;
  return 0;
}

bool CLoader::HasSessionError(int code) {
  platform::ScopedLock hold(m_mainLock);
  return m_session && m_session->GetError().GetCode() == code;
}

void CLoader::ThreadMain() {
  if (platform::WaitAny({&m_exit, &m_run}, platform::kInfinite) == 1) {
    m_threadFinished.Reset();
    m_started.Set();
    bool paused = false;
    platform::Event* events[kEventCount] = {&m_exit, &m_connect, &m_disconnect, &m_pause,
                                            &m_stop, &m_resume,  &m_play,       &m_refresh};
    for (bool running = true; running;) {
      const int which = platform::WaitAny(std::span<platform::Event* const>(events, kEventCount), platform::kInfinite);
      switch (which) {
        case kConnect:
          m_pause.Reset();
          paused = false;
          if (!Connect()) {
            Close();
            if (m_site) m_site->OnDisconnected();
          }
          break;
        case kDisconnect:
          m_pause.Reset();
          paused = false;
          Close();
          break;
        case kPause:
          paused = true;
          HoldMessageClock(1);
          m_pauseTick = platform::GetTickCount();
          break;
        case kStop:
          paused = true;
          HandleStop();
          break;
        case kResume:
          m_playBase += platform::GetTickCount() - m_pauseTick;
          paused = false;
          HoldMessageClock(0);
          if (Refresh() != kRefreshOk && m_site) m_site->OnDisconnected();
          break;
        case kPlay:
          m_playBase = platform::GetTickCount();
          paused = false;
          HandlePlay();
          break;
        case kRefresh:
          if (!paused) {
            const int result = Refresh();
            if (result != kRefreshOk) ReportRefreshFailure();
          }
          break;
        default:  // exit or a failed wait
          running = false;
          break;
      }
    }
  }
  {
    platform::ScopedLock hold(m_mainLock);
    m_waveOut.reset();
    m_session.reset();
    m_noSeek = 1;
  }
  m_sessionClosed.Set();
  m_threadFinished.Set();
}

void CLoader::HandleStop() {
  bool endOfStream = false;
  {
    platform::ScopedLock hold(m_mainLock);
    if (m_session && (m_nMode == kModeVideoMail || m_nMode == kModeClipFile)) {
      // Nothing queued before the stop may start playing again.
      m_refresh.Reset();
      m_resume.Reset();
      m_play.Reset();
      m_pause.Reset();
      if (m_nMode == kModeVideoMail) {
        if (CVMailSession* mail = VideoMailSession()) mail->Restart();
        endOfStream = true;
      }
      m_session->GetError().FormatWithCode(2, "User Stop");
    }
  }
  if (endOfStream && m_site) m_site->OnEndOfStream();
}

void CLoader::HandlePlay() {
  if (m_nMode == kModeClipFile) {
    platform::ScopedLock hold(m_mainLock);
    if (m_session) {
      // The first Play after a connect starts where the clip starts.
      if (!m_noSeek) {
        int64_t actual = 0;
        m_session->SeekToTime(m_seekPosition, actual);
      }
      m_noSeek = 0;
    }
  }
  if (m_nMode == kModeVideoMail) {
    // A video mail plays from its first frame at every Play.
    int restarted = 0;
    {
      platform::ScopedLock hold(m_mainLock);
      if (CVMailSession* mail = VideoMailSession()) restarted = mail->Restart();
    }
    if (!restarted) {
      if (m_site) m_site->OnDisconnected();
      return;
    }
  }
  if (Refresh() != kRefreshOk && m_site) m_site->OnDisconnected();
}

CVMailSession* CLoader::VideoMailSession() {
  if (m_nMode != kModeVideoMail) return nullptr;
  return dynamic_cast<CVMailSession*>(m_session.get());
}

void CLoader::HoldMessageClock(int hold) {
  platform::ScopedLock lock(m_mainLock);
  if (CVMailSession* mail = VideoMailSession()) mail->Pause(hold);
}

void CLoader::ReportRefreshFailure() {
  const bool endOfStream =
      (m_nMode == kModeVideoMail || m_nMode == kModeClipFile) && HasSessionError(kRefreshEndOfStream);
  if (!m_site) return;
  if (endOfStream) {
    m_site->OnEndOfStream();
  } else {
    m_site->OnDisconnected();
  }
}

int CLoader::Connect() {
  if (m_exit.IsSet()) return 0;
  platform::ScopedLock connectHold(m_connectLock);
  platform::ScopedLock hold(m_mainLock);
  if (m_exit.IsSet()) return 0;
  m_disconnect.Reset();
  m_sessionClosed.Reset();
  DeleteDecoders();
  m_seekPosition = 0;
  m_playBase = platform::GetTickCount();
  m_videoStats.Reset();
  m_audioMeter.Reset();
  m_waveOut.reset();
  m_session.reset();
  m_noSeek = 1;
  if (m_nMode != kModeDatagram && m_nMode != kModeClipFile && !m_connectPacket) {
    m_ErrorText.Format("No connect packet.");
    return 0;
  }
  LoaderSessionRequest request;
  request.mode = m_nMode;
  request.site = m_site;
  request.source = m_source.get();
  request.videoMailFirst = m_vmailFirst.get();
  request.videoMailSecond = m_vmailSecond.get();
  request.disconnect = &m_disconnect;
  request.packet = std::move(m_connectPacket);
  request.bufferTimeMs = m_bufferTimeMs;
  TarvoXIE::CErrorText why;
  std::unique_ptr<CSession> session = m_factories.session ? m_factories.session(request, why) : nullptr;
  if (!session) {
    m_ErrorText.Format("%s", why.GetText()[0] != '\0' ? why.GetText() : "Out of memory.");
    return 0;
  }
  m_session = std::move(session);
  if (!m_session->IsConnected()) {
    m_ErrorText.Format("%s.", m_session->GetError().CopyText().c_str());
    return 0;
  }
  if (m_site) {
    if (m_site->GetPlayOnConnect()) m_refresh.Set();
    m_site->OnConnected();
  }
  return 1;
}

void CLoader::Close() {
  {
    platform::ScopedLock hold(m_mainLock);
    if (!m_exit.IsSet()) {
      DeleteDecoders();
      m_waveOut.reset();
      m_session.reset();
      m_noSeek = 1;
      m_videoStats.Reset();
      m_audioMeter.Reset();
      m_disconnect.Reset();
    }
  }
  m_sessionClosed.Set();
}

void CLoader::DeleteDecoders() {
  m_videoDecoder.reset();
  m_audioDecoder.reset();
}

}  // namespace Transport
