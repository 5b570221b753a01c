// Frame compression and the preview of a video stream, and its thread's pacing and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "codecs/Image/DibHeader.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/sync/Worker.h"
#include "transport/CaptureSite/testing/FakeCaptureFrameSink.h"
#include "transport/MediaStreams/MediaStreamVideo.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Codecs::CVideoEncoder;
using Codecs::kDibHeaderSize;
using Codecs::WriteDibHeader24;

// An encoder that keeps the last picture it was given and answers with a scripted result.
class ScriptedEncoder : public CVideoEncoder {
 public:
  struct Log {
    std::vector<uint8_t> picture;
    int made = 0;
  };
  ScriptedEncoder(int w, int h, float fps, int bitRate, int result, int outputLength, Log* log)
      : CVideoEncoder(w, h, fps, bitRate), result_(result), scriptedLength_(outputLength), log_(log) {}
  bool Encode(const uint8_t* picture, int) override {
    if (!EnsureOutput()) return false;
    log_->picture.assign(picture, picture + static_cast<size_t>(width_) * height_ * 3);
    outputLength_ = scriptedLength_;
    std::memset(output_.get(), 0x5A, static_cast<size_t>(scriptedLength_));
    keyFlag_ = 1;
    return result_ != 0;
  }

 private:
  int result_;
  int scriptedLength_;
  Log* log_;
};

VideoEncoderMaker Scripted(int result, int outputLength, ScriptedEncoder::Log* log) {
  return [=](int, int w, int h, float fps, int br, int) -> std::unique_ptr<CVideoEncoder> {
    ++log->made;
    return std::make_unique<ScriptedEncoder>(w, h, fps, br, result, outputLength, log);
  };
}

TEST(CompressFrameTest, CodesAPictureOfTheStreamSizeIntoAFrameItem) {
  FakeCaptureFrameSink sink;
  CMediaStreamVideo stream(&sink, 10.0f, 30000, 64, 48, 9, 3, 0, 1);
  SyntheticPictureSource source(64, 48);
  std::unique_ptr<CVideoFrameItem> item;
  ASSERT_EQ(stream.CompressFrame(source.Picture(1).data(), 64, 48, &item), CMediaStreamVideo::kCompressed);
  ASSERT_NE(item, nullptr);
  EXPECT_GT(item->GetLength(), 0);
  EXPECT_TRUE(item->IsKeyFrame());
  EXPECT_EQ(item->GetStreamId(), 3);
}

