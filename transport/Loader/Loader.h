#pragma once
// The player's engine. It owns one session at a time (chosen by mode) and one thread that pulls
// frame packets from it, decodes their frames, keeps the newest picture and sound block for its
// owner, plays sound through a wave-out thread and tells the owner what happens through
// IPlayerSite. Owner calls return 1 on success and 0 with the error text set on failure, unless
// noted.
//
// Locks: the connect lock is taken before the main lock. The main lock guards the session
// pointer, the decoders, the decoded picture and sound, the wave-out thread and the seek
// position; the session's blocking GetFrame and the site calls OnLoadedVideo, OnStats,
// OnNoAccess, OnDisconnected and OnEndOfStream run outside it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "TarvoXIE/Shared/Memory.h"
#include "codecs/Image/FrameStats.h"
#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/RateMeter.h"
#include "platform/sync/Event.h"
#include "transport/Loader/LoaderFactories.h"
#include "transport/Loader/PlayerSite.h"
#include "transport/Utils/WorkerThread.h"

namespace Transport {

class CVMailSession;

class CLoader {
 public:
  static constexpr uint32_t kDefaultBufferTimeMs = 5000;
  static constexpr uint32_t kSessionCloseWaitMs = 5000;
  static constexpr uint32_t kThreadStopWaitMs = 20000;
  static constexpr int kStatsInterval = 20;
  static constexpr int kHeaderSize = 44;
  // Picture sizes a video format item may announce: 1..kMaxPictureSide on both sides.
  static constexpr int kMaxPictureSide = 4096;
  static constexpr int kMaxVolumeStep = CWaveOutThread::kMaxVolumeStep;

  // Refresh results (negative ones are failures with the error text set).
  static constexpr int kRefreshOk = 0;
  static constexpr int kRefreshEndOfStream = 1;
  static constexpr int kRefreshDecodeFailed = 2;
  static constexpr int kRefreshNoSession = 11;

  CLoader(IPlayerSite* site, int mode, LoaderFactories factories = LoaderFactories());
  virtual ~CLoader();
  CLoader(const CLoader&) = delete;
  CLoader& operator=(const CLoader&) = delete;

  // Makes the loader thread, which waits for Start.
  int CreateThread();
  // Lets the thread run and waits until it does.
  int Start();
  // Connects to source (UTF-8) when it differs from the stored one, when forced or when no session
  // is open; otherwise asks for the next packet. force also ends the current session and replaces
  // the stored connect packet with packet (owned from here).
  int SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet, uint32_t bufferTimeMs);
  void SetMode(int mode) { m_nMode = mode; }
  int GetMode() const { return m_nMode; }
  // Video mail: both ids are required; sets mode 1.
  int SetVMail(const char* first, const char* second);
  int Pause();
  int Resume();
  int Play();
  int Stop();
  void Disconnect() { m_disconnect.Set(); }
  bool IsClosing() const { return m_exit.IsSet() || m_disconnect.IsSet(); }
  bool IsAlive() const { return !m_sessionClosed.IsSet(); }
  // The session's video size (both -1 first): 1 while connected, else 0.
  int GetVideoSize(int* width, int* height);
  int HasAudio();
  void SetMute(int mute) { m_bMute = mute; }
  void VolumeUp() { StepVolume(1); }
  void VolumeDown() { StepVolume(-1); }
  // The wave-out thread's volume step; -1 without one.
  int GetVolumeStep();
  // The sound output on or off (the clip source filter takes sound through GetFrameAudio).
  void SetSoundOutput(int on) { m_bSoundOutput = on; }

  // Copies the newest picture when it was not fetched yet: size must be the picture's row stride
  // times its height; header receives 44 bytes. 1 with a copy; 0 when there is no new picture or
  // the buffers are wrong.
  int GetFrame(uint8_t* bits, int size, uint8_t* header, int64_t* time);
  // Hands out the pending sound block, growing the caller's MemAlloc buffer when needed.
  int GetFrameAudio(uint8_t** buffer, int* capacity, int* length, int64_t* time);
  // A copy of the open session's error text, else of the loader's. A copy, because the loader
  // thread may rewrite the text or delete the session at any time.
  std::string GetErrorText();
  // -1 closing, -3 / -4 no session, -5 the session cannot seek; 0 with the actual time.
  int SeekToTime(int64_t timeMs, int64_t* actualMs);

  // Shortens the destructor's bounds (tests).
  void SetStopWaits(uint32_t sessionCloseMs, uint32_t threadMs) {
    m_sessionCloseWaitMs = sessionCloseMs;
    m_threadStopWaitMs = threadMs;
  }

