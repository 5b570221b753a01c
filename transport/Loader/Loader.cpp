/*
 * Connects, plays and closes one media session on a worker thread for an owner that calls from
 * other threads. CLoader holds the worker and forwards to LoaderCore, which the thread's function
 * shares. Connect, play, pause and stop are posted to a queue that LoaderCore::Run takes from,
 * while seeks and queries act on the session directly under m_mainLock. HandleStop and
 * ReportRefreshFailure release that lock before they call the owner. CreateThread has to come
 * before Start; until Start the thread waits and takes no request.
 */
#include "transport/Loader/Loader.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "shared/LogHook.h"
#include "transport/Loader/LoaderCore.h"
#include "transport/Modem/ModemSession.h"
#include "transport/Sessions/Base/Session.h"
#include "transport/Sessions/VideoMail/VMailSession.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Utils/EndWorker.h"

namespace Transport {
namespace {

// A path set in the factories wins. Otherwise the address of a static in this code tells
// ModuleDirOf which module's directory to use, so the bitmap is looked for beside that module and
// not in the working directory.
std::string TimeFontPath(const LoaderFactories& factories, int mode) {
  if (!factories.timeFontPath.empty()) return factories.timeFontPath;
  static const int anchor = 0;
  return platform::ModuleDirOf(&anchor) + (mode == kModeClipFile ? "/none.bmp" : "/rvchars.bmp");
}

}  // namespace

// The core is given the worker's queue here, so m_worker has to be constructed before m_core.
CLoader::CLoader(IPlayerSite* site, int mode, LoaderFactories factories)
    : m_core(std::make_shared<LoaderCore>(site, mode, std::move(factories), m_worker.Queue())) {}

// The order matters: the gate closes first, then the session is told to disconnect, then the
// thread is ended. The gate and the thread share one bound: with 1000 ms allowed and 300 ms spent
// on the gate, EndWorker gets 700 ms, and after 1000 ms or more it gets 0.
CLoader::~CLoader() {
  LoaderCore& core = *m_core;
  // The owner is going: no thread of the loader calls its site from here on. A site call in
  // progress is waited for within the thread's bound.
  const uint64_t start = platform::NowMs();
  core.m_gatedSite.Close(m_threadStopWaitMs);
  const uint64_t spent = platform::NowMs() - start;
  if (m_worker.Started()) {
    core.Disconnect();
    // Waits only if Start set m_run. Before that the thread has not begun its request loop and has
    // no session to close.
    if (core.m_run.IsSet()) core.m_sessionClosed.Wait(m_sessionCloseWaitMs);
  }
  EndWorker(m_worker, nullptr,
            spent >= m_threadStopWaitMs ? 0 : static_cast<uint32_t>(m_threadStopWaitMs - spent), "CLoader");
}

// The thread and the session go on; m_site stays set, but calls made through it do nothing once
// the gate is closed.
void CLoader::CloseSite() { m_core->m_gatedSite.Close(m_threadStopWaitMs); }

// The thread's function holds its own shared pointer to the core, so the core outlives this object
// if the thread is still running when the loader goes. A second call fails while the worker counts
// as started.
bool CLoader::CreateThread() {
  std::shared_ptr<LoaderCore> core = m_core;
  if (m_worker.Started() ||
      !m_worker.Start([core](platform::RequestQueue& requests) { core->Run(requests); }))
    return m_core->Fail("Can't create loader thread.");
  return true;
}

// Releases the thread that CreateThread left waiting in Run, then waits until Run confirms with
// m_started. A false return after the timeout leaves m_run set, so the thread may still begin
// later.
bool CLoader::Start() {
  if (!m_worker.Started()) return m_core->Fail("Loader thread start error 1.");
  m_core->m_run.Set();
  if (!m_core->m_started.Wait(m_threadStopWaitMs)) return m_core->Fail("Loader thread start error 2.");
  return true;
}

bool CLoader::SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet,
                     uint32_t bufferTimeMs) {
  return m_core->SetSrc(source, force, std::move(packet), bufferTimeMs);
}

