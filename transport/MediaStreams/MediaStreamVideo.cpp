/*
 * Runs a capture video stream: a worker thread ticks the sink, handing it a stream on which it can
 * call CompressFrame, and that scales the picture if its size differs, encodes it and wraps the
 * output in a frame item. The encoder, scalers, events and last frame id sit in one Coder, shared
 * by the public stream and the thread's view of it, so a thread that outlasts the public stream
 * still has its state. MakePreviewDib works beside this with its own scaler and with buffers that
 * the caller keeps.
 */
#include "transport/MediaStreams/MediaStreamVideo.h"

#include <cstring>
#include <new>

#include "codecs/Image/DibHeader.h"
#include "shared/LogHook.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Utils/EndWorker.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

using Codecs::CFrameResampler;
using Codecs::CVideoEncoder;
using Codecs::DibStride24;
using Codecs::kDibHeaderSize;
using Codecs::WriteDibHeader24;

namespace {

constexpr int kPixelKindRgb24 = 3;
constexpr int kNearestPixelFilter = 1;
// Preview sides beyond this are refused (the scaler takes sizes up to 65535).
constexpr int kMaxPreviewSide = 65535;

}  // namespace

CMediaStreamVideo::CMediaStreamVideo(ICaptureFrameSink* sink, float frameRate, int bitRate, int width,
                                     int height, int codecId, uint8_t streamId, int previewFlag,
                                     int colourFlag)
    : CMediaStream(sink, kKindVideo, streamId), m_coder(std::make_shared<Coder>()) {
  Coder& c = *m_coder;
  c.encoderMaker = Codecs::MakeVideoEncoder;
  c.codecId = codecId;
  c.frameRate = frameRate;
  c.bitRate = bitRate;
  c.colourFlag = colourFlag;
  c.width = width;
  c.height = height;
  c.previewFlag = previewFlag;
}

CMediaStreamVideo::CMediaStreamVideo(std::shared_ptr<Coder> coder, ICaptureFrameSink* sink, uint8_t streamId)
    : CMediaStream(sink, kKindVideo, streamId), m_coder(std::move(coder)) {}

CMediaStreamVideo::~CMediaStreamVideo() {
  // Only the object that started the worker ends it. The thread's view never starts its own
  // worker, so destroying the view does not wait for any thread.
  if (m_worker.Started()) EndWorker(m_worker, &m_coder->gate, m_stopWaitMs, "CMediaStreamVideo");
}

std::unique_ptr<CFrameItem> CMediaStreamVideo::MakeFormatItem() {
  const Coder& c = *m_coder;
  return std::make_unique<CVideoFormatItem>(static_cast<uint16_t>(c.codecId), static_cast<uint16_t>(c.width),
                                            static_cast<uint16_t>(c.height), nullptr, 0, m_streamId,
                                            static_cast<uint32_t>(c.bitRate));
}

int CMediaStreamVideo::Start() {
  if (m_worker.Started()) return 1;
  // Cleared before the thread exists, so that nobody sees a running thread as stopped.
  m_coder->stopped.Reset();
  // The thread keeps the view alive through the pointer captured by the lambda and never uses this
  // object itself, which may therefore be destroyed while a tick is still running.
  std::shared_ptr<CMediaStreamVideo> view(new (std::nothrow) CMediaStreamVideo(m_coder, m_sink, m_streamId));
  if (!view || !m_worker.Start([view](platform::RequestQueue& requests) { view->Run(requests); })) {
    // No thread exists to set the event, so it is set again here; otherwise HasStopped would
    // report a running thread.
    m_coder->stopped.Set();
    return 0;
  }
  return m_coder->started.Wait(kStartWaitMs) ? 1 : 0;
}

void CMediaStreamVideo::Run(platform::RequestQueue& requests) {
  m_coder->started.Set();
  if (m_coder->previewFlag == 0) {
    while (!requests.Stopping() && VideoStep(requests) == 1) {
    }
  } else {
    // This loop has no stop test of its own: it ends when the step finds the gate refusing, a
    // negative tick or a stop during the wait.
    while (PreviewStep(requests) == 1) {
    }
  }
  m_coder->stopped.Set();
}

