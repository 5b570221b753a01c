// The MPEG-4 wrapper round trips pictures above a quality floor with colours and orientation,
// holds its key interval and rate, and refuses or survives what it cannot decode safely.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/Video/Wavelet/tests/TestPictures.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"

namespace Codecs {
namespace {

constexpr int kWidth = 160, kHeight = 120;

struct RoundTrip {
  double worstPsnr = 99;
  int keyFrames = 0;
  bool firstIsKey = false;
};

// Encodes frames of the moving synthetic sequence and decodes each; the decoder writes the bottom
// row first, so its picture is flipped before comparing.
RoundTrip RunRoundTrip(int frames, int bitRate) {
  CMpeg4VideoEncoder encoder(kWidth, kHeight, 10, bitRate);
  CMpeg4VideoDecoder decoder(kWidth, kHeight);
  EXPECT_TRUE(encoder.IsCreated());
  EXPECT_TRUE(decoder.IsCreated());
  RoundTrip result;
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  for (int i = 0; i < frames; ++i) {
    std::vector<uint8_t> picture = Testing::SyntheticPicture(kWidth, kHeight, uint32_t(i));
    EXPECT_EQ(encoder.Encode(picture.data(), 0), 1);
    EXPECT_GT(encoder.GetOutputLength(), 0);
    if (i == 0) result.firstIsKey = encoder.IsKeyFrame() == 1;
    result.keyFrames += encoder.IsKeyFrame();
    EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0,
                             uint8_t(encoder.IsKeyFrame())),
              1)
        << "frame " << i;
    std::vector<uint8_t> upright = Testing::FlipRows(out.data(), kWidth, kHeight);
    result.worstPsnr =
        std::min(result.worstPsnr, Testing::Psnr(picture.data(), upright.data(), picture.size()));
  }
  EXPECT_EQ(encoder.GetFramesEncoded(), frames);
  return result;
}

TEST(Mpeg4, RoundTripAboveThePsnrFloor) {
  RoundTrip r = RunRoundTrip(12, 128000);
  EXPECT_TRUE(r.firstIsKey);
  EXPECT_GT(r.worstPsnr, 28.0);
}

// Upright colours: a picture with a red top and a blue bottom (blue, green, red byte order)
// comes back with the blue bottom in the decoder's first row.
TEST(Mpeg4, ColoursAndOrientationSurvive) {
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = &picture[(size_t(y) * kWidth + x) * 3];
      const bool top = y < kHeight / 2;
      px[0] = top ? 30 : 210;  // blue
      px[1] = 50;              // green
      px[2] = top ? 220 : 30;  // red
    }
  CMpeg4VideoEncoder encoder(kWidth, kHeight, 10, 256000);
  CMpeg4VideoDecoder decoder(kWidth, kHeight);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  ASSERT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 1);
  const uint8_t* bottomRow = &out[(10 * size_t(kWidth) + 80) * 3];
  const uint8_t* topRow = &out[(size_t(kHeight - 10) * kWidth + 80) * 3];
  EXPECT_NEAR(bottomRow[0], 210, 16);
  EXPECT_NEAR(bottomRow[2], 30, 16);
  EXPECT_NEAR(topRow[0], 30, 16);
  EXPECT_NEAR(topRow[2], 220, 16);
}

TEST(Mpeg4, KeyIntervalFollowsTheFrameRate) {
  struct Case {
    float fps;
    int base, interval;
  };
  for (const Case& c : {Case{9, 9, 90}, Case{8, 8, 80}, Case{30, 30, 90}, Case{0, 1, 10}, Case{0.5f, 1, 10},
                        Case{12.9f, 12, 90}}) {
    CMpeg4VideoEncoder encoder(32, 32, c.fps, 32000);
    EXPECT_TRUE(encoder.IsCreated()) << c.fps;
    EXPECT_EQ(encoder.FrameBase(), c.base) << c.fps;
    EXPECT_EQ(encoder.KeyInterval(), c.interval) << c.fps;
  }
}