// Takes no part in the choice of the time font, which was made from the constructor's mode. The
// session maker sees the new mode at the next Connect, but Play and Stop go by it from now on.
void CLoader::SetMode(int mode) { m_core->m_nMode = mode; }
int CLoader::GetMode() const { return m_core->m_nMode; }
bool CLoader::SetVMail(const char* first, const char* second) { return m_core->SetVMail(first, second); }

bool CLoader::Pause() {
  if (!m_worker.Started()) return m_core->Fail("Loader thread pause error 1.");
  m_worker.Post(LoaderCore::kPause);
  return true;
}

bool CLoader::Resume() {
  if (!m_worker.Started()) return m_core->Fail("Loader thread resume error 1.");
  m_worker.Post(LoaderCore::kResume);
  return true;
}

bool CLoader::Play() {
  if (!m_worker.Started()) return m_core->Fail("Loader thread play error 1.");
  return m_core->Play();
}

bool CLoader::Stop() {
  if (!m_worker.Started()) return m_core->Fail("Loader thread play error 1.");
  return m_core->Stop();
}

void CLoader::Disconnect() { m_core->Disconnect(); }
bool CLoader::IsClosing() const { return m_core->IsClosing(); }
bool CLoader::IsAlive() const { return m_core->IsAlive(); }
bool CLoader::GetVideoSize(int* width, int* height) { return m_core->GetVideoSize(width, height); }
int CLoader::HasAudio() { return m_core->HasAudio(); }
void CLoader::SetMute(int mute) { m_core->m_bMute = mute; }
void CLoader::VolumeUp() { m_core->StepVolume(1); }
void CLoader::VolumeDown() { m_core->StepVolume(-1); }
int CLoader::GetVolumeStep() { return m_core->GetVolumeStep(); }
void CLoader::SetSoundOutput(int on) { m_core->m_bSoundOutput = on; }
bool CLoader::GetFrame(uint8_t* bits, int size, uint8_t* header, int64_t* time) {
  return m_core->GetFrame(bits, size, header, time);
}
bool CLoader::GetFrameAudio(uint8_t** buffer, int* capacity, int* length, int64_t* time) {
  return m_core->GetFrameAudio(buffer, capacity, length, time);
}
std::string CLoader::GetErrorText() { return m_core->GetErrorText(); }
int CLoader::SeekToTime(int64_t timeMs, int64_t* actualMs) { return m_core->SeekToTime(timeMs, actualMs); }
bool CLoader::EndCameBeforeLastSeek() { return m_core->EndCameBeforeLastSeek(); }
int CLoader::SendInput(const char* text) { return m_core->SendInput(text); }
int CLoader::GetTimes(uint64_t* furthest, uint64_t* length, uint64_t* position) {
  return m_core->GetTimes(furthest, length, position);
}
int CLoader::GetProgress(int64_t* available, int64_t* total, int64_t* position) {
  return m_core->GetProgress(available, total, position);
}
int CLoader::SetRate(double rate) { return m_core->SetRate(rate); }

// m_site is null when the owner gave no site and otherwise points to the gate, never to the owner
// itself. Code here can therefore test m_site for an owner and still be cut off by CloseSite.
LoaderCore::LoaderCore(IPlayerSite* site, int mode, LoaderFactories factories,
                       std::shared_ptr<platform::RequestQueue> requests)
    : m_nMode(mode),
      m_gatedSite(site),
      m_requests(std::move(requests)),
      m_site(site != nullptr ? &m_gatedSite : nullptr),
      m_factories(std::move(factories)) {
  m_timeFont = std::make_unique<Codecs::CGlyphFont>(TimeFontPath(m_factories, mode));
}

LoaderCore::~LoaderCore() = default;

bool LoaderCore::Fail(const char* text) {
  m_ErrorText.Format("%s", text);
  return false;
}

// Takes no lock, because Connect holds m_mainLock while the session is made. The event goes to the
// session maker with the request and so can reach a connect under way; the posted request makes
// the thread close the session afterwards.
void LoaderCore::Disconnect() {
  m_disconnect->Set();
  m_requests->Post(kDisconnect);
}

