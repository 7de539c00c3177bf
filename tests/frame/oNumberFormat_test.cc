/*
 * Checks the text made from a double at a given number of significant digits, first over a table
 * of finite values and then for infinities and NaN. The expected texts follow the %g rules with at
 * least two exponent digits, whatever the platform's own habit.
 */
#include "oNumberFormat.hh"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
  const char* name;
  double value;
  int precision;
  const char* expected;
};

// The same texts on every build: two exponent digits, %g rules.
const Case kCases[] = {
    {"default calibration factor", 0.509105, 6, "0.509105"},
    {"float widened to double", static_cast<double>(0.763657f), 6, "0.763657"},
    {"integer valued", 3.0, 6, "3"},
    {"negative", -2.5, 6, "-2.5"},
    {"zero", 0.0, 6, "0"},
    {"million turns to exponent", 1e6, 6, "1e+06"},
    {"six digits stay fixed", 123456.0, 6, "123456"},
    {"rounded to six digits", 123456789.0, 6, "1.23457e+08"},
    {"small stays fixed down to 1e-4", 0.0001, 6, "0.0001"},
    {"smaller turns to exponent", 0.00001, 6, "1e-05"},
    {"negative small exponent", -1.5e-7, 6, "-1.5e-07"},
    {"three exponent digits kept", 1e100, 6, "1e+100"},
    {"ten digits", 1.0 / 3.0, 10, "0.3333333333"},
    {"ten digits large", 12345678901.0, 10, "1.23456789e+10"},
    {"float max", static_cast<double>(std::numeric_limits<float>::max()), 6, "3.40282e+38"},
    {"float denormal range", 4.6006e-41, 6, "4.6006e-41"},
};

TEST(NumberFormat, GeneralFormatWithTwoExponentDigits) {
  // Exponent form starts when the decimal exponent reaches the precision or falls below -4: at 6
  // digits 123456 (exponent 5) stays fixed, while 1e6 turns to 1e+06.
  for (const Case& c : kCases) EXPECT_EQ(FormatNumber(c.value, c.precision), c.expected) << c.name;
}

TEST(NumberFormat, NotANumberAndInfinity) {
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity()), "-inf");
  // Only the letters are searched for, so a sign or a suffix around "nan" is accepted.
  const std::string nan = FormatNumber(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NE(nan.find("nan"), std::string::npos) << nan;
}

}  // namespace
