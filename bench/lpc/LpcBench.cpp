// Speed of the speech codecs: encoding and decoding one second of synthetic speech, in 20 ms
// calls as the capture side and the player make them. Real-time factor = time per iteration / 1 s.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "tools/lpctrain/SpeechSynth.h"

namespace {

const std::vector<int16_t>& OneSecond() {
  // Synthesised on the first call and then shared, so encoder and decoder runs of both variants
  // work on the same samples.
  static const std::vector<int16_t> speech = LpcTrain::SynthesiseSpeech(3, 1.0).samples;
  return speech;
}

std::unique_ptr<Codecs::LpcCodecBase> MakeCodec(int variant) {
  if (variant == 0) return std::make_unique<Codecs::CLpcCodecA>(42.0f, 0);
  return std::make_unique<Codecs::CLpcCodecB>(42.0f, 0);
}

std::vector<std::vector<uint8_t>> EncodeBlocks(Codecs::LpcCodecBase& codec) {
  std::vector<std::vector<uint8_t>> blocks;
  const std::vector<int16_t>& speech = OneSecond();
  // Each call passes 160 samples of 2 bytes, hence 320; the loop relies on a sample count that is
  // a multiple of 160.
  for (size_t pos = 0; pos < speech.size(); pos += 160) {
    // A call that returns false adds no block, so there can be fewer blocks than calls. The output
    // is copied out before the next Encode.
    if (codec.Encode(reinterpret_cast<const uint8_t*>(speech.data() + pos), 320))
      blocks.emplace_back(codec.GetOutput(), codec.GetOutput() + codec.GetOutputLength());
  }
  return blocks;
}

void BM_EncodeOneSecond(benchmark::State& state) {
  for (auto _ : state) {
    // A new codec for each pass keeps state from the previous pass out of the result; building it
    // is part of the time.
    std::unique_ptr<Codecs::LpcCodecBase> codec = MakeCodec(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(EncodeBlocks(*codec));
  }
}

void BM_DecodeOneSecond(benchmark::State& state) {
  std::unique_ptr<Codecs::LpcCodecBase> encoder = MakeCodec(static_cast<int>(state.range(0)));
  // Encoded once, outside the timing; each pass then feeds these blocks in order to a fresh
  // decoder of the same variant.
  const std::vector<std::vector<uint8_t>> blocks = EncodeBlocks(*encoder);
  for (auto _ : state) {
    std::unique_ptr<Codecs::LpcCodecBase> decoder = MakeCodec(static_cast<int>(state.range(0)));
    for (const std::vector<uint8_t>& b : blocks)
      benchmark::DoNotOptimize(decoder->Decode(b.data(), static_cast<int>(b.size())));
  }
}

BENCHMARK(BM_EncodeOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
