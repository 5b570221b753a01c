// The difference codec as the capture side and the player reach it: through the video encoder
// and decoder interfaces, made by codec id, with the budgets, key frames and tuning of the
// wrappers, and a decoder that survives whatever arrives from the wire.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/Common/CodecTable.h"
#include "codecs/Video/Diff/tests/TestPictures.h"
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"

namespace Codecs {
namespace {

using Codecs::Testing::NoiseBytes;
using Codecs::Testing::TexturePicture;

constexpr int kDifferenceIds[] = {1, 2, 4, 5, 6, 7, 8};

struct CodecPair {
  std::unique_ptr<CDiffVideoEncoder> encoder;
  std::unique_ptr<CDiffVideoDecoder> decoder;
};

// The encoder and decoder the capture side and the player make for a codec id.
CodecPair MakePair(int id, int w, int h, float fps, int bitRate) {
  const VideoCodecInfo info = VideoCodecForId(id);
  return {std::make_unique<CDiffVideoEncoder>(w, h, fps, bitRate, info.mode, info.precisionFlag,
                                              info.keyRateFlag, uint8_t(info.sceneFlag)),
          std::make_unique<CDiffVideoDecoder>(w, h, info.mode, info.precisionFlag)};
}

// PSNR in dB over the first `columns` pixels of each row of two packed pictures of width w.
double Psnr(const std::vector<uint8_t>& a, const uint8_t* b, int w, int h, int columns) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < columns * 3; ++x) {
      const double d = double(a[size_t(y) * w * 3 + x]) - b[size_t(y) * w * 3 + x];
      sum += d * d;
    }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * h * columns * 3 / sum);
}

// Each test gets its own per-user root, so that no tuning file of another test is read.
class DiffWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::testing::TempDir() + "diffwrapXXXXXX";
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    if (const char* old = getenv(platform::kUserRootVariable)) saved_ = old;
    setenv(platform::kUserRootVariable, root_.c_str(), 1);
  }
  void TearDown() override {
    platform::SetClockForTesting(nullptr);
    if (saved_.empty()) {
      unsetenv(platform::kUserRootVariable);
    } else {
      setenv(platform::kUserRootVariable, saved_.c_str(), 1);
    }
  }
  std::string root_, saved_;
};

// Every difference id codes a moving picture into frames its decoder shows close to the
// original, upright (first row first, the top-down flag set) and with its colours in place.
TEST_F(DiffWrappers, EveryDifferenceIdRoundTripsThroughTheInterfaces) {
  const int w = 64, h = 48, frames = 12;
  for (int id : kDifferenceIds) {
    CodecPair pair = MakePair(id, w, h, 10, 64000);
    EXPECT_EQ(pair.decoder->IsTopDown(), 1);
    std::vector<uint8_t> shown(size_t(w) * h * 4, 0);
    int coded = 0, keys = 0;
    for (int f = 0; f < frames; ++f) {
      const std::vector<uint8_t> picture = TexturePicture(w, h, f, f / 2);
      ASSERT_EQ(pair.encoder->Encode(picture.data(), 0), 1) << "id " << id << " frame " << f;
      const int length = pair.encoder->GetOutputLength();
      if (length == 0) continue;
      const int key = pair.encoder->IsKeyFrame();
      if (f == 0) {
        EXPECT_EQ(key, 1) << "id " << id;
      }
      // Id 6 sets the key rate to the frame rate: every frame is a key frame.
      if (id == 6) {
        EXPECT_EQ(key, 1) << "frame " << f;
      }
      EXPECT_EQ(pair.encoder->GetOutput()[0], key ? kDiffKeyHeader : kDiffDeltaHeader);
      ++coded;
      keys += key;
      ASSERT_EQ(pair.decoder->Decode(pair.encoder->GetOutput(), shown.data(), length, 0, uint8_t(key)), 1)
          << "id " << id << " frame " << f;
      // Well below what each id reaches here (id 6 spends its budget on key frames only), well
      // above a picture upside down or with its colours swapped.
      EXPECT_GT(Psnr(picture, shown.data(), w, h, w), 22.0) << "id " << id << " frame " << f;
    }
    EXPECT_GE(coded, frames - 2) << "id " << id;
    if (id != 6) {
      EXPECT_LT(keys, coded) << "id " << id << " codes delta frames";
    }
  }
}

