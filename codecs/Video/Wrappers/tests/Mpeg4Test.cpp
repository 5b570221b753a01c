// The MPEG-4 wrapper round trips pictures above a quality floor with colours and orientation,
// holds its key interval and rate, and refuses or survives what it cannot decode safely.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/Video/Wavelet/tests/TestPictures.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"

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

// The capture control's highest bandwidth, bit/s: the most a capturer asks of the encoder.
constexpr int kHighestCaptureRate = 3000000;

// Fresh noise at the highest rate codes every coefficient at the finest quantiser, the most the
// library writes a block. It codes whole blocks of 16 x 16 pixels whatever the picture's size and
// does not honour the length it is given, so a buffer sized by the picture (4 bytes a pixel) is
// overrun by pictures much smaller than a block: every frame stays within the output's capacity
// and decodes. Odd widths are refused by the library.
TEST(Mpeg4, NoiseAtTheHighestRateStaysInsideTheOutputAtNarrowSizes) {
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{64, 2}, Case{3, 2}, Case{4, 2}, Case{5, 2}, Case{6, 2}, Case{4, 64}, Case{6, 64},
                        Case{4096, 2}, Case{16, 16}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CMpeg4VideoEncoder encoder(c.width, c.height, 10, kHighestCaptureRate);
    EXPECT_EQ(encoder.IsCreated(), c.width % 2 == 0);
    if (!encoder.IsCreated()) continue;
    CMpeg4VideoDecoder decoder(c.width, c.height);
    std::mt19937 rng(uint32_t(c.width * 7 + c.height));
    std::vector<uint8_t> picture(size_t(c.width) * c.height * 3), out(size_t(c.width) * c.height * 4);
    for (int i = 0; i < 10; ++i) {
      for (uint8_t& b : picture) b = uint8_t(rng());
      ASSERT_EQ(encoder.Encode(picture.data(), 0), 1) << "picture " << i;
      ASSERT_GT(encoder.GetOutputLength(), 0);
      ASSERT_LE(encoder.GetOutputLength(), encoder.GetOutputCapacity()) << "picture " << i;
      EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0,
                               uint8_t(encoder.IsKeyFrame())),
                1);
    }
  }
}

// A gentle ramp down and across, different in each colour and moving a little each frame: a row
// or column repeated from its neighbour stays near it, a row of zeros or old heap bytes does not.
std::vector<uint8_t> Ramp(int width, int height, int frame) {
  std::vector<uint8_t> picture(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        picture[(size_t(y) * width + x) * 3 + size_t(c)] =
            uint8_t(50 + 30 * y / height + 40 * x / width + 30 * c + frame);
  return picture;
}

// Pictures a peer may announce by rewriting a stream's header, or send interlaced. The library
// converts rows in pairs (in fours when interlaced) and columns in pairs, so it never writes the
// last row of an odd height, the last two of an interlaced height of 2 mod 4, nor the last column
// of an odd width. Every byte of the caller's picture is written (two buffers filled differently
// before the decode come back equal) and every row is near the row that was coded.
TEST(Mpeg4, EveryPixelOfOddAndInterlacedSizesComesFromThePicture) {
  struct Case {
    int width, height;      // announced
    int codedWidth, codedHeight;
    bool interlaced;
  };
  constexpr int kFrames = 3;
  for (const Case& c : {Case{7, 5, 8, 8, false}, Case{8, 5, 8, 8, false}, Case{160, 119, 160, 120, false},
                        Case{17, 8, 18, 8, false}, Case{8, 6, 8, 6, true}, Case{16, 10, 16, 10, true},
                        Case{34, 6, 34, 6, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.interlaced ? " interlaced" : ""));
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < kFrames; ++i) pictures.push_back(Ramp(c.codedWidth, c.codedHeight, i));
    std::vector<std::string> frames;
    if (c.interlaced) {
      frames = Testing::InterlacedMpeg4Frames(c.codedWidth, c.codedHeight, pictures);
    } else {
      CMpeg4VideoEncoder encoder(c.codedWidth, c.codedHeight, 10, 1000000);
      for (const std::vector<uint8_t>& picture : pictures) {
        ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
        frames.emplace_back(reinterpret_cast<const char*>(encoder.GetOutput()), size_t(encoder.GetOutputLength()));
      }
    }
    ASSERT_EQ(frames.size(), size_t(kFrames));
    if (c.width != c.codedWidth || c.height != c.codedHeight) {
      ASSERT_TRUE(Testing::AnnounceMpeg4Size(frames[0], c.width, c.height, c.codedWidth, c.codedHeight));
    }

    CMpeg4VideoDecoder zeros(c.width, c.height), ones(c.width, c.height);
    const size_t rowBytes = size_t(c.width) * 3;
    std::vector<uint8_t> outZeros(rowBytes * c.height * 4), outOnes(outZeros.size());
    for (int i = 0; i < kFrames; ++i) {
      std::fill(outZeros.begin(), outZeros.end(), 0x00);
      std::fill(outOnes.begin(), outOnes.end(), 0xFF);
      const auto* coded = reinterpret_cast<const uint8_t*>(frames[size_t(i)].data());
      const int length = int(frames[size_t(i)].size());
      ASSERT_EQ(zeros.Decode(coded, outZeros.data(), length, 0, i == 0), 1) << "frame " << i;
      ASSERT_EQ(ones.Decode(coded, outOnes.data(), length, 0, i == 0), 1) << "frame " << i;
      EXPECT_EQ(0, std::memcmp(outZeros.data(), outOnes.data(), rowBytes * c.height)) << "frame " << i;
      // The decoder's first row is the picture's bottom row.
      for (int y = 0; y < c.height; ++y) {
        const uint8_t* decoded = &outZeros[size_t(c.height - 1 - y) * rowBytes];
        const uint8_t* coded = &pictures[size_t(i)][size_t(y) * c.codedWidth * 3];
        int worst = 0;
        for (size_t b = 0; b < rowBytes; ++b) worst = std::max(worst, std::abs(decoded[b] - coded[b]));
        EXPECT_LT(worst, 24) << "frame " << i << ", row " << y;
      }
    }
  }
}

// Pictures whose width is off the block grid come back as the library makes them when it writes
// straight into the caller's rows: its exact conversion for the columns past the last multiple of
// 16, not its fast one, which is a level or two darker there.
TEST(Mpeg4, WidthsOffTheBlockGridComeBackAsTheLibraryMakesThemInCallerRows) {
  for (const auto& [width, height] : {std::pair{120, 160}, std::pair{18, 32}, std::pair{40, 30}, std::pair{176, 144},
                                      std::pair{160, 120}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    CMpeg4VideoEncoder encoder(width, height, 10, 256000);
    CMpeg4VideoDecoder decoder(width, height);
    std::vector<std::string> frames;
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> picture = Testing::SyntheticPicture(uint32_t(width), uint32_t(height), uint32_t(i));
      ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
      frames.emplace_back(reinterpret_cast<const char*>(encoder.GetOutput()), size_t(encoder.GetOutputLength()));
      ASSERT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, i == 0), 1);
    }
    const std::vector<uint8_t> library = Testing::LibraryPictureInCallerRows(frames, width, height);
    ASSERT_EQ(library.size(), size_t(width) * height * 3);
    EXPECT_TRUE(std::equal(library.begin(), library.end(), out.begin()));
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
