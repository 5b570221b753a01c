// The speech codec wrappers as the handheld graph's filters use them: the subtype picks the
// library and the mode, every captured block is coded by a fresh encoder, and a wrapper's end
// resets its library for the next one.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "outside/mvqcore/testing/SpeechSignals.h"
#include "pocketlite/Media/SpeechCodec.h"

namespace PocketLite {
namespace {

using Mvq::Testing::EstimatePitchHz;
using Mvq::Testing::SyntheticVoice;

constexpr int kFilterBuffer = 64000;

std::vector<uint8_t> Compress(const SpeechKind& kind, const std::vector<uint8_t>& pcm) {
  CSpeechEncoder encoder(kind.highRate, kind.mode);  // fresh for every block, as the compressor makes it
  std::vector<uint8_t> coded(kFilterBuffer);
  int length = kFilterBuffer;
  encoder.Compress(pcm.data(), static_cast<int>(pcm.size()), coded.data(), &length);
  coded.resize(length);
  return coded;
}

std::vector<uint8_t> Decompress(CSpeechDecoder& decoder, const std::vector<uint8_t>& coded) {
  std::vector<uint8_t> pcm(kFilterBuffer);
  int length = kFilterBuffer;
  decoder.Decompress(coded.data(), static_cast<int>(coded.size()), pcm.data(), &length);
  pcm.resize(length);
  return pcm;
}

TEST(SpeechCodec, SubtypeChoosesLibraryAndMode) {
  // A block of 25 frames tells both apart: the library by its frame length (160 or 200
  // samples), the mode by how many frames one decode takes (20, or all of them).
  struct Case {
    int subtype;
    bool highRate;
    int mode;
    int frameBytes;
  } cases[] = {{6, true, 0, 320}, {7, false, 0, 400}, {8, true, 20, 320}, {9, false, 20, 400}};
  for (const Case& c : cases) {
    SpeechKind kind;
    ASSERT_TRUE(SpeechKindOfSubtype(c.subtype, kind));
    EXPECT_EQ(kind.highRate, c.highRate);
    EXPECT_EQ(kind.mode, c.mode);
    EXPECT_EQ(SpeechSubtype(kind), c.subtype);
    EXPECT_EQ(CSpeechEncoder(kind.highRate, kind.mode).Subtype(), c.subtype);

    SyntheticVoice voice(120);
    const std::vector<uint8_t> coded = Compress(kind, voice.Next(25 * c.frameBytes / 2));
    ASSERT_FALSE(coded.empty()) << c.subtype;
    CSpeechDecoder decoder(kind.highRate, kind.mode);
    EXPECT_EQ(decoder.Subtype(), c.subtype);
    const std::vector<uint8_t> pcm = Decompress(decoder, coded);
    EXPECT_EQ(pcm.size(), static_cast<size_t>((c.mode == 20 ? 20 : 25) * c.frameBytes)) << c.subtype;
    EXPECT_NEAR(EstimatePitchHz(pcm.data(), pcm.size()), 120.0, 6.0) << c.subtype;
  }
  SpeechKind kind;
  EXPECT_FALSE(SpeechKindOfSubtype(5, kind));
  EXPECT_FALSE(SpeechKindOfSubtype(10, kind));
}

TEST(SpeechCodec, MissingArgumentsAndSilenceHandNothingOn) {
  const std::vector<uint8_t> pcm = SyntheticVoice(150).Next(3200);
  std::vector<uint8_t> out(kFilterBuffer);
  CSpeechEncoder encoder(true, 20);
  int length = 1234;
  encoder.Compress(nullptr, 6400, out.data(), &length);
  encoder.Compress(pcm.data(), 0, out.data(), &length);
  encoder.Compress(pcm.data(), 6400, nullptr, &length);
  encoder.Compress(pcm.data(), 6400, out.data(), nullptr);
  EXPECT_EQ(length, 1234);

  const std::vector<uint8_t> silence(6400, 0);
  length = kFilterBuffer;
  encoder.Compress(silence.data(), 6400, out.data(), &length);
  EXPECT_EQ(length, 0);
  // Too little room: the library writes nothing, and the wrapper reports nothing.
  length = 4;
  encoder.Compress(pcm.data(), 6400, out.data(), &length);
  EXPECT_EQ(length, 0);
}

TEST(SpeechCodec, AnEndedDecoderLeavesTheNextAFreshLibrary) {
  SyntheticVoice voice(200);
  const std::vector<uint8_t> first = Compress({true, 20}, voice.Next(3200));
  const std::vector<uint8_t> second = Compress({true, 20}, voice.Next(3200));
  std::vector<uint8_t> fromFresh;
  {
    CSpeechDecoder decoder(true, 20);
    fromFresh = Decompress(decoder, second);
  }
  std::vector<uint8_t> afterFirst;
  {
    CSpeechDecoder decoder(true, 20);
    Decompress(decoder, first);
    afterFirst = Decompress(decoder, second);
  }
  // The synthesis carries on from the block before ...
  ASSERT_NE(afterFirst, fromFresh);
  // ... but a new decoder never inherits what an ended one left behind.
  CSpeechDecoder decoder(true, 20);
  EXPECT_EQ(Decompress(decoder, second), fromFresh);
}

}  // namespace
}  // namespace PocketLite
