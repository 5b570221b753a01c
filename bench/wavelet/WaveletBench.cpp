// Speed of the wavelet video codec against the MPEG-4 codec at the sizes the capture side uses.
#include <benchmark/benchmark.h>

#include <vector>

#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"
#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wavelet/tests/TestPictures.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"

namespace {

using Codecs::Testing::SyntheticPicture;

// Key frames only: the static picture is re-coded from scratch each time.
void BM_ZprKeyFrameEncode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> picture = SyntheticPicture(uint32_t(w), uint32_t(h));
  for (auto _ : state) {
    Codecs::CZPREncoder encoder(w, h, 10, 64000, 1);
    benchmark::DoNotOptimize(encoder.Encode(picture.data(), 0));
  }
}
BENCHMARK(BM_ZprKeyFrameEncode)->Args({160, 120})->Args({320, 240});

void BM_WaveletKeyFrameDecode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<uint8_t> picture = SyntheticPicture(uint32_t(w), uint32_t(h));
  Codecs::CZPREncoder encoder(w, h, 10, 64000, 1);
  encoder.Encode(picture.data(), 0);
  auto decoder = Codecs::WaveletFrameDecoder::Create(uint32_t(w), uint32_t(h), true);
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        decoder->Decode(encoder.GetOutput(), size_t(encoder.GetOutputLength()), true, out.data()));
}
BENCHMARK(BM_WaveletKeyFrameDecode)->Args({160, 120})->Args({320, 240});

// A moving sequence through the MPEG-4 encoder and decoder, one frame per iteration.
void BM_Mpeg4EncodeDecode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t f = 0; f < 30; ++f) pictures.push_back(SyntheticPicture(uint32_t(w), uint32_t(h), f));
  Codecs::CMpeg4VideoEncoder encoder(w, h, 10, 64000);
  Codecs::CMpeg4VideoDecoder decoder(w, h);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  size_t i = 0;
  for (auto _ : state) {
    encoder.Encode(pictures[i++ % pictures.size()].data(), 0);
    decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0,
                   uint8_t(encoder.IsKeyFrame()));
  }
}
BENCHMARK(BM_Mpeg4EncodeDecode)->Args({160, 120})->Args({320, 240});

}  // namespace
