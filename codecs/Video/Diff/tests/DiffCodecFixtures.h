/*
 * Builds synthetic pictures, passes them through a codec pair and measures how far the output
 * strays. A pixel function fills a padded picture, EncodeOne turns it into a frame, DecodeOne
 * writes that frame into a second picture, and Psnr or SameReference judges the outcome. Codec
 * objects carry their references from call to call, so prepare each one first and then feed it
 * frames in sequence order.
 */
#pragma once
// Encoder and decoder pairs of the difference codec set up as the capture side and the player
// use them, and the synthetic sequences the codec tests run through them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/DiffFrameFormat.h"
#include "codecs/Video/Diff/tests/TestPictures.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"

namespace Codecs::Testing {

// The encoder tests spell out figures that follow from these two, such as the limit of 6400 (2 x
// 3200) and the 1600 gained per skipped picture, so change them together.
constexpr uint32_t kTestKeyBudget = 3200;
constexpr uint32_t kTestDeltaBudget = 1600;

// A caller picture: rows padded to 4 bytes.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  // Rows are a stride apart, not width x 3: at width 34 a row holds 102 pixel bytes but takes 104,
  // so pixel (0, 1) starts at byte 104. Coordinates are not range-checked.
  uint8_t* Pixel(uint32_t x, uint32_t y) {
    return &bytes[y * CallerRowStride(width, kPackedPixelFormat) + x * 3];
  }
  const uint8_t* Pixel(uint32_t x, uint32_t y) const {
    return &bytes[y * CallerRowStride(width, kPackedPixelFormat) + x * 3];
  }
};

inline Picture MakePicture(uint32_t w, uint32_t h,
                           const std::function<void(uint32_t, uint32_t, uint8_t*)>& fill) {
  Picture p{w, h, std::vector<uint8_t>(CallerRowStride(w, kPackedPixelFormat) * h, 0)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) fill(x, y, p.Pixel(x, y));
  return p;
}

// The textured scene moved by (ox, oy).
inline Picture TextureScene(uint32_t w, uint32_t h, int ox, int oy) {
  // The offset is added to the sampling position, so a growing ox shifts the scene's content to
  // the left.
  return MakePicture(w, h, [&](uint32_t x, uint32_t y, uint8_t* px) {
    for (int c = 0; c < 3; ++c) px[c] = TextureAt(int(x) + ox, int(y) + oy, c);
  });
}

inline Picture ColourBars(uint32_t w, uint32_t h, int shift) {
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  return MakePicture(w, h, [&](uint32_t x, uint32_t y, uint8_t* px) {
    // At width 96 a bar is 12 pixels wide; x = 95 with shift 1 gives 96 * 8 / 96 = 8, which the
    // modulo wraps back to bar 0.
    const uint32_t bar = ((x + uint32_t(shift)) * 8 / w) % 8;
    // The shade taken off grows from 0 to at most 15 down the picture, so the darkest level, 16,
    // stays at 1 or more and the byte cannot wrap.
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(kBars[bar][c] - (y * 16 / h));
  });
}

inline Picture NoisePicture(uint32_t w, uint32_t h, uint32_t seed) {
  const auto noise = NoiseBytes(size_t(w) * h * 3, seed);
  return MakePicture(w, h, [&](uint32_t x, uint32_t y, uint8_t* px) {
    // The noise has no row padding, so it is indexed by width while px follows the padded stride.
    for (int c = 0; c < 3; ++c) px[c] = noise[(size_t(y) * w + x) * 3 + c];
  });
}

struct Sequence {
  std::string name;
  std::vector<Picture> pictures;
};

// Pan: the scene moves 2 pixels a frame. Cut: one scene, then a different one. Noise: fresh
// noise in every picture. Bars: colour bars drifting sideways.
inline std::vector<Sequence> SyntheticSequences(uint32_t w, uint32_t h, int frames) {
  // Keep this order: the thread test picks sequences by index, while the quality test finds them
  // by name.
  std::vector<Sequence> out(4);
  out[0].name = "pan";
  out[1].name = "cut";
  out[2].name = "noise";
  out[3].name = "bars";
  for (int i = 0; i < frames; ++i) {
    out[0].pictures.push_back(TextureScene(w, h, 2 * i, 0));
    // With 10 frames, pictures 0 to 4 show the first scene and 5 to 9 the second; both keep moving
    // by a pixel a frame.
    out[1].pictures.push_back(i < frames / 2 ? TextureScene(w, h, i, i) : TextureScene(w, h, 500 + i, 900));
    out[2].pictures.push_back(NoisePicture(w, h, uint32_t(i + 1)));
    out[3].pictures.push_back(ColourBars(w, h, i));
  }
  return out;
}

