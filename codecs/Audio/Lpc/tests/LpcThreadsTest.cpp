// Speech codecs on several threads at once code exactly as one codec alone: they share no state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"

namespace Codecs {
namespace {

// Codecs created and run on several threads at once, the first constructions included, code and
// decode exactly as one codec alone: the codebooks are prepared once and safely, and no state
// (the noise generator included) is shared between objects.
TEST(LpcThreads, ConcurrentCodecsMatchASingleOne) {
  std::vector<uint8_t> pcm(3200 * 2);
  for (int i = 0; i < 3200; ++i) {
    const int16_t s = static_cast<int16_t>(2000 * std::sin(i * 0.07) + (i % 57 == 0 ? 6000 : 0));
    std::memcpy(&pcm[2 * i], &s, 2);
  }
  auto run = [&pcm] {
    std::vector<uint8_t> result;
    CLpcCodecB encoder(42, 0), decoder(42, 0);
    for (size_t off = 0; off < pcm.size(); off += 320) {
      if (!encoder.Encode(pcm.data() + off, 320)) continue;
      result.insert(result.end(), encoder.GetOutput(), encoder.GetOutput() + encoder.GetOutputLength());
      const int bytes = decoder.Decode(encoder.GetOutput(), encoder.GetOutputLength());
      if (bytes > 0) result.insert(result.end(), decoder.GetPcmBuffer(), decoder.GetPcmBuffer() + bytes);
    }
    return result;
  };
  std::vector<std::vector<uint8_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &run] { r = run(); });
  for (auto& t : threads) t.join();
  const std::vector<uint8_t> alone = run();
  ASSERT_FALSE(alone.empty());
  for (const auto& r : results) EXPECT_EQ(r, alone);
}

}  // namespace
}  // namespace Codecs