// One tick, then the wait before the next: 1 to go on, 0 to end the thread.
int CMediaStreamVideo::VideoStep(platform::RequestQueue& requests) {
  // Made before the tick, so that the time spent in the tick can count towards the frame period.
  CStopwatch watch;
  int result = -1;
  // When the gate refuses the call, the sink is not touched and the thread ends. The stream passed
  // on is the thread's view, and lastFrameId lives in the Coder, so it carries over from tick to
  // tick.
  if (!m_coder->gate.Run([&] { result = m_sink->VideoTick(&m_coder->lastFrameId, this); })) return 0;
  if (result < 0) return 0;
  const uint32_t wait =
      result == kVideoTickNoPicture ? kNoPictureWaitMs : watch.GetFrameWait(m_coder->frameRate);
  return requests.WaitForStop(wait) ? 0 : 1;
}

int CMediaStreamVideo::PreviewStep(platform::RequestQueue& requests) {
  CStopwatch watch;
  int result = -1;
  if (!m_coder->gate.Run([&] { result = m_sink->PreviewTick(&m_coder->lastFrameId, this); })) return 0;
  if (result < 0) return 0;
  // Unlike in VideoStep, each result of 1 or more takes the fixed 50 ms wait, and only 0 takes the
  // frame period.
  const uint32_t wait = result >= 1 ? kPreviewRetryWaitMs : watch.GetFrameWait(m_coder->frameRate);
  return requests.WaitForStop(wait) ? 0 : 1;
}

uint8_t* CMediaStreamVideo::AllocResamplingBuffer(Scaler& scaler, int targetWidth, int targetHeight) {
  Shared::LogScope("CMediaStreamVideo::AllocResamplingBuffer");
  if (scaler.buffer && scaler.targetWidth == targetWidth && scaler.targetHeight == targetHeight)
    return scaler.buffer.get();
  scaler.buffer.reset();
  // The resampler was built for the old target size and must go with the buffer: GetResampler
  // compares only the source size and would otherwise reuse it.
  scaler.resampler.reset();
  if (targetWidth > 0 && targetHeight > 0) {
    // One spare column and row are added: a 320 x 240 target takes 321 x 241 x 3 = 232083 bytes.
    const size_t bytes = static_cast<size_t>(targetWidth + 1) * static_cast<size_t>(targetHeight + 1) * 3;
    scaler.buffer.reset(static_cast<uint8_t*>(Shared::MemAlloc(bytes, false)));
  }
  // After a failure the old target size stays recorded, but the null buffer makes the next call
  // allocate again.
  if (!scaler.buffer) {
    Shared::LogLine("width = %i, height = %i.", targetWidth, targetHeight);
    return nullptr;
  }
  scaler.targetWidth = targetWidth;
  scaler.targetHeight = targetHeight;
  return scaler.buffer.get();
}

// Call it after AllocResamplingBuffer, which sets the target size read here. A resampler that is
// not ready is kept too, so the same sizes give null again without a new build.
CFrameResampler* CMediaStreamVideo::GetResampler(Scaler& scaler, int width, int height) {
  if (!scaler.resampler || width != scaler.sourceWidth || height != scaler.sourceHeight) {
    scaler.resampler = std::make_unique<CFrameResampler>(kPixelKindRgb24, width, height, scaler.targetWidth,
                                                         scaler.targetHeight, kNearestPixelFilter);
    scaler.sourceWidth = width;
    scaler.sourceHeight = height;
  }
  return scaler.resampler->IsReady() ? scaler.resampler.get() : nullptr;
}

int CMediaStreamVideo::Scale(Scaler& scaler, const uint8_t* picture, int width, int height, int targetWidth,
                             int targetHeight) {
  if (AllocResamplingBuffer(scaler, targetWidth, targetHeight) == nullptr) return kNoScalingBuffer;
  CFrameResampler* resampler = GetResampler(scaler, width, height);
  if (resampler == nullptr || !resampler->Resample(picture, scaler.buffer.get())) return kNoResampler;
  return kScaled;
}

CVideoEncoder* CMediaStreamVideo::GetEncoder(int width, int height) {
  Coder& c = *m_coder;
  if (c.encoder && c.encoder->GetWidth() == width && c.encoder->GetHeight() == height &&
      c.encoder->GetFrameRate() == c.frameRate && c.encoder->GetBitRate() == c.bitRate)
    return c.encoder.get();
  // The old encoder goes before the new one is made, so the two never exist together. If the maker
  // fails, the null left here makes the next call try again.
  c.encoder.reset();
  if (c.encoderMaker)
    c.encoder = c.encoderMaker(c.codecId, width, height, c.frameRate, c.bitRate, c.colourFlag);
  return c.encoder.get();
}

