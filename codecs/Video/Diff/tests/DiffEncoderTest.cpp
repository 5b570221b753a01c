// The difference encoder holds to its key-frame rules and budgets: the first pictures, scene
// changes, the key rate, odd sizes, the output given and the saved-up budget.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/FrameRateSetting.h"
#include "codecs/Video/Diff/tests/DiffCodecFixtures.h"
#include "platform/core/Paths.h"
#include "platform/registry/Profile.h"

using namespace Codecs;
using namespace Codecs::Testing;

namespace {
constexpr uint32_t kW = 64, kH = 48;
}

TEST(DiffEncoder, FirstTwoPicturesAreKeyFramesAtHalfTheKeyBudget) {
  const Picture still = TextureScene(kW, kH, 0, 0);
  for (int32_t mode : {kDiffModeWave, kDiffModeObmc, kDiffModeBlockCopy}) {
    CDiffCodec enc;
    PrepareEncoder(enc, mode, kW, kH);
    for (int i = 0; i < 4; ++i) {
      const Coded c = EncodeOne(enc, still);
      ASSERT_EQ(c.result, 0) << "mode " << mode << " picture " << i;
      ASSERT_FALSE(c.frame.empty());
      EXPECT_EQ(c.frame[0], i < 2 ? kDiffKeyHeader : kDiffDeltaHeader) << "mode " << mode << " picture " << i;
      EXPECT_EQ(c.key, i < 2 ? 1 : 0);
      if (i < 2) {
        EXPECT_LE(c.frame.size(), 1 + kTestKeyBudget / 2 - 8);
      }
    }
  }
}

// The caller's rate control moves the budgets: it takes bytes off the coefficient budgets while
// the stream is over its rate, yet an OBMC residual keeps its floor. The first delta frame after a
// key frame carries the change from the key frame's plain colour form to the offset form in its
// residual; without it the picture comes out far too dark.
TEST(DiffEncoder, RateAdjustmentMovesBudgetsButKeepsTheResidualFloor) {
  for (int64_t adjustment : {int64_t{0}, int64_t{-100000}, int64_t{400}}) {
    CDiffCodec enc, dec;
    PrepareEncoder(enc, kDiffModeObmc, kW, kH);
    PrepareDecoder(dec, kDiffModeObmc);
    enc.SetRateState(adjustment, 0);
    Picture shown = Blank(kW, kH);
    for (int i = 0; i < 4; ++i) {
      const Coded c = EncodeOne(enc, TextureScene(kW, kH, i, 0));
      ASSERT_EQ(c.result, 0) << adjustment;
      if (i < 2) {
        // Key frames: half the key budget, moved, but never below a quarter of it.
        const int64_t budget = std::max<int64_t>(kTestKeyBudget / 2 + adjustment, kTestKeyBudget / 8);
        EXPECT_LE(int64_t(c.frame.size()), 1 + budget) << adjustment;
      }
      ASSERT_EQ(DecodeOne(dec, c.frame, shown), 0);
      EXPECT_GT(Psnr(shown, TextureScene(kW, kH, i, 0), kW, kH), 16.0) << adjustment << " picture " << i;
    }
  }
}

TEST(DiffEncoder, SceneChangeSavesBudgetForABiggerKeyFrame) {
  // Limit = min(2 x key budget, delta budget + 128000) = 6400; the running budget starts at
  // 1600 and grows by 1600 per skipped picture.
  CDiffCodec enc;
  PrepareEncoder(enc, kDiffModeWave, kW, kH);
  const Picture first = TextureScene(kW, kH, 0, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EncodeOne(enc, first).result, 0);
  const Picture cut = NoisePicture(kW, kH, 9);
  for (int i = 0; i < 3; ++i) {
    const Coded c = EncodeOne(enc, cut);
    EXPECT_EQ(c.result, 1) << i;
    EXPECT_TRUE(c.frame.empty());
  }
  const Coded key = EncodeOne(enc, cut);
  ASSERT_EQ(key.result, 0);
  EXPECT_EQ(key.frame[0], kDiffKeyHeader);
  EXPECT_GT(key.frame.size(), size_t(kTestKeyBudget));  // noise fills whatever budget it gets
  EXPECT_LE(key.frame.size(), size_t(1 + 6400 - 8));
}

TEST(DiffEncoder, SceneChangeWithoutTheSceneFlagIsAKeyFrameAtOnce) {
  CDiffCodec enc;
  PrepareEncoder(enc, kDiffModeObmc, kW, kH, /*sceneFlag=*/false);
  const Picture first = TextureScene(kW, kH, 0, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EncodeOne(enc, first).result, 0);
  const Coded c = EncodeOne(enc, NoisePicture(kW, kH, 3));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.frame[0], kDiffKeyHeader);
}

