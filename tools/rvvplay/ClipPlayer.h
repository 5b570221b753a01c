#pragma once
// The clip player's engine: a graph built by rendering a clip (".rvv" file or "rvvp:" address)
// through the clip source filter, pictures to the process's video presenter and sound to the
// sound renderer (ALSA), with pause, seeking by steps and a restart, and what the title shows:
// position, duration and how much of the clip has been downloaded.
//
// The graph finds the filter through the clip type's registry keys; when they are missing (the
// library was never registered) the player adds the filter itself, which it links, so a clip
// plays either way. Every call comes from one thread (the program's); the presenter is called
// from the video renderer's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/GraphInterfaces.h"

namespace RvvPlay {

class ClipPlayer {
 public:
  static constexpr int64_t kSeekStepMs = 5000;

  ClipPlayer();
  ~ClipPlayer();
  ClipPlayer(const ClipPlayer&) = delete;
  ClipPlayer& operator=(const ClipPlayer&) = delete;

  // Builds the graph for the clip: S_OK, or the failure (the clip cannot be opened, nothing in
  // it can be rendered). onPicture, when given, is called on the renderer's thread after each
  // new picture.
  platform::HRESULT Open(const std::string& clip, std::function<void()> onPicture = nullptr);
  platform::HRESULT Run();
  platform::HRESULT Pause();
  // Pauses a running clip, runs a paused one.
  platform::HRESULT TogglePause();
  bool Paused() const { return m_paused; }
  // Seeks to the time and keeps the running or paused state. A time at or after the clip's last
  // picture (past its length, past the bytes of a cut clip, or past what a clip without a length
  // in its header holds) lands on that picture, which the clip source shows at once.
  platform::HRESULT SeekTo(int64_t ms);
  platform::HRESULT SeekBy(int64_t deltaMs);
  platform::HRESULT Restart() { return SeekTo(0); }

  // Every time is the clip's own (the stamps it was recorded with), whether it played from its
  // start or from a seek. The clip time of the picture (or, without pictures, the sound) presented
  // last; the time the last seek asked for until a picture from there is shown. Once the clip has
  // ended: its length when play reached it, else where play really stopped.
  int64_t PositionMs();
  // 0 until the clip's length is known.
  int64_t DurationMs();
  // Where the last seek (or the start) landed: the clip time of the first picture shown after it.
  // False while that is not known yet.
  bool Landing(int64_t* ms);
  // Whether the last seek landed before the time it asked for: no picture comes at or after that
  // time, and the seek landed on the clip's last picture.
  bool LandedOnLastPicture();
  // Once ended: whether play stopped before the clip's length (a truncated clip), that is, more
  // than kEndSlackMs before it, or with no picture shown since the last seek; and whether any
  // picture was shown at all.
  static constexpr int64_t kEndSlackMs = 1000;
  bool EndedEarly();
  bool ShowedAPicture();
  // What the clip's loader said about the clip (a frame it refused, a file it could not read);
  // empty when it said nothing.
  std::string StopReason();
  // Why the last Open failed in the clip's loader's words (a header it refused); empty when it
  // said nothing.
  const std::string& OpenReason() const { return m_openReason; }
  // How much of the clip has arrived, 0 to 100; kPercentUnknown when the source cannot tell.
  static constexpr int kPercentUnknown = -1;
  int DownloadPercent();
  // "name - 0:12 / 1:30 - 45% loaded" (the share left out while unknown), with "(ended)" once
  // the clip has played to its end (as Ended last saw it), else "(paused)" while paused.
  std::string Title(const std::string& name);

  // The clip time of the picture shown now; false while none is.
  bool PictureMs(int64_t* ms);
  // A copy of the newest picture, rows top to bottom; false before the first.
  bool CurrentPicture(int* width, int* height, std::vector<uint8_t>* bits);
  // Looks at the graph's events: true once the clip has played to its end.
  bool Ended();

 private:
  void Close();

  platform::ComPtr<platform::IGraphBuilder> m_graph;
  platform::ComPtr<platform::IMediaControl> m_control;
  platform::ComPtr<platform::IMediaSeeking> m_seeking;
  platform::ComPtr<platform::IMediaEventEx> m_events;
  // The video renderer's position when there is one, it tells the shown picture's time.
  platform::ComPtr<platform::IMediaSeeking> m_videoPosition;
  platform::ComPtr<platform::IUnknown> m_source;
  bool m_paused = true;
  bool m_ended = false;
  // Where the clip stood when it ended (the renderers' last position), taken once.
  int64_t m_endMs = 0;
  // Whether it ended before its length, or with no picture shown since the last seek.
  bool m_endedShort = false;
  // The time the last seek asked for (0 from the start): the renderers' segment starts there and
  // their positions are clip times.
  int64_t m_targetMs = 0;
  // The renderers' position (the video renderer's when there is one) in clip milliseconds.
  bool RendererPositionMs(int64_t* ms);
  uint64_t PicturesShown();
  // Reads and forgets the graph's waiting events.
  void DropEvents();

  struct Picture;
  std::shared_ptr<Picture> m_picture;
  bool m_comStarted = false;
  std::string m_openReason;
};

// "m:ss" or "h:mm:ss".
std::string FormatClock(int64_t ms);

}  // namespace RvvPlay
