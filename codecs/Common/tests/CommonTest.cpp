// The sub-band layout lists levels from finest to coarsest, also for small planes, and the
// processor features are detected once and can be overridden.
#include <gtest/gtest.h>

#include "codecs/Common/SubbandLayout.h"

using Codecs::SubbandLayout;

TEST(SubbandLayout, LevelsFromFinestToCoarsest) {
  SubbandLayout l(320, 240);
  ASSERT_EQ(l.Count(), 7u);
  // Index 0 is the smallest level and index 6 the largest. Each low size is half the next one's,
  // rounded up: 5 gives 3 and 15 gives 8.
  const int lowW[] = {3, 5, 10, 20, 40, 80, 160};
  const int lowH[] = {2, 4, 8, 15, 30, 60, 120};
  for (uint32_t i = 0; i < l.Count(); ++i) {
    EXPECT_EQ(l[i].lowWidth, lowW[i]) << i;
    EXPECT_EQ(l[i].lowHeight, lowH[i]) << i;
  }
  EXPECT_EQ(l.Finest().highWidth, 160);
  EXPECT_EQ(l.Finest().highHeight, 120);
  EXPECT_EQ(l[2].highWidth, 10);   // 20 / 2
  EXPECT_EQ(l[3].highHeight, 15);  // 30 / 2
}

TEST(SubbandLayout, SmallPlanes) {
  SubbandLayout eight(8, 8);
  // Halving 8 gives 4, then 2, where the splitting ends; a side of 3 allows no level, however long
  // the other side is.
  ASSERT_EQ(eight.Count(), 2u);
  EXPECT_EQ(eight.Finest().lowWidth, 4);
  EXPECT_EQ(eight.Finest().highHeight, 4);
  EXPECT_EQ(eight.Coarsest().lowWidth, 2);
  EXPECT_EQ(eight.Coarsest().highWidth, 2);
  EXPECT_EQ(SubbandLayout(3, 100).Count(), 0u);
  EXPECT_EQ(SubbandLayout(0, 0).Count(), 0u);
}

#include "codecs/Common/ProcessorFeatures.h"

TEST(ProcessorFeatures, DetectedOnceAndOverridable) {
  Codecs::ProcessorFeatures real = Codecs::DetectProcessorFeatures();
  EXPECT_EQ(real.mmxForm, Codecs::DetectProcessorFeatures().mmxForm);
  EXPECT_TRUE(!real.sseForm || real.mmxForm);  // SSE implies the MMX form
  Codecs::ProcessorFeatures none;
  Codecs::OverrideProcessorFeaturesForTesting(&none);
  // A failed EXPECT lets the test run on, so the call with null below is still reached and later
  // tests in this process do not inherit the override.
  EXPECT_FALSE(Codecs::DetectProcessorFeatures().mmxForm);
  Codecs::OverrideProcessorFeaturesForTesting(nullptr);
  EXPECT_EQ(Codecs::DetectProcessorFeatures().sseForm, real.sseForm);
}
