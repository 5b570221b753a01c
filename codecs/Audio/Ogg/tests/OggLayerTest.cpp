// The Ogg layer keeps the sound's envelope and bit rate, forces pages out regularly, decodes every
// page of a frame and only its own stream's, and its stored header packets decode the encoder's
// real pages.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codecs/Audio/Ogg/OggLayer.h"
#include "codecs/Audio/Ogg/VorbisSampleConversion.h"
#include "codecs/Audio/Ogg/tests/OggTestSignal.h"

namespace Codecs {
namespace {

using namespace Testing;

struct EncoderDeleter {
  void operator()(OggEncoderState* s) const { encode_clear(s); }
};
struct DecoderDeleter {
  void operator()(OggDecoderState* s) const { decode_clear(s); }
};
using Encoder = std::unique_ptr<OggEncoderState, EncoderDeleter>;
using Decoder = std::unique_ptr<OggDecoderState, DecoderDeleter>;

OggSettings SettingsFor(int type) {
  OggSettings s;
  EXPECT_TRUE(OggSettingsForAudioType(type, &s));
  return s;
}

// Encodes pcm in blocks of blockBytes; one coded frame per call that produced pages.
std::vector<std::vector<uint8_t>> EncodeFrames(OggEncoderState* enc, const std::vector<uint8_t>& pcm,
                                               size_t blockBytes) {
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at < pcm.size(); at += blockBytes) {
    const int n = static_cast<int>(std::min(blockBytes, pcm.size() - at));
    uint8_t* out = nullptr;
    const int r = encode_frame(enc, pcm.data() + at, n, &out);
    EXPECT_GE(r, 0);
    if (r > 0) frames.emplace_back(out, out + r);
  }
  return frames;
}

std::vector<uint8_t> DecodeFrame(OggDecoderState* dec, const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> pcm(320000);
  const int r = decode_frame(dec, frame.data(), static_cast<int>(frame.size()), pcm.data(),
                             static_cast<int>(pcm.size()));
  pcm.resize(r > 0 ? r : 0);
  return pcm;
}

std::vector<uint8_t> DecodeAll(OggDecoderState* dec, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> pcm;
  for (const auto& f : frames) {
    const std::vector<uint8_t> decoded = DecodeFrame(dec, f);
    pcm.insert(pcm.end(), decoded.begin(), decoded.end());
  }
  return pcm;
}

size_t TotalBytes(const std::vector<std::vector<uint8_t>>& frames) {
  size_t n = 0;
  for (const auto& f : frames) n += f.size();
  return n;
}

class OggRoundTrip : public ::testing::TestWithParam<int> {};

// Loudness per quarter second of the decoded sound follows the input's, and the coded stream
// keeps to the type's bit rate.
TEST_P(OggRoundTrip, EnvelopeAndBitRateKept) {
  const int type = GetParam();
  const OggSettings settings = SettingsFor(type);
  Encoder enc(encode_initialise(settings));
  Decoder dec(decode_init(settings));
  ASSERT_TRUE(enc && dec);
  const int seconds = 6;
  const std::vector<uint8_t> input = SteppedTones(seconds);
  const auto frames = EncodeFrames(enc.get(), input, 1000);
  ASSERT_FALSE(frames.empty());
  const std::vector<int16_t> in = Samples(input);
  const std::vector<int16_t> out = Samples(DecodeAll(dec.get(), frames));
  ASSERT_GT(out.size(), in.size() / 2);

  // Compare the middle of every level step (away from the transitions).
  int compared = 0;
  for (size_t start = kStepSamples / 4; start + kStepSamples / 2 <= out.size(); start += kStepSamples) {
    const double a = Rms(in, start, kStepSamples / 2);
    const double b = Rms(out, start, kStepSamples / 2);
    EXPECT_NEAR(b, a, 0.1 * a + 50) << "type " << type << " at sample " << start;
    ++compared;
  }
  EXPECT_GE(compared, 6);

  const double coded = TotalBytes(frames) * 8.0 * kRate / (out.size() ? out.size() : 1);
  const double nominal = settings.nominal;
  EXPECT_LT(coded, nominal * 1.25) << "type " << type;
  EXPECT_GT(coded, nominal * 0.3) << "type " << type;
}

INSTANTIATE_TEST_SUITE_P(AudioTypes, OggRoundTrip, ::testing::Values(6, 7, 8));

TEST(OggLayer, PagesAreForcedOutEveryFewThousandSamples) {
  Encoder enc(encode_initialise(SettingsFor(7)));
  ASSERT_TRUE(enc);
  const std::vector<uint8_t> input = SteppedTones(4);
  const auto frames = EncodeFrames(enc.get(), input, 1000);
  // 32 blocks of 500 samples; with more than 2000 samples waiting a page is flushed, so about
  // every fifth block yields a frame, each a page of serial number 1.
  EXPECT_GE(frames.size(), 5u);
  for (const auto& f : frames) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* b = ogg_sync_buffer(&sync, static_cast<long>(f.size()));
    std::copy(f.begin(), f.end(), b);
    ogg_sync_wrote(&sync, static_cast<long>(f.size()));
    ogg_page page;
    ASSERT_EQ(ogg_sync_pageout(&sync, &page), 1);
    EXPECT_EQ(ogg_page_serialno(&page), kOggSerialNumber);
    ogg_sync_clear(&sync);
  }
}

