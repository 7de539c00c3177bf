/*
 * Checks two ways of multiplying dimensions for 32-bit counts: one refuses a product outside the
 * range, the other keeps its low 32 bits.
 */
#include "oDataReading.hh"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FitsInt32Count, RefusesProductsBeyondThe32BitRange) {
  struct Case {
    int64_t a, b, c, d;
    bool fits;
    int32_t product;
  };
  // 13 * 621 * 168 * 400 is 542505600 and fits; 13 * 2000 * 300 * 400 is 3120000000 and does not.
  // Four factors of 65536 give 2^64, which would wrap to 0 even in 64 bits and then seem to fit.
  const std::vector<Case> cases = {
      {13, 621, 168, 400, true, 542505600},     {13, -1, 2, 3, true, -78},
      {13, 0, 2147483647, 2147483647, true, 0}, {2147483647, 1, 1, 1, true, 2147483647},
      {2147483647, 2, 1, 1, false, 0},          {13, 2000, 300, 400, false, 0},
      {-2147483647, 2, 1, 1, false, 0},         {65536, 65536, 65536, 65536, false, 0},
  };
  for (const Case& c : cases) {
    int32_t product = 0;
    EXPECT_EQ(FitsInt32Count(c.a, c.b, c.c, c.d, product), c.fits) << c.a << " " << c.b;
    // The product is compared only when it fits; its value after a refusal is left open.
    if (c.fits) {
      EXPECT_EQ(product, c.product);
    }
  }
}

TEST(WrapInt32Product, KeepsTheLow32Bits) {
  struct Case {
    const char* name;
    int32_t a, b;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"small product", 400, 168, 67200},
      {"largest int32", 2147483647, 1, 2147483647},
      {"one past the largest wraps to the lowest", 1073741824, 2, -2147483647 - 1},
      {"2^32 wraps to 0", 65536, 65536, 0},
      {"negative factor", -400, 168, -67200},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapInt32Product(c.a, c.b), c.expected) << c.name;
}

}  // namespace
