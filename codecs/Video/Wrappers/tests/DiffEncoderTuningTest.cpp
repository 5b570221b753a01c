// The difference encoder's tuning file: defaults, sections by mode, values out of range, re-reading
// only when changed, and budgets that stay in range whatever the file says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <string>

#include "codecs/Video/Wrappers/DiffEncoderTuning.h"
#include "platform/core/Paths.h"

namespace Codecs {
namespace {

class DiffTuningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "tuningXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/pgcapture.ini";
  }
  void Write(const std::string& text) {
    std::ofstream(path_) << text;
    // Make each write visible as a change even within one clock tick.
    struct timespec times[2] = {{0, UTIME_OMIT}, {++stampSeconds_, 0}};
    utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }
  std::string dir_, path_;
  time_t stampSeconds_ = 1000000;
};

TEST_F(DiffTuningTest, MissingFileGivesTheDefaults) {
  DiffTuningFile file(path_);
  DiffTuning t = file.Read(0);
  EXPECT_EQ(t.fluctuation, 12);
  EXPECT_EQ(t.sad, 7);
  EXPECT_FLOAT_EQ(t.keyPerSecond, 0.01f);
  EXPECT_EQ(t.keyToDeltaUp, 2u);
  EXPECT_EQ(t.keyToDeltaDown, 1u);
}

TEST_F(DiffTuningTest, ModesReadTheirSectionsCaseInsensitively) {
  Write(
      "[wave]\nFLUCTUATION = 20\nsad=3\nKeyPerSecond=0.5\n\n[OBMC]\n; "
      "comment\ndwKeyToDeltaRateUp=5\ndwKeyToDeltaRateDown=2\n");
  DiffTuningFile file(path_);
  DiffTuning wave = file.Read(0), obmc = file.Read(1), other = file.Read(2);
  EXPECT_EQ(wave.fluctuation, 20);
  EXPECT_EQ(wave.sad, 3);
  EXPECT_FLOAT_EQ(wave.keyPerSecond, 0.5f);
  EXPECT_EQ(wave.keyToDeltaUp, 2u);
  EXPECT_EQ(obmc.fluctuation, 12);
  EXPECT_EQ(obmc.keyToDeltaUp, 5u);
  EXPECT_EQ(obmc.keyToDeltaDown, 2u);
  EXPECT_EQ(other.fluctuation, 20);  // modes other than 1 read "WAVE"
}

TEST_F(DiffTuningTest, InvalidValuesKeepTheirDefaults) {
  Write(
      "[WAVE]\nFluctuation=-4\nSAD=seven\nKeyPerSecond=nan\ndwKeyToDeltaRateUp="
      "99999999999\ndwKeyToDeltaRateDown=0\n");
  DiffTuning t = DiffTuningFile(path_).Read(0);
  EXPECT_EQ(t.fluctuation, 12);
  EXPECT_EQ(t.sad, 7);
  EXPECT_FLOAT_EQ(t.keyPerSecond, 0.01f);
  EXPECT_EQ(t.keyToDeltaUp, 2u);
  EXPECT_EQ(t.keyToDeltaDown, 1u);
  Write("[WAVE]\nKeyPerSecond=-1\n");
  EXPECT_FLOAT_EQ(DiffTuningFile(path_).Read(0).keyPerSecond, 0.01f);
}

