// The handheld speech libraries as their callers use them: the call sound chain makes a fresh
// encoder for every captured block, the receiver decodes block after block, and the player
// decodes video-mail sound in mode 20 exactly as the desktop player does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "outside/mvqhi/MvqHi.h"
#include "outside/mvqlo/MvqLo.h"

namespace {

using Mvq::Testing::EstimatePitchHz;
using Mvq::Testing::RmsOf;
using Mvq::Testing::SyntheticVoice;

using Init = void (*)();
using Code = uint32_t (*)(int, const void*, uint32_t, void*, uint32_t);

// One row per library. The tests reach a library only through these pointers, so one test body
// serves both. The states behind them are process-wide, so what one test leaves there is still
// present in the next.
struct Library {
  const char* name;
  Init encodeInit;
  Code encode;
  Init decodeInit;
  Code decode;
  // Also the exact size that a coded block must decode to. For mvqhi 6400 bytes are 3200 samples,
  // 160 a frame; for mvqlo 8000 bytes are 4000 samples, 200 a frame.
  uint32_t blockBytes;  // 20 frames of the library's codec
  // A factory rather than a decoder, so each test starts from a new state, as decodeInit gives the
  // library.
  std::function<std::unique_ptr<Codecs::LpcCodecBase>()> desktopVideoMailDecoder;
};

const Library kLibraries[] = {
    {"mvqhi", EncodeInitHi, EncodeHi, DecodeInitHi, DecodeHi, 6400,
     [] { return std::make_unique<Codecs::CLpcCodecB>(42.0f, 1); }},
    {"mvqlo", EncodeInitLo, EncodeLo, DecodeInitLo, DecodeLo, 8000,
     [] { return std::make_unique<Codecs::CLpcCodecA>(42.0f, 1); }},
};

constexpr uint32_t kOutputBytes = 64000;  // the handheld filters' buffers

// One block coded by a fresh encoder, as the handheld compressor codes every block.
std::vector<uint8_t> EncodeFresh(const Library& lib, const std::vector<uint8_t>& pcm, int mode = 20) {
  std::vector<uint8_t> coded(kOutputBytes);
  lib.encodeInit();
  const uint32_t n =
      lib.encode(mode, pcm.data(), static_cast<uint32_t>(pcm.size()), coded.data(), kOutputBytes);
  // The reset leaves nothing of this block in the shared encoder state for whoever codes next.
  lib.encodeInit();
  // A refused or silent block gives 0, so callers see it as an empty vector.
  coded.resize(n);
  return coded;
}

// Doesn't reset the decoder: its state runs on from block to block, and the caller decides where a
// sound begins by calling decodeInit. The buffer holds the most one call may produce, so capacity
// is never why a result is empty.
std::vector<uint8_t> Decode(const Library& lib, const std::vector<uint8_t>& coded, int mode) {
  std::vector<uint8_t> pcm(320000);
  pcm.resize(lib.decode(mode, coded.data(), static_cast<uint32_t>(coded.size()), pcm.data(), 320000));
  return pcm;
}

// The fixture resets nothing, so each test puts the coder states it relies on in order itself.
class SpeechLibraries : public testing::TestWithParam<Library> {};

TEST_P(SpeechLibraries, FreshBlocksDecodeToOneContinuousVoiceInBothModes) {
  const Library& lib = GetParam();
  for (int mode : {20, 0}) {
    // The period is 8000 / 110 = 72.7 samples, but the estimate works in whole lags: 73 gives
    // 109.6 Hz and 72 gives 111.1 Hz, both well inside the 5 Hz allowed below.
    SyntheticVoice voice(110);
    lib.decodeInit();
    for (int block = 0; block < 5; ++block) {
      const std::vector<uint8_t> input = voice.Next(static_cast<int>(lib.blockBytes / 2));
      const std::vector<uint8_t> coded = EncodeFresh(lib, input, mode);
      ASSERT_FALSE(coded.empty()) << lib.name << " block " << block;
      // For mvqhi the limit is 6400 / 20 = 320 bytes, or 16 for each of the 20 frames; for mvqlo
      // it is 400 bytes, or 20 a frame.
      EXPECT_LT(coded.size(), lib.blockBytes / 20) << lib.name;  // a few bytes a frame
      const std::vector<uint8_t> pcm = Decode(lib, coded, mode);
      ASSERT_EQ(pcm.size(), lib.blockBytes) << lib.name << " mode " << mode << " block " << block;
      // The voice's pitch and a level near the input's, in every block: no block is lost to a
      // misaligned bit stream or cut short by padding.
      EXPECT_NEAR(EstimatePitchHz(pcm.data(), pcm.size()), 110.0, 5.0) << lib.name << " block " << block;
      const double ratio = RmsOf(pcm.data(), pcm.size()) / RmsOf(input.data(), input.size());
      EXPECT_GT(ratio, 0.5) << lib.name << " block " << block;
      EXPECT_LT(ratio, 2.0) << lib.name << " block " << block;
    }
  }
}

TEST_P(SpeechLibraries, ModeTwentyDecodesByteForByteAsTheDesktopVideoMailDecoder) {
  const Library& lib = GetParam();
  // Blocks from the library's own encoder and one desktop-coded stream cut at arbitrary points.
  SyntheticVoice voice(180);
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 3; ++i)
    blocks.push_back(EncodeFresh(lib, voice.Next(static_cast<int>(lib.blockBytes / 2))));
  // Codec B in both rows, so mvqlo is also given a stream of the other codec. Only equal output
  // from the two decoders matters here, not how it sounds.
  Codecs::CLpcCodecB desktopEncoder(42.0f, 0);
  const std::vector<uint8_t> speech = voice.Next(3200);
  ASSERT_EQ(desktopEncoder.Encode(speech.data(), static_cast<int>(speech.size())), 1);
  const uint8_t* out = desktopEncoder.GetOutput();
  // The cut falls at half the byte count, wherever that lies within a frame. With an odd length
  // the second half gets the extra byte.
  blocks.emplace_back(out, out + desktopEncoder.GetOutputLength() / 2);
  blocks.emplace_back(out + desktopEncoder.GetOutputLength() / 2, out + desktopEncoder.GetOutputLength());

