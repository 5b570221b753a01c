#pragma once
// A capture video stream. Its thread calls the capture window's VideoTick once per frame period;
// the tick hands the newest picture back to CompressFrame, which scales it to the stream's size
// and codes it into a video frame item. The stream also builds the preview bitmap.
#include <cstdint>
#include <memory>

#include "codecs/Common/VideoEncoder.h"
#include "codecs/Image/FrameResampler.h"
#include "platform/sync/CallGate.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "shared/Memory.h"
#include "transport/MediaStreams/EncoderChoice.h"
#include "transport/MediaStreams/MediaStream.h"
#include "transport/Packet/MediaFrameItems.h"

namespace Transport {

class CMediaStreamVideo : public CMediaStream {
 public:
  // Waits of the stream's thread after a tick: no picture ready, and a preview tick other than 0.
  static constexpr uint32_t kNoPictureWaitMs = 10;
  static constexpr uint32_t kPreviewRetryWaitMs = 50;
  static constexpr uint32_t kStartWaitMs = 20000;
  static constexpr uint32_t kStopWaitMs = 20000;

  // CompressFrame results.
  static constexpr int kCompressed = 0;
  static constexpr int kDropped = 1;     // by the encoder: no item
  static constexpr int kNoPicture = -1;  // also no out item, or no outputs for the preview
  static constexpr int kNoScalingBuffer = -2;
  static constexpr int kNoResampler = -3;  // none could be made for the two sizes
  static constexpr int kNoEncoder = -4;
  static constexpr int kEncodeFailed = -5;
  static constexpr int kItemNotMade = -6;
  // MakePreviewDib results besides kNoPicture, kNoScalingBuffer and kNoResampler.
  static constexpr int kPreviewMade = 0;
  static constexpr int kNoPreviewBits = -4;    // both outputs are then null
  static constexpr int kNoPreviewHeader = -5;  // the bits are then freed

  CMediaStreamVideo(ICaptureFrameSink* sink, float frameRate, int bitRate, int width, int height, int codecId,
                    uint8_t streamId, int previewFlag, int colourFlag);
  // Stops the thread: sets stop and waits up to the stop bound for a tick in progress. A thread
  // still inside the capture window's tick then is logged and left to finish by itself; it codes
  // on into state it owns and calls the sink no more.
  ~CMediaStreamVideo() override;

  // A video format item: video type = codec id, the stream's size, id and bit rate.
  std::unique_ptr<CFrameItem> MakeFormatItem() override;
  // Starts the thread and returns once it runs: 1; 0 when it cannot be made or did not start
  // within kStartWaitMs. A second call returns 1 at once (the thread is never started twice).
  // The stream the thread hands to the sink's ticks is its own view of this stream: it codes
  // with the same encoder, scalers and last frame id.
  int Start() override;

  // Codes one picture (width x height pixels of 3 bytes, rows packed): kCompressed with a new
  // item in *item, kDropped, or a failure: kNoPicture, kNoScalingBuffer, kNoResampler, kNoEncoder,
  // kEncodeFailed or kItemNotMade.
  int CompressFrame(const uint8_t* picture, int width, int height, std::unique_ptr<CVideoFrameItem>* item);

  // Builds the preview: the picture scaled to the preview size, as 24-bit rows (stride rounded up
  // to 4 bytes, top row first) in *bits with a 40-byte header in *header (both from MemAlloc,
  // kept by the caller between calls; *size is the byte count of *bits): kPreviewMade; kNoPicture
  // (also for a preview size out of range); kNoScalingBuffer or kNoResampler; kNoPreviewBits or
  // kNoPreviewHeader when memory runs out. The preview has its own scaling, so it never changes
  // the size of the frames this stream codes.
  int MakePreviewDib(const uint8_t* picture, int width, int height, int previewWidth, int previewHeight,
                     uint8_t** bits, uint8_t** header, int* size);

  // The encoder for the stream's frames: the held one while its size, frame rate and bit rate are
  // the stream's, else a new one by codec id (null for unknown ids or codecs not built).
  Codecs::CVideoEncoder* GetEncoder(int width, int height);

  // Replaces the encoder maker (tests); the default is Codecs::MakeVideoEncoder.
  void SetEncoderMaker(VideoEncoderMaker maker) { m_coder->encoderMaker = std::move(maker); }
  void SetStopWait(uint32_t ms) { m_stopWaitMs = ms; }

  int GetWidth() const { return m_coder->width; }
  int GetHeight() const { return m_coder->height; }
  float GetFrameRate() const { return m_coder->frameRate; }
  int GetBitRate() const { return m_coder->bitRate; }
  int GetCodecId() const { return m_coder->codecId; }
  int GetColourFlag() const { return m_coder->colourFlag; }
  // Whether the thread has ended after it ran (a negative tick or a stop).
  bool HasStopped() const { return m_coder->stopped.IsSet(); }

 private:
  // A picture scaled to one size, with the resampler kept for its source size.
  struct Scaler {
    Shared::MemPtr<uint8_t> buffer;
    std::unique_ptr<Codecs::CFrameResampler> resampler;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
  };
  // Everything the stream codes with and its thread touches, shared between this object and the
  // thread's view of it.
  struct Coder {
    platform::Event stopped{platform::EventKind::Manual, true};
    platform::Event started{platform::EventKind::Auto};
    platform::CallGate gate;  // of the sink's ticks
    Scaler scaler;            // to the stream's size, for coding
    Scaler previewScaler;     // to the preview size
    std::unique_ptr<Codecs::CVideoEncoder> encoder;
    VideoEncoderMaker encoderMaker;
    int codecId = 0;
    float frameRate = 0;
    int bitRate = 0;
    int colourFlag = 0;
    int lastFrameId = 0;
    int width = 0;
    int height = 0;
    int previewFlag = 0;
  };

  // The thread's view: a stream over the same coder, without a thread of its own.
  CMediaStreamVideo(std::shared_ptr<Coder> coder, ICaptureFrameSink* sink, uint8_t streamId);

  void Run(platform::RequestQueue& requests);
  int VideoStep(platform::RequestQueue& requests);
  int PreviewStep(platform::RequestQueue& requests);
  // The picture scaled into the scaler's buffer: kScaled, kNoScalingBuffer or kNoResampler.
  static constexpr int kScaled = 0;
  static int Scale(Scaler& scaler, const uint8_t* picture, int width, int height, int targetWidth,
                   int targetHeight);
  static uint8_t* AllocResamplingBuffer(Scaler& scaler, int targetWidth, int targetHeight);
  static Codecs::CFrameResampler* GetResampler(Scaler& scaler, int width, int height);

  std::shared_ptr<Coder> m_coder;
  platform::Worker m_worker;
  uint32_t m_stopWaitMs = kStopWaitMs;
};

}  // namespace Transport
