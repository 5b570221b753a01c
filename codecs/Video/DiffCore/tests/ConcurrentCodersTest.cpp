// Coder objects used at once each keep their own state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "codecs/Video/DiffCore/PpmCoder.h"
#include "codecs/Video/DiffCore/WaveletFrameCoder.h"

namespace Codecs {
namespace {

// What one capture thread does with its own coders: a picture section and a vector section.
std::vector<uint8_t> CodeOnce(uint32_t seed) {
  const uint32_t w = 48, h = 32;
  std::vector<uint8_t> picture(w * h * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * seed + i / 7);
  CWaveletFrameCoder coder(w, h, kPackedPixelFormat, true, 1);
  std::vector<uint8_t> out(picture.size() * 4 + 64);
  const int32_t size = coder.EncodePicture(picture.data(), out.data(), out.size(), 2000, nullptr);
  // The returned size covers word data only, so 12 bytes are added for the largest count header,
  // three counts of 4 bytes. The buffer starts zeroed, so bytes the coder leaves unwritten compare
  // equal between runs.
  out.resize(size < 0 ? 0 : static_cast<size_t>(size) + 12);

  // Two bytes for each 8 x 8 block: 2 * 6 * 4 = 48 values, all from 0 to 4.
  std::vector<uint8_t> vectors(2 * (w / 8) * (h / 8));
  for (size_t i = 0; i < vectors.size(); ++i) vectors[i] = static_cast<uint8_t>((i * seed) % 5);
  CPpmCoder ppm;
  CArithBitBuffer bits(w * h);
  EXPECT_TRUE(ppm.Encode(vectors.data(), static_cast<uint32_t>(vectors.size()), bits));
  std::vector<uint8_t> section(CArithBitBuffer::SectionBytes(bits.BitsWritten()));
  bits.Take(section.data(), section.size());
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

TEST(ConcurrentCoders, EachObjectKeepsItsOwnState) {
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> expected(kThreads), results(kThreads);
  // The expected bytes are made one after another before any thread starts. Seeds 3 to 6 give each
  // thread different input, so state leaking between coders would show as a mismatch.
  for (int t = 0; t < kThreads; ++t) expected[t] = CodeOnce(t + 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &results] {
      // Each thread writes only its own element and the outer vector is never resized, so no lock
      // is needed.
      for (int round = 0; round < 5; ++round) results[t] = CodeOnce(t + 3);
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected[t]) << t;
}

}  // namespace
}  // namespace Codecs
