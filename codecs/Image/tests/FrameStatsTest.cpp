// The rate meter reports the last complete interval without overflow, and the statistics overlay
// draws those figures, or leaves the picture alone without a font.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codecs/Image/FrameStats.h"
#include "codecs/Image/RateMeter.h"
#include "platform/core/Clock.h"

namespace Codecs {
namespace {

// A clock the test moves by hand.
class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([this] { return now_; });
  }
  void TearDown() override { platform::SetClockForTesting(nullptr); }
  void Advance(uint64_t ms) { now_ += ms; }

  // One frame: processing ms of work, then the rest of the frame period.
  template <typename Meter, typename End>
  void Frame(Meter& meter, uint64_t processing, uint64_t period, End end) {
    meter.BeginFrame();
    Advance(processing);
    end();
    Advance(period - processing);
  }

  // Frames of 200 ms with 6 ms processing each. An interval runs from the end of the previous
  // one, so after a first interval every later one spans exactly 20 frame periods.
  template <typename Meter, typename End>
  void Intervals(Meter& meter, int count, End end) {
    for (int i = 0; i < 20 * count; ++i) Frame(meter, 6, 200, end);
  }

  uint64_t now_ = 100000;
};

using RateMeterTest = ManualClock;

TEST_F(RateMeterTest, RatesOfTheLastCompleteInterval) {
  CRateMeter meter(20);
  auto end = [&] { meter.EndFrame(1000); };
  for (int i = 0; i < 19; ++i) Frame(meter, 6, 200, end);
  EXPECT_EQ(meter.GetFrameRate(), 0u);  // no interval complete yet
  EXPECT_EQ(meter.GetBitRate(), 0u);
  Frame(meter, 6, 200, end);  // the first interval: 3806 ms from its first frame's start
  EXPECT_EQ(meter.GetFrameRate(), 20u * 1000000 / 3806);
  Intervals(meter, 1, end);  // 20 frames of 1000 bytes in 4000 ms
  EXPECT_EQ(meter.GetFrameRate(), 5000u);
  EXPECT_EQ(meter.GetBitRate(), 40000u);
  EXPECT_EQ(meter.GetProcessingFigure(), 12);

  // Frames without data are timed but not counted.
  CRateMeter gaps(2);
  Frame(gaps, 1, 500, [&] { gaps.EndFrame(100); });
  Frame(gaps, 1, 500, [&] { gaps.EndFrame(0); });
  EXPECT_EQ(gaps.GetFrameRate(), 0u);
  gaps.BeginFrame();
  Advance(500);
  gaps.EndFrame(100);  // the second counted frame, 1500 ms after the first began
  EXPECT_EQ(gaps.GetFrameRate(), 2u * 1000000 / 1500);
  EXPECT_EQ(gaps.GetBitRate(), 200u * 8000 / 1500);
  EXPECT_EQ(gaps.GetProcessingFigure(), (1 + 1 + 500) / 10);
}

TEST_F(RateMeterTest, LargeIntervalsDoNotOverflow) {
  CRateMeter meter(20);
  Intervals(meter, 2, [&] { meter.EndFrame(100000); });
  EXPECT_EQ(meter.GetBitRate(), 4000000u);  // 2,000,000 bytes in 4000 ms
}

TEST_F(RateMeterTest, ResetStartsAFreshIntervalAndKeepsTheBitRate) {
  CRateMeter meter(2);
  Frame(meter, 1, 1000, [&] { meter.EndFrame(500); });
  Frame(meter, 1, 1000, [&] { meter.EndFrame(500); });
  ASSERT_EQ(meter.GetBitRate(), 1000u * 8000 / 1001);
  meter.Reset();
  EXPECT_EQ(meter.GetFrameRate(), 0u);
  EXPECT_EQ(meter.GetBitRate(), 1000u * 8000 / 1001);
  Advance(60000);  // a pause while stopped does not count
  Frame(meter, 1, 100, [&] { meter.EndFrame(500); });
  Frame(meter, 1, 100, [&] { meter.EndFrame(500); });
  EXPECT_EQ(meter.GetFrameRate(), 2u * 1000000 / 101);
}

