#pragma once
// What a loader and its thread share: the session, the decoders, the decoded picture and sound,
// the wave-out thread, the texts and the requests of the thread. CLoader is its owner's face; the
// thread's body holds the core too, so the core lives until both are done with it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/Image/FrameStats.h"
#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/RateMeter.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "shared/Memory.h"
#include "transport/Loader/GatedPlayerSite.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/LoaderFactories.h"
#include "transport/Sessions/Base/SharedErrorText.h"

namespace Transport {

class CVMailSession;

class LoaderCore {
 public:
  // The requests of the loader thread, most urgent first (the stop signal of its worker, the
  // loader's exit, comes before all of them).
  enum Request : int { kConnect, kDisconnect, kPause, kStop, kResume, kPlay, kRefresh };

  LoaderCore(IPlayerSite* site, int mode, LoaderFactories factories,
             std::shared_ptr<platform::RequestQueue> requests);
  ~LoaderCore();
  LoaderCore(const LoaderCore&) = delete;
  LoaderCore& operator=(const LoaderCore&) = delete;

  // The thread's body.
  void Run(platform::RequestQueue& requests);

  // Owner calls, as CLoader states them.
  bool SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet, uint32_t bufferTimeMs);
  bool SetVMail(const char* first, const char* second);
  bool Play();
  bool Stop();
  void Disconnect();
  bool IsClosing() const { return m_requests->Stopping() || m_disconnect->IsSet(); }
  bool IsAlive() const { return !m_sessionClosed.IsSet(); }
  bool GetVideoSize(int* width, int* height);
  int HasAudio();
  void StepVolume(int delta);
  int GetVolumeStep();
  bool GetFrame(uint8_t* bits, int size, uint8_t* header, int64_t* time);
  bool GetFrameAudio(uint8_t** buffer, int* capacity, int* length, int64_t* time);
  std::string GetErrorText();
  int SeekToTime(int64_t timeMs, int64_t* actualMs);
  bool EndCameBeforeLastSeek();
  int SendInput(const char* text);
  int GetTimes(uint64_t* furthest, uint64_t* length, uint64_t* position);
  int GetProgress(int64_t* available, int64_t* total, int64_t* position);
  int SetRate(double rate);
  // Fails an owner call with text: 0.
  bool Fail(const char* text);

  // Set by the owner, read by the loader thread.
  std::atomic<int> m_nMode;
  std::atomic<int> m_bSoundOutput{1};
  std::atomic<int> m_bMute{0};
  // Lets the made thread run; set by Start.
  platform::Event m_run{platform::EventKind::Manual};
  platform::Event m_started{platform::EventKind::Auto};
  // Unset when the loader is made until it is first closed; each Connect unsets it again.
  platform::Event m_sessionClosed{platform::EventKind::Manual};
  // The disconnect event: the stop event of every session, shared with a session's own threads.
  std::shared_ptr<platform::Event> m_disconnect =
      std::make_shared<platform::Event>(platform::EventKind::Manual);
  // Every site call of the loader thread and of the sessions passes its gate.
  CGatedPlayerSite m_gatedSite;