 private:
  enum ThreadEvent { kExit, kConnect, kDisconnect, kPause, kStop, kResume, kPlay, kRefresh, kEventCount };

  void ThreadMain();
  int Connect();
  void Close();
  int Refresh();
  // One item of a packet under the main lock: 0 to go on, else a refresh result.
  int HandleItem(CFrameItem* item);
  int HandleAudioFormat(const CFrameItem* item);
  int HandleAudioFrame(const CFrameItem* item);
  int HandleVideoFormat(const CFrameItem* item);
  int HandleVideoFrame(const CFrameItem* item);
  // Decodes one video frame into the picture: 0 with a new picture, 1 when the decoder refused
  // the frame (no picture), negative on failure.
  int DecodeAndPresent(const uint8_t* data, int length, int keyFlag);
  void DrawElapsedTime(uint8_t* picture, int width, int height, bool topDown);
  // The Stop and Play events of the loader thread.
  void HandleStop();
  void HandlePlay();
  // The open session as a video mail's (mode 1 only), else none; under the main lock.
  CVMailSession* VideoMailSession();
  // A video mail's message clock stands while paused (1) and runs on after (0).
  void HoldMessageClock(int hold);
  // After a failed refresh tick: OnEndOfStream at the end of a video mail or clip, else
  // OnDisconnected.
  void ReportRefreshFailure();
  void FreePicture();
  void DeleteDecoders();
  void StepVolume(int delta);
  bool HasSessionError(int code);

  // Written by owner threads (their calls' failures) and by the loader thread.
  CSharedErrorText m_ErrorText;
  int64_t m_seekPosition = 0;
  platform::CriticalSection m_mainLock;
  platform::CriticalSection m_connectLock;

  platform::Event m_exit{platform::EventKind::Manual};
  platform::Event m_threadFinished{platform::EventKind::Manual, true};
  platform::Event m_refresh{platform::EventKind::Auto};
  platform::Event m_started{platform::EventKind::Auto};
  platform::Event m_connect{platform::EventKind::Auto};
  platform::Event m_disconnect{platform::EventKind::Manual};
  platform::Event m_sessionClosed{platform::EventKind::Manual};
  platform::Event m_pause{platform::EventKind::Auto};
  platform::Event m_resume{platform::EventKind::Auto};
  platform::Event m_play{platform::EventKind::Auto};
  platform::Event m_stop{platform::EventKind::Auto};
  platform::Event m_run{platform::EventKind::Manual};

  WorkerThread m_thread;
  TarvoXIE::MemPtr<char> m_source;
  TarvoXIE::MemPtr<char> m_vmailFirst;
  TarvoXIE::MemPtr<char> m_vmailSecond;
  // Set by the owner, read by the loader thread.
  std::atomic<int> m_nMode;
  uint32_t m_bufferTimeMs = kDefaultBufferTimeMs;
  int16_t m_videoWidth = 0;
  int16_t m_videoHeight = 0;

  TarvoXIE::MemPtr<uint8_t> m_pictureBits;
  TarvoXIE::MemPtr<uint8_t> m_pictureHeader;
  int m_pictureSize = 0;
  int64_t m_pictureTime = 0;

  std::unique_ptr<CSession> m_session;
  IPlayerSite* m_site;
  std::unique_ptr<Codecs::CVideoDecoder> m_videoDecoder;
  int m_keyFrameSeen = 0;
  int m_newPicture = 0;
  int m_videoType = 0;
  std::unique_ptr<CFramePacket> m_connectPacket;
  Codecs::CFrameStats m_videoStats{0, kStatsInterval};
  Codecs::CRateMeter m_audioMeter{kStatsInterval};
  int m_audioType = 0;
  std::unique_ptr<Codecs::CAudioDecoder> m_audioDecoder;
  int64_t m_audioTime = 0;
  int m_pendingAudio = 0;
  std::atomic<int> m_bSoundOutput{1};
  std::unique_ptr<CWaveOutThread> m_waveOut;
  std::atomic<int> m_bMute{0};
  std::unique_ptr<Codecs::CGlyphFont> m_timeFont;
  uint32_t m_playBase = 0;
  uint32_t m_pauseTick = 0;
  int m_noSeek = 1;

  LoaderFactories m_factories;
  uint32_t m_sessionCloseWaitMs = kSessionCloseWaitMs;
  uint32_t m_threadStopWaitMs = kThreadStopWaitMs;
};

}  // namespace Transport
