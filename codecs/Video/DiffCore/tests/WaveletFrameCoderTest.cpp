// The wavelet frame coder's quality grows with its budget, its encoder reference follows the
// decoder, and its failures and timings are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codecs/Video/DiffCore/WaveletFrameCoder.h"
#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"
#include "platform/core/Clock.h"

using namespace ZPRKernel::Testing;

namespace Codecs {
namespace {

// Synthetic pictures go through EncodeKey into a roomy buffer, and the reported size then tells
// the decoding calls how much of it to read. Lossy results are judged by Psnr against a floor,
// while residuals, references and error codes must match exactly. Delta frames depend on order:
// the encoder predicts from the reference left by the frame before, and only afterwards is that
// reference renewed from the bytes just coded. The picture size is small enough to code many
// frames quickly, yet gives the coder several luma steps to log.
constexpr uint32_t kW = 64, kH = 48;

// Bars and a gradient with a little noise; `shift` moves everything sideways.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h, int shift, uint32_t seed) {
  // The generator is seeded per call and drawn from in raster order, so the same arguments give
  // the same picture.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(w * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[3 * (y * w + x)];
      const uint32_t xs = x + shift;
      // Bars are 8 pixels wide at 40 or 200; with noise of 0 to 7 the peak is 207, so the cast
      // does not wrap.
      p[0] = uint8_t(((xs / 8) % 2) * 160 + 40 + rng() % 8);
      p[1] = uint8_t((xs * 3 + y * 2) % 256);
      p[2] = uint8_t(200 - y * 2 + rng() % 8);
    }
  return px;
}

// Returns decibels for 8-bit samples; b must be at least as long as a. If every sample is off by
// 10, the mean square is 100 and the result is 10 * log10(650.25), about 28.1.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
  // Equal pictures would divide by zero, so they get 99, high enough to pass the floors used here.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

struct Encoded {
  // Holds the whole buffer, not just the coded part, so tests may read a little past size.
  std::vector<uint8_t> bytes;
  // The coder's return value, negative on failure, so check it before using it as a length.
  int32_t size;
};

// Codes a key picture when reference is null and a delta against reference otherwise, despite the
// name. The buffer has 8 bytes per sample plus 64, or 73,792 for a 64 x 48 picture.
Encoded EncodeKey(CWaveletFrameCoder& coder, const std::vector<uint8_t>& picture, int64_t budget,
                  const int16_t* reference = nullptr) {
  Encoded e;
  e.bytes.assign(picture.size() * 8 + 64, 0);
  e.size = coder.EncodePicture(picture.data(), e.bytes.data(), e.bytes.size(), budget, reference);
  return e;
}

TEST(WaveletFrameCoder, PictureQualityGrowsWithBudget) {
  // One coder serves all budgets for both directions, so nothing left from one round may affect
  // the next.
  CWaveletFrameCoder coder(kW, kH, kPackedPixelFormat, true, 0);
  ASSERT_TRUE(coder.Valid());
  const std::vector<uint8_t> picture = Picture(kW, kH, 0, 1);
  struct Case {
    int64_t budget;
    double floor;
  } cases[] = {{442, 17}, {2000, 24}, {8000, 33}, {1 << 24, 40}};
  double previous = 0;
  for (const Case& c : cases) {
    const Encoded e = EncodeKey(coder, picture, c.budget);
    ASSERT_GE(e.size, 0);
    EXPECT_LE(e.size, c.budget);
    std::vector<uint8_t> out(picture.size());
    // The frame carries the section only as far as its reported size, count header included.
    ASSERT_EQ(coder.DecodePicture(e.bytes.data(), e.size, out.data(), out.size(), nullptr, true, false), 0);
    const double psnr = Psnr(picture, out);
    EXPECT_GE(psnr, c.floor) << c.budget;
    // More bytes must never make the picture worse, even where both results clear their floors.
    EXPECT_GE(psnr, previous) << c.budget;
    previous = psnr;
  }
}

TEST(WaveletFrameCoder, EncoderReferenceFollowsTheDecoder) {
  // The encoder rebuilds its reference from the stored sections; the decoder's comes out of
  // DecodePicture. They must agree after every frame, key or delta.
  CWaveletFrameCoder encoder(kW, kH, kPackedPixelFormat, true, 1);
  CWaveletFrameCoder decoder(kW, kH, kPackedPixelFormat, true, 1);
  const size_t planeSamples = kW * kH * 3;
  // The references start out different on purpose: the first key frame must overwrite every sample
  // of both, or the comparison below fails.
  std::vector<int16_t> encoderRef(planeSamples, 7), decoderRef(planeSamples, -3);
  for (int frame = 0; frame < 5; ++frame) {
    const bool key = frame == 0 || frame == 3;
    const std::vector<uint8_t> picture = Picture(kW, kH, frame * 2, 10 + frame);
    // Frames 1, 2 and 4 are deltas against encoderRef, which at this point still holds the
    // previous frame.
    const Encoded e = EncodeKey(encoder, picture, key ? 3000 : 1200, key ? nullptr : encoderRef.data());
    ASSERT_GT(e.size, 0);
    std::vector<uint8_t> out(picture.size());
    ASSERT_EQ(
        decoder.DecodePicture(e.bytes.data(), e.size, out.data(), out.size(), decoderRef.data(), key, false),
        0);
    // Uses the same bytes and size as the decoder, so both references lose the same detail to the
    // budget and do not drift apart.
    ASSERT_EQ(encoder.DecodeReference(e.bytes.data(), e.size, encoderRef.data(), key), 0);
    EXPECT_EQ(encoderRef, decoderRef) << frame;
    EXPECT_GE(Psnr(picture, out), 19) << frame;
  }
}