  // Both decoders start fresh and take the same blocks in the same order, so a difference in the
  // state they carry over would show in a later block.
  std::unique_ptr<Codecs::LpcCodecBase> desktop = lib.desktopVideoMailDecoder();
  lib.decodeInit();
  for (const std::vector<uint8_t>& block : blocks) {
    ASSERT_FALSE(block.empty());
    const int expected = desktop->Decode(block.data(), static_cast<int>(block.size()));
    ASSERT_GT(expected, 0);
    const std::vector<uint8_t> pcm = Decode(lib, block, 20);
    ASSERT_EQ(pcm.size(), static_cast<size_t>(expected)) << lib.name;
    EXPECT_EQ(0, std::memcmp(pcm.data(), desktop->GetPcmBuffer(), pcm.size())) << lib.name;
  }
}

TEST_P(SpeechLibraries, SilenceAndUnusableArgumentsWriteNothing) {
  const Library& lib = GetParam();
  const std::vector<uint8_t> silence(lib.blockBytes, 0);
  std::vector<uint8_t> hiss(lib.blockBytes);
  // Only the low byte of each little-endian sample is set, so the samples run 0, 4, 3, 2, 1 and
  // repeat.
  for (size_t i = 0; i < hiss.size(); i += 2)
    hiss[i] = static_cast<uint8_t>(i * 7 % 5);  // a few units of noise
  // The cast gives both list elements one type, without which the loop's list could not be
  // deduced.
  for (const std::vector<uint8_t>* quiet : {&silence, static_cast<const std::vector<uint8_t>*>(&hiss)})
    EXPECT_TRUE(EncodeFresh(lib, *quiet).empty()) << lib.name;

  const std::vector<uint8_t> speech = SyntheticVoice(150).Next(static_cast<int>(lib.blockBytes / 2));
  const std::vector<uint8_t> coded = EncodeFresh(lib, speech);
  ASSERT_FALSE(coded.empty());
  // A non-zero fill, so that even zeros written by a refused call would show.
  std::vector<uint8_t> out(kOutputBytes, 0xAB);
  const auto untouched = [&] {
    return std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; });
  };
  const uint32_t pcmBytes = lib.blockBytes;

  // The first two calls do real coding and fail only at the final size check, so they reset the
  // state first. The others are turned away by the argument checks before any state is used; one
  // byte, for instance, makes 1 / 2 = 0 samples.
  struct Call {
    const char* what;
    std::function<uint32_t()> run;
  } calls[] = {
      {"encode into one byte too few",
       [&] {
         // A fresh encoder yields coded.size() bytes again, so one less is the largest capacity
         // that must be refused.
         lib.encodeInit();
         return lib.encode(20, speech.data(), pcmBytes, out.data(), static_cast<uint32_t>(coded.size() - 1));
       }},
      {"decode into one byte too few",
       [&] {
         lib.decodeInit();
         return lib.decode(20, coded.data(), static_cast<uint32_t>(coded.size()), out.data(), pcmBytes - 1);
       }},
      {"encode without input", [&] { return lib.encode(20, nullptr, pcmBytes, out.data(), kOutputBytes); }},
      {"encode of one byte", [&] { return lib.encode(20, speech.data(), 1, out.data(), kOutputBytes); }},
      {"decode of nothing", [&] { return lib.decode(20, coded.data(), 0, out.data(), kOutputBytes); }},
      {"decode without output", [&] { return lib.decode(20, coded.data(), 10, nullptr, kOutputBytes); }},
      {"encode in an unknown mode",
       [&] { return lib.encode(7, speech.data(), pcmBytes, out.data(), kOutputBytes); }},
      {"decode in an unknown mode",
       [&] { return lib.decode(1, coded.data(), 10, out.data(), kOutputBytes); }},
  };
  for (const Call& call : calls) {
    EXPECT_EQ(call.run(), 0u) << lib.name << ": " << call.what;
    EXPECT_TRUE(untouched()) << lib.name << ": " << call.what;
  }
}

INSTANTIATE_TEST_SUITE_P(HandheldSpeech, SpeechLibraries, testing::ValuesIn(kLibraries),
                         [](const testing::TestParamInfo<Library>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
