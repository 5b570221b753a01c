// Codes the same synthetic sequences with the difference codec (each mode) and with the MPEG-4
// library at the same bit rate, and reports bytes per frame, mean PSNR and frames per second.
// Not a pass/fail check: read the counters.
#include <benchmark/benchmark.h>
#include <xvid.h>

#include <cstring>
#include <vector>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/tests/DiffCodecFixtures.h"

using namespace Codecs;
using namespace Codecs::Testing;

namespace {

// At these sizes and rates each sequence is 20 pictures of 320 x 240, or four seconds of video at
// 5 frames a second.
constexpr uint32_t kW = 320, kH = 240;
constexpr int kFrames = 20;
constexpr int kFrameRate = 5;
constexpr int kBitRate = 64000;

// Built on the first call and kept for the process. Both benchmarks call it before their timed
// loop, so making the pictures is not measured.
const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> s = SyntheticSequences(kW, kH, kFrames);
  return s;
}

// Bytes and PSNR are averaged over the frames of every iteration, so frames must be above zero.
// PSNR is the mean of the per-picture decibel values. The rate divides by the time of the whole
// loop, which covers codec setup, decoding and the PSNR sums as well as encoding.
void Report(benchmark::State& state, size_t bytes, double psnrSum, int frames) {
  state.counters["bytes_per_frame"] = double(bytes) / frames;
  state.counters["psnr_db"] = psnrSum / frames;
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void DiffCodecSequence(benchmark::State& state) {
  const int32_t mode = int32_t(state.range(0));
  const Sequence& seq = Sequences()[size_t(state.range(1))];
  state.SetLabel(seq.name);
  // Budgets as the capture side derives them from the bit rate and frame rate.
  const uint32_t delta = kBitRate / kFrameRate / 8, key = 2 * delta;
  size_t bytes = 0;
  double psnr = 0;
  int frames = 0;
  for (auto _ : state) {
    // A fresh pair for each iteration, so no run starts from the pictures of the one before.
    CDiffCodec enc, dec;
    enc.Initialize(1);
    enc.SetMode(mode);
    enc.SetSceneThresholds(7, 12);
    float rate = kFrameRate;
    // With 64000 bit/s at 5 frames a second, delta is 64000 / 5 / 8 = 1600 bytes and key is 3200;
    // the product passed here is 8000 bytes, one second's worth.
    enc.SetupEncoder(kW, kH, 3, kFrameRate * delta, key, delta, &rate, true);
    PrepareDecoder(dec, mode);
    // Kept across the picture loop, so each decode writes over the result of the previous one.
    Picture shown = Blank(kW, kH);
    std::vector<uint8_t> out(kW * kH * 4 + 256);
    for (const Picture& p : seq.pictures) {
      uint8_t isKey = 0;
      uint32_t length = 0;
      enc.Encode(p.bytes.data(), p.bytes.size(), out.data(), out.size(), &isKey, &length);
      int32_t len = int32_t(length);
      dec.Decode(out.data(), shown.bytes.data(), shown.bytes.size(), kW, kH, &len, false, 3);
      bytes += length;
      psnr += Psnr(p, shown, kW, kH);
      ++frames;
    }
  }
  Report(state, bytes, psnr, frames);
}

void Mpeg4Sequence(benchmark::State& state) {
  const Sequence& seq = Sequences()[size_t(state.range(0))];
  state.SetLabel(seq.name);
  xvid_gbl_init_t init{};
  init.version = XVID_VERSION;
  // The library must be initialised before an encoder or decoder is created; once per run is
  // enough.
  xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  size_t bytes = 0;
  double psnr = 0;
  int frames = 0;
  for (auto _ : state) {
    xvid_plugin_single_t single{};
    single.version = XVID_VERSION;
    single.bitrate = kBitRate;
    single.reaction_delay_factor = 8;
    single.averaging_period = 100;
    single.buffer = 100;
    xvid_enc_plugin_t plugin{xvid_plugin_single, &single};
    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.width = kW;
    create.height = kH;
    create.num_plugins = 1;
    create.plugins = &plugin;
    // One tick of a base of 5 per frame, or 200 ms. At 64000 bit/s that averages 1600 bytes a
    // frame, the same as the difference codec's delta budget.
    create.fincr = 1;
    create.fbase = kFrameRate;
    // 50 frames, longer than the 20-picture sequence, so the interval never forces a second key
    // frame.
    create.max_key_interval = 10 * kFrameRate;
    // One entry each for I, P and B frames, opened to the full MPEG-4 quantiser range of 1 to 31.
    for (int i = 0; i < 3; ++i) {
      create.min_quant[i] = 1;
      create.max_quant[i] = 31;
    }
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0) {
      state.SkipWithError("MPEG-4 encoder could not be made");
      return;
    }
    xvid_dec_create_t decCreate{};
    decCreate.version = XVID_VERSION;
    decCreate.width = kW;
    decCreate.height = kH;
    xvid_decore(nullptr, XVID_DEC_CREATE, &decCreate, nullptr);
    std::vector<uint8_t> out(kW * kH * 4 + 256);
    Picture shown = Blank(kW, kH);
    for (const Picture& p : seq.pictures) {
      xvid_enc_frame_t frame{};
      frame.version = XVID_VERSION;
      frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
      frame.motion =
          XVID_ME_HALFPELREFINE16 | XVID_ME_HALFPELREFINE8 | XVID_ME_EXTSEARCH16 | XVID_ME_EXTSEARCH8;
      frame.input.csp = XVID_CSP_BGR;
      frame.input.plane[0] = const_cast<uint8_t*>(p.bytes.data());
      frame.input.stride[0] = int(CallerRowStride(kW, kPackedPixelFormat));
      frame.type = XVID_TYPE_AUTO;
      frame.bitstream = out.data();
      frame.length = -1;
      const int length = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
      if (length > 0) {
        xvid_dec_frame_t dframe{};
        dframe.version = XVID_VERSION;
        dframe.bitstream = out.data();
        dframe.length = length;
        dframe.output.csp = XVID_CSP_BGR;
        dframe.output.plane[0] = shown.bytes.data();
        dframe.output.stride[0] = int(CallerRowStride(kW, kPackedPixelFormat));
        xvid_decore(decCreate.handle, XVID_DEC_DECODE, &dframe, nullptr);
        bytes += size_t(length);
      }
      // When the encoder returned no bytes, shown still holds the last decoded picture, or the
      // blank one at the start, and the frame is scored against that and counted.
      psnr += Psnr(p, shown, kW, kH);
      ++frames;
    }
    xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
    xvid_decore(decCreate.handle, XVID_DEC_DESTROY, nullptr, nullptr);
  }
  Report(state, bytes, psnr, frames);
}

}  // namespace

BENCHMARK(DiffCodecSequence)
    ->ArgsProduct({{kDiffModeWave, kDiffModeObmc, kDiffModeBlockCopy}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
// Indices 0 to 3 pick the same four sequences as above, so results pair up by label.
BENCHMARK(Mpeg4Sequence)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
