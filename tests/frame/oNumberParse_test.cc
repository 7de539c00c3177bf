/*
 * Checks the lenient number parsing of header values and the cut of a double to 64 bits. No parser
 * reports an error: it converts the longest leading number and gives 0 when there is none.
 */
#include "oNumberParse.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(ParseHeaderNumbers, ConvertWithoutErrorDetection) {
  struct Case {
    const char* text;
    int64_t expected64;
    int32_t expected32;
  };
  // The 32-bit result is the low half of the 64-bit one: 4294967296 is 2^32 and gives 0. Twenty
  // nines first saturate to the 64-bit maximum, whose low half is all ones, hence -1.
  const std::vector<Case> cases = {
      {"400", 400, 400},
      {"-12abc", -12, -12},
      {"+7", 7, 7},
      {"abc", 0, 0},
      {"", 0, 0},
      {"12\r", 12, 12},
      {"\t 5", 5, 5},
      {"3.9", 3, 3},
      {"4294967296", 4294967296LL, 0},
      {"2147483648", 2147483648LL, std::numeric_limits<int32_t>::min()},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), -1},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 0},
      {"-", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHeaderInt64(c.text), c.expected64) << c.text;
    EXPECT_EQ(ParseHeaderInt32(c.text), c.expected32) << c.text;
  }
}

TEST(ParseHeaderNumbers, DecimalsFollowTheCGrammar) {
  struct Case {
    const char* text;
    double expected;
  };
  // An incomplete exponent is dropped, so "1e+" is 1. Unlike strtod, "nan", "inf" and hexadecimal
  // are not read as such.
  const std::vector<Case> cases = {
      {"1.5", 1.5},    {"-0.5", -0.5}, {"2.0364", 2.0364}, {".5", 0.5},       {"5.", 5.0},
      {"1e3", 1000.0}, {"1e", 1.0},    {"1e+", 1.0},       {"2.5E-1x", 0.25}, {":=1.5", 0.0},
      {"abc", 0.0},    {"", 0.0},      {"1.5\r", 1.5},     {"nan", 0.0},      {"inf", 0.0},
      {"0x10", 0.0},   {"+3", 3.0},    {"1e-400", 0.0},    {"-1e-400", -0.0},
  };
  // Equality treats -0.0 and 0.0 as the same, so the sign of a zero is not verified.
  for (const Case& c : cases) EXPECT_EQ(ParseHeaderDouble(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseHeaderDouble("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ParseHeaderDouble("-12345678901234567890e300"), -std::numeric_limits<double>::infinity());
  // This is 1e-324, less than half the smallest denormal (about 4.9e-324), so it rounds to 0.
  EXPECT_EQ(ParseHeaderDouble("0.0001e-320"), 0.0);
}

TEST(TruncateToInt64, TowardZeroAndIndefiniteOutOfRange) {
  EXPECT_EQ(TruncateToInt64(299.9), 299);
  EXPECT_EQ(TruncateToInt64(-0.5), 0);
  EXPECT_EQ(TruncateToInt64(-1.5), -1);
  // NaN and values out of range give the 64-bit minimum. The last value below, -2^63, is in range
  // and gives the same number legitimately.
  EXPECT_EQ(TruncateToInt64(std::nan("")), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(TruncateToInt64(1e30), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(TruncateToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

}  // namespace
