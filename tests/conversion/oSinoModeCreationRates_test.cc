/*
 * Checks the arithmetic on loaded corrections: the rates and factor of single bins, the totals of
 * randoms and scatter, and the rescaling of scatter to a wanted fraction. No files are read; a
 * helper sets the sizes, builds the conversion table and allocates the arrays, and each test then
 * writes a few values and raises the flags it needs. The computing methods follow those flags and
 * not the array contents, so a flag left false changes the result. Inputs are mostly chosen so
 * that the expected sums can be worked out by hand and compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace {

// A conversion object with a main input of the given size taken as loaded,
// its conversion table built, and zeroed randoms, scatter and normalization
// arrays (flags left to the test).
void Prepare(oSinoModeCreation& conversion, int sinograms, int views, int elements) {
  // The sizes come first, ahead of the table and the arrays built for them. A failing ASSERT
  // leaves only this helper and not the test that called it, and it requires the helper to return
  // void.
  conversion.hasInputCounts = true;
  conversion.nbSinograms = sinograms;
  conversion.nbViews = views;
  conversion.nbRadialElements = elements;
  conversion.nbBinsPerSinogram = views * elements;
  ASSERT_EQ(conversion.InitConversionTable(), 0);
  ASSERT_EQ(conversion.randoms.Allocate(1, sinograms, views, elements), 0);
  ASSERT_EQ(conversion.normalization.Allocate(1, sinograms, views, elements), 0);
  // Scatter is sized by the scanner's time bins and planes, so the sinogram count does not enter.
  // Randoms and normalization have a leading dimension of 1, which the three-index At leaves out.
  ASSERT_EQ(
      conversion.scatterPerTOF.Allocate(conversion.scanner->nbTOFBins, conversion.scanner->nbPlanes, views, elements),
      0);
}

// Without its flag an input must not alter the result, so a rate is 0 and a factor is 1 even
// though the arrays already hold other numbers. Raising the flags then makes the same calls return
// those numbers.
TEST(Rates, NeutralValuesWithoutInputs) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Prepare(conversion, 3, 2, 2);
  conversion.duration = 600;
  conversion.randoms.At(1, 1, 1) = 30.0f;
  conversion.normalization.At(1, 1, 1) = 2.0f;
  conversion.scatterPerTOF.At(0, 1, 1, 1) = 5.0f;
  EXPECT_EQ(conversion.ComputeRandomRate(1, 1, 1), 0.0f);
  EXPECT_EQ(conversion.ComputeScatterRate(1, 1, 1, 0), 0.0f);
  EXPECT_EQ(conversion.ComputeNormalizationFactor(1, 1, 1), 1.0f);
  conversion.hasRandoms = conversion.hasScatter = conversion.hasNormalization = true;
  // Randoms become a rate by dividing the counts by the duration in single precision, 30 / 600 =
  // 0.05.
  EXPECT_EQ(conversion.ComputeRandomRate(1, 1, 1), 30.0f / 600.0f);
  EXPECT_EQ(conversion.ComputeRandomRate(1, 1, 1), 0.05f);
  EXPECT_EQ(conversion.ComputeScatterRate(1, 1, 1, 0), 5.0f / 600.0f);
  EXPECT_EQ(conversion.ComputeNormalizationFactor(1, 1, 1), 2.0f);
}

// The rate is a plain division without a guard for the duration. With 0 seconds, positive, zero
// and negative counts give infinity, NaN and minus infinity. The methods take element, view,
// sinogram, the reverse of At: the call (0, 1, 0) hits view 1, while (1, 0, 0) reads At(0, 0, 1).
TEST(Rates, DurationEdgeCases) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Prepare(conversion, 3, 2, 2);
  conversion.hasRandoms = true;
  conversion.randoms.At(0, 0, 0) = 30.0f;
  conversion.randoms.At(0, 0, 1) = 0.0f;
  conversion.randoms.At(0, 1, 0) = -4.0f;
  conversion.duration = 0;
  EXPECT_EQ(conversion.ComputeRandomRate(0, 0, 0), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(conversion.ComputeRandomRate(1, 0, 0)));
  EXPECT_EQ(conversion.ComputeRandomRate(0, 1, 0), -std::numeric_limits<float>::infinity());
  // The duration is unsigned, so -600 wraps to 4294967296 - 600 = 4294966696. The rate is then
  // tiny, about 7e-9, but still positive.
  conversion.duration = static_cast<uint32_t>(-600);
  const float rate = conversion.ComputeRandomRate(0, 0, 0);
  EXPECT_EQ(rate, 30.0f / 4294966696.0f);
  EXPECT_GT(rate, 0.0f);
  EXPECT_LT(rate, 1e-8f);
}

// Scatter has no sinogram index, so the plane is found as the sum of the two rings of the
// sinogram's first ring pair. Sinograms 6 and 109 both have ring sum 6 and must therefore read the
// same plane.
TEST(Rates, ScatterPlaneOfTheFirstRingPair) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Prepare(conversion, 621, 2, 2);
  conversion.hasScatter = true;
  conversion.duration = 10;
  uint32_t ring1 = 0;
  uint32_t ring2 = 0;
  conversion.conversionTable->GetRingPairBySinoIndex(109, 0, ring1, ring2);
  // Guards the assumption of the test: if the table changed, the rates below would compare
  // different planes.
  ASSERT_EQ(ring1 + ring2, 6u);
  conversion.conversionTable->GetRingPairBySinoIndex(6, 0, ring1, ring2);
  ASSERT_EQ(ring1 + ring2, 6u);
  conversion.scatterPerTOF.At(4, 6, 1, 0) = 20.0f;
  // 20 counts over 10 seconds. The last argument is the time bin, and bin 3 of the same plane
  // stays 0.
  EXPECT_EQ(conversion.ComputeScatterRate(0, 1, 6, 4), 2.0f);
  EXPECT_EQ(conversion.ComputeScatterRate(0, 1, 109, 4), 2.0f);
  EXPECT_EQ(conversion.ComputeScatterRate(0, 1, 109, 3), 0.0f);
  // A model for which no plane is worked out gives a rate of 0 and not an error, so the caller
  // cannot tell it from a bin without scatter.
  conversion.scanner->scannerModelID = 2;
  EXPECT_EQ(conversion.ComputeScatterRate(0, 1, 6, 4), 0.0f);
}

// Tracing starts at verbosity 5. The bin is printed in argument order, element, view, sinogram,
// and the time bin 7 of the scatter call does not appear.
TEST(Rates, TraceLinesAboveVerbose4) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Prepare(conversion, 3, 2, 2);
  conversion.hasRandoms = conversion.hasScatter = conversion.hasNormalization = true;
  conversion.duration = 1;
  conversion.verbose = 5;
  oCapturedOutput captured;
  conversion.ComputeScatterRate(1, 0, 2, 7);
  conversion.ComputeRandomRate(1, 0, 2);
  conversion.ComputeNormalizationFactor(1, 0, 2);
  // At exactly 4 this call must add nothing, so the expected text holds a single random line.
  conversion.verbose = 4;
  conversion.ComputeRandomRate(1, 0, 2);
  captured.Stop();
  EXPECT_EQ(captured.Out(),
            "oSinoModeCreation::ComputeScatterRate() -> Compute rate for bin [1;0;2]\n"
            "oSinoModeCreation::ComputeRandomRate() -> Compute rate for bin [1;0;2]\n"
            "oSinoModeCreation::ComputeNormalizationFactor() -> Compute factor for bin [1;0;2]\n");
}

TEST(Totals, TotalRandom) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Prepare(conversion, 3, 2, 2);
  {
    oCapturedOutput captured;
    EXPECT_EQ(conversion.ComputeTotalRandom(), 1);
    captured.Stop();
    EXPECT_EQ(captured.Out(), "oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts\n");
    EXPECT_EQ(captured.Err(),
              "***** oSinoModeCreation::ComputeTotalRandom() -> Cannot compute total random before loading randoms "
              "!\n");
  }
  conversion.hasRandoms = true;
  conversion.randoms.At(0, 0, 0) = 1.25f;
  conversion.randoms.At(2, 1, 1) = -0.5f;
  conversion.randoms.At(1, 0, 1) = 1000000.0f;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ComputeTotalRandom(), 0);
  captured.Stop();
  // The sum 1.25 - 0.5 + 1000000 includes the negative bin. The field keeps the fraction, although
  // the console shows 1e+06 with its six digits.
  EXPECT_EQ(conversion.totalRandom, 1000000.75);
  EXPECT_EQ(captured.Out(),
            "oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts\n"
            "  --> Total un-normalized counts: 1e+06\n");
}

// Once the list-mode statistics have raised the console precision, the
// totals follow it on standard output (the log keeps six digits).
TEST(Totals, TotalRandomFollowsTheConsolePrecision) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Prepare(conversion, 3, 2, 2);
  conversion.hasRandoms = true;
  conversion.randoms.At(1, 0, 1) = 1000000.75f;
  // The precision outlives this test, so the old value is kept and put back before the checks.
  // Otherwise later tests that expect six digits would depend on the order in which tests run.
  const int previous = GetConsolePrecision();
  SetConsolePrecision(10);
  oCapturedOutput captured;
  const int status = conversion.ComputeTotalRandom();
  captured.Stop();
  SetConsolePrecision(previous);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(captured.Out(),
            "oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts\n"
            "  --> Total un-normalized counts: 1000000.75\n");
}

// Needs scatter and normalization together, so the first call fails with scatter alone. After
// that, only the element with factor 2 may count: 0, -1 and NaN are not above 0, and dividing by
// them would spoil the sum.
TEST(Totals, TotalScatterSkipsBinsWithoutFactor) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Prepare(conversion, 2, 1, 4);
  conversion.hasScatter = true;
  {
    oCapturedOutput captured;
    EXPECT_EQ(conversion.ComputeTotalScatter(), 1);
    captured.Stop();
    EXPECT_EQ(captured.Err(),
              "***** oSinoModeCreation::ComputeTotalScatter() -> Cannot compute total scatter before loading scatters "
              "and normalization !\n");
  }
  conversion.hasNormalization = true;
  // Sinograms 0 and 1 are planes 0 and 1. Factors: 2, 0, -1, NaN per sinogram.
  for (int s = 0; s < 2; ++s) {
    conversion.normalization.At(s, 0, 0) = 2.0f;
    conversion.normalization.At(s, 0, 1) = 0.0f;
    conversion.normalization.At(s, 0, 2) = -1.0f;
    conversion.normalization.At(s, 0, 3) = std::nanf("");
    for (int t = 0; t < 13; ++t) {
      for (int e = 0; e < 4; ++e) conversion.scatterPerTOF.At(t, s, 0, e) = 1.0f + s;
    }
  }
  conversion.totalPrompts = 1000;
  conversion.totalDelays = 100;
  // A total of 0 makes the method fall back to the header's delays, so R is 100 and the random
  // proportion is 100 x 100 / 1000 = 10 %.
  conversion.totalRandom = 0.0;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ComputeTotalScatter(), 0);
  captured.Stop();
  // 13 x (1 / 2) + 13 x (2 / 2)
  EXPECT_EQ(conversion.totalScatter, 19.5);
  const double S = 19.5, P = 1000.0, R = 100.0;
  EXPECT_EQ(captured.Out(),
            "oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts\n"
            "  --> Total un-normalized scatter counts: 19.5\n"
            "  --> Random proportion: " +
                FormatNumber(R * 100.0 / P) + " %\n" + "  --> Scatter proportion: " + FormatNumber(100.0 * S / P) +
                " %\n" + "  --> Scatter fraction: " + FormatNumber(100.0 * S / (P - R)) + " %\n" +
                "  --> Trues / Prompts: " + FormatNumber(((P - R) - S) * 100.0 / P) + " %\n");
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Random proportion: 10 %"));
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Trues / Prompts: 88.05 %"));

  // A non-zero randoms total replaces the header's delays; no prompts gives
  // infinite proportions, written as such.
  conversion.totalRandom = 50.0;
  // P - R is now 0 - 50 = -50 and must not wrap around as an unsigned difference would; the
  // scatter fraction becomes 1950 / -50 = -39 %.
  conversion.totalPrompts = 0;
  oCapturedOutput second;
  EXPECT_EQ(conversion.ComputeTotalScatter(), 0);
  second.Stop();
  EXPECT_TRUE(HasLine(second.Out(), "  --> Random proportion: " + FormatNumber(50.0 * 100.0 / 0.0) + " %"));
  EXPECT_TRUE(HasLine(second.Out(), "  --> Scatter fraction: " + FormatNumber(100.0 * 19.5 / -50.0) + " %"));

  // Each quotient is single precision, widened before it is added: with a
  // factor of 3 the sum is 13 x 0.3333333432674408 + 13 x 0.6666666865348816
  // in double, where double quotients would give 12.999999999999996.
  for (int s = 0; s < 2; ++s) conversion.normalization.At(s, 0, 0) = 3.0f;
  oCapturedOutput third;
  EXPECT_EQ(conversion.ComputeTotalScatter(), 0);
  third.Stop();
  // The total starts again from zero on each call, since the 19.5 of the calls before is not part
  // of it.
  EXPECT_EQ(conversion.totalScatter, 13.000000387430191);
}

// Verbosity 0 silences the banners and totals but not the errors, as the unknown model at the end
// still writes its message. The factors are all 0 here, so the scatter sum skips every bin and
// still succeeds.
TEST(Totals, SilentAtVerbose0AndModelCheck) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Prepare(conversion, 2, 1, 2);
  conversion.hasScatter = conversion.hasNormalization = conversion.hasRandoms = true;
  {
    oCapturedOutput captured;
    EXPECT_EQ(conversion.ComputeTotalRandom(), 0);
    EXPECT_EQ(conversion.ComputeTotalScatter(), 0);
    captured.Stop();
    EXPECT_EQ(captured.Out(), "");
  }
  conversion.scanner->scannerModelID = 1;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ComputeTotalScatter(), 1);
  captured.Stop();
  EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::ComputeTotalScatter() -> Unknown scanner model !\n");
}

// A fraction of -1 means that no rescaling is wanted. The method then returns success before it
// prints or touches anything, and it does not need the prompts, which are neither allocated nor
// flagged here.
TEST(ScatterFraction, OffInTheConverter) {
  oSinoModeCreation conversion("mct", 1, true, 1, 3, 1.0);
  Prepare(conversion, 2, 1, 2);
  conversion.hasScatter = true;
  conversion.scatterPerTOF.At(0, 0, 0, 0) = 3.0f;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ApplyScatterFraction(), 0);
  captured.Stop();
  EXPECT_EQ(captured.Out(), "");
  EXPECT_EQ(conversion.scatterFraction, -1.0);
  EXPECT_EQ(conversion.scatterPerTOF.At(0, 0, 0, 0), 3.0f);
}

// Scatter is scaled so that its total becomes the given share of the net trues, prompts minus
// randoms. Here 13 is scaled to 38 x 0.5 = 19. Normalization is not loaded, so scatter is summed
// as it stands.
TEST(ScatterFraction, RescalesToTheGivenFraction) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Prepare(conversion, 2, 1, 2);
  // Prepare does not allocate the prompts, so the test does it with the same sizes.
  ASSERT_EQ(conversion.promptsSummedOverTOF.Allocate(1, 2, 1, 2), 0);
  conversion.hasPrompts = conversion.hasRandoms = conversion.hasScatter = true;
  for (int s = 0; s < 2; ++s) {
    for (int e = 0; e < 2; ++e) {
      // The prompt value is cut to a whole number before it is added, so the four bins give 40 and
      // not 42.8.
      conversion.promptsSummedOverTOF.At(s, 0, e) = 10.7f;  // adds 10
      conversion.randoms.At(s, 0, e) = 0.5f;
    }
  }
  for (int t = 0; t < 13; ++t) conversion.scatterPerTOF.At(t, 1, 0, 1) = 1.0f;
  conversion.scatterFraction = 0.5;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ApplyScatterFraction(), 0);
  captured.Stop();
  // T = 40 - 4 x 0.5 = 38, S = 13, u = 38 x 0.5 / 13
  const double scale = 38.0 * 0.5 / 13.0;
  // One common factor, about 1.46, applies to the stored values; the product is formed in double
  // and rounded to float once. Empty bins stay 0.
  EXPECT_EQ(conversion.scatterPerTOF.At(5, 1, 0, 1), static_cast<float>(1.0 * scale));
  EXPECT_EQ(conversion.scatterPerTOF.At(5, 1, 0, 0), 0.0f);
  EXPECT_EQ(captured.Out(),
            "oSinoModeCreation::ApplyScatterFraction() -> Apply scatter fraction 0.5\n"
            "  --> Total net-trues: 38\n"
            "  --> Total un-normalized scatters: 13\n"
            "  --> Scale factor: " +
                FormatNumber(scale) + "\n");
}

// With the normalization loaded, the scatter of a bin is taken over its
// factor, and a bin whose factor is not above 0 adds nothing; the rescaled
// values are double products rounded to float.
TEST(ScatterFraction, NormalizedScatterLeavesOutBinsWithoutFactor) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Prepare(conversion, 2, 1, 2);
  ASSERT_EQ(conversion.promptsSummedOverTOF.Allocate(1, 2, 1, 2), 0);
  conversion.hasPrompts = conversion.hasRandoms = conversion.hasScatter = conversion.hasNormalization = true;
  for (int s = 0; s < 2; ++s) {
    for (int e = 0; e < 2; ++e) {
      conversion.promptsSummedOverTOF.At(s, 0, e) = 10.7f;
      conversion.randoms.At(s, 0, e) = 0.5f;
    }
  }
  // Sinogram 0 keeps the zero factors from Prepare, and its scatter is 0 as well. Net trues still
  // count all four bins, so T remains 38 whatever the factors are.
  conversion.normalization.At(1, 0, 0) = 0.0f;
  conversion.normalization.At(1, 0, 1) = 2.0f;
  for (int t = 0; t < 13; ++t) {
    conversion.scatterPerTOF.At(t, 1, 0, 0) = 1.0f;
    conversion.scatterPerTOF.At(t, 1, 0, 1) = 2.5f;
  }
  conversion.scatterFraction = 0.5;
  oCapturedOutput captured;
  EXPECT_EQ(conversion.ApplyScatterFraction(), 0);
  captured.Stop();
  // S = 13 x 2.5 / 2 = 16.25, u = 38 x 0.5 / 16.25 = 1.16923...
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Total un-normalized scatters: 16.25")) << captured.Out();
  EXPECT_EQ(conversion.scatterPerTOF.At(5, 1, 0, 1), 2.923076868057251f);
  // A bin without a usable factor is left out of the sum S only. Its stored scatter is still
  // rescaled, here from 1 to about 1.169.
  EXPECT_EQ(conversion.scatterPerTOF.At(5, 1, 0, 0), 1.1692308187484741f);
}

}  // namespace