TEST(DiffEncoder, BlockCopyLetsASceneChangeThroughWhenBlocksStillMatch) {
  CDiffCodec enc;
  PrepareEncoder(enc, kDiffModeBlockCopy, kW, kH);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EncodeOne(enc, TextureScene(kW, kH, 0, 0)).result, 0);
  // A jump of 9 pixels changes the luma a lot, yet every block has its match within range.
  const Coded c = EncodeOne(enc, TextureScene(kW, kH, 9, 0));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.frame[0], kDiffDeltaHeader);
}

TEST(DiffEncoder, KeyRateEqualToTheFrameRateMakesEveryPictureAKeyFrame) {
  CDiffCodec enc;
  PrepareEncoder(enc, kDiffModeWave, kW, kH);
  enc.SetKeyPerSecond(enc.FrameRate());
  for (int i = 0; i < 5; ++i) {
    const Coded c = EncodeOne(enc, TextureScene(kW, kH, i, 0));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.frame[0], kDiffKeyHeader) << i;
  }
}

TEST(DiffEncoder, OnlyTheCodedPartOfAnOddSizedPictureIsCoded) {
  // 66 x 50 in OBMC mode is coded as 64 x 48; its rows are 200 bytes apart.
  const uint32_t w = 66, h = 50;
  ASSERT_EQ(CallerRowStride(w, kPackedPixelFormat), 200u);
  const Picture exact = TextureScene(kW, kH, 3, 3);
  Picture wide = MakePicture(w, h, [](uint32_t x, uint32_t y, uint8_t* px) {
    px[0] = uint8_t(x * 91 + y);  // garbage outside the coded part
    px[1] = px[2] = uint8_t(y * 7);
  });
  for (uint32_t y = 0; y < kH; ++y) std::memcpy(wide.Pixel(0, y), exact.Pixel(0, y), kW * 3);
  CDiffCodec a, b;
  PrepareEncoder(a, kDiffModeObmc, kW, kH);
  PrepareEncoder(b, kDiffModeObmc, w, h);
  EXPECT_EQ(b.CodedWidth(), kW);
  EXPECT_EQ(b.CodedHeight(), kH);
  EXPECT_EQ(EncodeOne(a, exact).frame, EncodeOne(b, wide).frame);
}

TEST(DiffEncoder, FramesFitTheOutputGiven) {
  for (int32_t mode : {kDiffModeWave, kDiffModeObmc}) {
    CDiffCodec enc, dec;
    PrepareEncoder(enc, mode, kW, kH);
    PrepareDecoder(dec, mode);
    Picture shown = Blank(kW, kH);
    for (int i = 0; i < 4; ++i) {
      const Picture p = TextureScene(kW, kH, i, 0);
      std::vector<uint8_t> out(200);
      uint8_t key = 0;
      uint32_t length = 0;
      ASSERT_EQ(enc.Encode(p.bytes.data(), p.bytes.size(), out.data(), out.size(), &key, &length), 0);
      EXPECT_LE(length, out.size());
      out.resize(length);
      EXPECT_EQ(DecodeOne(dec, out, shown), 0);
    }
    uint8_t tiny[12], key = 0;
    uint32_t length = 0;
    const Picture p = TextureScene(kW, kH, 0, 0);
    EXPECT_EQ(enc.Encode(p.bytes.data(), p.bytes.size(), tiny, sizeof tiny, &key, &length), -12);
    EXPECT_EQ(enc.Encode(p.bytes.data(), p.bytes.size() - 1, tiny, sizeof tiny, &key, &length), -12);
    EXPECT_EQ(length, 0u);
    // Refused arguments leave the references alone: the next frame is still a delta frame.
    const Coded next = EncodeOne(enc, p);
    ASSERT_EQ(next.result, 0);
    EXPECT_EQ(next.frame[0], kDiffDeltaHeader);
    EXPECT_EQ(DecodeOne(dec, next.frame, shown), 0);
    if (mode == kDiffModeObmc) {
      // Vectors and residual cannot fit 13 bytes: the frame fails half-way, and the next one
      // starts afresh from a key frame.
      uint8_t small[13];
      EXPECT_LT(enc.Encode(p.bytes.data(), p.bytes.size(), small, sizeof small, &key, &length), 0);
      const Coded after = EncodeOne(enc, p);
      ASSERT_EQ(after.result, 0);
      EXPECT_EQ(after.frame[0], kDiffKeyHeader);
      EXPECT_EQ(DecodeOne(dec, after.frame, shown), 0);
      EXPECT_TRUE(SameReference(enc.ReferenceForTesting(), dec.ReferenceForTesting()));
    }
  }
}