int CMediaStreamVideo::CompressFrame(const uint8_t* picture, int width, int height,
                                     std::unique_ptr<CVideoFrameItem>* item) {
  if (picture == nullptr || item == nullptr) return kNoPicture;
  Coder& c = *m_coder;
  // A 640 x 480 picture for a 320 x 240 stream is coded from the scaler's buffer; one already 320
  // x 240 is coded straight from the caller's memory.
  if (width != c.width || height != c.height) {
    const int scaled = Scale(c.scaler, picture, width, height, c.width, c.height);
    if (scaled != kScaled) return scaled;
    picture = c.scaler.buffer.get();
  }
  CVideoEncoder* encoder = GetEncoder(c.width, c.height);
  if (encoder == nullptr) return kNoEncoder;
  if (encoder->Encode(picture, 0) == 0) return kEncodeFailed;
  const int length = encoder->GetOutputLength();
  // An encode that succeeds with no output is a dropped picture, not an error. *item is replaced
  // only when kCompressed is returned; on every other result it keeps its old value.
  if (length == 0) return kDropped;
  auto frame =
      std::make_unique<CVideoFrameItem>(encoder->GetOutput(), length, encoder->IsKeyFrame(), m_streamId);
  if (frame->GetData() == nullptr) return kItemNotMade;
  *item = std::move(frame);
  return kCompressed;
}

int CMediaStreamVideo::MakePreviewDib(const uint8_t* picture, int width, int height, int previewWidth,
                                      int previewHeight, uint8_t** bits, uint8_t** header, int* size) {
  if (picture == nullptr || bits == nullptr || header == nullptr || size == nullptr) return kNoPicture;
  if (previewWidth <= 0 || previewHeight <= 0 || previewWidth > kMaxPreviewSide ||
      previewHeight > kMaxPreviewSide)
    return kNoPicture;
  if (previewWidth != width || previewHeight != height) {
    const int scaled = Scale(m_coder->previewScaler, picture, width, height, previewWidth, previewHeight);
    if (scaled != kScaled) return scaled;
    picture = m_coder->previewScaler.buffer.get();
  }
  // For a 5 x 3 preview a row has 15 bytes of pixels, the stride is 16 and the bitmap takes 48
  // bytes.
  const int stride = DibStride24(previewWidth);
  const int needed = stride * previewHeight;
  // Only the byte count decides whether the caller's buffer is reused. Different shapes can share
  // one, as 4 x 2 and 2 x 3 both need 24 bytes, so the header is rewritten on every successful
  // call.
  if (needed != *size) {
    Shared::MemFree(*bits);
    *bits = nullptr;
    *size = 0;
  }
  if (*bits == nullptr) {
    *bits = static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(needed), false));
    if (*bits == nullptr) {
      // Whichever allocation fails, both pointers end up null, so the caller is never left with
      // bits but no header or the reverse.
      Shared::MemFree(*header);
      *header = nullptr;
      return kNoPreviewBits;
    }
    *size = needed;
  }
  if (*header == nullptr) {
    *header = static_cast<uint8_t*>(Shared::MemAlloc(kDibHeaderSize, true));
    if (*header == nullptr) {
      Shared::MemFree(*bits);
      *bits = nullptr;
      *size = 0;
      return kNoPreviewHeader;
    }
  }
  // Every byte handed out is written: each row's padding to 4 bytes is zeroed, as the buffer
  // may be a new one or the caller's from an earlier preview.
  const size_t rowBytes = static_cast<size_t>(previewWidth) * 3;
  const size_t padding = static_cast<size_t>(stride) - rowBytes;
  for (int row = 0; row < previewHeight; ++row) {
    uint8_t* out = *bits + static_cast<size_t>(row) * stride;
    std::memcpy(out, picture + row * rowBytes, rowBytes);
    std::memset(out + rowBytes, 0, padding);
  }
  // In a DIB header a negative height means top row first, which is the order the rows were copied
  // in.
  WriteDibHeader24(*header, previewWidth, -previewHeight);
  return kPreviewMade;
}

}  // namespace Transport
