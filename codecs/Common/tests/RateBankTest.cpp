// The rate bank holds the stream to its rate whatever the plan of frame budgets, leaves the first
// plan untouched and stays safe with odd rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "codecs/Common/RateBank.h"

namespace Codecs {
namespace {

// A coder whose frames take `planned` bytes, or whatever the bank moves that plan to (never less
// than its smallest frame, and never more than `largest`, the most it can spend on its content).
// Returns the bytes sent over `pictures` pictures and counts the dropped ones.
int64_t Spend(RateBank& bank, int pictures, int64_t planned, int64_t smallest, int64_t largest,
              int& dropped) {
  int64_t sent = 0;
  dropped = 0;
  for (int i = 0; i < pictures; ++i) {
    if (!bank.Admit()) {
      ++dropped;
      continue;
    }
    const int64_t bytes = std::min(bank.Adjust(planned, smallest), largest);
    bank.Settle(size_t(bytes));
    sent += bytes;
  }
  return sent;
}

// 64,000 bit/s at 10 pictures a second earns 800 bytes a picture. Plans below or above the share
// average out at it; a smallest frame above the share is paid for by dropped pictures; content
// that cannot take its share leaves the rest unspent, and its savings stop at one second.
TEST(RateBank, HoldsTheRateWhateverThePlan) {
  struct Case {
    int64_t planned, smallest, largest;
    double low, high;  // the reached share of the rate
    bool drops;
  };
  const Case cases[] = {
      {500, 16, 1 << 20, 0.98, 1.0, false},   // plans 5/8 of the share
      {1600, 16, 1 << 20, 1.0, 1.03, false},  // plans twice the share (a key frame every picture)
      {800, 1200, 1 << 20, 1.0, 1.03, true},  // its smallest frame costs 1.5 shares
      {800, 16, 200, 0.24, 0.26, false},      // spends at most a quarter of the share
  };
  for (const Case& c : cases) {
    RateBank bank(10, 64000);
    EXPECT_EQ(bank.Share(), 800);
    int dropped = 0;
    const double reached =
        double(Spend(bank, 1000, c.planned, c.smallest, c.largest, dropped)) / (1000 * 800.0);
    EXPECT_GE(reached, c.low) << c.planned << " " << c.smallest << " " << c.largest;
    EXPECT_LE(reached, c.high) << c.planned << " " << c.smallest << " " << c.largest;
    EXPECT_EQ(dropped > 0, c.drops) << c.planned << " " << c.smallest;
    EXPECT_LE(bank.Balance(), 8000) << "savings stop at one second of the rate";
  }
}

TEST(RateBank, FirstPlanIsUntouchedAndOddRatesAreSafe) {
  RateBank bank(10, 64000);
  EXPECT_EQ(bank.Adjust(1234, 0), 1234);
  EXPECT_TRUE(bank.Admit());
  bank.Settle(2000);  // 1,200 over the share: the next plan loses half of it
  EXPECT_EQ(bank.Adjustment(), -600);
  EXPECT_EQ(bank.Adjust(100, 40), 40);

  RateBank slow(0.0f, 8000), negative(10, -5);
  EXPECT_EQ(slow.Share(), 1000);  // frame rates below 1 count as 1
  EXPECT_EQ(negative.Share(), 0);
}

// A stream whose rate is 0 (the smaller of a requested rate and a limit can be) earns nothing: the
// bank must not drop every picture after the first for the debt that picture left, nor move a
// budget, so each picture is coded at its plan's smallest frame.
TEST(RateBank, ZeroRateAdmitsEveryPictureAtItsPlan) {
  for (const int32_t bitRate : {0, -5, -64000}) {
    RateBank bank(10, bitRate);
    int dropped = 0;
    const int64_t sent = Spend(bank, 1000, 0, 40, 1 << 20, dropped);
    EXPECT_EQ(dropped, 0) << bitRate;
    EXPECT_EQ(sent, 1000 * 40) << bitRate;
    EXPECT_EQ(bank.Adjustment(), 0) << bitRate;
    EXPECT_EQ(bank.Adjust(0, 40), 40) << bitRate;
  }
}

}  // namespace
}  // namespace Codecs