// The codec keeps caller rows 4-byte aligned; the interfaces pack them. Widths whose packed rows
// are not aligned still code the right pixels, and the decoder writes exactly width x height x 3
// bytes of packed rows.
TEST_F(DiffWrappers, WidthsWithUnalignedRowsKeepPackedRows) {
  for (const int id : {1, 2}) {
    for (const int w : {66, 67, 70}) {
      const int h = 40;
      const int codedWidth = id == 1 ? (w & ~3) : (w & ~7);
      CodecPair pair = MakePair(id, w, h, 10, 64000);
      const size_t pictureBytes = size_t(w) * h * 3;
      std::vector<uint8_t> shown(size_t(w) * h * 4, 0xA5);
      for (int f = 0; f < 4; ++f) {
        const std::vector<uint8_t> picture = TexturePicture(w, h, f, 0);
        ASSERT_EQ(pair.encoder->Encode(picture.data(), 0), 1) << id << " " << w;
        if (pair.encoder->GetOutputLength() == 0) continue;
        ASSERT_EQ(
            pair.decoder->Decode(pair.encoder->GetOutput(), shown.data(), pair.encoder->GetOutputLength(), 0,
                                 uint8_t(pair.encoder->IsKeyFrame())),
            1);
        EXPECT_GT(Psnr(picture, shown.data(), w, h, codedWidth), 24.0) << "id " << id << " width " << w;
      }
      for (size_t i = pictureBytes; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], 0xA5) << "id " << id << " width " << w;
    }
  }
}

// The budgets come from the bit rate and frame rate: key frames stay within the key budget (half
// of it for the first two), WAVE delta frames within the delta budget, each moved by what the rate
// bank adds or takes off; rates that would make the arithmetic wrap give the codec's smallest
// frames (or, once those run the stream over its rate, dropped pictures) or its largest budget,
// and the stream stays decodable.
TEST_F(DiffWrappers, FramesStayWithinTheBudgetsOfBitRateAndFrameRate) {
  const int w = 64, h = 48;
  struct Case {
    float fps;
    int bitRate;
    int64_t keyBytes, deltaBytes;  // as the budget arithmetic gives them, before the codec's cap
  } cases[] = {
      {5, 64000, 3200, 1600},                               // 5 + 0.02 - 0.01 units a second
      {10, 64000, 1600, 800},          {1000, 8000, 2, 1},  // tiny budgets: the smallest valid frames
      {0.25f, 16000, 4000, 2000},                           // frame rates below 1 count as 1
      {5, 2000000000, 128000, 128000},                      // the codec's cap
  };
  for (const Case& c : cases) {
    CodecPair pair = MakePair(1, w, h, c.fps, c.bitRate);
    std::vector<uint8_t> shown(size_t(w) * h * 4, 0);
    for (int f = 0; f < 6; ++f) {
      const std::vector<uint8_t> picture = TexturePicture(w, h, f, 0);
      ASSERT_EQ(pair.encoder->Encode(picture.data(), 0), 1) << c.fps << " " << c.bitRate;
      const int length = pair.encoder->GetOutputLength();
      if (length == 0 && f > 0 && c.deltaBytes < 16) continue;  // dropped to pay for the smallest frames
      ASSERT_GT(length, 0) << c.fps << " " << c.bitRate << " frame " << f;
      const int64_t budget =
          f < 2 ? std::min<int64_t>(c.keyBytes, 128000) / 2 : std::min<int64_t>(c.deltaBytes, 128000);
      const int64_t moved = std::max(budget + pair.encoder->LastBudgetAdjustment(), f < 2 ? budget / 4 : 0);
      if (f == 0) {
        EXPECT_EQ(pair.encoder->LastBudgetAdjustment(), 0);
      }
      // The budget counts the coefficient section; the codec always writes at least its counts.
      EXPECT_LE(length, std::max<int64_t>(std::min<int64_t>(moved, 128000), 16) + 1)
          << c.fps << " " << c.bitRate << " frame " << f;
      ASSERT_EQ(pair.decoder->Decode(pair.encoder->GetOutput(), shown.data(), length, 0,
                                     uint8_t(pair.encoder->IsKeyFrame())),
                1)
          << c.fps << " " << c.bitRate << " frame " << f;
    }
  }
}

