/*
 * Checks the helpers for random seeding, float byte order, isotope data, rounding and image flips.
 * The flips work in place on an array with x fastest and take its three dimensions. They are
 * compared with results worked out by hand, with chains of single-axis flips, and with the
 * starting image after a second pass.
 */
#include "oMiscellaneous.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "oPlatform.hh"

namespace {

TEST(Miscellaneous, SeedRule) {
  EXPECT_EQ(Misc_InitRandomGenerator(12345), 12345);
  const int first = Platform_Random();
  Misc_InitRandomGenerator(12345);
  EXPECT_EQ(Platform_Random(), first) << "the same seed draws the same sequence";
  // Zero is used as given; only the negative seed below is replaced by a drawn one.
  EXPECT_EQ(Misc_InitRandomGenerator(0), 0);

  // The clock may tick while the seed is drawn, so the times before and after bound the
  // candidates, and each one in between is tried.
  const int64_t before = Platform_CurrentTime();
  const int32_t drawn = Misc_InitRandomGenerator(-1);
  const int64_t after = Platform_CurrentTime();
  bool matches = false;
  for (int64_t t = before; t <= after; ++t) {
    // The product is taken unsigned, where overflow wraps by definition, and then cut to its low
    // 32 bits.
    const uint64_t product = static_cast<uint64_t>(t) * static_cast<uint64_t>(Platform_ProcessId());
    if (drawn == static_cast<int32_t>(static_cast<uint32_t>(product))) matches = true;
  }
  EXPECT_TRUE(matches) << "a negative seed is the low 32 bits of time x process id";
}

TEST(Miscellaneous, EndianSwap) {
  // 1.0f has the bits 0x3F800000, stored on a little-endian machine as 00 00 80 3F. After the
  // swap, memory holds 3F 80 00 00.
  const float swapped = Misc_EndianSwap(1.0f);
  unsigned char bytes[4];
  std::memcpy(bytes, &swapped, 4);
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0x80);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0x00);
  // Read as a float, those bytes are 0x0000803F, a denormal of 32831 x 2^-149, about 4.6006e-41.
  EXPECT_NEAR(swapped, 4.6006e-41f, 1e-45f);
  EXPECT_EQ(Misc_EndianSwap(swapped), 1.0f);
}

TEST(Miscellaneous, IsotopeTable) {
  struct Case {
    const char* name;
    float halfLife;
    float branchingRatio;
    int result;
  };
  // Names must match exactly: lower case or a trailing space gives result 1. "INF" and the empty
  // name succeed with half-life 0 and ratio 1, the same values an unknown name leaves.
  const Case cases[] = {
      {"F-18", 6586.2f, 0.967f, 0}, {"f-18", 0.0f, 1.0f, 1},   {"INF", 0.0f, 1.0f, 0},
      {"", 0.0f, 1.0f, 0},          {"Zn-62", 33070.0f, 1.064f, 0}, {"Ge-68", 2.3399e7f, 0.891f, 0},
      {"K-38", 458.2f, 0.995f, 0},  {"F-18 ", 0.0f, 1.0f, 1},
  };
  for (const Case& c : cases) {
    // The -7 start values show that both outputs are written even when the name is unknown.
    float halfLife = -7.0f, branchingRatio = -7.0f;
    EXPECT_EQ(Misc_GetIsotopeCharacteristics(c.name, halfLife, branchingRatio), c.result) << c.name;
    EXPECT_EQ(halfLife, c.halfLife) << c.name;
    EXPECT_EQ(branchingRatio, c.branchingRatio) << c.name;
  }
}

