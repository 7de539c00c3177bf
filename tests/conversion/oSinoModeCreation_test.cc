/*
 * Checks the set-up stage of a conversion object and the four-level float array used for
 * sinograms. Construction leaves the sizes at -1 and the table pointer null; the input flag and
 * the sizes have to be set before InitConversionTable, which builds the table and compares the
 * sizes with its own. Refusals are checked by status 1 together with the error line, while the
 * verbose level given to the constructor governs the progress lines.
 */
#include "oSinoModeCreation.hh"

#include <gtest/gtest.h>

#include <vector>

#include "VelqorTestSupport.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

namespace {

TEST(SinoModeCreation, ConstructorDefaultsAndSeed) {
  oSinoModeCreation conversion("mct", 1, true, 12345, 0, 1.5);
  EXPECT_EQ(conversion.seed, 12345u);
  EXPECT_EQ(conversion.writingMode, 1);
  EXPECT_TRUE(conversion.isExactSiddon);
  EXPECT_EQ(conversion.calibrationFactor, 1.5);
  EXPECT_EQ(conversion.span, -1);
  EXPECT_EQ(conversion.nbSinograms, -1);
  EXPECT_EQ(conversion.nbViews, -1);
  EXPECT_EQ(conversion.nbRadialElements, -1);
  EXPECT_EQ(conversion.maxRingDiff, -1);
  EXPECT_EQ(conversion.deadTimeFactor, 1.0f);
  EXPECT_EQ(conversion.isotopeName, "INF");
  EXPECT_EQ(conversion.patientOrientation, "UNKNOWN");
  EXPECT_TRUE(conversion.hasHalfVoxelShift);
  EXPECT_EQ(conversion.attenuationInputKind, -1);
  EXPECT_EQ(conversion.scatterFraction, -1.0);
  EXPECT_EQ(conversion.orientationSignX, 0.0);
  EXPECT_FALSE(conversion.hasInputCounts);
  ASSERT_NE(conversion.scanner, nullptr);
  EXPECT_EQ(conversion.scanner->scannerModelID, SCANNER_MODEL_MCT);
  EXPECT_EQ(conversion.conversionTable, nullptr);
  oSinoModeCreation negative("mct", 1, false, -1, 0, 1.0);
  EXPECT_FALSE(negative.isExactSiddon);
}

TEST(SinoModeCreation, ConstructAndDestroyLines) {
  struct Case {
    int verbose;
    bool construct;
    bool destroy;
  };
  // The two lines follow different rules: the constructor's appears at the non-zero levels, -1
  // included, the destructor's at the positive ones.
  for (const Case& c : std::vector<Case>{{0, false, false}, {-1, true, false}, {1, true, true}, {3, true, true}}) {
    // The object lives in an inner block, so its destructor runs, and prints, before the capture
    // stops.
    oCapturedOutput captured;
    { oSinoModeCreation conversion("mct", 1, true, 1, c.verbose, 1.0); }
    captured.Stop();
    EXPECT_EQ(HasLine(captured.Out(), "oSinoModeCreation::Constructor() -> Construct"), c.construct) << c.verbose;
    EXPECT_EQ(HasLine(captured.Out(), "oSinoModeCreation::Destructor() -> Destroy"), c.destroy) << c.verbose;
    if (c.verbose == 0) {
      EXPECT_EQ(captured.Out(), "");
    }
  }
}

TEST(SinoModeCreation, InitConversionTableBeforeInputs) {
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  oCapturedOutput captured;
  // The heading is printed before the input check, and a refusal leaves the table pointer null.
  EXPECT_EQ(conversion.InitConversionTable(), 1);
  captured.Stop();
  EXPECT_EQ(captured.Out(), "oSinoModeCreation::InitConversionTable() -> Initialize tables\n");
  EXPECT_EQ(
      captured.Err(),
      "***** oSinoModeCreation::InitConversionTable() -> Cannot initialize conversion table before net trues !\n");
  EXPECT_EQ(conversion.conversionTable, nullptr);
}

TEST(SinoModeCreation, InitConversionTable) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  conversion.hasInputCounts = true;
  // These are the table's own dimensions, the largest sizes it accepts.
  conversion.nbSinograms = 621;
  conversion.nbViews = 168;
  conversion.nbRadialElements = 400;
  EXPECT_EQ(conversion.InitConversionTable(), 0);
  ASSERT_NE(conversion.conversionTable, nullptr);
  EXPECT_EQ(conversion.conversionTable->mashing, 2);
  conversion.scanner->scannerModelID = 1;
  oCapturedOutput captured;
  // The model is checked again on this second call, so a table built earlier does not let it pass.
  EXPECT_EQ(conversion.InitConversionTable(), 1);
  captured.Stop();
  EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitConversionTable() -> Unknown scanner model !\n");
}