TEST(CompressFrameTest, OtherPictureSizesAreScaledToTheStreamSize) {
  FakeCaptureFrameSink sink;
  ScriptedEncoder::Log log;
  CMediaStreamVideo stream(&sink, 10.0f, 30000, 4, 2, 9, 0, 0, 1);
  stream.SetEncoderMaker(Scripted(1, 10, &log));
  // 8x4 source whose pixel (x, y) holds x*16+y: nearest-pixel halving keeps every second one.
  std::vector<uint8_t> picture(8 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) std::memset(&picture[(y * 8 + x) * 3], x * 16 + y, 3);
  std::unique_ptr<CVideoFrameItem> item;
  ASSERT_EQ(stream.CompressFrame(picture.data(), 8, 4, &item), 0);
  ASSERT_EQ(log.picture.size(), 4u * 2 * 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(log.picture[(y * 4 + x) * 3], x * 2 * 16 + y * 2) << x << "," << y;
  EXPECT_EQ(item->GetLength(), 10);
  // The same size again keeps the encoder.
  ASSERT_EQ(stream.CompressFrame(picture.data(), 8, 4, &item), 0);
  EXPECT_EQ(log.made, 1);
}

TEST(CompressFrameTest, FailuresAndDroppedFrames) {
  FakeCaptureFrameSink sink;
  const std::vector<uint8_t> picture(16 * 8 * 3, 100);
  struct Case {
    const char* what;
    int codecId;
    int encodeResult;
    int outputLength;
    const uint8_t* picture;
    int width;
    int expected;
  } cases[] = {
      {"no picture", 9, 1, 10, nullptr, 16, -1},
      {"source width 0 cannot be scaled", 9, 1, 10, picture.data(), 0, -3},
      {"no encoder for the id", 0, 1, 10, picture.data(), 16, -4},
      {"encoder fails", 9, 0, 10, picture.data(), 16, -5},
      {"encoder drops the frame", 9, 1, 0, picture.data(), 16, 1},
  };
  for (const Case& c : cases) {
    ScriptedEncoder::Log log;
    CMediaStreamVideo stream(&sink, 10.0f, 30000, 16, 8, c.codecId, 0, 0, 1);
    if (c.codecId != 0) stream.SetEncoderMaker(Scripted(c.encodeResult, c.outputLength, &log));
    std::unique_ptr<CVideoFrameItem> item;
    EXPECT_EQ(stream.CompressFrame(c.picture, c.width, 8, &item), c.expected) << c.what;
    EXPECT_EQ(item, nullptr) << c.what;
  }
  CMediaStreamVideo stream(&sink, 10.0f, 30000, 16, 8, 9, 0, 0, 1);
  EXPECT_EQ(stream.CompressFrame(picture.data(), 16, 8, nullptr), -1);
}

TEST(PreviewTest, PreviewIsScaledTopDownWithItsOwnSizeAndLeavesTheCodedSizeAlone) {
  FakeCaptureFrameSink sink;
  ScriptedEncoder::Log log;
  CMediaStreamVideo stream(&sink, 10.0f, 30000, 8, 4, 9, 0, 0, 1);
  stream.SetEncoderMaker(Scripted(1, 10, &log));
  std::vector<uint8_t> picture(8 * 4 * 3);
  for (int y = 0; y < 4; ++y) std::memset(&picture[y * 8 * 3], 10 + y, 8 * 3);

  uint8_t* bits = nullptr;
  uint8_t* header = nullptr;
  int size = 0;
  ASSERT_EQ(stream.MakePreviewDib(picture.data(), 8, 4, 3, 2, &bits, &header, &size), 0);
  const int stride = 12;  // 3 x 3 = 9 bytes, rounded up to 4
  EXPECT_EQ(size, stride * 2);
  EXPECT_EQ(bits[0], 10);
  EXPECT_EQ(bits[stride], 12);
  uint8_t expectedHeader[kDibHeaderSize];
  WriteDibHeader24(expectedHeader, 3, -2);
  EXPECT_EQ(std::memcmp(header, expectedHeader, kDibHeaderSize), 0);
  EXPECT_EQ(header[8], 0xFE);  // height -2: rows top-down

  // The coded frames keep the announced size.
  std::unique_ptr<CVideoFrameItem> item;
  ASSERT_EQ(stream.CompressFrame(picture.data(), 8, 4, &item), 0);
  EXPECT_EQ(log.picture.size(), 8u * 4 * 3);
  EXPECT_EQ(stream.GetWidth(), 8);

  // Another preview size replaces the caller's bits; the header stays.
  uint8_t* oldHeader = header;
  ASSERT_EQ(stream.MakePreviewDib(picture.data(), 8, 4, 8, 4, &bits, &header, &size), 0);
  EXPECT_EQ(size, 24 * 4);
  EXPECT_EQ(header, oldHeader);
  EXPECT_EQ(bits[24 * 3], 13);

  // Rows padded to 4 bytes have their padding written as zeros, also in a buffer the caller
  // hands back filled with something else.
  for (const int width : {1, 2, 3, 5}) {
    const int padded = (width * 3 + 3) / 4 * 4;
    Shared::MemFree(bits);
    bits = static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(padded) * 2, false));
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 0xAB, static_cast<size_t>(padded) * 2);
    size = padded * 2;
    ASSERT_EQ(stream.MakePreviewDib(picture.data(), 8, 4, width, 2, &bits, &header, &size), 0);
    for (int row = 0; row < 2; ++row)
      for (int at = width * 3; at < padded; ++at)
        EXPECT_EQ(bits[row * padded + at], 0) << "width " << width << " row " << row << " byte " << at;
  }

  EXPECT_EQ(stream.MakePreviewDib(nullptr, 8, 4, 8, 4, &bits, &header, &size), -1);
  EXPECT_EQ(stream.MakePreviewDib(picture.data(), 8, 4, 0, 4, &bits, &header, &size), -1);
  Shared::MemFree(bits);
  Shared::MemFree(header);
}

// The stream thread's pacing: it ticks again 10 ms after "no picture", after the rest of the frame
// period after any other result, and ends on a negative one.
TEST(VideoStreamThreadTest, TickResultsPaceTheThreadAndANegativeOneEndsIt) {
  FakeCaptureFrameSink sink;
  sink.ScriptVideoTicks({1, 1, 1, 4, -1}, -1);
  // 4 frames per second: 250 ms per period.
  const int workersBefore = platform::Worker::Running();
  CMediaStreamVideo stream(&sink, 4.0f, 30000, 16, 8, 9, 0, 0, 1);
  const uint64_t start = platform::NowMs();
  ASSERT_EQ(stream.Start(), 1);
  for (int i = 0; i < 300 && !stream.HasStopped(); ++i) platform::SleepMs(5);
  const uint64_t took = platform::NowMs() - start;
  EXPECT_TRUE(stream.HasStopped());
  EXPECT_EQ(sink.VideoTickCount(), 5);
  EXPECT_GE(took, 30u + 240u);   // three short polls and one frame period
  EXPECT_EQ(stream.Start(), 1);  // a second Start does not run the thread again
  // Every stream thread has returned (one started again would have ticked by then).
  EXPECT_TRUE(
      platform::Testing::Eventually([&] { return platform::Worker::Running() <= workersBefore; }, 5000));
  EXPECT_EQ(sink.VideoTickCount(), 5);
}