// Fresh noise in every picture costs more than 12,000 bit/s even at the library's largest
// quantiser. The encoder still codes every picture (a dropped one would show the previous picture
// for a whole frame period), comes as near the rate as that quantiser allows, and what it sends
// decodes.
TEST(Mpeg4, CodesEveryPictureWhenTheRateIsOutOfReach) {
  const int w = 64, h = 48, pictures = 150, rate = 12000;
  CMpeg4VideoEncoder encoder(w, h, 10, rate);
  CMpeg4VideoDecoder decoder(w, h);
  ASSERT_TRUE(encoder.IsCreated() && decoder.IsCreated());
  std::mt19937 rng(3);
  std::vector<uint8_t> picture(size_t(w) * h * 3), out(size_t(w) * h * 4);
  size_t bytes = 0, firstBytes = 0;
  for (int i = 0; i < pictures; ++i) {
    for (uint8_t& b : picture) b = uint8_t(rng());
    ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
    ASSERT_GT(encoder.GetOutputLength(), 0) << "picture " << i;
    if (i == 0) firstBytes = size_t(encoder.GetOutputLength());
    bytes += size_t(encoder.GetOutputLength());
    EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0,
                             uint8_t(encoder.IsKeyFrame())),
              1);
  }
  EXPECT_EQ(encoder.GetFramesEncoded(), pictures);
  // The rate control went to coarser quantisers: later pictures cost less than the first.
  EXPECT_LT(bytes, firstBytes * pictures);
}

TEST(Mpeg4, RefusesWhatItCannotDecodeSafely) {
  std::vector<uint8_t> picture = Testing::SyntheticPicture(320, 240);
  CMpeg4VideoEncoder big(320, 240, 10, 256000);
  EXPECT_EQ(big.Encode(picture.data(), 1), 0);  // only packed 24-bit pictures
  EXPECT_EQ(big.Encode(nullptr, 0), 0);
  ASSERT_EQ(big.Encode(picture.data(), 0), 1);
  std::vector<uint8_t> keyFrame(big.GetOutput(), big.GetOutput() + big.GetOutputLength());
  ASSERT_EQ(big.Encode(picture.data(), 0), 1);
  std::vector<uint8_t> deltaFrame(big.GetOutput(), big.GetOutput() + big.GetOutputLength());

  // A stream of another size would write past the caller's picture: refused, also afterwards.
  CMpeg4VideoDecoder small(kWidth, kHeight);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  EXPECT_EQ(small.Decode(keyFrame.data(), out.data(), int(keyFrame.size()), 0, 1), 0);
  EXPECT_EQ(small.Decode(deltaFrame.data(), out.data(), int(deltaFrame.size()), 0, 0), 0);

  EXPECT_EQ(small.Decode(keyFrame.data(), out.data(), 0, 0, 1), 0);
  EXPECT_EQ(small.Decode(keyFrame.data(), out.data(), int(keyFrame.size()), 5, 1), 0);
  EXPECT_EQ(small.Decode(nullptr, out.data(), 10, 0, 1), 0);
}

// Narrow pictures as tall as a stream may make them: each either comes back as coded, its rows in
// place, or neither side takes the size. The library steps rows of a 2-pixel-wide picture by more
// than their length, so such a picture reaches past any buffer it is given.
TEST(Mpeg4, NarrowTallPicturesComeBackAsCodedOrAreRefused) {
  constexpr int kTall = 256;
  for (const int width : {2, 4, 6, 8}) {
    SCOPED_TRACE("width " + std::to_string(width));
    CMpeg4VideoEncoder encoder(width, kTall, 10, 256000);
    CMpeg4VideoDecoder decoder(width, kTall);
    EXPECT_EQ(encoder.IsCreated(), decoder.IsCreated());
    if (!encoder.IsCreated()) continue;
    // Rows of steadily rising brightness: a row in the wrong place shows as a large error.
    std::vector<uint8_t> picture(size_t(width) * kTall * 3);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(16 + i / (size_t(width) * 3) * 7 / 8);
    std::vector<uint8_t> out(size_t(width) * kTall * 4);
    ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
    ASSERT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 1);
    std::vector<uint8_t> upright = Testing::FlipRows(out.data(), uint32_t(width), kTall);
    EXPECT_GT(Testing::Psnr(picture.data(), upright.data(), picture.size()), 28.0);
  }
}