TEST(SinoModeCreation, InitConversionTableRefusesInputsBeyondTheTable) {
  struct Case {
    int sinograms, views, elements;
  };
  // Each case goes one past a single dimension and keeps the other two at their limit, so a
  // missing comparison shows up alone. The message lists them in reverse order: elements, views,
  // sinograms.
  for (const Case& c : std::vector<Case>{{622, 168, 400}, {621, 169, 400}, {621, 168, 401}}) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    conversion.hasInputCounts = true;
    conversion.nbSinograms = c.sinograms;
    conversion.nbViews = c.views;
    conversion.nbRadialElements = c.elements;
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitConversionTable(), 1);
    captured.Stop();
    EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitConversionTable() -> Input sinogram dimensions [" +
                                  std::to_string(c.elements) + ";" + std::to_string(c.views) + ";" +
                                  std::to_string(c.sinograms) +
                                  "] exceed those of the conversion table [400;168;621] !\n");
  }
}

TEST(SinoModeCreation, InitCrystalMap) {
  for (bool flag : {true, false}) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitCrystalMap("", flag), 0);
    captured.Stop();
    EXPECT_EQ(captured.Out(), "");
    ASSERT_EQ(conversion.scanner->crystalX1.size(), static_cast<std::size_t>(conversion.scanner->nbCrystals));
  }
  oSinoModeCreation a("mct", 1, true, 1, 0, 1.0);
  oSinoModeCreation b("mct", 1, true, 1, 0, 1.0);
  a.InitCrystalMap("", true);
  b.InitCrystalMap("", false);
  EXPECT_EQ(a.scanner->crystalZ1, b.scanner->crystalZ1);
  oTestFolder folder;
  oSinoModeCreation missing("mct", 1, true, 1, 0, 1.0);
  oCapturedOutput captured;
  // No map is created in the folder, so the read fails. One line is looked for rather than the
  // whole text, which leaves room for other messages.
  EXPECT_EQ(missing.InitCrystalMap(folder.File("none.map"), true), 1);
  captured.Stop();
  EXPECT_TRUE(HasLine(captured.Err(),
                      "***** oSinoModeCreation::InitCrystalMap() -> An error occured when reading the crystal map !"));
}

TEST(SinogramArray, ShapesAndIndexing) {
  oSinogramArray array;
  EXPECT_FALSE(array.IsAllocated());
  ASSERT_EQ(array.Allocate(2, 3, 4, 5), 0);
  EXPECT_TRUE(array.IsAllocated());
  EXPECT_EQ(array.GetNbValues(), 120u);
  // The last dimension varies fastest: ((1 x 3 + 2) x 4 + 3) x 5 + 4 = 119, the last of 120
  // values. One sinogram takes 4 x 5 = 20 values.
  EXPECT_EQ(array.Index(1, 2, 3, 4), 119u);
  EXPECT_EQ(array.Index(0, 1, 0, 0), 20u);
  array.At(1, 0, 2, 3) = 7.0f;
  // Level 1 starts after 3 x 4 x 5 = 60 values, and view 2, element 3 lies 2 x 5 + 3 = 13 further
  // on.
  EXPECT_EQ(array.Data()[60 + 13], 7.0f);
  EXPECT_EQ(array.Row(1, 0, 2)[3], 7.0f);
  EXPECT_EQ(array.At(0, 0, 0, 0), 0.0f);
  // A level of 0 or less holds no value at all.
  for (int count : {0, -1}) {
    // Allocating again replaces the 120 values. An empty array still counts as allocated, and
    // GetNbSinograms returns the requested count unchanged, even -1.
    ASSERT_EQ(array.Allocate(13, count, 2, 3), 0);
    EXPECT_TRUE(array.IsAllocated());
    EXPECT_EQ(array.GetNbValues(), 0u);
    EXPECT_EQ(array.GetNbSinograms(), count);
  }
  array.Release();
  EXPECT_FALSE(array.IsAllocated());
}

}  // namespace