// An encoder as the capture side sets it up.
inline void PrepareEncoder(CDiffCodec& enc, int32_t mode, uint32_t w, uint32_t h, bool sceneFlag = true,
                           uint32_t keyBudget = kTestKeyBudget, uint32_t deltaBudget = kTestDeltaBudget) {
  enc.Initialize(1);
  // The mode goes in before the size because the coded dimensions depend on it.
  enc.SetMode(mode);
  enc.SetSceneThresholds(7, 12);
  enc.SetSceneFlag(sceneFlag);
  float rate = 5.0f;
  enc.SetupEncoder(w, h, 3, 5 * deltaBudget, keyBudget, deltaBudget, &rate, true);
}

inline void PrepareDecoder(CDiffCodec& dec, int32_t mode) {
  // No size is given here; the decoder takes it from Prepare or from the first frame decoded.
  dec.Initialize(1);
  dec.SetMode(mode);
  dec.SetOffsetColour(mode != kDiffModeWave);
}

// Mean squared error over the coded part of two caller pictures, as a peak signal-to-noise
// ratio in decibels (99 for identical pictures).
inline double Psnr(const Picture& a, const Picture& b, uint32_t codedW, uint32_t codedH) {
  double sum = 0;
  for (uint32_t y = 0; y < codedH; ++y)
    for (uint32_t x = 0; x < codedW; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.Pixel(x, y)[c]) - double(b.Pixel(x, y)[c]);
        sum += d * d;
      }
  const double mse = sum / (double(codedW) * codedH * 3);
  // Identical pictures would divide by zero, hence the fixed 99. An error of 1 in every sample
  // gives about 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A result of 1 with an empty frame is a skipped picture; a negative result is a failure.
struct Coded {
  int result = 0;
  uint8_t key = 0;
  std::vector<uint8_t> frame;
};

inline Coded EncodeOne(CDiffCodec& enc, const Picture& p) {
  Coded c;
  std::vector<uint8_t> out(size_t(p.width) * p.height * 4 + 256);
  uint32_t length = 0;
  c.result = enc.Encode(p.bytes.data(), p.bytes.size(), out.data(), out.size(), &c.key, &length);
  // Length starts at 0, so the frame comes out empty unless the encoder reports bytes.
  out.resize(length);
  c.frame = std::move(out);
  return c;
}

inline int DecodeOne(CDiffCodec& dec, const std::vector<uint8_t>& frame, Picture& out,
                     int32_t* length = nullptr, bool filter = false) {
  int32_t len = int32_t(frame.size());
  const int r = dec.Decode(frame.data(), out.bytes.data(), out.bytes.size(), out.width, out.height, &len,
                           filter, kPackedPixelFormat);
  // A dropped delta frame also returns 0; only a length of 0 tells it from a decoded one.
  if (length) *length = len;
  return r;
}

inline Picture Blank(uint32_t w, uint32_t h, uint8_t fill = 0) {
  // The fill also covers the row padding, which lets tests see which bytes the decoder left alone.
  return Picture{w, h, std::vector<uint8_t>(CallerRowStride(w, kPackedPixelFormat) * h, fill)};
}

// Whether two codec objects hold the same reference state (see CDiffCodec::ReferenceView).
inline ::testing::AssertionResult SameReference(const CDiffCodec::ReferenceView& a,
                                                const CDiffCodec::ReferenceView& b) {
  // Sizes must match first, since the comparisons below read a.samples values from both sides. A
  // plane absent on both sides counts as equal, on one side as a difference.
  if (a.samples != b.samples) return ::testing::AssertionFailure() << "sizes differ";
  if ((a.coefficients == nullptr) != (b.coefficients == nullptr) ||
      (a.coefficients && std::memcmp(a.coefficients, b.coefficients, a.samples * sizeof(int16_t)) != 0))
    return ::testing::AssertionFailure() << "reference coefficients differ";
  if ((a.reconstruction == nullptr) != (b.reconstruction == nullptr) ||
      (a.reconstruction && std::memcmp(a.reconstruction, b.reconstruction, a.samples * sizeof(int16_t)) != 0))
    return ::testing::AssertionFailure() << "reconstructed planes differ";
  if (a.vectors != b.vectors) return ::testing::AssertionFailure() << "vectors differ";
  return ::testing::AssertionSuccess();
}

}  // namespace Codecs::Testing