 private:
  bool Connect();
  void Close();
  [[nodiscard]] CLoader::RefreshResult Refresh();
  // One item of a packet under the main lock: kRefreshOk to go on, else what ends the refresh.
  [[nodiscard]] CLoader::RefreshResult HandleItem(CFrameItem* item);
  [[nodiscard]] CLoader::RefreshResult HandleAudioFormat(const CFrameItem* item);
  [[nodiscard]] CLoader::RefreshResult HandleAudioFrame(const CFrameItem* item);
  [[nodiscard]] CLoader::RefreshResult HandleVideoFormat(const CFrameItem* item);
  [[nodiscard]] CLoader::RefreshResult HandleVideoFrame(const CFrameItem* item);
  // Decoding one video frame into the picture: kPresented with a new picture, kPresentRefused when
  // the decoder refused the frame (no picture), else a failure.
  enum PresentResult : int {
    kPresented = 0,
    kPresentRefused = 1,
    kPresentNoBits = -4,
    kPresentNoHeader = -5,
    kPresentNoInput = -11,  // no decoder or no data
    kPresentPictureHeld = -12,
    kPresentHeaderHeld = -13,
    kPresentNoWorkPicture = -131,
  };
  [[nodiscard]] PresentResult DecodeAndPresent(const uint8_t* data, int length, int keyFlag);
  void DrawElapsedTime(uint8_t* picture, int width, int height, bool topDown);
  // The Stop and Play requests of the loader thread.
  void HandleStop();
  void HandlePlay();
  // The open session as a video mail's (mode 1 only), else none; under the main lock.
  CVMailSession* VideoMailSession();
  // A video mail's message clock stands while paused (1) and runs on after (0).
  void HoldMessageClock(int hold);
  // After a failed refresh (a tick, Play or Resume): OnEndOfStream at the end of a video mail or
  // clip, else OnDisconnected.
  void ReportRefreshFailure();
  void FreePicture();
  void DeleteDecoders();
  bool HasSessionError(int code);
  // The open session while it is connected and the loader neither closes nor has ended; under
  // the main lock.
  CSession* LiveSession();

  // Written by owner threads (their calls' failures) and by the loader thread.
  CSharedErrorText m_ErrorText;
  int64_t m_seekPosition = 0;
  // Frames stamped before this time (the last seek's target) are decoded but neither shown nor
  // heard: they lead from the key frame the seek landed on up to the time asked for.
  int64_t m_showFromMs = 0;
  // Counts the seeks: a packet read before a seek is not decoded after it.
  int m_seekCount = 0;
  // The seek count when the refresh that found the stream's last end began.
  int m_endSeekCount = 0;
  platform::CriticalSection m_mainLock;
  platform::CriticalSection m_connectLock;
  std::shared_ptr<platform::RequestQueue> m_requests;

  Shared::MemPtr<char> m_source;
  Shared::MemPtr<char> m_vmailFirst;
  Shared::MemPtr<char> m_vmailSecond;
  uint32_t m_bufferTimeMs = CLoader::kDefaultBufferTimeMs;
  int16_t m_videoWidth = 0;
  int16_t m_videoHeight = 0;

  Shared::MemPtr<uint8_t> m_pictureBits;
  Shared::MemPtr<uint8_t> m_pictureHeader;
  int m_pictureSize = 0;
  int64_t m_pictureTime = 0;

  // The gated site, or none when the owner gave none.
  IPlayerSite* m_site;
  std::unique_ptr<Codecs::CVideoDecoder> m_videoDecoder;
  int m_keyFrameSeen = 0;
  int m_newPicture = 0;
  // Whether a picture came at or after the last seek's target. Until one does, the last picture
  // decoded before the target is kept; should the stream end first, it is handed out as the
  // clip's last picture, so that a seek at or after that picture lands on it.
  int m_pictureSinceSeek = 1;
  int m_videoType = 0;
  std::unique_ptr<CFramePacket> m_connectPacket;
  Codecs::CFrameStats m_videoStats{0, CLoader::kStatsInterval};
  Codecs::CRateMeter m_audioMeter{CLoader::kStatsInterval};
  int m_audioType = 0;
  std::unique_ptr<Codecs::CAudioDecoder> m_audioDecoder;
  int64_t m_audioTime = 0;
  int m_pendingAudio = 0;
  // The decoded block the owner hears of once the main lock is released (length 0: none).
  const uint8_t* m_announcedPcm = nullptr;
  int m_announcedLength = 0;
  std::unique_ptr<CWaveOutThread> m_waveOut;
  std::unique_ptr<Codecs::CGlyphFont> m_timeFont;
  uint32_t m_playBase = 0;
  uint32_t m_pauseTick = 0;
  int m_noSeek = 1;
  LoaderFactories m_factories;
  // Declared last: the session goes first, before anything it may still use.
  std::unique_ptr<CSession> m_session;
};

}  // namespace Transport