TEST(OggLayer, WithoutAnyBitRateNoCoderIsMade) {
  // The installed Vorbis encoder cannot set up a stream with minimum, nominal and maximum all
  // unset, so neither side is made; callers then have no codec for such settings.
  OggSettings s = SettingsFor(7);
  s.minimum = s.nominal = s.maximum = -1;
  EXPECT_EQ(encode_initialise(s), nullptr);
  EXPECT_EQ(decode_init(s), nullptr);
}

struct FrameFixture : ::testing::Test {
  void SetUp() override {
    const OggSettings s = SettingsFor(7);
    enc.reset(encode_initialise(s));
    dec.reset(decode_init(s));
    ASSERT_TRUE(enc && dec);
    frames = EncodeFrames(enc.get(), SteppedTones(3), 1000);
    ASSERT_GE(frames.size(), 4u);
  }
  Encoder enc;
  Decoder dec;
  std::vector<std::vector<uint8_t>> frames;
};

TEST_F(FrameFixture, FrameSizeLimit) {
  // Padding behind the page is skipped; a frame above 65,535 bytes is refused whole.
  // (The first frame holds only the stream's first packet, which gives no sound yet.)
  std::vector<uint8_t> frame = frames[1];
  frame.resize(65535, 0);
  EXPECT_GT(DecodeFrame(dec.get(), frame).size(), 0u);
  frame = frames[2];
  frame.resize(65536, 0);
  EXPECT_EQ(DecodeFrame(dec.get(), frame).size(), 0u);
}

TEST_F(FrameFixture, EveryPageOfAFrameIsDecoded) {
  Decoder separate(decode_init(SettingsFor(7)));
  DecodeFrame(separate.get(), frames[0]);
  std::vector<uint8_t> expected = DecodeFrame(separate.get(), frames[1]);
  const std::vector<uint8_t> third = DecodeFrame(separate.get(), frames[2]);
  expected.insert(expected.end(), third.begin(), third.end());
  ASSERT_GT(third.size(), 0u);

  DecodeFrame(dec.get(), frames[0]);
  std::vector<uint8_t> both = frames[1];
  both.insert(both.end(), frames[2].begin(), frames[2].end());
  EXPECT_EQ(DecodeFrame(dec.get(), both), expected);
}

// Rewrites a page's serial number and its checksum.
std::vector<uint8_t> WithSerial(std::vector<uint8_t> frame, uint32_t serial) {
  for (int i = 0; i < 4; ++i) frame[14 + i] = static_cast<uint8_t>(serial >> (8 * i));
  ogg_page page;
  page.header = frame.data();
  page.header_len = 27 + frame[26];
  page.body = frame.data() + page.header_len;
  page.body_len = static_cast<long>(frame.size()) - page.header_len;
  ogg_page_checksum_set(&page);
  return frame;
}