TEST(Miscellaneous, RoundMe) {
  // Halves are the delicate cases: 2.5 gives 2 and 0.5 gives 0, where std::round would give 3 and
  // 1, while -1.5 gives -2.
  const struct {
    float value;
    int expected;
  } cases[] = {{2.5f, 2}, {2.51f, 3}, {3.0f, 3}, {-1.5f, -2}, {-1.4f, -1}, {-2.6f, -3}, {0.5f, 0}, {0.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(Round_Me(c.value), c.expected) << c.value;
}

using FloatFlip = void (*)(float*, int, int, int);

TEST(Miscellaneous, FlipsOfTwoByTwoImage) {
  // a b / c d, x fastest
  const struct {
    const char* name;
    FloatFlip flip;
    std::vector<float> expected;
  } cases[] = {
      {"X", Misc_FlipX, {2, 1, 4, 3}}, {"Y", Misc_FlipY, {3, 4, 1, 2}}, {"XY", Misc_FlipXY, {4, 3, 2, 1}},
      {"Z", Misc_FlipZ, {1, 2, 3, 4}}, {"YZ", Misc_FlipYZ, {3, 4, 1, 2}}, {"XYZ", Misc_FlipXYZ, {4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    // The rows are 1 2 and 3 4. X reverses each row (2 1 4 3), Y swaps the rows (3 4 1 2), and Z
    // has a single plane to work on, so it changes nothing.
    std::vector<float> image = {1, 2, 3, 4};
    c.flip(image.data(), 2, 2, 1);
    EXPECT_EQ(image, c.expected) << c.name;
  }
}

// Every element differs, so a misplaced one is noticed, and multiples of 0.25 are exact in a
// double, so plain equality works.
std::vector<double> Ramp(int count) {
  std::vector<double> values(count);
  for (int i = 0; i < count; ++i) values[i] = i * 1.5 + 0.25;
  return values;
}

TEST(Miscellaneous, CombinedFlipsEqualSingleFlipsInAnyOrder) {
  // Three different sizes expose mixed-up dimensions; the odd ones, 3 and 5, also have a middle
  // element that must stay in place.
  const int dimX = 3, dimY = 4, dimZ = 5;
  using DoubleFlip = void (*)(double*, int, int, int);
  const struct {
    const char* name;
    DoubleFlip combined;
    std::vector<DoubleFlip> singles;
  } cases[] = {
      {"XY", Misc_FlipXY, {Misc_FlipY, Misc_FlipX}},
      {"XZ", Misc_FlipXZ, {Misc_FlipZ, Misc_FlipX}},
      {"YZ", Misc_FlipYZ, {Misc_FlipY, Misc_FlipZ}},
      {"XYZ", Misc_FlipXYZ, {Misc_FlipZ, Misc_FlipX, Misc_FlipY}},
  };
  for (const auto& c : cases) {
    std::vector<double> combined = Ramp(dimX * dimY * dimZ), singles = combined;
    c.combined(combined.data(), dimX, dimY, dimZ);
    for (DoubleFlip flip : c.singles) flip(singles.data(), dimX, dimY, dimZ);
    EXPECT_EQ(combined, singles) << c.name;
    c.combined(combined.data(), dimX, dimY, dimZ);
    EXPECT_EQ(combined, Ramp(dimX * dimY * dimZ)) << c.name << " twice restores the image";
  }
}

TEST(Miscellaneous, FlipImageByName) {
  const int dimX = 2, dimY = 3, dimZ = 2;
  std::vector<float> reference(dimX * dimY * dimZ);
  for (size_t i = 0; i < reference.size(); ++i) reference[i] = static_cast<float>(i);

  std::vector<float> byName = reference, direct = reference;
  Misc_FlipImage("YZ", byName.data(), dimX, dimY, dimZ);
  Misc_FlipYZ(direct.data(), dimX, dimY, dimZ);
  EXPECT_EQ(byName, direct);

  // The name is case-sensitive and its axis order matters; one that is not recognized is ignored
  // without an error.
  for (const char* ignored : {"xy", "ZX", "", "NONE", "yz"}) {
    std::vector<float> image = reference;
    Misc_FlipImage(ignored, image.data(), dimX, dimY, dimZ);
    EXPECT_EQ(image, reference) << "'" << ignored << "' leaves the image unchanged";
  }
}

TEST(Miscellaneous, FlipYZWithOnePlaneIsFlipY) {
  std::vector<float> a = {1, 2, 3, 4, 5, 6}, b = a;
  Misc_FlipYZ(a.data(), 2, 3, 1);
  Misc_FlipY(b.data(), 2, 3, 1);
  EXPECT_EQ(a, b);
}

TEST(Miscellaneous, FlipOfEmptyDimensionChangesNothing) {
  std::vector<float> image = {1, 2, 3};
  // A zero or negative dimension must leave the buffer untouched.
  Misc_FlipX(image.data(), 3, 0, 1);
  Misc_FlipXYZ(image.data(), -3, 1, 1);
  EXPECT_EQ(image, (std::vector<float>{1, 2, 3}));
}

}  // namespace
