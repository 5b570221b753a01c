// The codec base classes hold to their buffer rules (grown only when needed, sized once from the
// picture) and the codec id tables name every audio and video codec.
#include <gtest/gtest.h>

#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/CodecTable.h"
#include "codecs/Common/MediaCodec.h"
#include "codecs/Common/VideoEncoder.h"

namespace Codecs {
namespace {

// Needs two output bytes per input byte; Encode fills the whole need.
class DoublingEncoder : public CMediaCodec {
 public:
  // Never reads the input, so the tests can pass nullptr; only the length matters.
  bool Encode(const uint8_t*, int length) override {
    if (!EnsureOutput(length)) return false;
    // Set after EnsureOutput, which zeroes the length whenever it replaces the buffer.
    outputLength_ = GetMaxOutputSize(length);
    keyFlag_ = 1;
    return true;
  }
  int GetMaxOutputSize(int inputLength) override { return inputLength * 2; }
};

// Follows one encoder through three needs: 100 input bytes need 200, 50 need 100 and fit, 101 need
// 202 and do not.
TEST(MediaCodec, OutputBufferGrowsOnlyWhenNeeded) {
  DoublingEncoder enc;
  EXPECT_EQ(enc.GetOutputLength(), 0);  // never produced output
  EXPECT_EQ(enc.GetDelay(), 0);
  ASSERT_EQ(enc.Encode(nullptr, 100), 1);
  uint8_t* first = enc.GetOutput();
  EXPECT_EQ(enc.GetOutputLength(), 200);
  EXPECT_EQ(enc.GetOutputCapacity(), 200);

  ASSERT_EQ(enc.EnsureOutput(50), 1);  // smaller need keeps buffer and output
  EXPECT_EQ(enc.GetOutput(), first);
  EXPECT_EQ(enc.GetOutputLength(), 200);

  ASSERT_EQ(enc.EnsureOutput(101), 1);  // larger need replaces it and drops the output
  // EnsureOutput only reserves room; no Encode has filled the new buffer yet, so its length reads
  // 0.
  EXPECT_EQ(enc.GetOutputLength(), 0);
  EXPECT_EQ(enc.GetOutputCapacity(), 202);
}

// The input length -1 doubles to a need of -2. With no buffer to keep, EnsureOutput refuses it
// before allocating, and pointer and capacity stay empty.
TEST(MediaCodec, NegativeNeedFailsWithoutBuffer) {
  DoublingEncoder enc;
  EXPECT_EQ(enc.EnsureOutput(-1), 0);
  EXPECT_EQ(enc.GetOutput(), nullptr);
  EXPECT_EQ(enc.GetOutputCapacity(), 0);
}

// Encode only makes the buffer: it reads no picture and sets no length, which leaves the base
// class's sizing as the one thing under test.
class NullVideoEncoder : public CVideoEncoder {
 public:
  using CVideoEncoder::CVideoEncoder;
  bool Encode(const uint8_t*, int) override { return EnsureOutput(); }
};

// The capacity comes from the picture size alone: 160 x 120 x 4 + 256 = 77056 bytes. Frame rate
// and bit rate play no part in it.
TEST(VideoEncoder, OutputSizedOnceFromPictureSize) {
  NullVideoEncoder enc(160, 120, 7.5f, 16000);
  EXPECT_EQ(enc.GetOutputLength(), 0);
  ASSERT_EQ(enc.Encode(nullptr, 0), 1);
  EXPECT_EQ(enc.GetOutputCapacity(), 160 * 120 * 4 + 256);
  uint8_t* first = enc.GetOutput();
  ASSERT_EQ(enc.EnsureOutput(), 1);
  // An unchanged pointer shows that the second call returned early and did not allocate again.
  EXPECT_EQ(enc.GetOutput(), first);

  // A zero width skips the constructor's sizing, so the capacity stays 0 and EnsureOutput fails
  // without trying to allocate.
  NullVideoEncoder empty(0, 120, 7.5f, 16000);
  EXPECT_EQ(empty.EnsureOutput(), 0);
  // The bound is 17179869440 bytes, far above INT_MAX, so SetOutputCapacity stores 0.
  NullVideoEncoder huge(65536, 65536, 7.5f, 16000);  // size does not fit an int
  EXPECT_EQ(huge.EnsureOutput(), 0);
}

// Supplies just the pure virtual Decode, so that the base's default constructor and its buffer can
// be checked alone.
class SilentDecoder : public CAudioDecoder {
 public:
  int Decode(const uint8_t*, int) override { return 0; }
};

// The decoder's buffer exists straight after construction, whereas the encoders' buffers wait for
// the first EnsureOutput.
TEST(AudioDecoder, OwnsPcmBuffer) {
  SilentDecoder dec;
  ASSERT_NE(dec.GetPcmBuffer(), nullptr);
  EXPECT_EQ(dec.GetPcmCapacity(), 320000);
}

// Pins each audio id's settings, with -1, 0 and 9 probing both ends of the range check. Rows of
// other kinds than Ogg Vorbis expect the OggSettings defaults (managed 1, rates -1, quality 0),
// because their table entries leave that member at its initial values.
TEST(CodecIds, AudioTable) {
  using K = AudioCodecKind;
  struct Row {
    int id;
    K kind;
    float encodeThreshold, decodeThreshold;
    int managed, minimum, nominal, maximum;
    float quality;
  };
  // The LPC types' decoders all take 42; the Ogg types' both ends share the stream settings.
  const Row rows[] = {
      {0, K::None, 0, 0, 1, -1, -1, -1, 0},
      {1, K::LpcB, 42, 42, 1, -1, -1, -1, 0},
      {2, K::Pcm, 0, 0, 1, -1, -1, -1, 0},
      {3, K::LpcB, 35, 42, 1, -1, -1, -1, 0},
      {4, K::LpcB, 47, 42, 1, -1, -1, -1, 0},
      {5, K::LpcA, 42, 42, 1, -1, -1, -1, 0},
      {6, K::OggVorbis, 0, 0, 1, 16000, 16000, 16000, 1.0f},
      {7, K::OggVorbis, 0, 0, 1, 8000, 8000, 8000, 1.0f},
      {8, K::OggVorbis, 0, 0, 0, -1, 32000, -1, 5.0f},
      {9, K::None, 0, 0, 1, -1, -1, -1, 0},
      {-1, K::None, 0, 0, 1, -1, -1, -1, 0},
  };
  for (const Row& r : rows) {
    const AudioCodecInfo info = AudioCodecForId(r.id);
    EXPECT_EQ(info.kind, r.kind) << r.id;
    EXPECT_EQ(info.lpcEncodeThreshold, r.encodeThreshold) << r.id;
    EXPECT_EQ(info.lpcDecodeThreshold, r.decodeThreshold) << r.id;
    // Channels, rate and page samples have no column in the rows: the defaults equal what the Ogg
    // entries set, so one expectation fits every id.
    EXPECT_EQ(info.ogg.channels, 1) << r.id;
    EXPECT_EQ(info.ogg.rate, 8000) << r.id;
    EXPECT_EQ(info.ogg.pageSamples, 2000) << r.id;
    EXPECT_EQ(info.ogg.managed, r.managed) << r.id;
    EXPECT_EQ(info.ogg.minimum, r.minimum) << r.id;
    EXPECT_EQ(info.ogg.nominal, r.nominal) << r.id;
    EXPECT_EQ(info.ogg.maximum, r.maximum) << r.id;
    EXPECT_EQ(info.ogg.quality, r.quality) << r.id;
    OggSettings settings;
    // Checks the return value only; for the other kinds the function leaves settings untouched.
    EXPECT_EQ(OggSettingsForAudioType(r.id, &settings), r.kind == K::OggVorbis) << r.id;
  }
}

// Pins each video id's encoder arguments. Ids 0 and 10 lie just outside the table and must give
// kind None with every flag 0, as a default VideoCodecInfo has.
TEST(CodecIds, VideoTable) {
  using K = VideoCodecKind;
  struct Row {
    int id;
    K kind;
    int mode, precision, keyRate, scene;
  };
  const Row rows[] = {
      {0, K::None, 0, 0, 0, 0},           {1, K::DifferenceWave, 0, 0, 0, 1},
      {2, K::DifferenceObmc, 1, 0, 0, 1}, {3, K::Mpeg4, 0, 0, 0, 0},
      {4, K::DifferenceWave, 0, 1, 0, 1}, {5, K::DifferenceObmc, 1, 1, 0, 1},
      {6, K::DifferenceWave, 0, 1, 1, 1}, {7, K::DifferenceWave, 0, 1, 0, 0},
      {8, K::DifferenceObmc, 1, 1, 0, 0}, {9, K::Wavelet, 0, 0, 0, 0},
      {10, K::None, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    VideoCodecInfo info = VideoCodecForId(r.id);
    // The streamed id tells which row failed, since all rows share these lines.
    EXPECT_EQ(info.kind, r.kind) << r.id;
    EXPECT_EQ(info.mode, r.mode) << r.id;
    EXPECT_EQ(info.precisionFlag, r.precision) << r.id;
    EXPECT_EQ(info.keyRateFlag, r.keyRate) << r.id;
    EXPECT_EQ(info.sceneFlag, r.scene) << r.id;
  }
}

}  // namespace
}  // namespace Codecs