TEST(WaveletFrameCoder, ResidualPlanesRoundTrip) {
  CWaveletFrameCoder coder(kW, kH, kPackedPixelFormat, false, 0);
  std::mt19937 rng(4);
  std::vector<int16_t> residual(kW * kH * 3);
  for (int16_t& v : residual) v = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
  // EncodePlanes takes a non-const pointer, so the coder works on a copy and residual stays intact
  // for the comparison.
  std::vector<int16_t> input = residual;
  std::vector<uint8_t> section(residual.size() * 8 + 64);
  const int32_t size = coder.EncodePlanes(input.data(), section.data(), section.size(), 1 << 24);
  ASSERT_GT(size, 0);
  // Twelve bytes beyond the reported size let the last words count too, which an exact round trip
  // needs.
  ASSERT_EQ(coder.DecodePlanes(section.data(), size + 12), 0);
  EXPECT_TRUE(std::equal(residual.begin(), residual.end(), coder.InterleavedPlanes()));
}

TEST(WaveletFrameCoder, ConvertsToSixteenBitPixels) {
  CWaveletFrameCoder coder(8, 8, kTwelveBitFormat, true, 0);
  const std::vector<uint8_t> white(8 * 8 * 3, 255);
  const Encoded e = EncodeKey(coder, white, 1000);
  // Output takes two bytes per pixel here, while the input picture still has three.
  std::vector<uint8_t> out(8 * 8 * 2);
  ASSERT_EQ(coder.DecodePicture(e.bytes.data(), e.size + 12, out.data(), out.size(), nullptr, true, false),
            0);
  // White sets all sixteen bits, so the check does not depend on channel or byte order.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 0xFF) << i;
}

TEST(WaveletFrameCoder, Failures) {
  CWaveletFrameCoder tooSmall(3, 100, kPackedPixelFormat, true, 0);
  EXPECT_FALSE(tooSmall.Valid());
  std::vector<uint8_t> picture(300 * 3), out(64);
  EXPECT_EQ(tooSmall.EncodePicture(picture.data(), out.data(), out.size(), 100, nullptr), -1);
  EXPECT_EQ(
      tooSmall.DecodePicture(out.data(), out.size(), picture.data(), picture.size(), nullptr, true, false),
      -1);
  // An invalid coder must return -1 here even though the reference is null.
  EXPECT_EQ(tooSmall.DecodeReference(out.data(), out.size(), nullptr, true), -1);

  CWaveletFrameCoder coder(8, 8, kPackedPixelFormat, true, 0);
  const Encoded e = EncodeKey(coder, std::vector<uint8_t>(8 * 8 * 3, 90), 1000);
  std::vector<uint8_t> target(8 * 8 * 3);
  // The section is good but the target is one byte short, which has its own code, -3.
  EXPECT_EQ(coder.DecodePicture(e.bytes.data(), e.size + 12, target.data(), target.size() - 1, nullptr, true,
                                false),
            -3);
  // Three word counts of up to four bytes each need 12 bytes, so 11 is one too few.
  EXPECT_EQ(coder.EncodePicture(picture.data(), out.data(), 11, 100, nullptr), -2)
      << "no room for the header";
  std::vector<int16_t> reference(8 * 8 * 3);
  // Each 0x80 0x01 pair is a two-byte count of 1, so the third count is cut in half.
  const uint8_t shortHeader[5] = {0x80, 0x01, 0x80, 0x01, 0x80};
  EXPECT_EQ(coder.DecodePicture(shortHeader, 5, target.data(), target.size(), nullptr, true, false), -2);
  // The same broken header gives -3 for a key frame and -4 for a delta, so callers can tell the
  // two paths apart.
  EXPECT_EQ(coder.DecodeReference(shortHeader, 5, reference.data(), true), -3);
  EXPECT_EQ(coder.DecodeReference(shortHeader, 5, reference.data(), false), -4);
}

// Coding a picture logs the time of the coefficient coder's set-up, of each luma step and of the
// whole coding, each under its own per-frame scope. The clock advances 1 ms per reading here.
TEST(WaveletFrameCoder, LogsTheCodingTimes) {
  ZPRKernel::Testing::LogRecorder recorder(FAKE_LOG_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  ZPRKernel::InitLogBridge("Capture", FAKE_LOG_PATH);
  uint64_t now = 0;
  platform::SetClockForTesting([&] { return ++now; });
  CWaveletFrameCoder coder(kW, kH, kPackedPixelFormat, true, 0);
  ASSERT_GE(EncodeKey(coder, Picture(kW, kH, 0, 1), 1 << 20).size, 0);
  // The clock function holds a reference to the local now, so it must be removed before the test
  // returns.
  platform::SetClockForTesting(nullptr);
  ZPRKernel::FreeLogBridge();

  const std::vector<std::string> lines = recorder.Lines();
  // At least one set-up line, one step and the total; the number of steps depends on the picture,
  // so it is not fixed.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Capture,m_pTreeCoder[0]->Init.: Timing: 1 ms.\n");
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i], "Capture,m_pTreeCoder[0]->DoNextStep.: Timing: 1 ms.\n");
  // Two readings for the set-up and two for each step lie inside the whole coding's two.
  EXPECT_EQ(lines.back(),
            "Capture,Comress.: Timing: " + std::to_string(1 + 2 * (lines.size() - 1)) + " ms.\n");
  const std::vector<std::string> calls = recorder.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Register|Comress.|0|7"), calls.end());
}

}  // namespace
}  // namespace Codecs
