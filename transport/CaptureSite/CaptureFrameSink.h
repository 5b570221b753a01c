#pragma once
// The capture window's tick interface. Every capture media stream holds it: a video stream's
// thread calls VideoTick once per frame period (and PreviewTick for the preview); the sound
// interval thread calls AudioTick.
namespace Transport {

class CIntervalThread;
class CMediaStreamVideo;

// Results both video ticks share: called without the stream or without its frame-id field.
inline constexpr int kTickNoStream = -11;
inline constexpr int kTickNoFrameId = -12;

// VideoTick results; a negative one ends the stream's thread.
inline constexpr int kVideoTickQueued = 0;
inline constexpr int kVideoTickNoPicture = 1;
inline constexpr int kVideoTickDropped = 2;  // the encoder gave no output for the picture
inline constexpr int kVideoTickUploaderBusy = 4;
inline constexpr int kVideoTickNoSession = -1;  // the graph is not running, or there is no uploader
inline constexpr int kVideoTickCompressFailed = -2;
inline constexpr int kVideoTickNotQueued = -3;
inline constexpr int kVideoTickKeepAliveFailed = -13;  // the put without a frame failed

class ICaptureFrameSink {
 public:
  virtual ~ICaptureFrameSink() = default;
  // When the uploader has room, compresses the latest picture through the stream and queues the
  // resulting video frame item with its time stamp. lastFrameId is the stream's own last-frame-id field.
  // One of the kVideoTick results, or kTickNoStream / kTickNoFrameId.
  virtual int VideoTick(int* lastFrameId, CMediaStreamVideo* stream) = 0;
  // Builds and repaints the preview: 0 nothing more this period, 1 no picture ready (the caller
  // waits 50 ms), negative on failure (kTickNoStream, kTickNoFrameId, or the window's own).
  virtual int PreviewTick(int* lastFrameId, CMediaStreamVideo* stream) = 0;
  // Compresses each audio stream's latest sound block and queues it. The result steers the interval
  // thread: below 0 it ends, above 0 it calls again in 100 ms, 0 sleeps out the period.
  virtual int AudioTick(CIntervalThread* thread) = 0;
};

}  // namespace Transport