// Decides between a new connect and a mere refresh. The same source text with a session in place
// and no force only posts kRefresh; force, a null source, a different text or no session leads to
// kConnect. A null source is stored as an empty string.
bool LoaderCore::SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet,
                        uint32_t bufferTimeMs) {
  if (force) {
    // Has to come before m_mainLock is taken: a connect under way holds that lock, and this call
    // would wait for it without having signalled it to give up.
    Disconnect();
    platform::ScopedLock hold(m_mainLock);
    m_connectPacket = std::move(packet);
  }
  platform::ScopedLock hold(m_mainLock);
  if (m_requests->Stopping()) return false;
  const bool changed = force || !m_session || source == nullptr || m_source == nullptr ||
                       std::strcmp(source, m_source.get()) != 0;
  if (!changed) {
    m_requests->Post(kRefresh);
    return true;
  }
  m_bufferTimeMs = bufferTimeMs;
  m_source.reset(Shared::DuplicateString(source != nullptr ? source : ""));
  if (!m_source) {
    m_ErrorText.Format("Out of memory.");
    return false;
  }
  m_requests->Post(kConnect);
  return true;
}

// Both texts are copied before anything is changed, so a null argument or a failed copy leaves the
// mode and the earlier pair as they were. The texts are used at the next Connect.
bool LoaderCore::SetVMail(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  Shared::MemPtr<char> a(Shared::DuplicateString(first));
  Shared::MemPtr<char> b(Shared::DuplicateString(second));
  if (!a || !b) return false;
  platform::ScopedLock hold(m_mainLock);
  m_nMode = kModeVideoMail;
  m_vmailFirst = std::move(a);
  m_vmailSecond = std::move(b);
  return true;
}

bool LoaderCore::Play() {
  {
    platform::ScopedLock hold(m_mainLock);
    m_videoStats.Reset();
    m_audioMeter.Reset();
  }
  m_requests->Post(kPlay);
  return true;
}

bool LoaderCore::Stop() {
  {
    platform::ScopedLock hold(m_mainLock);
    // Nothing the owner asked for before the stop may start playing again; what it asks for
    // after it (a seek and Play at once) is kept, however late the loader thread takes the stop.
    if (m_session && (m_nMode == kModeVideoMail || m_nMode == kModeClipFile))
      m_requests->Discard({kRefresh, kResume, kPlay, kPause});
  }
  m_requests->Post(kStop);
  return true;
}

// Both sizes are set to -1 first, so a caller that ignores a false result does not read an old
// size.
bool LoaderCore::GetVideoSize(int* width, int* height) {
  if (width != nullptr) *width = -1;
  if (height != nullptr) *height = -1;
  platform::ScopedLock hold(m_mainLock);
  if (IsClosing() || !m_session || !m_session->IsConnected()) return false;
  if (width != nullptr) *width = m_session->GetVideoWidth();
  if (height != nullptr) *height = m_session->GetVideoHeight();
  return true;
}

int LoaderCore::HasAudio() {
  platform::ScopedLock hold(m_mainLock);
  return m_session && m_session->IsConnected() ? m_session->HasAudio() : 0;
}

// The clamp makes a step past either end harmless: down from 0 stays 0, up from kMaxVolumeStep
// stays there. Without a sound output nothing is remembered for a later one.
void LoaderCore::StepVolume(int delta) {
  platform::ScopedLock hold(m_mainLock);
  if (!m_waveOut) return;
  m_waveOut->SetVolumeStep(std::clamp(m_waveOut->GetVolumeStep() + delta, 0, CLoader::kMaxVolumeStep));
  m_waveOut->ApplyVolume();
}

int LoaderCore::GetVolumeStep() {
  platform::ScopedLock hold(m_mainLock);
  return m_waveOut ? m_waveOut->GetVolumeStep() : -1;
}

// While a session exists its own text is returned, even if empty. The loader's text is seen only
// without a session, which is why Connect copies a failed session's text over before Close drops
// the session.
std::string LoaderCore::GetErrorText() {
  platform::ScopedLock hold(m_mainLock);
  return m_session ? m_session->GetError().CopyText() : m_ErrorText.CopyText();
}

// Each successful SeekToTime raises m_seekCount; a failed one leaves the answer as it was.
bool LoaderCore::EndCameBeforeLastSeek() {
  platform::ScopedLock hold(m_mainLock);
  return m_endSeekCount != m_seekCount;
}