TEST_F(DiffTuningTest, ValuesOutOfRangeKeepTheirDefaults) {
  const struct {
    const char* text;
    float keyPerSecond;
    uint32_t up, down;
  } cases[] = {
      {"KeyPerSecond=1e30\n", 0.01f, 2, 1},
      {"KeyPerSecond=inf\n", 0.01f, 2, 1},
      {"KeyPerSecond=32768\n", 0.01f, 2, 1},
      {"KeyPerSecond=32767\n", 32767.0f, 2, 1},   // the largest frame rate the budgets count
      {"dwKeyToDeltaRateUp=0\n", 0.01f, 2, 1},    // key frames would get no room at all
      {"dwKeyToDeltaRateDown=5\n", 0.01f, 2, 1},  // 2 / 5: a key frame below a delta frame
      {"dwKeyToDeltaRateUp=3\ndwKeyToDeltaRateDown=4\n", 0.01f, 2, 1},
      {"dwKeyToDeltaRateUp=4\ndwKeyToDeltaRateDown=4\n", 0.01f, 4, 4},
      {"dwKeyToDeltaRateUp=2147483647\ndwKeyToDeltaRateDown=2147483647\n", 0.01f, 2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    Write(std::string("[WAVE]\n") + c.text);
    const DiffTuning t = DiffTuningFile(path_).Read(0);
    EXPECT_FLOAT_EQ(t.keyPerSecond, c.keyPerSecond) << c.text;
    EXPECT_EQ(t.keyToDeltaUp, c.up) << c.text;
    EXPECT_EQ(t.keyToDeltaDown, c.down) << c.text;
  }
}

// The file that once gave a key-frame budget below the delta budget (and converted 1e30 to an
// integer on the way): it now reads as the defaults do.
TEST_F(DiffTuningTest, HugeKeyRateWithLargeDownGivesTheDefaultBudgets) {
  Write("[OBMC]\nKeyPerSecond=1e30\ndwKeyToDeltaRateDown=5\n");
  const DiffBudget b = ComputeDiffBudget(5, 64000, DiffTuningFile(path_).Read(1), false);
  EXPECT_EQ(b.units, 5);
  EXPECT_EQ(b.deltaBytes, 1600);
  EXPECT_EQ(b.keyBytes, 3200);
}

TEST_F(DiffTuningTest, ReadsTheFileAgainOnlyWhenItChanges) {
  Write("[WAVE]\nSAD=9\n");
  DiffTuningFile file(path_);
  EXPECT_EQ(file.Read(0).sad, 9);
  EXPECT_EQ(file.Read(0).sad, 9);
  EXPECT_EQ(file.Read(1).sad, 7);
  EXPECT_EQ(file.Loads(), 1);
  Write("[WAVE]\nSAD=11\n");
  EXPECT_EQ(file.Read(0).sad, 11);
  EXPECT_EQ(file.Loads(), 2);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  EXPECT_EQ(file.Read(0).sad, 7);
}

TEST_F(DiffTuningTest, DefaultFileLivesUnderTheUserRoot) {
  setenv(platform::kUserRootVariable, dir_.c_str(), 1);
  EXPECT_EQ(DiffTuningFile::DefaultPath(), dir_ + "/temp/pgcapture.ini");
  ASSERT_TRUE(platform::MakeDirs(dir_ + "/temp"));
  path_ = DiffTuningFile::DefaultPath();
  Write("[OBMC]\nSAD=4\n");
  EXPECT_EQ(DiffTuningFile().Read(1).sad, 4);
}

TEST(DiffBudget, UnitsAndBudgets) {
  struct Case {
    float fps;
    int32_t bitRate;
    bool keyRate;
    int64_t units, delta, key, rate;
  };
  const Case cases[] = {
      {5, 64000, false, 5, 1600, 3200, 8000},
      {5, 64000, true, 10, 800, 1600, 4000},    // key per second = the frame rate
      {0, 64000, false, 1, 8000, 16000, 8000},  // frame rates below 1 count as 1
      {-3, 64000, false, 1, 8000, 16000, 8000},
      {30, 7, false, 30, 0, 0, 0},  // tiny bit rates give empty budgets, never wrapped ones
      {10, -5000, false, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DiffBudget b = ComputeDiffBudget(c.fps, c.bitRate, DiffTuning{}, c.keyRate);
    EXPECT_EQ(b.units, c.units) << c.fps << " " << c.bitRate;
    EXPECT_EQ(b.deltaBytes, c.delta) << c.fps << " " << c.bitRate;
    EXPECT_EQ(b.keyBytes, c.key) << c.fps << " " << c.bitRate;
    EXPECT_EQ(b.rateBytes, c.rate) << c.fps << " " << c.bitRate;
  }
  DiffTuning zeroDown;
  zeroDown.keyToDeltaDown = 0;
  EXPECT_EQ(ComputeDiffBudget(5, 64000, zeroDown, false).keyBytes, 3200);
}

// Tunings that no file reads to, handed in directly: every value stays in range and the key
// budget is never below the delta budget.
TEST(DiffBudget, HostileTuningsStayInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float keyPerSecond;
    uint32_t up, down;
    int64_t units, delta, key;
  } cases[] = {
      {1e30f, 2, 5, 5, 1600, 1600},  // up / down counts as 1: key frames as large as delta frames
      {inf, 2, 1, 32772, 0, 0},      // the largest key rate a file may give
      {std::numeric_limits<float>::quiet_NaN(), 2, 1, 5, 1600, 3200},
      {-inf, 2, 1, 5, 1600, 3200},
      {0.01f, 0, 1, 5, 1600, 1600},
      {5, 0xFFFFFFFFu, 1, 2000000000, 0, 0},
      {5, 1, 0xFFFFFFFFu, 5, 1600, 1600},
  };
  for (const auto& c : cases) {
    DiffTuning t;
    t.keyPerSecond = c.keyPerSecond;
    t.keyToDeltaUp = c.up;
    t.keyToDeltaDown = c.down;
    const DiffBudget b = ComputeDiffBudget(5, 64000, t, false);
    EXPECT_EQ(b.units, c.units) << c.keyPerSecond << " " << c.up << "/" << c.down;
    EXPECT_EQ(b.deltaBytes, c.delta) << c.keyPerSecond << " " << c.up << "/" << c.down;
    EXPECT_EQ(b.keyBytes, c.key) << c.keyPerSecond << " " << c.up << "/" << c.down;
    EXPECT_LE(b.keyPerSecond, kDiffMaxFrameRate);
  }
}

}  // namespace
}  // namespace Codecs