// A key frame is forced once more than 15 s (WAVE) or 5 s (the other modes) have passed since the
// last forced one; a still scene codes delta frames in between.
TEST_F(DiffWrappers, KeyFramesAreForcedOnTheirTimer) {
  uint64_t now = 1000000;
  platform::SetClockForTesting([&] { return now; });
  const int w = 32, h = 32;
  const std::vector<uint8_t> still = TexturePicture(w, h, 0, 0);
  for (const auto& [id, interval] : {std::pair{1, 15000}, std::pair{2, 5000}, std::pair{4, 15000}}) {
    CodecPair pair = MakePair(id, w, h, 10, 64000);
    auto encode = [&] {
      EXPECT_EQ(pair.encoder->Encode(still.data(), 0), 1);
      EXPECT_GT(pair.encoder->GetOutputLength(), 0);
      return pair.encoder->IsKeyFrame();
    };
    EXPECT_EQ(encode(), 1);
    EXPECT_EQ(encode(), 1);
    EXPECT_EQ(encode(), 0) << "id " << id;
    now += uint64_t(interval);
    EXPECT_EQ(encode(), 0) << "id " << id << ": not yet more than the interval";
    now += 1;
    EXPECT_EQ(encode(), 1) << "id " << id;
    EXPECT_EQ(encode(), 0) << "id " << id << ": the timer starts again";
  }
}

// The tuning file is read at every frame. A key rate of 100 a second at 10 frames a second makes
// a key frame cost 100 delta frames: 10 + 100 x 2 - 100 = 110 units a second, so the delta budget
// drops from 800 to 72 bytes. The frame after the edit still spends the running budget the last
// frame left (the codec's budget for the next delta), the one after it the new budget. Mode 1
// reads its own section and keeps its budget; removing the file brings the old budget back.
TEST_F(DiffWrappers, TuningFileEditsTakeEffectAtTheNextFrame) {
  const int w = 64, h = 48;
  CodecPair wave = MakePair(1, w, h, 10, 64000), obmc = MakePair(2, w, h, 10, 64000);
  int frame = 0;
  auto lengthOf = [&](CodecPair& pair) {
    const std::vector<uint8_t> picture = TexturePicture(w, h, frame, 0);
    EXPECT_EQ(pair.encoder->Encode(picture.data(), 0), 1);
    EXPECT_EQ(pair.encoder->IsKeyFrame(), 0);
    return pair.encoder->GetOutputLength();
  };
  for (; frame < 2; ++frame) {
    wave.encoder->Encode(TexturePicture(w, h, frame, 0).data(), 0);
    obmc.encoder->Encode(TexturePicture(w, h, frame, 0).data(), 0);
  }
  EXPECT_GT(lengthOf(wave), 400);
  ++frame;
  ASSERT_TRUE(platform::MakeDirs(root_ + "/temp"));
  const std::string path = root_ + "/temp/pgcapture.ini";
  std::ofstream(path) << "[WAVE]\nKeyPerSecond=100\n";
  EXPECT_GT(lengthOf(wave), 400);
  ++frame;
  // The rate bank moves the budget by what the earlier frames left unspent.
  int length = lengthOf(wave);
  EXPECT_LE(length, 73 + wave.encoder->LastBudgetAdjustment());
  EXPECT_GT(lengthOf(obmc), 400);
  ++frame;
  ASSERT_EQ(unlink(path.c_str()), 0);
  length = lengthOf(wave);
  EXPECT_LE(length, 73 + wave.encoder->LastBudgetAdjustment());
  ++frame;
  EXPECT_GT(lengthOf(wave), 400);
}

