// The handheld sound decoder as the loader uses it: the sound types it plays, refuses as
// unsupported or as unknown, the same PCM as the desktop player's decoders for one mail's
// sound, and a fresh library for each new decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"
#include "outside/mvqcore/testing/SpeechSignals.h"
#include "rv_pocket/Sound/PlayerSpeechDecoder.h"
#include "transport/Loader/LoaderFactories.h"

namespace RvPocket {
namespace {

// A mail's sound frames as the desktop capture codes them: one streaming encoder, 400 ms a
// frame item, so items do not start on frame boundaries.
template <class Codec>
std::vector<std::vector<uint8_t>> MailSound(int items) {
  Codec encoder(42.0f, 0);
  Mvq::Testing::SyntheticVoice voice(130);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < items; ++i) {
    const std::vector<uint8_t> pcm = voice.Next(3200);
    if (encoder.Encode(pcm.data(), static_cast<int>(pcm.size())))
      frames.emplace_back(encoder.GetOutput(), encoder.GetOutput() + encoder.GetOutputLength());
  }
  return frames;
}

TEST(PlayerSpeechDecoder, SoundTypes) {
  struct Case {
    int type;
    int check;
    bool highRate;
  } cases[] = {
      {1, kAudioTypeSupported, true},    {3, kAudioTypeSupported, true},    {4, kAudioTypeSupported, true},
      {5, kAudioTypeSupported, false},   {6, kUnsupportedAudioType, false}, {7, kUnsupportedAudioType, false},
      {8, kUnsupportedAudioType, false}, {2, kUnknownAudioType, false},     {0, kUnknownAudioType, false},
      {9, kUnknownAudioType, false},
  };
  for (const Case& c : cases) {
    const char* text = "unset";
    EXPECT_EQ(CheckHandheldAudioType(c.type, &text), c.check) << c.type;
    std::unique_ptr<Codecs::CAudioDecoder> decoder = MakeHandheldAudioDecoder(c.type, 1);
    if (c.check != kAudioTypeSupported) {
      EXPECT_EQ(decoder, nullptr) << c.type;
      EXPECT_STREQ(text,
                   c.check == kUnsupportedAudioType ? kUnsupportedAudioTypeText : kUnknownAudioTypeText);
      continue;
    }
    EXPECT_EQ(text, nullptr);
    auto* speech = dynamic_cast<CPlayerSpeechDecoder*>(decoder.get());
    ASSERT_NE(speech, nullptr) << c.type;
    EXPECT_EQ(speech->HighRate(), c.highRate) << c.type;
    EXPECT_EQ(speech->Mode(), 20);
    EXPECT_EQ(speech->GetPcmCapacity(), Codecs::CAudioDecoder::kPcmBufferBytes);
    EXPECT_EQ(speech->Decode(speech->GetPcmBuffer(), 0), -1);
    EXPECT_EQ(speech->Decode(nullptr, 10), -1);
  }
  EXPECT_EQ(dynamic_cast<CPlayerSpeechDecoder&>(*MakeHandheldAudioDecoder(5, 0)).Mode(), 0);
}

TEST(PlayerSpeechDecoder, AMailSoundsTheSameAsOnTheDesktop) {
  const auto compare = [](int type, const std::vector<std::vector<uint8_t>>& frames) {
    std::unique_ptr<Codecs::CAudioDecoder> desktop = Codecs::MakeAudioDecoder(type, 1);
    std::unique_ptr<Codecs::CAudioDecoder> handheld = MakeHandheldAudioDecoder(type, 1);
    ASSERT_TRUE(desktop && handheld);
    int total = 0;
    for (const std::vector<uint8_t>& frame : frames) {
      const int expected = desktop->Decode(frame.data(), static_cast<int>(frame.size()));
      ASSERT_EQ(handheld->Decode(frame.data(), static_cast<int>(frame.size())), expected) << type;
      EXPECT_EQ(std::memcmp(handheld->GetPcmBuffer(), desktop->GetPcmBuffer(), expected), 0) << type;
      total += expected;
    }
    EXPECT_GT(total, 0) << type;
  };
  const auto codecB = MailSound<Codecs::CLpcCodecB>(6);
  for (int type : {1, 3, 4}) compare(type, codecB);
  compare(5, MailSound<Codecs::CLpcCodecA>(6));
}

TEST(PlayerSpeechDecoder, ATypeChangeLeavesTheNextDecoderAFreshLibrary) {
  const auto frames = MailSound<Codecs::CLpcCodecB>(3);
  std::vector<uint8_t> fresh;
  {
    auto decoder = MakeHandheldAudioDecoder(3, 1);
    const int n = decoder->Decode(frames[1].data(), static_cast<int>(frames[1].size()));
    fresh.assign(decoder->GetPcmBuffer(), decoder->GetPcmBuffer() + n);
  }
  auto first = MakeHandheldAudioDecoder(3, 1);
  first->Decode(frames[0].data(), static_cast<int>(frames[0].size()));
  int n = first->Decode(frames[1].data(), static_cast<int>(frames[1].size()));
  ASSERT_NE(std::vector<uint8_t>(first->GetPcmBuffer(), first->GetPcmBuffer() + n), fresh);
  // The loader meets type 5 and drops the type 3 decoder: the high-rate library starts afresh.
  first = MakeHandheldAudioDecoder(5, 1);
  auto again = MakeHandheldAudioDecoder(3, 1);
  n = again->Decode(frames[1].data(), static_cast<int>(frames[1].size()));
  EXPECT_EQ(std::vector<uint8_t>(again->GetPcmBuffer(), again->GetPcmBuffer() + n), fresh);
}

}  // namespace
}  // namespace RvPocket