// A video object layer header as a stream of another size would send it, written field by field
// (MPEG-4 visual syntax, rectangular shape, no optional parts).
std::vector<uint8_t> LayerHeader(unsigned width, unsigned height) {
  std::vector<uint8_t> bytes = {0x00, 0x00, 0x01, 0x20};
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](unsigned value, int n) {
    bits = bits << n | value;
    count += n;
    for (; count >= 8; count -= 8) bytes.push_back(uint8_t(bits >> (count - 8)));
  };
  put(0, 1);                          // random access
  put(1, 8);                          // simple object
  put(0, 1);                          // no layer identifier
  put(1, 4);                          // square pixels
  put(0, 1);                          // no control parameters
  put(0, 2);                          // rectangular
  put(1, 1), put(25, 16), put(1, 1);  // time resolution between markers
  put(0, 1);                          // no fixed rate
  put(1, 1), put(width, 13), put(1, 1), put(height, 13), put(1, 1);
  put(0, 1), put(1, 1), put(0, 1), put(0, 1), put(0, 1);  // progressive, no OBMC, sprite, depth, quant
  put(1, 1), put(1, 1), put(0, 1), put(0, 1);  // no complexity estimation, resync, partitions, scalability
  if (count > 0) put(0, 8 - count);
  return bytes;
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The library makes its pictures as large as a layer header announces before anyone can refuse
// the size: a header for 6710 x 5886 pictures (a few bytes a fuzzer found) took it seconds and
// hundreds of megabytes. Such a header is refused before the library sees it, so the stream the
// decoder was playing goes on with its next delta frame.
TEST(Mpeg4, HeaderOfAnotherSizeNeitherGrowsTheLibraryNorBreaksTheStream) {
  CMpeg4VideoEncoder encoder(kWidth, kHeight, 10, 128000);
  CMpeg4VideoDecoder decoder(kWidth, kHeight);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  std::vector<uint8_t> picture = Testing::SyntheticPicture(kWidth, kHeight, 0);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  ASSERT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 1);

  const long before = PeakResidentKiB();
  for (const auto& [width, height] : {std::pair{6710u, 5886u}, std::pair{176u, 144u}}) {
    const std::vector<uint8_t> header = LayerHeader(width, height);
    EXPECT_EQ(decoder.Decode(header.data(), out.data(), int(header.size()), 0, 1), 0) << width;
  }
  EXPECT_LT(PeakResidentKiB() - before, 64 * 1024);

  picture = Testing::SyntheticPicture(kWidth, kHeight, 1);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  ASSERT_EQ(encoder.IsKeyFrame(), 0);
  EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 0), 1);
}

// Damaged frames of the right size: cut short or with flipped bits, never more than a failure.
TEST(Mpeg4, DamagedFramesGiveADefinedResult) {
  CMpeg4VideoEncoder encoder(kWidth, kHeight, 10, 128000);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> picture = Testing::SyntheticPicture(kWidth, kHeight, uint32_t(i));
    ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
    frames.emplace_back(encoder.GetOutput(), encoder.GetOutput() + encoder.GetOutputLength());
  }
  std::mt19937 rng(11);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  for (int round = 0; round < 60; ++round) {
    CMpeg4VideoDecoder decoder(kWidth, kHeight);
    // A delta frame before any stream header has nothing to be decoded against.
    EXPECT_EQ(decoder.Decode(frames[1].data(), out.data(), int(frames[1].size()), 0, 0), 0);
    for (const std::vector<uint8_t>& good : frames) {
      const size_t keep = good.size() / 2 + rng() % (good.size() / 2);
      std::vector<uint8_t> frame(good.begin(), good.begin() + std::ptrdiff_t(keep));
      if (round % 2) frame[8 + rng() % (frame.size() - 8)] ^= uint8_t(1u << (rng() % 8));
      const int r = decoder.Decode(frame.data(), out.data(), int(frame.size()), 0, 0);
      EXPECT_TRUE(r == 0 || r == 1);
    }
  }
}

// Several players and capture streams in one process: the library's calls are serialised.
TEST(Mpeg4, EncodersAndDecodersOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<double> psnr(3, 0);
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([t, &psnr] { psnr[size_t(t)] = RunRoundTrip(4, 128000).worstPsnr; });
  for (std::thread& t : threads) t.join();
  for (double p : psnr) EXPECT_GT(p, 28.0);
}

}  // namespace
}  // namespace Codecs
