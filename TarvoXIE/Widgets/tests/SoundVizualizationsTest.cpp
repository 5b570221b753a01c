// The sound level display's analysis: which band a tone lights, how bars fall after the sound
// stops, and the bar geometry the full-screen window's 160 x 50 equalizer shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "TarvoXIE/Widgets/SoundVizualizations.h"

namespace {

using TarvoXIE::CSoundVizualizations;

constexpr int kWidth = 160;
constexpr int kHeight = 50;
constexpr int kRowBytes = (kWidth * 3 + 3) & ~3;
constexpr int kRate = 8000;
constexpr int kWindow = kRate / 100;

// A tone on the weights of coefficient k (k x 50 Hz at 8000 samples a second), so that the
// transform finds it in that coefficient alone; negative amplitudes invert it.
std::vector<int16_t> Tone(int k, double amplitude) {
  std::vector<int16_t> samples(kWindow);
  for (int i = 0; i < kWindow; ++i)
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(amplitude * std::cos(3.1415926545 * (2 * i + 1) * k / (2.0 * kWindow))));
  return samples;
}

struct Picture {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>(kRowBytes) * kHeight, 0xAA);
  // Row 0 is the bottom.
  const uint8_t* Pixel(int x, int row) const { return &bytes[static_cast<size_t>(row) * kRowBytes + x * 3]; }
  bool Lit(int x, int row) const {
    const uint8_t* p = Pixel(x, row);
    return (p[0] | p[1] | p[2]) != 0;
  }
  int BarHeight(int x) const {
    int h = 0;
    while (h < kHeight && Lit(x, h)) ++h;
    return h;
  }
  std::vector<int> LitBands() const {
    std::vector<int> bands;
    for (int b = 0; b < CSoundVizualizations::kBands; ++b)
      if (BarHeight(b * 4) > 0) bands.push_back(b);
    return bands;
  }
};

Picture Frame(CSoundVizualizations& viz, const std::vector<int16_t>& samples) {
  viz.PutSamples(static_cast<int>(samples.size()), samples.data());
  Picture picture;
  viz.Draw(picture.bytes.data(), kWidth, kHeight);
  return picture;
}

TEST(SoundVizualizations, RatesBelowFourThousandAreRefused) {
  const struct {
    int rate;
    int result;
    int window;
  } cases[] = {{0, CSoundVizualizations::kInitBadRate, 0},
               {3999, CSoundVizualizations::kInitBadRate, 0},
               {4000, CSoundVizualizations::kInitOk, 40},
               {8000, CSoundVizualizations::kInitOk, 80}};
  for (const auto& c : cases) {
    CSoundVizualizations viz;
    EXPECT_EQ(viz.Init(c.rate), c.result) << c.rate;
    EXPECT_EQ(viz.WindowLength(), c.window) << c.rate;
  }
  // Drawing without a window paints no bars and reads no samples.
  CSoundVizualizations unset;
  Picture picture;
  unset.Draw(picture.bytes.data(), kWidth, kHeight);
  EXPECT_TRUE(picture.LitBands().empty());
}

// Coefficient 20 (1000 Hz) lies in band 9 (coefficients 19 and 20, as level 0 is skipped). A
// coefficient that comes out negative never lights its band.
TEST(SoundVizualizations, AToneLightsItsBandAndTheInvertedToneNone) {
  const struct {
    const char* what;
    std::vector<int16_t> samples;
    std::vector<int> bands;
  } cases[] = {
      {"1000 Hz at full scale", Tone(20, 32767), {9}},
      {"the same inverted", Tone(20, -32767), {}},
      {"silence", std::vector<int16_t>(kWindow, 0), {}},
      {"2000 Hz", Tone(40, 20000), {19}},
  };
  for (const auto& c : cases) {
    CSoundVizualizations viz;
    ASSERT_EQ(viz.Init(kRate), CSoundVizualizations::kInitOk);
    EXPECT_EQ(Frame(viz, c.samples).LitBands(), c.bands) << c.what;
  }
}

// Each bar is the mean of the band's last four values: a steady tone stands at v, and after it
// stops the bar shows 3v/4, v/2, v/4 and then nothing.
TEST(SoundVizualizations, BarsFallOverFourFramesAfterTheSoundStops) {
  CSoundVizualizations viz;
  ASSERT_EQ(viz.Init(kRate), CSoundVizualizations::kInitOk);
  const std::vector<int16_t> tone = Tone(20, 1000);
  const std::vector<int16_t> silence(kWindow, 0);
  std::vector<int> rising;
  for (int i = 0; i < 4; ++i) rising.push_back(Frame(viz, tone).BarHeight(9 * 4));
  const int v = rising.back();
  ASSERT_GT(v, 8);
  ASSERT_LT(v, kHeight - 1) << "the tone must not reach the top, or the steps are cut";
  EXPECT_EQ(rising, (std::vector<int>{v / 4, v / 2, 3 * v / 4, v}));
  std::vector<int> falling;
  for (int i = 0; i < 4; ++i) falling.push_back(Frame(viz, silence).BarHeight(9 * 4));
  EXPECT_EQ(falling, (std::vector<int>{3 * v / 4, v / 2, v / 4, 0}));
}

// The equalizer's 160 x 50: 40 columns of 4 pixels, 3-pixel bars and a 1-pixel gap, at most 49
// pixels high, green at the bottom shading to red towards the top.
TEST(SoundVizualizations, BarGeometryAtOneHundredSixtyByFifty) {
  CSoundVizualizations viz;
  ASSERT_EQ(viz.Init(kRate), CSoundVizualizations::kInitOk);
  std::vector<int16_t> click(kWindow, 0);
  click[0] = 32767;  // every coefficient positive and loud
  Picture picture;
  for (int i = 0; i < 4; ++i) picture = Frame(viz, click);
  for (int b = 0; b < CSoundVizualizations::kBands; ++b) {
    const int x = b * 4;
    const int height = picture.BarHeight(x);
    EXPECT_GT(height, 0) << "band " << b;
    EXPECT_LE(height, kHeight - 1) << "band " << b;
    for (int c = 1; c < 3; ++c) EXPECT_EQ(picture.BarHeight(x + c), height) << "band " << b;
    EXPECT_EQ(picture.BarHeight(x + 3), 0) << "gap after band " << b;
  }
  constexpr int kLoud = 20 * 4;  // band 20: coefficients 41 and 42, weighted up 42 times
  EXPECT_EQ(picture.BarHeight(kLoud), kHeight - 1) << "a loud band stops below the top row";
  const uint8_t* bottom = picture.Pixel(kLoud, 0);
  EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{0, 255, 0}));
  const uint8_t* top = picture.Pixel(kLoud, kHeight - 2);
  const int o = (kHeight - 2) * 255 / kHeight;
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0, 255 - o, o}));
  EXPECT_FALSE(picture.Lit(kLoud, kHeight - 1)) << "the top row stays dark";
}

// A block shorter than the window fills the rest with silence instead of reading past its end.
TEST(SoundVizualizations, AShortBlockIsPaddedWithSilence) {
  CSoundVizualizations viz;
  ASSERT_EQ(viz.Init(kRate), CSoundVizualizations::kInitOk);
  Frame(viz, Tone(20, 32767));
  const int16_t one = 0;
  viz.PutSamples(1, &one);
  Picture picture;
  viz.Draw(picture.bytes.data(), kWidth, kHeight);
  for (int k = 0; k < kWindow; ++k) EXPECT_EQ(viz.Level(k), 0.0) << k;
}

}  // namespace