// "No picture" is polled again after the short wait, not after the frame period: with a period
// far longer than the test waits, three of them and the end still come within that wait.
TEST(VideoStreamThreadTest, NoPictureIsPolledAgainWithoutWaitingAPeriod) {
  constexpr uint32_t kEndWaitMs = 20000;
  FakeCaptureFrameSink sink;
  sink.ScriptVideoTicks({1, 1, 1, -1}, -1);
  CMediaStreamVideo stream(&sink, 1000.0f / (3 * kEndWaitMs), 30000, 16, 8, 9, 0, 0, 1);
  ASSERT_EQ(stream.Start(), 1);
  EXPECT_TRUE(platform::Testing::Eventually([&] { return stream.HasStopped(); }, kEndWaitMs))
      << "a poll waited for the frame period";
  EXPECT_EQ(sink.VideoTickCount(), 4);
}

// How long a test waits for a stream's destruction to return; the frame periods and stop bounds
// that a destruction could wait out are far longer.
constexpr uint32_t kDestroyWaitMs = 20000;
constexpr uint32_t kLongerThanTheTestMs = 3 * kDestroyWaitMs;

TEST(VideoStreamThreadTest, StoppingEndsAFramePeriodWaitAtOnce) {
  FakeCaptureFrameSink sink;
  sink.ScriptVideoTicks({}, 0);
  // A frame period of a minute, and a stop bound as long: a destruction that returned within the
  // test's wait ended the period's wait.
  const float framesPerSecond = 1000.0f / kLongerThanTheTestMs;
  auto stream = std::make_unique<CMediaStreamVideo>(&sink, framesPerSecond, 30000, 16, 8, 9, 0, 0, 1);
  stream->SetStopWait(kLongerThanTheTestMs);
  ASSERT_EQ(stream->Start(), 1);
  // Its first tick done, the thread waits out the period.
  ASSERT_TRUE(platform::Testing::Eventually([&] { return sink.VideoTickCount() == 1; }, 5000));
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kDestroyWaitMs, [&] { stream.reset(); }))
      << "the stop did not end the period's wait";
  EXPECT_EQ(sink.VideoTickCount(), 1);
}

// A capture window whose tick outlasts the stream's stop bound and then codes through the stream
// it was given.
class SlowSink : public ICaptureFrameSink {
 public:
  int VideoTick(int* lastFrameId, CMediaStreamVideo* stream) override {
    ++ticks;
    entered.Set();
    release.Wait(kLongerThanTheTestMs);
    SyntheticPictureSource source(64, 48);
    std::unique_ptr<CVideoFrameItem> item;
    compressed = stream->CompressFrame(source.Picture(1).data(), 64, 48, &item);
    *lastFrameId = 1;
    return 0;
  }
  int PreviewTick(int*, CMediaStreamVideo*) override { return 0; }
  int AudioTick(CIntervalThread*) override { return -1; }
  std::atomic<int> ticks{0};
  std::atomic<int> compressed{-100};
  platform::Event entered{platform::EventKind::Manual};
  platform::Event release{platform::EventKind::Manual};
};

TEST(VideoStreamThreadTest, AThreadLeftInTheTickCodesOnAfterTheStreamIsGone) {
  SlowSink sink;
  const int running = platform::Worker::Running();
  auto stream = std::make_unique<CMediaStreamVideo>(&sink, 50.0f, 30000, 64, 48, 9, 0, 0, 1);
  stream->SetStopWait(20);
  ASSERT_EQ(stream->Start(), 1);
  ASSERT_TRUE(sink.entered.Wait(5000));
  // The tick is held until the stream is gone: a destruction that waited for its thread past the
  // stop bound would not return before the test gives up and lets the tick go.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kDestroyWaitMs, [&] { stream.reset(); }, nullptr, [&] { sink.release.Set(); }))
      << "the stop waited for the tick";
  platform::Testing::Eventually([&] { return platform::Worker::Running() == running; }, 5000);
  EXPECT_EQ(platform::Worker::Running(), running);
  EXPECT_EQ(sink.compressed.load(), CMediaStreamVideo::kCompressed);
  EXPECT_EQ(sink.ticks.load(), 1);  // no tick after the stream went
}

TEST(VideoStreamThreadTest, PreviewStreamsDrivePreviewTicks) {
  FakeCaptureFrameSink sink;
  {
    CMediaStreamVideo stream(&sink, 50.0f, 30000, 16, 8, 9, 0, 1, 1);
    ASSERT_EQ(stream.Start(), 1);
    platform::Testing::Eventually([&] { return sink.PreviewTickCount() >= 3; }, 5000);
  }
  EXPECT_GE(sink.PreviewTickCount(), 3);
  EXPECT_EQ(sink.VideoTickCount(), 0);
}

}  // namespace
}  // namespace Transport
