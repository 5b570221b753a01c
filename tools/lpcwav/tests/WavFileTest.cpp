#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/lpcwav/WavFile.h"

namespace LpcWav {
namespace {

std::string TempPath(const char* name) { return testing::TempDir() + "/" + name; }

TEST(WavFile, RoundTripAndDamagedFiles) {
  PcmSound sound;
  sound.samples = {0, 1, -1, 32767, -32768, 1234};
  std::string error;
  const std::string path = TempPath("lpc_roundtrip.wav");
  ASSERT_TRUE(WriteWav(path, sound, error)) << error;
  PcmSound back;
  ASSERT_TRUE(ReadWav(path, back, error)) << error;
  EXPECT_EQ(back.rate, 8000);
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(back.samples, sound.samples);

  // A data chunk that claims more bytes than the file holds is refused, not read past.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes[40] = static_cast<char>(0xFF);
  bytes[41] = static_cast<char>(0xFF);
  const std::string damaged = TempPath("lpc_damaged.wav");
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_FALSE(ReadWav(damaged, back, error));

  // 8-bit sound and files that are not WAV are refused with a message.
  bytes[34] = 8;
  bytes[40] = 12;
  bytes[41] = 0;
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  error.clear();
  EXPECT_FALSE(ReadWav(damaged, back, error));
  EXPECT_FALSE(error.empty());
  std::ofstream(damaged, std::ios::binary) << "not a sound file";
  EXPECT_FALSE(ReadWav(damaged, back, error));
}

}  // namespace
}  // namespace LpcWav
