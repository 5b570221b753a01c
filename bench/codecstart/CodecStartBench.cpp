// What each of the system's own video codec ids costs before and at its first picture, beside a
// later one: making the encoder or decoder, its first picture and its tenth, at 320x240 on the
// still pattern with noise (every picture coded). A viewer pays the making and the first picture
// before it shows anything, so the first picture should cost no more than the tenth.
//
//   codecstart_bench [--benchmark_filter=Decode]
//
// Names read CodecStart/{Encode,Decode}/ID/STEP with STEP 0 for making the object, 1 for the first
// picture, 10 for the tenth; each iteration times that step alone on a fresh object.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tools/videocodec/VideoCodecRun.h"

namespace {

using namespace VideoCodecTool;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kPictures = 10;
constexpr int32_t kBitRate = 256000;

EncodeSettings SettingsOf(int id) {
  EncodeSettings e;
  e.codecId = id;
  e.bitRate = kBitRate;
  return e;
}

const PictureSequence& Pictures() {
  static const PictureSequence s = NoisySequence(kWidth, kHeight, kPictures);
  return s;
}

// The id's stream of the pictures, made once.
const CodedStream& StreamOf(int id) {
  static std::map<int, CodedStream> streams;
  auto [at, fresh] = streams.try_emplace(id);
  if (fresh) {
    double seconds = 0;
    std::string error;
    EncodeSequence(SettingsOf(id), Pictures(), at->second, seconds, error);
  }
  return at->second;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Encode(benchmark::State& state) {
  const int id = int(state.range(0));
  const uint32_t step = uint32_t(state.range(1));
  const PictureSequence& s = Pictures();
  std::string error;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    std::unique_ptr<Codecs::CVideoEncoder> encoder = MakeEncoder(SettingsOf(id), kWidth, kHeight, error);
    if (!encoder) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (step == 0) {
      state.SetIterationTime(Since(start));
      continue;
    }
    for (uint32_t i = 0; i + 1 < step; ++i) encoder->Encode(s.pictures[i].data(), 0);
    start = Clock::now();
    encoder->Encode(s.pictures[step - 1].data(), 0);
    state.SetIterationTime(Since(start));
  }
}

void Decode(benchmark::State& state) {
  const int id = int(state.range(0));
  const uint32_t step = uint32_t(state.range(1));
  const CodedStream& stream = StreamOf(id);
  std::vector<uint8_t> output(size_t(kWidth) * kHeight * 4);
  std::string error;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    std::unique_ptr<Codecs::CVideoDecoder> decoder = MakeDecoder(id, kWidth, kHeight, error);
    if (!decoder) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (step == 0) {
      state.SetIterationTime(Since(start));
      continue;
    }
    // The step-th coded frame; dropped pictures have none.
    uint32_t decoded = 0;
    for (const CodedRecord& r : stream.records) {
      if (r.bytes.empty()) continue;
      const bool timed = ++decoded == step;
      if (timed) start = Clock::now();
      decoder->Decode(r.bytes.data(), output.data(), int(r.bytes.size()), 0, r.key ? 1 : 0);
      if (timed) {
        state.SetIterationTime(Since(start));
        break;
      }
    }
    if (decoded < step) {
      state.SkipWithError("fewer coded frames than the step");
      return;
    }
  }
}

void Ids(benchmark::internal::Benchmark* b) {
  for (int id : {1, 2, 4, 5, 6, 7, 8, 9})
    for (int step : {0, 1, 10}) b->Args({id, step});
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Encode)->Name("CodecStart/Encode")->Apply(Ids);
BENCHMARK(Decode)->Name("CodecStart/Decode")->Apply(Ids);