// Runs on the caller's thread, not through the queue; m_mainLock keeps the loader thread from
// replacing the session meanwhile. A failed seek returns before any of the loader's positions or
// picture state change.
int LoaderCore::SeekToTime(int64_t timeMs, int64_t* actualMs) {
  platform::ScopedLock hold(m_mainLock);
  if (IsClosing()) return CLoader::kSeekClosing;
  if (!m_session) return CLoader::kSeekNoSession;
  if (!m_session->IsConnected()) return CLoader::kSeekNotConnected;
  int64_t actual = 0;
  if (m_session->SeekToTime(timeMs, actual) < 0) return CLoader::kSeekFailed;
  // Play seeks the session again to the time asked for, not to where the session says it landed:
  // that is capped at the clip's length as far as it is known (what has been read of a clip
  // without a length in its header, or a header's length shorter than the clip), and a session
  // paces its frames in real time from the time it was sought to.
  m_seekPosition = std::max<int64_t>(timeMs, 0);
  // The later of the two times counts. Asked for 5000 and landed at 5200, showing starts from
  // 5200; asked for 9000 and landed at 7000, it starts from 9000. A negative request becomes 0.
  m_showFromMs = std::max<int64_t>({timeMs, actual, 0});
  // What was decoded from before the landing place is not handed out any more.
  ++m_seekCount;
  m_newPicture = 0;
  m_pictureSinceSeek = 0;
  // The picture from before the seek is not one of the landing place's.
  FreePicture();
  m_pendingAudio = 0;
  if (actualMs != nullptr) *actualMs = actual;
  return 0;
}

int LoaderCore::SendInput(const char* text) {
  platform::ScopedLock hold(m_mainLock);
  if (!m_session || text == nullptr) return CLoader::kInputNotTaken;
  if (m_nMode == kModeZprSource) {
    if (auto* relay = dynamic_cast<CZPRSourceSession*>(m_session.get())) return relay->SendInput(text);
  } else if (m_nMode == kModeModem) {
    if (auto* modem = dynamic_cast<CModemSession*>(m_session.get())) return modem->SendInput(text);
  }
  return CLoader::kInputNotTaken;
}

// The caller must hold m_mainLock and use the pointer only while it does, since Connect and Close
// destroy the session under that lock.
CSession* LoaderCore::LiveSession() {
  if (IsClosing() || !m_session || !m_session->IsConnected() || !IsAlive()) return nullptr;
  return m_session.get();
}

int LoaderCore::GetTimes(uint64_t* furthest, uint64_t* length, uint64_t* position) {
  platform::ScopedLock hold(m_mainLock);
  CSession* session = LiveSession();
  if (session == nullptr) return CLoader::kNoLiveSession;
  // Collected in locals first, so the caller's variables stay untouched when the session answers
  // anything but 0.
  uint64_t times[3] = {};
  const int result = session->GetTimes(times[0], times[1], times[2]);
  if (result != 0) return result;
  if (furthest != nullptr) *furthest = times[0];
  if (length != nullptr) *length = times[1];
  if (position != nullptr) *position = times[2];
  return 0;
}

int LoaderCore::GetProgress(int64_t* available, int64_t* total, int64_t* position) {
  platform::ScopedLock hold(m_mainLock);
  CSession* session = LiveSession();
  if (session == nullptr) return CLoader::kNoLiveSession;
  int64_t values[3] = {};
  const int result = session->GetProgress(values[0], values[1], values[2]);
  if (result != 0) return result;
  if (available != nullptr) *available = values[0];
  if (total != nullptr) *total = values[1];
  if (position != nullptr) *position = values[2];
  return 0;
}

int LoaderCore::SetRate(double rate) {
  platform::ScopedLock hold(m_mainLock);
  CSession* session = LiveSession();
  if (session == nullptr) return CLoader::kNoLiveSession;
  session->SetRate(rate);
  return 0;
}

bool LoaderCore::HasSessionError(int code) {
  platform::ScopedLock hold(m_mainLock);
  return m_session && m_session->GetError().GetCode() == code;
}

