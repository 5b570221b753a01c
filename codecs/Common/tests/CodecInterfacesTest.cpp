// The codec base classes hold to their buffer rules (grown only when needed, sized once from the
// picture) and the codec id tables name every audio and video codec.
#include <gtest/gtest.h>

#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/CodecIds.h"
#include "codecs/Common/MediaCodec.h"
#include "codecs/Common/VideoEncoder.h"

namespace Codecs {
namespace {

// Needs two output bytes per input byte; Encode fills the whole need.
class DoublingEncoder : public CMediaCodec {
 public:
  bool Encode(const uint8_t*, int length) override {
    if (!EnsureOutput(length)) return false;
    outputLength_ = GetMaxOutputSize(length);
    keyFlag_ = 1;
    return true;
  }
  int GetMaxOutputSize(int inputLength) override { return inputLength * 2; }
};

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
  EXPECT_EQ(enc.GetOutputLength(), 0);
  EXPECT_EQ(enc.GetOutputCapacity(), 202);
}

TEST(MediaCodec, NegativeNeedFailsWithoutBuffer) {
  DoublingEncoder enc;
  EXPECT_EQ(enc.EnsureOutput(-1), 0);
  EXPECT_EQ(enc.GetOutput(), nullptr);
  EXPECT_EQ(enc.GetOutputCapacity(), 0);
}

class NullVideoEncoder : public CVideoEncoder {
 public:
  using CVideoEncoder::CVideoEncoder;
  bool Encode(const uint8_t*, int) override { return EnsureOutput(); }
};

TEST(VideoEncoder, OutputSizedOnceFromPictureSize) {
  NullVideoEncoder enc(160, 120, 7.5f, 16000);
  EXPECT_EQ(enc.GetOutputLength(), 0);
  ASSERT_EQ(enc.Encode(nullptr, 0), 1);
  EXPECT_EQ(enc.GetOutputCapacity(), 160 * 120 * 4 + 256);
  uint8_t* first = enc.GetOutput();
  ASSERT_EQ(enc.EnsureOutput(), 1);
  EXPECT_EQ(enc.GetOutput(), first);

  NullVideoEncoder empty(0, 120, 7.5f, 16000);
  EXPECT_EQ(empty.EnsureOutput(), 0);
  NullVideoEncoder huge(65536, 65536, 7.5f, 16000);  // size does not fit an int
  EXPECT_EQ(huge.EnsureOutput(), 0);
}

class SilentDecoder : public CAudioDecoder {
 public:
  int Decode(const uint8_t*, int) override { return 0; }
};

TEST(AudioDecoder, OwnsPcmBuffer) {
  SilentDecoder dec;
  ASSERT_NE(dec.GetPcmBuffer(), nullptr);
  EXPECT_EQ(dec.GetPcmCapacity(), 320000);
}

TEST(CodecIds, AudioTable) {
  struct Row {
    int id;
    AudioCodecKind kind;
    int bitRate;
  };
  const Row rows[] = {
      {0, AudioCodecKind::None, 0},          {1, AudioCodecKind::LpcB, 0},
      {2, AudioCodecKind::Pcm, 0},           {3, AudioCodecKind::LpcB, 0},
      {4, AudioCodecKind::LpcB, 0},          {5, AudioCodecKind::LpcA, 0},
      {6, AudioCodecKind::OggVorbis, 16000}, {7, AudioCodecKind::OggVorbis, 8000},
      {8, AudioCodecKind::OggVorbis, 32000}, {9, AudioCodecKind::None, 0},
      {-1, AudioCodecKind::None, 0},
  };
  for (const Row& r : rows) {
    AudioCodecInfo info = AudioCodecForId(r.id);
    EXPECT_EQ(info.kind, r.kind) << r.id;
    EXPECT_EQ(info.bitRate, r.bitRate) << r.id;
  }
}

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
    EXPECT_EQ(info.kind, r.kind) << r.id;
    EXPECT_EQ(info.mode, r.mode) << r.id;
    EXPECT_EQ(info.precisionFlag, r.precision) << r.id;
    EXPECT_EQ(info.keyRateFlag, r.keyRate) << r.id;
    EXPECT_EQ(info.sceneFlag, r.scene) << r.id;
  }
}

}  // namespace
}  // namespace Codecs
