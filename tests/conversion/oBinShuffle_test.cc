/*
 * Compares ShuffleBinList, which reorders a bin list in place, with a plain shuffle that uses two
 * lists, and checks what follows from its draw range. Both take their numbers from the one global
 * generator behind Platform_Random, so a comparison holds only if the generator is seeded again
 * right before each run. The expected orders depend on the exact number and range of the draws.
 * The last test reads the progress text that the shuffle prints.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oBinShuffle.hh"
#include "oMessage.hh"
#include "oPlatform.hh"

namespace {

std::vector<int32_t> Identity(int32_t n) {
  std::vector<int32_t> bins(n);
  std::iota(bins.begin(), bins.end(), 0);
  return bins;
}

// The shuffle as it reads with two lists: the bin list and the output.
std::vector<int32_t> ReferenceShuffle(std::vector<int32_t> list) {
  const int32_t n = static_cast<int32_t>(list.size());
  std::vector<int32_t> shuffled(n);
  for (int32_t i = 0; i + 1 < n; ++i) {
    // The divisor is one less than the number of entries left, so the last remaining entry is
    // never drawn for the current position. With n = 3 the divisors are 2 and then 1.
    const int32_t r = Platform_Random() % (n - 1 - i);
    shuffled[i] = list[r];
    // The last remaining entry fills the hole, which keeps the undrawn entries contiguous at the
    // front for the next, smaller range.
    list[r] = list[n - 1 - i];
  }
  // An empty list has no entry 0 to copy. With one entry the loop draws nothing and this line
  // alone fills the output.
  if (n > 0) shuffled[n - 1] = list[0];
  return shuffled;
}

std::vector<int32_t> Shuffled(int32_t n, uint32_t seed) {
  Platform_SeedRandom(seed);
  std::vector<int32_t> bins = Identity(n);
  ShuffleBinList(bins.data(), n, 0);
  return bins;
}

}  // namespace

TEST(BinShuffle, MatchesTheTwoListShuffle) {
  for (int32_t n : {1, 2, 3, 4, 17, 1000, 40000}) {
    for (uint32_t seed : {0u, 1u, 42u, 123456u}) {
      Platform_SeedRandom(seed);
      const std::vector<int32_t> expected = ReferenceShuffle(Identity(n));
      EXPECT_EQ(Shuffled(n, seed), expected) << "n " << n << " seed " << seed;
    }
  }
}

// Seeding twice with 9 gives the same first number, so finding it again after the shuffle proves
// that no draw was used up.
TEST(BinShuffle, OneBinDrawsNothing) {
  Platform_SeedRandom(9);
  const int first = Platform_Random();
  Platform_SeedRandom(9);
  std::vector<int32_t> bins = {77};
  ShuffleBinList(bins.data(), 1, 0);
  EXPECT_EQ(bins, std::vector<int32_t>({77}));
  EXPECT_EQ(Platform_Random(), first);
}

// The only draw is taken modulo 1 and gives 0, so bin 0 goes first whatever the seed.
TEST(BinShuffle, TwoBinsKeepTheirOrder) {
  for (uint32_t seed = 0; seed < 20; ++seed) EXPECT_EQ(Shuffled(2, seed), std::vector<int32_t>({0, 1}));
}

TEST(BinShuffle, ThreeBinsGiveOnlyTwoOrders) {
  // A first draw of 0 puts out 0, moves 2 into its place and ends as 0, 2, 1; a draw of 1 ends as
  // 1, 0, 2. The second draw is modulo 1 and decides nothing.
  const std::set<std::vector<int32_t>> allowed = {{0, 2, 1}, {1, 0, 2}};
  std::set<std::vector<int32_t>> seen;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    const std::vector<int32_t> order = Shuffled(3, seed);
    EXPECT_EQ(allowed.count(order), 1u) << "seed " << seed;
    seen.insert(order);
  }
  EXPECT_EQ(seen, allowed);
}

TEST(BinShuffle, SameSeedSameOrder) {
  EXPECT_EQ(Shuffled(5000, 31), Shuffled(5000, 31));
  EXPECT_NE(Shuffled(5000, 31), Shuffled(5000, 32));
}

TEST(BinShuffle, PositionZeroNeverHoldsTheLastEntry) {
  for (int32_t n : {2, 3, 5, 10}) {
    for (uint32_t seed = 0; seed < 200; ++seed) EXPECT_NE(Shuffled(n, seed)[0], n - 1) << n << " " << seed;
  }
}

TEST(BinShuffle, EveryBinOnce) {
  std::vector<int32_t> order = Shuffled(10007, 5);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, Identity(10007));
}

// The percentages follow the console's precision: six digits at start, ten
// once list-mode statistics were shown.
TEST(Shuffle, ProgressFollowsTheConsolePrecision) {
  struct Case {
    const char* name;
    int precision;
    const char* line;
  };
  const Case cases[] = {
      {"six digits", 6, "      33.3333 %"},
      {"ten digits", 10, "      33.33332222 %"},
  };
  const int previous = GetConsolePrecision();
  for (const Case& c : cases) {
    // At position 1000000 of 3000001 the share is 33.33332222 %, which prints as 33.3333 with six
    // digits, so the two precisions can be told apart.
    std::vector<int32_t> bins = Identity(3000001);
    SetConsolePrecision(c.precision);
    oCapturedOutput captured;
    ShuffleBinList(bins.data(), static_cast<int32_t>(bins.size()), 2);
    captured.Stop();
    EXPECT_NE(captured.Out().find(std::string(57, '\b') + c.line + " "), std::string::npos) << c.name;
  }
  // The precision is shared by the whole process, so later tests need the earlier value back.
  SetConsolePrecision(previous);
}