// The thread's function. Requests are handled one at a time, so connect, play and close never
// overlap on this thread. The local paused flag decides whether a kRefresh is acted on; connect,
// disconnect, resume and play clear it, pause and stop set it.
void LoaderCore::Run(platform::RequestQueue& requests) {
  // Made waiting: it runs once started, or leaves when the loader goes first.
  if (platform::WaitAny({&requests.StopEvent(), &m_run}, platform::kInfinite) == 1) {
    m_started.Set();
    bool paused = false;
    for (bool running = true; running;) {
      switch (requests.Take()) {
        case kConnect:
          // A pause still in the queue would otherwise hold up the new connection.
          requests.Discard({kPause});
          paused = false;
          if (!Connect()) {
            // Connect may have left a session that is not connected; Close removes it before the
            // owner hears of the failure.
            Close();
            if (m_site) m_site->OnDisconnected();
          } else if (m_site) {
            // Outside the loader's locks: the owner may take its own lock here and call back.
            if (m_site->GetPlayOnConnect()) m_requests->Post(kRefresh);
            m_site->OnConnected();
          }
          break;
        case kDisconnect:
          requests.Discard({kPause});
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
          // Moves the base on by the length of the pause, so paused time does not count as played.
          // With base 1000, paused at 5000 and resumed at 8000, the base becomes 4000 and the time
          // played is still 4000.
          m_playBase += platform::GetTickCount() - m_pauseTick;
          paused = false;
          HoldMessageClock(0);
          if (Refresh() != CLoader::kRefreshOk) ReportRefreshFailure();
          break;
        case kPlay:
          m_playBase = platform::GetTickCount();
          paused = false;
          HandlePlay();
          break;
        case kRefresh:
          // A refresh taken while paused is dropped, not kept. Resume and play call Refresh
          // themselves, which gets playing under way again.
          if (!paused) {
            const int result = Refresh();
            if (result != CLoader::kRefreshOk) ReportRefreshFailure();
          }
          break;
        default:  // the loader's exit
          running = false;
          break;
      }
    }
  }
  {
    // Also reached when the loader goes before Start. The session is destroyed here, on its own
    // thread and under the lock, before m_sessionClosed lets a waiting destructor go on.
    platform::ScopedLock hold(m_mainLock);
    m_waveOut.reset();
    m_session.reset();
    m_noSeek = 1;
  }
  m_sessionClosed.Set();
}

void LoaderCore::HandleStop() {
  // Noted under the lock and reported after it, so the owner can call back into the loader from
  // OnEndOfStream. Only a video mail reports its end on a stop; a clip does not.
  bool endOfStream = false;
  {
    platform::ScopedLock hold(m_mainLock);
    if (m_session && (m_nMode == kModeVideoMail || m_nMode == kModeClipFile)) {
      // What was queued before the stop went when it was asked for (Stop); a refresh tick the
      // refresh under way posted since is ignored, as the stop leaves the thread paused.
      if (m_nMode == kModeVideoMail) {
        if (CVMailSession* mail = VideoMailSession()) mail->Restart();
        endOfStream = true;
      }
      m_session->GetError().FormatWithCode(CLoader::kErrorUserStop, "User Stop");
    }
  }
  if (endOfStream && m_site) m_site->OnEndOfStream();
}

void LoaderCore::HandlePlay() {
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
    // No video mail session, or one that would not restart, counts as a lost connection, and no
    // refresh is tried.
    if (!restarted) {
      if (m_site) m_site->OnDisconnected();
      return;
    }
  }
  // A clip sought to its end has nothing more to play: that is its end, not a lost connection,
  // and a seek back plays on.
  if (Refresh() != CLoader::kRefreshOk) ReportRefreshFailure();
}

// Null in other modes and when there is no session. Callers hold m_mainLock for as long as they
// use the result.
CVMailSession* LoaderCore::VideoMailSession() {
  if (m_nMode != kModeVideoMail) return nullptr;
  return dynamic_cast<CVMailSession*>(m_session.get());
}

void LoaderCore::HoldMessageClock(int hold) {
  platform::ScopedLock lock(m_mainLock);
  if (CVMailSession* mail = VideoMailSession()) mail->Pause(hold);
}