TEST_F(FrameFixture, PagesOfAnotherStreamAreLeftOut) {
  Decoder separate(decode_init(SettingsFor(7)));
  const std::vector<uint8_t> expected = DecodeFrame(separate.get(), frames[1]);
  ASSERT_GT(expected.size(), 0u);

  EXPECT_EQ(DecodeFrame(dec.get(), WithSerial(frames[1], 2)).size(), 0u);
  std::vector<uint8_t> mixed = WithSerial(frames[2], 2);
  mixed.insert(mixed.end(), frames[1].begin(), frames[1].end());
  Decoder fresh(decode_init(SettingsFor(7)));
  EXPECT_EQ(DecodeFrame(fresh.get(), mixed), expected);
}

TEST_F(FrameFixture, SoundLargerThanTheDestinationGivesNothing) {
  std::vector<uint8_t> tiny(16);
  EXPECT_EQ(decode_frame(dec.get(), frames[1].data(), static_cast<int>(frames[1].size()), tiny.data(), 16),
            0);
  const std::vector<uint8_t> garbage(100, 0x55);
  EXPECT_EQ(DecodeFrame(dec.get(), garbage).size(), 0u);
}

TEST(OggLayer, FloatConversionClamps) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {1.5f, 32767},  {-1.5f, -32768},  {0.5f, 16383},
               {-0.5f, -16383}, {0.0f, 0},       {1e30f, 32767}, {-1e30f, -32768}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(FloatToPcm16(c.in), c.out) << c.in;
}

// The stored packets are what a program that never links the encoder primes its decoder with.
// A plain Vorbis decoder primed with them must read the pages a type-7 encoder sends and give
// the very samples that the project's own decoder (which makes its headers by running the
// encoder's set-up) gives: stored packets of other settings would fail or decode differently.
TEST(OggHeaderPackets, StoredPacketsDecodeTheEncodersPagesOfType7) {
  std::ifstream file(OGG_HEADER_PACKETS_7_FILE, std::ios::binary);
  ASSERT_TRUE(file) << OGG_HEADER_PACKETS_7_FILE;
  const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_LE(at + 4, stored.size());
    const size_t n = (size_t(stored[at]) << 24) | (size_t(stored[at + 1]) << 16) |
                     (size_t(stored[at + 2]) << 8) | stored[at + 3];
    at += 4;
    ASSERT_LE(at + n, stored.size());
    std::vector<uint8_t> bytes(stored.begin() + at, stored.begin() + at + n);
    at += n;
    ogg_packet packet{};
    packet.packet = bytes.data();
    packet.bytes = static_cast<long>(n);
    packet.b_o_s = i == 0;
    EXPECT_EQ(bytes[0], 1 + 2 * i);  // identification 1, comment 3, codebooks 5
    ASSERT_EQ(vorbis_synthesis_headerin(&info, &comment, &packet), 0) << i;
  }
  EXPECT_EQ(at, stored.size());
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.rate, 8000);
  EXPECT_EQ(info.bitrate_nominal, 8000);

  Encoder enc(encode_initialise(SettingsFor(7)));
  Decoder ours(decode_init(SettingsFor(7)));
  ASSERT_TRUE(enc && ours);
  const auto frames = EncodeFrames(enc.get(), SteppedTones(3), 1000);
  ASSERT_FALSE(frames.empty());
  const std::vector<int16_t> expected = Samples(DecodeAll(ours.get(), frames));
  ASSERT_GT(expected.size(), 8000u);

  vorbis_dsp_state dsp;
  vorbis_block block;
  ASSERT_EQ(vorbis_synthesis_init(&dsp, &info), 0);
  vorbis_block_init(&dsp, &block);
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  ogg_stream_init(&stream, kOggSerialNumber);
  std::vector<int16_t> plain;
  for (const auto& f : frames) {
    char* b = ogg_sync_buffer(&sync, static_cast<long>(f.size()));
    std::copy(f.begin(), f.end(), b);
    ogg_sync_wrote(&sync, static_cast<long>(f.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      ASSERT_EQ(ogg_stream_pagein(&stream, &page), 0);
      ogg_packet packet;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        ASSERT_EQ(vorbis_synthesis(&block, &packet), 0);
        vorbis_synthesis_blockin(&dsp, &block);
        float** pcm = nullptr;
        int n;
        while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
          for (int i = 0; i < n; ++i) plain.push_back(FloatToPcm16(pcm[0][i]));
          vorbis_synthesis_read(&dsp, n);
        }
      }
    }
  }
  EXPECT_EQ(plain, expected);
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
}

}  // namespace
}  // namespace Codecs