// A slow stream (one frame a second) with a time bound of 2000 ms: the first figure comes with
// the first frame that ends 2000 ms or more after the interval began, not after 40 frames, and
// later intervals are bounded the same way; a fast stream still ends its intervals by count.
TEST_F(RateMeterTest, ATimeBoundEndsASlowStreamsIntervalEarly) {
  CRateMeter slow(40, 2000);
  auto end = [&] { slow.EndFrame(1000); };
  Frame(slow, 10, 1000, end);
  Frame(slow, 10, 1000, end);
  EXPECT_EQ(slow.GetBitRate(), 0u) << "1010 ms: the interval runs on";
  Frame(slow, 10, 1000, end);  // 3000 bytes from 0 to 2010 ms
  EXPECT_EQ(slow.GetBitRate(), 3000u * 8000 / 2010);
  EXPECT_EQ(slow.GetFrameRate(), 3u * 1000000 / 2010);
  Frame(slow, 10, 1000, end);
  Frame(slow, 10, 1000, end);  // 2000 bytes in the 2000 ms after the first interval
  EXPECT_EQ(slow.GetBitRate(), 8000u);

  CRateMeter fast(20, 2000);
  for (int i = 0; i < 19; ++i) Frame(fast, 6, 50, [&] { fast.EndFrame(1000); });
  EXPECT_EQ(fast.GetFrameRate(), 0u);
  Frame(fast, 6, 50, [&] { fast.EndFrame(1000); });  // the 20th frame ends the interval at 956 ms
  EXPECT_EQ(fast.GetFrameRate(), 20u * 1000000 / 956);
}

TEST(FrameStatsText, FormatsFiguresWithAtSigns) {
  EXPECT_EQ(FormatStatsText(5000, 12, 40000), "F:5@00P:012B:40@00");
  EXPECT_EQ(FormatStatsText(0, 0, 0), "F:0@00P:000B:0@00");
  EXPECT_EQ(FormatStatsText(12345, 1234, 7), "F:12@35P:1234B:0@01");
}

using FrameStatsTest = ManualClock;

TEST_F(FrameStatsTest, DrawsTheFiguresOfTheLastInterval) {
  CFrameStats stats(1, 20, GLYPH_STRIP_FILE);
  ASSERT_TRUE(stats.HasFont());
  const int w = 160, h = 40;
  const size_t size = size_t(w) * 3 * h;
  std::vector<uint8_t> picture(size, 0);
  // 20 frames of 1000 bytes in 4000 ms with 120 ms processing.
  Intervals(stats, 2, [&] { stats.EndFrame(1000, picture.data(), w, h, 3); });
  stats.BeginFrame();
  Advance(6);
  ASSERT_EQ(stats.GetFrameRate(), 5000u);
  ASSERT_EQ(stats.GetBitRate(), 40000u);
  std::fill(picture.begin(), picture.end(), 0);
  stats.EndFrame(1000, picture.data(), w, h, 3);

  CGlyphFont font(GLYPH_STRIP_FILE);
  std::vector<uint8_t> expected(size, 0);
  font.DrawText(expected.data(), w, h, 0, 0, "F:5@00P:012B:40@00", 3);
  EXPECT_EQ(picture, expected);
}

TEST_F(FrameStatsTest, WithoutDrawingOrFontThePictureIsLeftAlone) {
  std::vector<uint8_t> picture(64 * 3 * 16, 7);
  CFrameStats quiet(0, 20, GLYPH_STRIP_FILE);
  EXPECT_FALSE(quiet.HasFont());
  CFrameStats noFont(1, 20, testing::TempDir() + "missing.bmp");
  EXPECT_FALSE(noFont.HasFont());
  for (CFrameStats* s : {&quiet, &noFont}) {
    s->BeginFrame();
    s->EndFrame(10, picture.data(), 64, 16, 3);
  }
  EXPECT_EQ(picture, std::vector<uint8_t>(64 * 3 * 16, 7));
}

}  // namespace
}  // namespace Codecs