// Tells the owner either that the stream ended or that the connection is lost. Only a video mail
// or a clip whose session error is kErrorEndOfStream counts as ended; in the other modes every
// refresh failure is a disconnection. Call it without m_mainLock held, since it calls the owner.
void LoaderCore::ReportRefreshFailure() {
  const bool endOfStream = (m_nMode == kModeVideoMail || m_nMode == kModeClipFile) &&
                           HasSessionError(CLoader::kErrorEndOfStream);
  if (!endOfStream && m_nMode == kModeClipFile) {
    // A clip the loader stopped reading (a frame it refused, such as a picture size no codec
    // has) is stopped for the loader's reason: the session, which read the frame well, has none.
    platform::ScopedLock hold(m_mainLock);
    if (m_session && m_session->GetError().CopyText().empty()) {
      const std::string reason = m_ErrorText.CopyText();
      if (!reason.empty()) m_session->GetError().Format("%s", reason.c_str());
    }
  }
  if (!m_site) return;
  if (endOfStream) {
    m_site->OnEndOfStream();
  } else {
    m_site->OnDisconnected();
  }
}

// Replaces the old session with a new one, holding m_mainLock throughout, so seeks and queries
// from other threads wait until the session maker returns. On false, Run calls Close.
bool LoaderCore::Connect() {
  if (m_requests->Stopping()) return false;
  platform::ScopedLock connectHold(m_connectLock);
  platform::ScopedLock hold(m_mainLock);
  // Asked again because the loader may have begun to stop while this thread waited for the two
  // locks.
  if (m_requests->Stopping()) return false;
  // The new session is handed this same event, and would start out already told to disconnect if
  // it were left set.
  m_disconnect->Reset();
  m_requests->Discard({kDisconnect});
  // From here until Close or the end of Run sets it again, the destructor has a session to wait
  // for.
  m_sessionClosed.Reset();
  DeleteDecoders();
  m_seekPosition = 0;
  m_showFromMs = 0;
  m_pictureSinceSeek = 1;
  m_playBase = platform::GetTickCount();
  m_videoStats.Reset();
  m_audioMeter.Reset();
  m_waveOut.reset();
  m_session.reset();
  m_noSeek = 1;
  // Datagram and clip file modes connect without a packet; in any other mode a missing one ends
  // the attempt here.
  if (m_nMode != kModeDatagram && m_nMode != kModeClipFile && !m_connectPacket) {
    m_ErrorText.Format("No connect packet.");
    return false;
  }
  LoaderSessionRequest request;
  request.mode = m_nMode;
  request.site = m_site;
  request.source = m_source.get();
  request.videoMailFirst = m_vmailFirst.get();
  request.videoMailSecond = m_vmailSecond.get();
  request.disconnect = m_disconnect;
  // The packet is moved out and serves one connect. Unless another is stored, the next attempt in
  // a mode that needs one fails at the check above.
  request.packet = std::move(m_connectPacket);
  request.bufferTimeMs = m_bufferTimeMs;
  Shared::CErrorText why;
  std::unique_ptr<CSession> session = m_factories.session ? m_factories.session(request, why) : nullptr;
  if (!session) {
    // An empty reason from the session maker, or no maker at all, is reported as lack of memory.
    m_ErrorText.Format("%s", why.GetText()[0] != '\0' ? why.GetText() : "Out of memory.");
    return false;
  }
  m_session = std::move(session);
  if (!m_session->IsConnected()) {
    m_ErrorText.Format("%s.", m_session->GetError().CopyText().c_str());
    return false;
  }
  return true;
}

// Drops the session with its decoders and sound output, and clears the disconnect event for the
// next connect. If the queue is already stopping, that is left to the end of Run; m_sessionClosed
// is set either way.
void LoaderCore::Close() {
  {
    platform::ScopedLock hold(m_mainLock);
    if (!m_requests->Stopping()) {
      DeleteDecoders();
      m_waveOut.reset();
      m_session.reset();
      m_noSeek = 1;
      m_videoStats.Reset();
      m_audioMeter.Reset();
      m_disconnect->Reset();
    }
  }
  m_sessionClosed.Set();
}

// Called by Connect and Close with m_mainLock held, so that no decoder made for one session is
// used on the next.
void LoaderCore::DeleteDecoders() {
  m_videoDecoder.reset();
  m_audioDecoder.reset();
}

}  // namespace Transport
