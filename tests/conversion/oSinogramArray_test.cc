/*
 * Checks two reductions over a sinogram array: adding frames bin by bin in single precision, and
 * adding values cut to whole numbers. Both results depend on when rounding happens, so they are
 * compared with plain equality, and the frame sum has to agree for different thread counts.
 */
#include "oSinogramArray.hh"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SumOverFrames, AddsFramesInOrderInSinglePrecision) {
  // Every thread count gives the same sums (the sinograms are shared out
  // once the array holds 1 Mi values: 3 frames of 7 x 1 x 50000).
  for (int nbThreads : {1, 2, 5}) {
    oSinogramArray perFrame;
    oSinogramArray summed;
    ASSERT_EQ(perFrame.Allocate(3, 7, 1, 50000), 0);
    ASSERT_EQ(summed.Allocate(1, 7, 1, 50000), 0);
    // Floats near 1e8 are 8 apart, so the 1 is lost; adding the frames in another order, such as
    // 1e8 - 1e8 + 1, would leave 1.
    const float values[3] = {1e8f, 1.0f, -1e8f};
    for (int f = 0; f < 3; ++f) {
      for (int s = 0; s < 7; ++s) {
        perFrame.At(f, s, 0, 0) = values[f];
        perFrame.At(f, s, 0, 1) = 0.6f * static_cast<float>(s + 1);
        perFrame.At(f, s, 0, 49999) = 0.6f * static_cast<float>(s + 1);
      }
    }
    SumOverFrames(perFrame, summed, nbThreads);
    for (int s = 0; s < 7; ++s) {
      // (0 + 1e8) + 1 rounds back to 1e8 in float32, so the sum is 0.
      EXPECT_EQ(summed.At(s, 0, 0), 0.0f) << nbThreads << " threads, sinogram " << s;
      const float v = 0.6f * static_cast<float>(s + 1);
      EXPECT_EQ(summed.At(s, 0, 1), ((0.0f + v) + v) + v) << nbThreads << " threads, sinogram " << s;
      EXPECT_EQ(summed.At(s, 0, 49999), ((0.0f + v) + v) + v) << nbThreads << " threads, sinogram " << s;
    }
  }
}

TEST(SumTruncatedValues, TruncatesEachValueTowardZeroBeforeAdding) {
  struct Case {
    const char* name;
    std::vector<float> values;
    int64_t expected;
  };
  // Truncating after the sum would give 2 for the three 0.9 values, and rounding down would give
  // -2 + 2 = 0 for the second case.
  const std::vector<Case> cases = {
      {"fractions are dropped one by one", {0.9f, 0.9f, 0.9f}, 0},
      {"negative values truncate toward zero", {-1.5f, 2.5f}, 1},
      {"whole values add exactly", {3.0f, 4.0f, 5.0f}, 12},
      {"no value", {}, 0},
  };
  for (const Case& c : cases) {
    oSinogramArray array;
    const int nbValues = static_cast<int>(c.values.size());
    ASSERT_EQ(array.Allocate(1, 1, 1, nbValues), 0) << c.name;
    for (int i = 0; i < nbValues; ++i) array.At(0, 0, i) = c.values[static_cast<std::size_t>(i)];
    EXPECT_EQ(SumTruncatedValues(array), c.expected) << c.name;
  }
}

}  // namespace
