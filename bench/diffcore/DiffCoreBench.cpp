// Speed of the difference codec's stages on a 320 x 240 picture: colour conversion (plain and
// vector forms), whole-picture coding and decoding at several byte budgets, the coefficient coder
// alone at those budgets, and the vector section coder on motion-vector-like bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/LiftingTransform.h"
#include "codecs/Video/DiffCore/PlaneTreeCoder.h"
#include "codecs/Video/DiffCore/PpmCoder.h"
#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

namespace {

using namespace Codecs;

constexpr uint32_t kW = 320, kH = 240;

// The fixed seed makes each call return the same picture. Red alternates in 16-pixel stripes of
// about 50 and 200, green is a ramp that wraps at 256, and blue falls from about 220 to about 101;
// red and blue carry noise of 0 to 5.
std::vector<uint8_t> TestPicture() {
  std::mt19937 rng(1);
  std::vector<uint8_t> px(kW * kH * 3);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &px[3 * (y * kW + x)];
      p[0] = static_cast<uint8_t>(((x / 16) % 2) * 150 + 50 + rng() % 6);
      p[1] = static_cast<uint8_t>((x + 2 * y) % 256);
      p[2] = static_cast<uint8_t>(220 - y / 2 + rng() % 6);
    }
  return px;
}

void BM_RgbToYCbCr(benchmark::State& state) {
  const std::vector<uint8_t> px = TestPicture();
  // Despite the name, the output holds one triple per pixel, which is how TestCoefficients reads
  // it.
  std::vector<int16_t> planes(px.size());
  // Argument 0 times the plain form, 1 the vector form; the reported rate counts pixels, not
  // bytes.
  const bool vector = state.range(0) != 0;
  for (auto _ : state) {
    (vector ? RgbToYCbCrVector : RgbToYCbCr)(px.data(), planes.data(), kW * kH);
    benchmark::DoNotOptimize(planes.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_RgbToYCbCr)->Arg(0)->Arg(1);

void BM_EncodePicture(benchmark::State& state) {
  const std::vector<uint8_t> px = TestPicture();
  CWaveletFrameCoder coder(kW, kH, kPackedPixelFormat, true, 1);
  // 230400 colour bytes * 4 + 256 = 921856 bytes, well above the largest budget below.
  std::vector<uint8_t> out(px.size() * 4 + 256);
  int32_t size = 0;
  for (auto _ : state) size = coder.EncodePicture(px.data(), out.data(), out.size(), state.range(0), nullptr);
  state.counters["bytes"] = size;
}
BENCHMARK(BM_EncodePicture)->Arg(442)->Arg(4000)->Arg(30000)->Arg(128000)->Unit(benchmark::kMillisecond);

void BM_DecodePicture(benchmark::State& state) {
  const std::vector<uint8_t> px = TestPicture();
  CWaveletFrameCoder coder(kW, kH, kPackedPixelFormat, true, 1);
  std::vector<uint8_t> out(px.size() * 4 + 256), picture(px.size());
  // Coding happens once, before the clock starts, so the loop times decoding alone.
  const int32_t size = coder.EncodePicture(px.data(), out.data(), out.size(), state.range(0), nullptr);
  for (auto _ : state)
    coder.DecodePicture(out.data(), size, picture.data(), picture.size(), nullptr, true, false);
}
BENCHMARK(BM_DecodePicture)->Arg(442)->Arg(4000)->Arg(30000)->Arg(128000)->Unit(benchmark::kMillisecond);

// The test picture's coefficients as the coefficient coder takes them: Y, Cb and Cr planes.
std::vector<int16_t> TestCoefficients() {
  const std::vector<uint8_t> px = TestPicture();
  std::vector<int16_t> interleaved(px.size()), planes(px.size());
  RgbToYCbCr(px.data(), interleaved.data(), kW * kH);
  // The transform works in place on the interleaved triples, so it has to run before they are
  // split into planes.
  CLiftingTransform(kW, kH).Forward(interleaved.data());
  // Value c of pixel i moves from 3 * i + c to c * 76800 + i: for pixel 2, Cb goes from index 7 to
  // index 76802.
  for (size_t i = 0; i < size_t(kW) * kH; ++i)
    for (size_t c = 0; c < 3; ++c) planes[c * kW * kH + i] = interleaved[3 * i + c];
  return planes;
}

// The coefficient coder over those planes, with room for any section.
struct CoefficientCoding {
  // Members are initialised in declaration order: section takes its size from planes and coder is
  // built from layout, so keep this order.
  std::vector<int16_t> planes = TestCoefficients();
  SubbandLayout layout{kW, kH};
  CPlaneTreeCoder coder{layout, layout, 1};
  std::vector<uint8_t> section = std::vector<uint8_t>(planes.size() * 8 + 256);

  int32_t Encode(int64_t budget) {
    const int16_t* y = planes.data();
    return coder.Encode(y, y + kW * kH, y + 2 * kW * kH, section.data(), section.size(), budget);
  }
};

void BM_CoefficientEncode(benchmark::State& state) {
  CoefficientCoding coding;
  int32_t size = 0;
  for (auto _ : state) size = coding.Encode(state.range(0));
  state.counters["bytes"] = size;
}
BENCHMARK(BM_CoefficientEncode)->Arg(442)->Arg(4000)->Arg(30000)->Arg(128000)->Unit(benchmark::kMicrosecond);

void BM_CoefficientDecode(benchmark::State& state) {
  CoefficientCoding coding;
  const int32_t size = coding.Encode(state.range(0));
  std::vector<int16_t> back(coding.planes.size());
  int16_t* b = back.data();
  for (auto _ : state) {
    // Clearing wipes the previous pass's result, and it runs inside the timed loop, so its cost
    // counts towards each decode.
    std::fill(back.begin(), back.end(), 0);
    coding.coder.Decode(b, b + kW * kH, b + 2 * kW * kH, coding.section.data(),
                        size_t(size) + kMaxCountHeaderBytes);
  }
}
BENCHMARK(BM_CoefficientDecode)->Arg(442)->Arg(4000)->Arg(30000)->Arg(128000)->Unit(benchmark::kMicrosecond);

void BM_PpmVectors(benchmark::State& state) {
  std::mt19937 rng(2);
  // Two bytes for each 8 x 8 block: 2 * 40 * 30 = 2400.
  std::vector<uint8_t> vectors(2 * (kW / 8) * (kH / 8));
  // About three bytes in four are zero outright; the others hold -3 to 3 wrapped into a byte, so a
  // remainder of 1 gives -2, stored as 254.
  for (uint8_t& v : vectors) v = rng() % 4 == 0 ? static_cast<uint8_t>(rng() % 7 - 3) : 0;
  CPpmCoder coder;
  CArithBitBuffer buffer(kW * kH);
  std::vector<uint8_t> section(vectors.size() * 4 + 64), decoded(vectors.size());
  int64_t size = 0;
  for (auto _ : state) {
    // Each pass times the whole round trip. One buffer serves both directions: Take delivers the
    // coded bytes to section, and Load puts them back for decoding. Decode is given the byte count
    // from outside.
    coder.Encode(vectors.data(), static_cast<uint32_t>(vectors.size()), buffer);
    size = buffer.Take(section.data(), section.size());
    buffer.Load(section.data(), static_cast<size_t>(size));
    coder.Decode(buffer, static_cast<uint32_t>(vectors.size()), decoded.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PpmVectors)->Unit(benchmark::kMicrosecond);

}  // namespace
