#pragma once
// What the clip source filter offers the seekable output pins it owns: its lock (the source
// filter's state lock), the wait for its pins, starting and stopping its loader, seeking it, the
// seek base and the last delivered time, the picture size, the sound format and the open
// session's times and rate. The clip source filter implements it; tests stand in for it.
#include <cstdint>

#include "platform/media/Source.h"

namespace TarvoXIE {

class SeekableClipFilter : public platform::CSource {
 public:
  using platform::CSource::CSource;

  // Waits (bounded) until the pins exist; false when they never came or the wait was closed.
  virtual bool WaitPinsReady() = 0;
  // A pin's streaming thread began or ended.
  virtual void StartPlaying() = 0;
  virtual void StopPlaying() = 0;
  // Seeks the loader to time (100-ns units): 0, or a negative failure.
  virtual int SeekToTime(platform::REFERENCE_TIME time) = 0;
  // The position of the last seek and the latest time handed to a pin (100-ns units).
  virtual platform::REFERENCE_TIME SeekBase() = 0;
  virtual platform::REFERENCE_TIME LastDelivered() = 0;
  virtual void PictureSize(int* width, int* height) = 0;
  virtual platform::WAVEFORMATEX SoundFormat() = 0;
  // SessionTimes results; a failure of the loader's (negative) passes on as it is.
  static constexpr int kTimesRead = 0;
  static constexpr int kTimesUnknown = -1;  // the loader answered neither 0 nor a failure
  // The open session's first time, length and current position in milliseconds: kTimesRead, or
  // negative without an open, live session.
  virtual int SessionTimes(int64_t* first, int64_t* length, int64_t* current) = 0;
  // Hands the playback rate to the open session (which may ignore it).
  virtual void SessionSetRate(double rate) = 0;
};

}  // namespace TarvoXIE
