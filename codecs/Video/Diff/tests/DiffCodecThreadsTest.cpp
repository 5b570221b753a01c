// Difference encoders on several threads at once share no state.
#include <gtest/gtest.h>

#include <thread>

#include "codecs/Video/Diff/DiffCodec.h"
#include "codecs/Video/Diff/tests/DiffCodecFixtures.h"

using namespace Codecs;
using namespace Codecs::Testing;

namespace {

std::vector<std::vector<uint8_t>> EncodeSequence(int32_t mode, const Sequence& seq) {
  CDiffCodec enc;
  PrepareEncoder(enc, mode, seq.pictures[0].width, seq.pictures[0].height);
  std::vector<std::vector<uint8_t>> frames;
  for (const Picture& p : seq.pictures) frames.push_back(EncodeOne(enc, p).frame);
  return frames;
}

}  // namespace

TEST(DiffCodecThreads, EncodersOnSeveralThreadsShareNoState) {
  // Capture windows run one encoder per thread; each must code exactly as it does alone.
  const auto sequences = SyntheticSequences(48, 32, 6);
  const int32_t modes[] = {kDiffModeWave, kDiffModeObmc, kDiffModeBlockCopy, kDiffModeObmc};
  std::vector<std::vector<std::vector<uint8_t>>> alone, together(4);
  for (int i = 0; i < 4; ++i) alone.push_back(EncodeSequence(modes[i], sequences[size_t(i)]));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { together[size_t(i)] = EncodeSequence(modes[i], sequences[size_t(i)]); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(together[size_t(i)], alone[size_t(i)]) << sequences[size_t(i)].name;
}
