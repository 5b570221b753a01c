#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lpctrain/SpeechSynth.h"
#include "tools/lpcwav/SpeechCoding.h"

namespace LpcWav {
namespace {

using LpcTrain::SynthesiseSpeech;

std::string TempPath(const char* name) { return testing::TempDir() + "/" + name; }

// Speech, a second of digital silence (which variant B leaves out of the stream), then speech.
std::vector<int16_t> SpeechWithAPause() {
  std::vector<int16_t> s = SynthesiseSpeech(3, 1.0).samples;
  s.insert(s.end(), 8000, 0);
  const std::vector<int16_t> more = SynthesiseSpeech(4, 1.0).samples;
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

// Encoding to a file and decoding the file gives the sound of coding straight through, on the
// input's time line: the withheld silence is decoded in its place.
TEST(SpeechCoding, StreamFileCarriesBlocksAndWithheldSilence) {
  const std::vector<int16_t> input = SpeechWithAPause();
  for (char variant : {'A', 'B'}) {
    double seconds = 0;
    const CodedSpeech coded = EncodeSpeech(variant, input, seconds);
    std::string error;
    const std::string path = TempPath("speech.zlpc");
    ASSERT_TRUE(WriteCodedSpeech(path, coded, error)) << error;
    CodedSpeech back;
    ASSERT_TRUE(ReadCodedSpeech(path, back, error)) << error;
    EXPECT_EQ(back.variant, variant);
    ASSERT_EQ(back.blocks.size(), coded.blocks.size());
    uint32_t withheld = 0;
    for (size_t i = 0; i < coded.blocks.size(); ++i) {
      EXPECT_EQ(back.blocks[i].bytes, coded.blocks[i].bytes);
      EXPECT_EQ(back.blocks[i].silentFramesBefore, coded.blocks[i].silentFramesBefore);
      withheld += coded.blocks[i].silentFramesBefore;
    }
    if (variant == 'B') {
      EXPECT_GE(withheld, 40u);  // most of the second of silence
    }
    const std::vector<int16_t> direct = DecodeSpeech(coded, seconds), fromFile = DecodeSpeech(back, seconds);
    EXPECT_EQ(fromFile, direct);
    const size_t frame = size_t(FrameSamples(variant));
    // Every whole input frame comes back in its place; the flush's padding bits decode as up to
    // seven more silent frames at the end.
    EXPECT_GE(direct.size(), input.size() / frame * frame) << variant;
    EXPECT_LE(direct.size(), (input.size() / frame + 7) * frame) << variant;

    // Cut inside a block, or not a stream of this tool: refused.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(TempPath("cut.zlpc"), std::ios::binary) << bytes.substr(0, bytes.size() - 1);
    EXPECT_FALSE(ReadCodedSpeech(TempPath("cut.zlpc"), back, error));
    std::ofstream(TempPath("other.zlpc"), std::ios::binary) << "RIFF....WAVE";
    EXPECT_FALSE(ReadCodedSpeech(TempPath("other.zlpc"), back, error));
  }
}

TEST(SpeechCoding, RawInputReadsLikeTheWavFile) {
  PcmSound sound;
  sound.samples = {0, 1, -1, 32767, -32768, 1234, -2};
  std::string error;
  ASSERT_TRUE(WriteWav(TempPath("s.wav"), sound, error));
  std::ifstream wav(TempPath("s.wav"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  std::ofstream(TempPath("s.raw"), std::ios::binary) << bytes.substr(44) << "x";  // an odd last byte
  PcmSound a, b;
  ASSERT_TRUE(ReadSpeechInput(TempPath("s.wav"), false, a, error)) << error;
  ASSERT_TRUE(ReadSpeechInput(TempPath("s.raw"), true, b, error)) << error;
  EXPECT_EQ(a.samples, sound.samples);
  EXPECT_EQ(b.samples, sound.samples);
  EXPECT_FALSE(ReadSpeechInput(TempPath("missing.raw"), true, b, error));
}

}  // namespace
}  // namespace LpcWav
