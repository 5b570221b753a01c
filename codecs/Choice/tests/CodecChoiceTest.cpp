// Every audio id's encoder and decoder, made from the codec table, carry sound from one end of a
// stream to the other; ids outside the table give no codec on either side.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Audio/Ogg/tests/OggTestSignal.h"
#include "codecs/Choice/CodecChoice.h"
#include "codecs/Common/CodecTable.h"

namespace Codecs {
namespace {

using Testing::Rms;
using Testing::Samples;
using Testing::SteppedTones;

// The capture side hands its encoder one block per 250 ms sound tick.
constexpr int kTickBytes = 4000;

struct RoundTrip {
  int coded = 0;  // encoder calls that produced output
  std::vector<uint8_t> decoded;
};

RoundTrip EncodeAndDecode(CMediaCodec& encoder, CAudioDecoder& decoder, const std::vector<uint8_t>& pcm) {
  RoundTrip trip;
  for (size_t at = 0; at + kTickBytes <= pcm.size(); at += kTickBytes) {
    if (!encoder.Encode(pcm.data() + at, kTickBytes) || encoder.GetOutputLength() == 0) continue;
    ++trip.coded;
    const int bytes = decoder.Decode(encoder.GetOutput(), encoder.GetOutputLength());
    EXPECT_GE(bytes, 0);
    if (bytes > 0)
      trip.decoded.insert(trip.decoded.end(), decoder.GetPcmBuffer(), decoder.GetPcmBuffer() + bytes);
  }
  return trip;
}

TEST(CodecChoice, EveryAudioIdCarriesSoundFromItsEncoderToItsDecoder) {
  const std::vector<uint8_t> pcm = SteppedTones(3);
  const std::vector<int16_t> original = Samples(pcm);
  const double loudness = Rms(original, 0, original.size());
  for (int id = 1; id <= CodecId::kLastAudio; ++id) {
    SCOPED_TRACE(id);
    const std::unique_ptr<CMediaCodec> encoder = MakeAudioEncoder(id);
    const std::unique_ptr<CAudioDecoder> decoder = MakeAudioDecoder(id, 0);
    ASSERT_TRUE(encoder && decoder);
    const RoundTrip trip = EncodeAndDecode(*encoder, *decoder, pcm);
    EXPECT_GT(trip.coded, 0);
    // The encoders keep some sound back (Vorbis's delay, the silent frames a gated LPC stream
    // leaves out), never most of it; what comes out is the sound, not silence or noise.
    EXPECT_GT(trip.decoded.size(), pcm.size() / 3);
    const std::vector<int16_t> decoded = Samples(trip.decoded);
    const double level = Rms(decoded, 0, decoded.size());
    EXPECT_GT(level, loudness / 4);
    EXPECT_LT(level, loudness * 4);
    if (AudioCodecForId(id).kind == AudioCodecKind::Pcm) {
      EXPECT_EQ(trip.decoded, pcm);
    }
  }
}

TEST(CodecChoice, IdsOutsideTheTableGiveNoCodec) {
  for (int id : {0, -1, CodecId::kLastAudio + 1}) {
    EXPECT_EQ(MakeAudioEncoder(id), nullptr) << id;
    EXPECT_EQ(MakeAudioDecoder(id, 0), nullptr) << id;
  }
  for (int id : {0, -1, CodecId::kLastVideo + 1}) {
    EXPECT_EQ(MakeVideoEncoder(id, 160, 120, 10.0f, 64000, 1), nullptr) << id;
    EXPECT_EQ(MakeVideoDecoder(id, 160, 120, 0), nullptr) << id;
  }
}

}  // namespace
}  // namespace Codecs