TEST(DiffEncoder, SetupChecksFormatAndSizeAndReturnsTheFrameRate) {
  EXPECT_EQ(ReadFrameRate(), 5.0f);
  CDiffCodec enc;
  enc.Initialize(0);
  EXPECT_EQ(enc.FrameRate(), 5.0f);
  enc.SetMode(kDiffModeObmc);
  float rate = 12.5f;
  EXPECT_EQ(enc.SetupEncoder(64, 48, 7, 0, 450, 250, &rate, true), kDiffInvalidArgument);
  EXPECT_EQ(enc.SetupEncoder(15, 48, 3, 0, 450, 250, &rate, true), kDiffInvalidArgument);
  EXPECT_EQ(enc.SetupEncoder(64, 48, 3, 0, 450, 250, &rate, true), 0);
  EXPECT_EQ(rate, 12.5f);
  EXPECT_EQ(enc.FrameRate(), 12.5f);
  uint8_t key = 0, out[16];
  uint32_t length = 0;
  CDiffCodec unset;
  EXPECT_EQ(unset.Encode(out, sizeof out, out, sizeof out, &key, &length), kDiffFail);
}

// The codec's starting frame rate is the win.ini value "FrameRate" of section "ZIVuruvira" in
// the per-user root, read as at most 24 characters and parsed as a decimal number.
TEST(DiffEncoder, InitialFrameRateComesFromWinIni) {
  std::string root = ::testing::TempDir() + "winiXXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const char* previous = getenv(platform::kUserRootVariable);
  const std::string saved = previous ? previous : "";
  setenv(platform::kUserRootVariable, root.c_str(), 1);

  EXPECT_EQ(ReadFrameRateText(), "5.0");  // no win.ini yet
  const struct {
    const char* value;  // null: the key is removed
    float rate;
  } cases[] = {
      {"12.5", 12.5f},
      {"  25  ", 25.0f},
      {"fast", 0.0f},                        // not a number
      {"7.000000000000000000000009", 7.0f},  // cut to 24 characters
      {"0000000000000000000000009", 0.0f},   // the 9 lies beyond the 24th character
      {nullptr, 5.0f},                       // missing key: the default
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::WriteProfileString(kFrameRateSection, kFrameRateKey, c.value));
    EXPECT_EQ(ReadFrameRate(), c.rate) << (c.value ? c.value : "(none)");
    CDiffCodec codec;
    codec.Initialize(1);
    EXPECT_EQ(codec.FrameRate(), c.rate) << (c.value ? c.value : "(none)");
  }
  // The file the profile calls read is win.ini under the root.
  std::ifstream winIni(root + "/windows/win.ini");
  EXPECT_TRUE(winIni.good());

  if (previous) {
    setenv(platform::kUserRootVariable, saved.c_str(), 1);
  } else {
    unsetenv(platform::kUserRootVariable);
  }
}

TEST(DiffEncoder, SavedUpBudgetNeverOutgrowsTheStoredPreviousFrame) {
  // Budgets of 128000 let the skipped pictures save up 256000 bytes for the key frame; the
  // frame is held to what the encoder can keep and decode again, so both ends stay alike.
  const uint32_t w = 256, h = 192;
  CDiffCodec enc, dec;
  PrepareEncoder(enc, kDiffModeWave, w, h, true, 128000, 128000);
  PrepareDecoder(dec, kDiffModeWave);
  Picture shown = Blank(w, h);
  const Picture first = TextureScene(w, h, 0, 0), second = NoisePicture(w, h, 4);
  const Picture* pictures[] = {&first, &first, &first, &second, &second, &second, &second};
  size_t largest = 0;
  for (const Picture* p : pictures) {
    const Coded c = EncodeOne(enc, *p);
    ASSERT_GE(c.result, 0);
    largest = std::max(largest, c.frame.size());
    ASSERT_EQ(DecodeOne(dec, c.frame, shown), 0);
    EXPECT_TRUE(SameReference(enc.ReferenceForTesting(), dec.ReferenceForTesting()));
  }
  EXPECT_GT(largest, size_t(100000));
  EXPECT_LE(largest, size_t(1 + 128000));
}
