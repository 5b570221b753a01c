#pragma once
// The player's engine. It owns one session at a time (its kind set by the mode) and a thread that
// reads packets from it and decodes them; the latest picture and sound block wait for the owner,
// sound goes to a wave-out thread, and events reach the owner through IPlayerSite. Owner calls that succeed or fail return true, or false with the error text set,
// unless noted.
//
// Locks: connect lock first, main lock second. Under the main lock: the session pointer,
// decoders, decoded picture and sound, the wave-out thread and where a seek goes; the session's blocking GetFrame and every site call of the loader thread run outside
// it, so an owner may take its own lock in a callback and call the loader under that lock.
//
// Everything the loader thread touches lives in a core that the thread shares, so a thread that
// misses the destructor's bound runs on alone on what it owns; the site is not called once the
// destructor has begun.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/Worker.h"
#include "transport/Loader/LoaderFactories.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Sessions/Base/PlayerSite.h"

namespace Transport {

class LoaderCore;

class CLoader {
 public:
  static constexpr uint32_t kDefaultBufferTimeMs = 5000;
  static constexpr uint32_t kSessionCloseWaitMs = 5000;
  static constexpr uint32_t kThreadStopWaitMs = 20000;
  static constexpr int kStatsInterval = 20;
  static constexpr int kHeaderSize = 44;
  // Picture sizes a video format item may announce: 1..kMaxPictureSide on both sides.
  static constexpr int kMaxPictureSide = CVideoFormatItem::kMaxPictureSide;
  static constexpr int kMaxVolumeStep = CWaveOutThread::kMaxVolumeStep;

  // Refresh results: what one packet came to, with the design's values (the end of the stream, a
  // frame that failed to decode and a missing session are positive). Every result but kRefreshOk
  // ends playing: the loader thread reports OnEndOfStream or OnDisconnected.
  enum RefreshResult : int {
    kRefreshOk = 0,
    kRefreshEndOfStream = 1,
    kRefreshDecodeFailed = 2,
    kRefreshNoSession = 11,
    kRefreshStopped = -1,      // exit or disconnect set, or the site closing
    kRefreshParseError = -11,  // no packet, or a negative item count
    kRefreshMissing = -12,     // an item of the packet, or a decoder for the type
    kRefreshNoWaveOut = -111,
    kRefreshUnknownType = -112,  // of the audio or the video
    kRefreshBadPictureSize = -113,
  };

  // The codes the loader puts into the open session's error text with its own texts.
  static constexpr int kErrorEndOfStream = 1;  // "End of stream."
  static constexpr int kErrorUserStop = 2;     // "User Stop"

  CLoader(IPlayerSite* site, int mode, LoaderFactories factories = LoaderFactories());
  // Closes the site to the loader's threads, disconnects (waiting up to the session-close bound)
  // and ends the thread within its bound; a thread still running then is left to finish alone.
  virtual ~CLoader();
  CLoader(const CLoader&) = delete;
  CLoader& operator=(const CLoader&) = delete;

  // Closes the site to the loader's threads: no site call begins once this returns, and a call in
  // progress is waited for within the thread-stop bound. An owner that goes calls it first, so
  // that nothing it does while going (a disconnect, stopping its own threads) is reported back.
  // The destructor does the same.
  void CloseSite();

  // Makes the loader thread, which waits for Start.
  bool CreateThread();
  // Lets the thread run and waits until it does.
  bool Start();
  // Connects to source (UTF-8) when it differs from the stored one, when forced or when no session
  // is open; otherwise asks for the next packet. force also ends the current session and replaces
  // the stored connect packet with packet (owned from here).
  bool SetSrc(const char* source, int force, std::unique_ptr<CFramePacket> packet, uint32_t bufferTimeMs);
  void SetMode(int mode);
  int GetMode() const;
  // Video mail: both ids are required; sets mode 1.
  bool SetVMail(const char* first, const char* second);
  bool Pause();
  bool Resume();
  bool Play();
  bool Stop();
  void Disconnect();
  bool IsClosing() const;
  bool IsAlive() const;
  // The session's video size (both -1 first): true while connected, else false.
  bool GetVideoSize(int* width, int* height);
  int HasAudio();
  void SetMute(int mute);
  void VolumeUp();
  void VolumeDown();
  // The wave-out thread's volume step; -1 without one.
  int GetVolumeStep();
  // The sound output on or off (the clip source filter takes sound through GetFrameAudio).
  void SetSoundOutput(int on);

  // Copies the newest picture when it was not fetched yet: size must be the picture's row stride
  // times its height; header receives 44 bytes. True with a copy; false when there is no new
  // picture or the buffers are wrong.
  bool GetFrame(uint8_t* bits, int size, uint8_t* header, int64_t* time);
  // Hands out the pending sound block, growing the caller's MemAlloc buffer when needed.
  bool GetFrameAudio(uint8_t** buffer, int* capacity, int* length, int64_t* time);
  // A copy of the open session's error text, else of the loader's. A copy, because the loader
  // thread may rewrite the text or delete the session at any time.
  std::string GetErrorText();
  // 0 with the actual time, or one of these.
  static constexpr int kSeekClosing = -1;
  static constexpr int kSeekNoSession = -3;
  static constexpr int kSeekNotConnected = -4;
  static constexpr int kSeekFailed = -5;  // the session cannot seek
  int SeekToTime(int64_t timeMs, int64_t* actualMs);
  // Whether the end of stream the loader reported last was found before the last seek: the
  // stream then plays on from the seek's place, and that end is not its end. An owner that seeks
  // and hears of ends on different threads asks this under the lock its seek holds.
  bool EndCameBeforeLastSeek();
  // Hands a page's input text to the open session: the relay source session's input request in
  // mode 4, the modem link's input command in mode 5. The session's result (0 sent);
  // kInputNotTaken in another mode or without a session. The relay's request blocks for at most its own
  // time-outs.
  static constexpr int kInputNotTaken = -1;
  int SendInput(const char* text);
  // The open session's furthest time, length and position in ms: 0, or kNoLiveSession without an
  // open, live session, or the session's own failure (-1 when it keeps no times).
  int GetTimes(uint64_t* furthest, uint64_t* length, uint64_t* position);
  // The open session's transport progress (available, total, position): 0, kNoLiveSession, or
  // the session's failure (-1 without a transport, -2 when it cannot tell).
  int GetProgress(int64_t* available, int64_t* total, int64_t* position);
  // Hands the playback rate to the open session (which may ignore it): 0 or kNoLiveSession.
  int SetRate(double rate);
  static constexpr int kNoLiveSession = -3;

  // Shortens the destructor's bounds (tests).
  void SetStopWaits(uint32_t sessionCloseMs, uint32_t threadMs) {
    m_sessionCloseWaitMs = sessionCloseMs;
    m_threadStopWaitMs = threadMs;
  }

 private:
  // The worker comes first: the core is made with its queue.
  platform::Worker m_worker;
  std::shared_ptr<LoaderCore> m_core;
  uint32_t m_sessionCloseWaitMs = kSessionCloseWaitMs;
  uint32_t m_threadStopWaitMs = kThreadStopWaitMs;
};

}  // namespace Transport
