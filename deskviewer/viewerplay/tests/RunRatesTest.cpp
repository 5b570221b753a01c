// The rates viewerplay reports when it stops, over runs played on a test clock: the run's own
// figures whatever the meters measured last, and the meters' figures named as theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "deskviewer/viewerplay/RunRates.h"
#include "platform/core/Clock.h"

namespace DeskViewer {
namespace {

struct Stretch {
  int pictures;  // pictures drawn, one every stepMs (0: a stall of stepMs)
  uint64_t stepMs;
  int bytesEach;  // bytes received with each picture
};

// Plays the stretches from the run's start on a clock of its own; the report at their end.
std::string RatesAfter(std::initializer_list<Stretch> stretches) {
  uint64_t now = 500000;
  platform::ScopedClockForTesting clock([&now] { return now; });
  CRunRates rates;
  rates.Begin();
  for (const Stretch& stretch : stretches) {
    if (stretch.pictures == 0) now += stretch.stepMs;
    for (int i = 0; i < stretch.pictures; ++i) {
      now += stretch.stepMs;
      rates.CountBytes(stretch.bytesEach);
      rates.CountPicture();
    }
  }
  return rates.Text();
}

TEST(RunRatesTest, TheRunsFiguresStandBesideTheMetersLastMeasurement) {
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      // 700 pictures in 120 s: the meters last measured the ten pictures a second after the stall.
      {"a run with a stall", RatesAfter({{500, 100, 1000}, {0, 50000, 0}, {200, 100, 1000}}),
       "5.8 fps, 46.7 kbps over the run (120.0 s); "
       "meters: 10.0 fps over the last 10 pictures, 80.0 kbps over the last 40 frames"},
      {"a steady run", RatesAfter({{100, 100, 500}}),
       "10.0 fps, 40.0 kbps over the run (10.0 s); "
       "meters: 10.0 fps over the last 10 pictures, 40.0 kbps over the last 40 frames"},
      {"fewer pictures than the meters measure over", RatesAfter({{5, 400, 2000}}),
       "2.5 fps, 40.0 kbps over the run (2.0 s); "
       "meters: fps not measured yet (10 pictures needed), kbps not measured yet (40 frames needed)"},
      {"nothing came", RatesAfter({{0, 3000, 0}}),
       "0.0 fps, 0.0 kbps over the run (3.0 s); "
       "meters: fps not measured yet (10 pictures needed), kbps not measured yet (40 frames needed)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

}  // namespace
}  // namespace DeskViewer