// Whatever arrives, the decoder answers with 0 or 1 and never reads or writes out of bounds; a
// key frame afterwards shows the right picture again.
TEST_F(DiffWrappers, DecoderSurvivesMalformedFrames) {
  const int w = 48, h = 32;
  for (const int id : {1, 2}) {
    CodecPair pair = MakePair(id, w, h, 10, 32000);
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 4; ++f) {
      const std::vector<uint8_t> picture = TexturePicture(w, h, 2 * f, f);
      ASSERT_EQ(pair.encoder->Encode(picture.data(), 0), 1);
      const uint8_t* out = pair.encoder->GetOutput();
      frames.emplace_back(out, out + pair.encoder->GetOutputLength());
    }
    ASSERT_EQ(frames[0][0], kDiffKeyHeader);
    ASSERT_EQ(frames[3][0], kDiffDeltaHeader);

    std::vector<uint8_t> shown(size_t(w) * h * 4, 0x5A), untouched = shown;
    CDiffVideoDecoder& decoder = *pair.decoder;
    // Refused arguments, and a delta frame before any key frame (dropped: output untouched).
    EXPECT_EQ(decoder.Decode(nullptr, shown.data(), 4, 0, 0), 0);
    EXPECT_EQ(decoder.Decode(frames[0].data(), nullptr, int(frames[0].size()), 0, 1), 0);
    EXPECT_EQ(decoder.Decode(frames[0].data(), shown.data(), int(frames[0].size()), 1, 1), 0);
    EXPECT_EQ(decoder.Decode(frames[0].data(), shown.data(), -1, 0, 1), 0);
    EXPECT_EQ(decoder.Decode(frames[3].data(), shown.data(), int(frames[3].size()), 0, 0), 1);
    EXPECT_EQ(shown, untouched);

    ASSERT_EQ(decoder.Decode(frames[0].data(), shown.data(), int(frames[0].size()), 0, 1), 1);
    const std::vector<uint8_t> firstPicture = shown;
    // An empty frame shows the last picture again.
    std::fill(shown.begin(), shown.end(), 0x5A);
    EXPECT_EQ(decoder.Decode(frames[0].data(), shown.data(), 0, 0, 0), 1);
    EXPECT_EQ(shown, firstPicture);

    auto hostile = [&](const std::vector<uint8_t>& frame) {
      const int result = decoder.Decode(frame.data(), shown.data(), int(frame.size()), 0, 0);
      EXPECT_TRUE(result == 0 || result == 1);
    };
    for (const auto& source : {frames[1], frames[3], frames[0]}) {
      for (size_t cut = 1; cut < source.size(); ++cut)
        hostile({source.begin(), source.begin() + std::ptrdiff_t(cut)});
      for (size_t i = 0; i < source.size(); ++i) {
        std::vector<uint8_t> flipped = source;
        flipped[i] ^= uint8_t(1u << (i % 8));
        hostile(flipped);
      }
    }
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      std::vector<uint8_t> noise = NoiseBytes(1 + seed * 37, seed);
      noise[0] = uint8_t(seed % 2);  // key and delta headers
      hostile(noise);
    }
    ASSERT_EQ(decoder.Decode(frames[0].data(), shown.data(), int(frames[0].size()), 0, 1), 1);
    EXPECT_EQ(shown, firstPicture) << "id " << id;
  }
}

// Decoders on several player threads share the process-wide decoder lock; encoders take none.
TEST_F(DiffWrappers, CodecsRunOnSeveralThreads) {
  const int w = 32, h = 32;
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CodecPair pair = MakePair(t % 2 ? 2 : 4, w, h, 10, 32000);
      std::vector<uint8_t> shown(size_t(w) * h * 4);
      for (int f = 0; f < 6; ++f) {
        const std::vector<uint8_t> picture = TexturePicture(w, h, f + t, 0);
        if (pair.encoder->Encode(picture.data(), 0) != 1) ++failures[size_t(t)];
        const int length = pair.encoder->GetOutputLength();
        if (length > 0 && pair.decoder->Decode(pair.encoder->GetOutput(), shown.data(), length, 0,
                                               uint8_t(pair.encoder->IsKeyFrame())) != 1)
          ++failures[size_t(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// The encoder refuses what its interface rules out.
TEST_F(DiffWrappers, EncoderRefusesBadCalls) {
  const std::vector<uint8_t> picture = TexturePicture(32, 32, 0, 0);
  CDiffVideoEncoder encoder(32, 32, 10, 64000, 0, 1, 0, 1);
  EXPECT_EQ(encoder.Encode(nullptr, 0), 0);
  EXPECT_EQ(encoder.Encode(picture.data(), 1), 0);
  EXPECT_EQ(encoder.Encode(picture.data(), 0), 1);
  CDiffVideoEncoder tooSmall(8, 8, 10, 64000, 0, 1, 0, 1);  // below the codec's 16 x 16
  EXPECT_EQ(tooSmall.Encode(picture.data(), 0), 0);
}

}  // namespace
}  // namespace Codecs
