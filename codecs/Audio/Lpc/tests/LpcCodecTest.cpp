// The speech codecs A and B hold to their framing, silence handling and decode results, never cut
// a frame in their output size, and decode the golden streams of an earlier build unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/Audio/Lpc/LpcCodec.h"

namespace Codecs {
namespace {

// A vowel-like buzz: pulses every 60 samples through one resonance, as host-order PCM bytes.
std::vector<uint8_t> Buzz(int samples, float level = 3000.0f) {
  std::vector<uint8_t> bytes(samples * 2);
  double y1 = 0, y2 = 0;
  for (int i = 0; i < samples; ++i) {
    const double y = (i % 60 == 0 ? level : 0.0) + 1.5 * y1 - 0.85 * y2;
    y2 = y1;
    y1 = y;
    const int16_t s = static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
    std::memcpy(&bytes[2 * i], &s, 2);
  }
  return bytes;
}

TEST(LpcCodec, SilenceThresholdLimits) {
  struct Case {
    float arg;
    float a, b;
  } cases[] = {{10, 20, 10}, {60, 50, 10}, {42, 42, 10}, {35, 35, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(CLpcCodecA(c.arg, 0).GetSilenceThreshold(), c.a) << c.arg;
    EXPECT_EQ(CLpcCodecB(c.arg, 0).GetSilenceThreshold(), c.b) << c.arg;
  }
  CLpcCodecB b(42, 0);
  b.SetSilenceThreshold(5);
  EXPECT_EQ(b.GetSilenceThreshold(), 10.0f);
  b.SetSilenceThreshold(30);
  EXPECT_EQ(b.GetSilenceThreshold(), 30.0f);
}

TEST(LpcCodec, VariantAEncodesTwoFramesAndKeepsTheRestPending) {
  CLpcCodecA codec(42, 0);
  const std::vector<uint8_t> pcm = Buzz(500);
  ASSERT_EQ(codec.Encode(pcm.data(), 1000), 1);
  EXPECT_GT(codec.GetOutputLength(), 0);
  EXPECT_LE(codec.GetOutputLength(), 10);
  EXPECT_EQ(codec.GetKeyFlag(), 1);
  EXPECT_EQ(codec.GetDelay(), 0);
  // 100 samples pending: another 100 complete a frame.
  EXPECT_EQ(codec.Encode(pcm.data(), 198), 0);  // 99 samples: still one short
  EXPECT_EQ(codec.Encode(pcm.data(), 2), 1);
  // An input with no samples and no carry makes no bytes: 0, not an empty output.
  CLpcCodecA fresh(42, 0);
  EXPECT_EQ(fresh.Encode(pcm.data(), 0), 0);
  EXPECT_EQ(fresh.GetOutputLength(), 0);
  EXPECT_EQ(fresh.Encode(nullptr, 400), 0);
}

TEST(LpcCodec, VariantBCodesTheSameWhateverTheThresholdArgument) {
  const std::vector<uint8_t> pcm = Buzz(3200);
  std::vector<std::vector<uint8_t>> outputs;
  for (float threshold : {42.0f, 35.0f, 47.0f}) {
    CLpcCodecB codec(threshold, 0);
    std::vector<uint8_t> stream;
    for (int off = 0; off < 6400; off += 640) {
      if (codec.Encode(pcm.data() + off, 640))
        stream.insert(stream.end(), codec.GetOutput(), codec.GetOutput() + codec.GetOutputLength());
    }
    outputs.push_back(stream);
  }
  EXPECT_FALSE(outputs[0].empty());
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
}

// Feeds B one frame per call and collects what it delivers.
struct GatedRun {
  std::vector<uint8_t> stream;
  std::vector<int> results;
  int withheld = 0;
};

GatedRun EncodeFrames(CLpcCodecB& codec, const std::vector<uint8_t>& pcm) {
  GatedRun run;
  for (size_t off = 0; off + 320 <= pcm.size(); off += 320) {
    const int r = codec.Encode(pcm.data() + off, 320);
    run.results.push_back(r);
    run.withheld += codec.WithheldFrames();
    if (r)
      run.stream.insert(run.stream.end(), codec.GetOutput(), codec.GetOutput() + codec.GetOutputLength());
    else
      EXPECT_EQ(codec.GetOutputLength(), 0);
  }
  return run;
}

TEST(LpcCodec, VariantBDeliversNothingForSilenceAndStaysAligned) {
  // Speech, then digital silence, then speech again, one frame per call.
  std::vector<uint8_t> pcm = Buzz(160 * 10);
  pcm.resize(pcm.size() + 320 * 30, 0);
  const std::vector<uint8_t> again = Buzz(160 * 10);
  pcm.insert(pcm.end(), again.begin(), again.end());

  CLpcCodecB encoder(42, 0);
  GatedRun run = EncodeFrames(encoder, pcm);
  ASSERT_EQ(run.results.size(), 50u);
  for (int f = 0; f < 10; ++f) EXPECT_EQ(run.results[f], 1) << f;
  // Well inside the silence every call delivers nothing.
  for (int f = 20; f < 40; ++f) EXPECT_EQ(run.results[f], 0) << f;
  EXPECT_EQ(run.results[45], 1);
  ASSERT_EQ(encoder.Encode(pcm.data(), 0), 1);  // flush
  run.stream.insert(run.stream.end(), encoder.GetOutput(), encoder.GetOutput() + encoder.GetOutputLength());

  // The receiver reads every frame that was sent whole: no bits lost or misaligned.
  CLpcCodecB decoder(42, 0);
  ASSERT_GT(decoder.Decode(run.stream.data(), static_cast<int>(run.stream.size())), 0);
  Lpc::BitCursor cursor(run.stream.data(), run.stream.size());
  int speechFrames = 0, silentFrames = 0;
  Lpc::LpcFrameParams p;
  while (Lpc::UnpackFrame(cursor, p, 4)) {
    (p.silent ? silentFrames : speechFrames) += 1;
    p = Lpc::LpcFrameParams{};
  }
  // Ten buzz frames, the quiet frames coded in full while the analysis windows still reach back
  // into the buzz, and ten buzz frames again, each unpacked intact; the coded silence in
  // between is mostly left out.
  EXPECT_GE(speechFrames, 21);
  EXPECT_LE(speechFrames, 25);
  EXPECT_LT(silentFrames, 30);
  EXPECT_EQ(cursor.Remaining(), 0);
  // Every coded frame is either in the stream or reported as withheld; the flush adds at most
  // seven padding frames.
  const int total = speechFrames + silentFrames + run.withheld;
  EXPECT_GE(total, 50);
  EXPECT_LE(total, 57);
}

TEST(LpcCodec, DigitalSilenceFromTheStart) {
  const std::vector<uint8_t> zeros(320 * 6, 0);
  CLpcCodecB codec(42, 0);
  GatedRun run = EncodeFrames(codec, zeros);
  EXPECT_EQ(run.results[0], 1);  // the first quiet frame is coded in full
  for (size_t f = 2; f < run.results.size(); ++f) EXPECT_EQ(run.results[f], 0) << f;

  CLpcCodecA a(42, 0);
  EXPECT_EQ(a.Encode(zeros.data(), 400), 1);  // first frame: 30 bits
  EXPECT_EQ(a.GetOutputLength(), 3);
  EXPECT_EQ(a.Encode(zeros.data(), 400), 0);  // 6 carried bits + 1 silent bit: no whole byte
  EXPECT_EQ(a.GetOutputLength(), 0);
  EXPECT_EQ(a.Encode(zeros.data(), 400), 1);  // the eighth bit
  EXPECT_EQ(a.GetOutputLength(), 1);
}

TEST(LpcCodec, DecodeResults) {
  CLpcCodecA a(42, 0);
  const uint8_t byte = 0xFF;
  EXPECT_EQ(a.Decode(&byte, 0), -1);
  EXPECT_EQ(a.Decode(nullptr, 5), -1);
  EXPECT_EQ(a.Decode(&byte, 1), 8 * 200 * 2);  // eight silent frames

  // The decode flag decodes 20 frames per call.
  for (int variant = 0; variant < 2; ++variant) {
    std::unique_ptr<LpcCodecBase> enc, dec;
    const int n = variant == 0 ? 200 : 160;
    if (variant == 0) {
      enc = std::make_unique<CLpcCodecA>(42, 0);
      dec = std::make_unique<CLpcCodecA>(42, 1);
    } else {
      enc = std::make_unique<CLpcCodecB>(42, 0);
      dec = std::make_unique<CLpcCodecB>(42, 1);
    }
    const std::vector<uint8_t> pcm = Buzz(20 * n);
    ASSERT_EQ(enc->Encode(pcm.data(), static_cast<int>(pcm.size())), 1);
    std::vector<uint8_t> stream(enc->GetOutput(), enc->GetOutput() + enc->GetOutputLength());
    if (enc->Encode(pcm.data(), 0)) stream.push_back(enc->GetOutput()[0]);
    EXPECT_EQ(dec->Decode(stream.data(), static_cast<int>(stream.size())), variant == 0 ? 8000 : 6400);
  }
}

TEST(LpcCodec, MaxOutputSizeNeverCutsAFrame) {
  CLpcCodecB b(42, 0);
  EXPECT_EQ(b.GetMaxOutputSize(1000), 1000);
  EXPECT_GE(b.GetMaxOutputSize(2) * 8, 7 + 54);
  EXPECT_GE(b.GetMaxOutputSize(0), 1);
}

// Streams that an earlier build's encoders wrote (blocks as the capture side delivered them, each
// a 32-bit big-endian length and its bytes) still decode, block by block as the player does, to
// exactly the sound they decoded to then.
TEST(LpcCodec, GoldenStreamsDecodeAsBefore) {
  std::ifstream list(std::string(GOLDEN_DIR) + "/speech.txt");
  ASSERT_TRUE(list) << GOLDEN_DIR;
  int streams = 0;
  for (std::string name, hash; list >> name >> hash;) {
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 100u) << name;
    std::unique_ptr<LpcCodecBase> decoder;
    if (name.find("-A") != std::string::npos)
      decoder = std::make_unique<CLpcCodecA>(42.0f, 0);
    else
      decoder = std::make_unique<CLpcCodecB>(42.0f, 0);
    uint64_t h = 1469598103934665603ull;
    size_t at = 0;
    while (at + 4 <= data.size()) {
      const size_t n = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) |
                       data[at + 3];
      at += 4;
      ASSERT_LE(at + n, data.size()) << name;
      const int pcm = decoder->Decode(data.data() + at, int(n));
      at += n;
      for (int i = 0; i < pcm; ++i) h = (h ^ decoder->GetPcmBuffer()[i]) * 1099511628211ull;
    }
    EXPECT_EQ(at, data.size()) << name;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(text, hash) << name;
    ++streams;
  }
  EXPECT_EQ(streams, 2);
}

}  // namespace
}  // namespace Codecs
