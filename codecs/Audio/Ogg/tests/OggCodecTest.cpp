// The Ogg Vorbis codec holds to its delay, block size limit, roles and logged steps, and sound
// survives a round trip through both roles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/Audio/Ogg/OggCodec.h"
#include "codecs/Audio/Ogg/tests/OggTestSignal.h"
#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"

using namespace ZPRKernel::Testing;

namespace Codecs {
namespace {

OggSettings Type7() {
  OggSettings s;
  OggSettingsForAudioType(7, &s);
  return s;
}

TEST(OggCodec, DelayCountsInputBeforeTheFirstPage) {
  COggCodec enc(1, Type7());
  ASSERT_TRUE(enc.IsReady());
  EXPECT_EQ(enc.GetPcmCapacity(), 0);  // no PCM buffer in the encoder role
  const std::vector<uint8_t> pcm = Testing::SteppedTones(2);
  int silentCalls = 0;
  size_t at = 0;
  for (; at + 1000 <= pcm.size(); at += 1000) {
    if (enc.Encode(pcm.data() + at, 1000)) break;
    EXPECT_EQ(enc.GetOutputLength(), 0);
    ++silentCalls;
  }
  ASSERT_LT(at + 1000, pcm.size()) << "no output within two seconds";
  EXPECT_GE(silentCalls, 1);
  // 1000 bytes at 8000 samples per second mono are 62 ms each.
  EXPECT_EQ(enc.GetDelay(), 62 * silentCalls);
  EXPECT_GT(enc.GetOutputLength(), 0);
  EXPECT_NE(enc.GetOutput(), nullptr);
  EXPECT_EQ(enc.GetKeyFlag(), 1);
  EXPECT_EQ(enc.GetMaxOutputSize(1234), 1234);

  // Later calls without output no longer count.
  for (at += 1000; at + 1000 <= pcm.size(); at += 1000) enc.Encode(pcm.data() + at, 1000);
  EXPECT_EQ(enc.GetDelay(), 62 * silentCalls);
}

TEST(OggCodec, BlockSizeLimit) {
  COggCodec enc(1, Type7());
  const std::vector<uint8_t> pcm(6000, 0);
  int outputs = 0;
  for (int i = 0; i < 8; ++i) outputs += enc.Encode(pcm.data(), 5000);  // accepted
  ASSERT_GT(outputs, 0);
  const int64_t delay = enc.GetDelay();
  EXPECT_EQ(enc.Encode(pcm.data(), 5001), 0);
  EXPECT_EQ(enc.GetDelay(), delay);  // the refused block leaves the codec untouched

  COggCodec fresh(1, Type7());
  EXPECT_EQ(fresh.Encode(pcm.data(), 5001), 0);
  EXPECT_EQ(fresh.GetDelay(), 0);
}

TEST(OggCodec, EmptyBlocksDoNotEndTheStream) {
  // An empty write would tell Vorbis that the sound has ended; blocks of under one sample are
  // therefore not passed on, and later sound still comes out.
  COggCodec enc(1, Type7());
  const std::vector<uint8_t> pcm = Testing::SteppedTones(2);
  EXPECT_EQ(enc.Encode(pcm.data(), 0), 0);
  EXPECT_EQ(enc.Encode(pcm.data(), 1), 0);
  int outputs = 0;
  for (size_t at = 0; at + 4000 <= pcm.size(); at += 4000) outputs += enc.Encode(pcm.data() + at, 4000);
  EXPECT_GE(outputs, 3);
}

TEST(OggCodec, RoundTripThroughBothRoles) {
  COggCodec enc(1, Type7());
  COggCodec dec(0, Type7());
  ASSERT_TRUE(enc.IsReady() && dec.IsReady());
  ASSERT_EQ(dec.GetPcmCapacity(), 320000);
  const std::vector<uint8_t> pcm = Testing::SteppedTones(2);
  int decodedBytes = 0;
  for (size_t at = 0; at + 4000 <= pcm.size(); at += 4000) {
    if (!enc.Encode(pcm.data() + at, 4000)) continue;
    const int r = dec.Decode(enc.GetOutput(), enc.GetOutputLength());
    ASSERT_GE(r, 0);
    decodedBytes += r;
  }
  EXPECT_GT(decodedBytes, 8000);
}

TEST(OggCodec, WrongRoleOrArguments) {
  COggCodec enc(1, Type7());
  COggCodec dec(0, Type7());
  const uint8_t data[4] = {};
  EXPECT_EQ(enc.Decode(data, 4), -1);  // no decoder state
  EXPECT_EQ(dec.Encode(data, 4), 0);   // no encoder state
  EXPECT_EQ(dec.Decode(nullptr, 4), -1);
  EXPECT_EQ(dec.Decode(data, 0), -1);
  EXPECT_EQ(dec.Decode(data, 4), 0);  // no page in it
  EXPECT_EQ(enc.Encode(nullptr, 4), 0);
  EXPECT_EQ(enc.Encode(data, -2), 0);

  OggSettings none = Type7();
  none.minimum = none.nominal = none.maximum = -1;
  EXPECT_FALSE(COggCodec(1, none).IsReady());
  EXPECT_FALSE(COggCodec(0, none).IsReady());
}

// Both roles log their set-up, every call and their clean-up with the source positions log
// readers search for; a refused oversized block logs nothing.
TEST(OggCodec, LogsEachStepOfBothRoles) {
  ZPRKernel::Testing::LogRecorder recorder(FAKE_LOG_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  ZPRKernel::InitLogBridge("Capture", FAKE_LOG_PATH);
  const std::vector<uint8_t> pcm = Testing::SteppedTones(2);
  size_t silentBlocks = 0;
  int firstOutput = 0;
  {
    COggCodec enc(1, Type7());
    COggCodec dec(0, Type7());
    EXPECT_EQ(enc.Encode(pcm.data(), 5001), 0);
    while (4000 * (silentBlocks + 1) <= pcm.size() && !enc.Encode(pcm.data() + 4000 * silentBlocks, 4000))
      ++silentBlocks;
    firstOutput = enc.GetOutputLength();
    ASSERT_GT(firstOutput, 0);
    ASSERT_GE(dec.Decode(enc.GetOutput(), enc.GetOutputLength()), 0);
    EXPECT_EQ(dec.Decode(nullptr, 4), -1);
  }
  ZPRKernel::FreeLogBridge();

  std::vector<std::string> expected = {
      "Capture,COggCodec::COggCodec::EncodeInit: (.\\Audio\\OggCodec.cpp:32) attempt to "
      "encode_initialise...\n",
      "Capture,COggCodec::COggCodec::EncodeInit: (.\\Audio\\OggCodec.cpp:43) done.\n",
      "Capture,COggCodec::COggCodec::Decode: (.\\Audio\\OggCodec.cpp:60) attempt to decode_init...\n",
      "Capture,COggCodec::COggCodec::Decode: (.\\Audio\\OggCodec.cpp:71) done.\n",
  };
  for (size_t i = 0; i <= silentBlocks; ++i) {
    expected.push_back(
        "Capture,COggCodec::Encode: (.\\Audio\\OggCodec.cpp:149) attempt to encode_frame...\n");
    expected.push_back("Capture,COggCodec::Encode: audio length: 4000, encoded: " +
                       std::to_string(i < silentBlocks ? 0 : firstOutput) + ".\n");
  }
  expected.push_back("Capture,COggCodec::Encode: (.\\Audio\\OggCodec.cpp:177) done.\n");
  expected.push_back("Capture,COggCodec::Decode: (.\\Audio\\OggCodec.cpp:126) done.\n");
  expected.push_back(
      "Capture,COggCodec::Decode: ### FAILURE ### (.\\Audio\\OggCodec.cpp:113) invalid args. done.\n");
  // Destruction in reverse order of construction.
  expected.push_back(
      "Capture,COggCodec::~COggCodec::Decode: (.\\Audio\\OggCodec.cpp:89) attempt to decode_clear...\n");
  expected.push_back("Capture,COggCodec::~COggCodec::Decode: (.\\Audio\\OggCodec.cpp:91) done.\n");
  expected.push_back(
      "Capture,COggCodec::~COggCodec::Encode: (.\\Audio\\OggCodec.cpp:81) attempt to encode_clear...\n");
  expected.push_back("Capture,COggCodec::~COggCodec::Encode: (.\\Audio\\OggCodec.cpp:83) done.\n");
  EXPECT_EQ(recorder.Lines(), expected);
}

}  // namespace
}  // namespace Codecs
