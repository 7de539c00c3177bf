/*
 * Checks how oScanner is built and what numbers it holds. Construction by name or by integer gives
 * the mCT model, while an unknown name ends the process. Initialize takes the basic counts and
 * sizes, derives the rest and empties the crystal coordinates; ComputeUniformCrystalMap fills
 * those coordinates later, and ComputeDiagCoordinates gives the same values for a single crystal.
 * Console lines depend on verbose, which the constructor and Initialize both store and the
 * destructor reads, so several tests set it to 0 before the scanner goes out of scope.
 */
#include "oScanner.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ScannerTestSupport.hh"

namespace {

using scanner_test::Capture;

// Expected console text is compared as whole strings, so spaces, order and newlines all count.
const char kConstructLine[] = "oScanner::Constructor() -> Construct\n";
const char kInitializeLine[] = "oScanner::Initialize() ...\n";
const char kCountLine[] = "  --> Total number of crystals: 32448  [624;52]\n";
const char kDestroyLine[] = "oScanner::Destructor() -> Destroy\n";

// The Construct line appears for a verbose level other than 0, negative ones included, whereas the
// two lines of Initialize need a level above 0. That is why -1 gives one line and 1 gives three.
TEST(oScannerTest, ConstructionLinesFollowTheVerboseLevel) {
  struct Case {
    const char* name;
    int verbose;
    std::string expected;
  };
  const std::string all = std::string(kConstructLine) + kInitializeLine + kCountLine;
  const Case cases[] = {
      {"silent at 0", 0, ""},
      {"negative shows only Construct", -1, kConstructLine},
      {"very negative shows only Construct", -7, kConstructLine},
      {"level 1 shows all three", 1, all},
      {"level 2 shows all three", 2, all},
      {"level 3 shows all three", 3, all},
  };
  for (const Case& c : cases) {
    // Held by pointer so that construction and destruction can be captured separately; a local
    // object would write its Destroy line at the end of the scope, outside the capture.
    std::unique_ptr<oScanner> scanner;
    const auto captured = Capture([&] { scanner = std::make_unique<oScanner>("mct", c.verbose); });
    EXPECT_EQ(captured.out, c.expected) << c.name;
    EXPECT_EQ(captured.err, "") << c.name;
    EXPECT_EQ(scanner->verbose, c.verbose) << c.name;
    Capture([&] { scanner.reset(); });
  }
}

// Unlike the Construct line, the Destroy line is not written for a negative level.
TEST(oScannerTest, DestructionLineAboveZeroOnly) {
  struct Case {
    const char* name;
    int verbose;
    std::string expected;
  };
  const Case cases[] = {{"negative", -1, ""}, {"zero", 0, ""}, {"one", 1, kDestroyLine}, {"three", 3, kDestroyLine}};
  for (const Case& c : cases) {
    std::unique_ptr<oScanner> scanner;
    Capture([&] { scanner = std::make_unique<oScanner>("mct", c.verbose); });
    const auto captured = Capture([&] { scanner.reset(); });
    EXPECT_EQ(captured.out, c.expected) << c.name;
  }
}

// The integer does not select a model: 12345 still yields the mCT. The scanner lives inside the
// lambda, so the empty output covers its destructor too.
TEST(oScannerTest, IntConstructorBuildsTheMct) {
  const auto captured = Capture([] {
    oScanner scanner(12345, 0);
    EXPECT_EQ(scanner.scannerModelID, SCANNER_MODEL_MCT);
    EXPECT_EQ(scanner.nbCrystals, 32448);
    EXPECT_TRUE(scanner.crystalMapFileName.empty());
  });
  EXPECT_EQ(captured.out, "");
}

// The constructor exits instead of reporting a status, so EXPECT_EXIT runs it in a child process
// and matches the text as a regular expression against stderr. Names must match exactly, case and
// blanks included. Both levels are tried because the error must appear even when verbose is 0.
TEST(oScannerDeathTest, UnknownNamesEndTheProcessWithStatusOne) {
  struct Case {
    const char* name;
    std::string scannerName;
    std::string expectedError;
  };
  const Case cases[] = {
      {"upper case", "MCT", "Unknown scanner name 'MCT' or not yet supported !"},
      {"trailing blank", "mct ", "Unknown scanner name 'mct ' or not yet supported !"},
      {"empty", "", "Unknown scanner name '' or not yet supported !"},
      {"other model", "vision", "Unknown scanner name 'vision' or not yet supported !"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(oScanner(c.scannerName, 1), ::testing::ExitedWithCode(1), c.expectedError) << c.name;
    EXPECT_EXIT(oScanner(c.scannerName, 0), ::testing::ExitedWithCode(1), c.expectedError) << c.name;
  }
}

// The counts hang together: 48 heads * 13 crystals = 624 per ring, 4 blocks * 13 = 52 rings, 624 *
// 52 = 32448 crystals. With gaps, 48 * (13 + 1) = 672 per ring and 52 + 3 = 55 rings, so 36960.
// Bins per sinogram are 400 * 168 = 67200, and 109 planes equal 2 * 55 - 1.
TEST(oScannerTest, ModelTableHoldsTheMctValues) {
  oScanner s("mct", 0);
  struct IntCase {
    const char* name;
    int value;
    int expected;
  };
  const IntCase ints[] = {
      {"scannerModelID", s.scannerModelID, 7},
      {"modelExtraCount", s.modelExtraCount, 32},
      {"nbHeads", s.nbHeads, 48},
      {"nbAxialBlocksPerHead", s.nbAxialBlocksPerHead, 4},
      {"nbTransaxialBlocksPerHead", s.nbTransaxialBlocksPerHead, 1},
      {"nbAxialCrystalsPerBlock", s.nbAxialCrystalsPerBlock, 13},
      {"nbTransaxialCrystalsPerBlock", s.nbTransaxialCrystalsPerBlock, 13},
      {"nbLayers", s.nbLayers, 1},
      {"nbCrystalsPerRing", s.nbCrystalsPerRing, 624},
      {"nbRings", s.nbRings, 52},
      {"nbCrystals", s.nbCrystals, 32448},
      {"nbGapCrystalsBetweenHeads", s.nbGapCrystalsBetweenHeads, 1},
      {"nbGapRingsBetweenBlocks", s.nbGapRingsBetweenBlocks, 1},
      {"nbGapCrystalsBetweenBlocks", s.nbGapCrystalsBetweenBlocks, 0},
      {"nbCrystalsPerRingWithGaps", s.nbCrystalsPerRingWithGaps, 672},
      {"nbRingsWithGaps", s.nbRingsWithGaps, 55},
      {"nbCrystalsWithGaps", s.nbCrystalsWithGaps, 36960},
      {"nbTransaxialCrystalsPerHead", s.nbTransaxialCrystalsPerHead, 13},
      {"nbTOFBins", s.nbTOFBins, 13},
      {"nbImageVoxelsX", s.nbImageVoxelsX, 200},
      {"nbImageVoxelsY", s.nbImageVoxelsY, 200},
      {"nbImageVoxelsZ", s.nbImageVoxelsZ, 109},
      {"nbRadialElements", s.nbRadialElements, 400},
      {"nbViews", s.nbViews, 168},
      {"nbBinsPerSinogram", s.nbBinsPerSinogram, 67200},
      {"nbPlanes", s.nbPlanes, 109},
  };
  for (const IntCase& c : ints) EXPECT_EQ(c.value, c.expected) << c.name;

  struct FloatCase {
    const char* name;
    float value;
    float expected;
  };
  // EXPECT_EQ compares floats bit for bit in effect, so reordering a sum in the scanner code can
  // break a row. For example, blockSizeAxial is 13 * 4 + 12 * 0.017462963, and axialFOV is 4 such
  // blocks plus 3 gaps of 4.034926.
  const FloatCase floats[] = {
      {"ringRadius", s.ringRadius, 427.6f},
      {"meanDOI", s.meanDOI, 9.6f},
      {"crystalSizeAxial", s.crystalSizeAxial, 4.0f},
      {"crystalSizeTransaxial", s.crystalSizeTransaxial, 4.0f},
      {"crystalSizeDepth", s.crystalSizeDepth, 20.0f},
      {"crystalGapAxial", s.crystalGapAxial, 0.017462963f},
      {"crystalGapTransaxial", s.crystalGapTransaxial, 0.01f},
      {"blockSizeAxial", s.blockSizeAxial, 52.209557f},
      {"blockSizeTransaxial", s.blockSizeTransaxial, 52.12f},
      {"blockGapAxial", s.blockGapAxial, 4.034926f},
      {"blockGapTransaxial", s.blockGapTransaxial, 0.0f},
      {"headSizeTransaxial", s.headSizeTransaxial, 52.12f},
      {"axialFOV", s.axialFOV, 220.94301f},
      {"radialBinSize", s.radialBinSize, 2.005f},
      {"TOFResolution", s.TOFResolution, 580.0f},
      {"TOFBinSize", s.TOFBinSize, 312.5f},
      {"modelExtraLength", s.modelExtraLength, 125.674f},
      {"imageFOVX", s.imageFOVX, 814.566f},
      {"imageFOVY", s.imageFOVY, 814.566f},
      {"imageFOVZ", s.imageFOVZ, 220.943f},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(c.value, c.expected) << c.name;

  // Construction leaves the maps empty; they get their content from the later Process and Compute
  // calls.
  EXPECT_TRUE(s.crystalEfficiency.empty());
  EXPECT_TRUE(s.crystalMapFileName.empty());
  EXPECT_TRUE(s.crystalX1.empty());
  EXPECT_TRUE(s.crystalY1.empty());
  EXPECT_TRUE(s.crystalZ1.empty());
  EXPECT_TRUE(s.crystalX2.empty());
  EXPECT_TRUE(s.crystalY2.empty());
  EXPECT_TRUE(s.crystalZ2.empty());
  EXPECT_TRUE(s.crystalExtraValue.empty());
}

// axialFOV is summed from block sizes and gaps, while imageFOVZ is given directly as 220.943f, so
// rounding leaves them one float apart. Do not treat the two as interchangeable in an exact
// comparison.
TEST(oScannerTest, AxialFovIsOneUnitInTheLastPlaceAboveImageFovZ) {
  oScanner s("mct", 0);
  EXPECT_NE(s.axialFOV, s.imageFOVZ);
  EXPECT_EQ(std::nextafter(s.imageFOVZ, 1000.0f), s.axialFOV);
}

// Initialize with the mCT's 34 values computes exactly the values that the
// constructor stores.
void InitializeAsMct(oScanner& s, int verbose) {
  // Arguments are matched by position alone, and many neighbours share a type, so two swapped
  // values would compile without an error. The verbose level is the fourth from the end, ahead of
  // the three time-of-flight values. Block sizes and axialFOV are not passed, as Initialize
  // derives them.
  s.Initialize(48, 4, 1, 13, 13, 1, 1, 1, 0, 427.6f, 9.6f, 4.0f, 4.0f, 20.0f, 0.017462963f, 0.01f, 4.034926f, 0.0f, 400,
               168, 2.005f, 814.566f, 814.566f, 220.943f, 125.674f, 200, 200, 109, SCANNER_MODEL_MCT, 32, verbose, 13,
               580.0f, 312.5f);
}

TEST(oScannerTest, InitializeDerivesTheMctValues) {
  oScanner reference("mct", 0);
  oScanner s("mct", 0);
  // The scanner already holds mCT values from its constructor, so some derived fields are spoiled
  // first; they can match the reference again only if Initialize really computes them. The three
  // entries put in crystalX1 show in the same way that old coordinates are dropped.
  s.nbCrystals = 0;
  s.axialFOV = 0.0f;
  s.blockSizeAxial = 0.0f;
  s.blockSizeTransaxial = 0.0f;
  s.headSizeTransaxial = 0.0f;
  s.nbPlanes = 0;
  s.crystalX1.assign(3, 1.0f);
  InitializeAsMct(s, 0);
  EXPECT_EQ(s.nbCrystalsPerRing, reference.nbCrystalsPerRing);
  EXPECT_EQ(s.nbRings, reference.nbRings);
  EXPECT_EQ(s.nbCrystals, reference.nbCrystals);
  EXPECT_EQ(s.nbCrystalsPerRingWithGaps, reference.nbCrystalsPerRingWithGaps);
  EXPECT_EQ(s.nbRingsWithGaps, reference.nbRingsWithGaps);
  EXPECT_EQ(s.nbCrystalsWithGaps, reference.nbCrystalsWithGaps);
  EXPECT_EQ(s.nbTransaxialCrystalsPerHead, reference.nbTransaxialCrystalsPerHead);
  EXPECT_EQ(s.nbPlanes, reference.nbPlanes);
  EXPECT_EQ(s.nbBinsPerSinogram, reference.nbBinsPerSinogram);
  EXPECT_EQ(s.blockSizeAxial, reference.blockSizeAxial);
  EXPECT_EQ(s.blockSizeTransaxial, reference.blockSizeTransaxial);
  EXPECT_EQ(s.headSizeTransaxial, reference.headSizeTransaxial);
  EXPECT_EQ(s.axialFOV, reference.axialFOV);
  EXPECT_EQ(s.imageFOVZ, reference.imageFOVZ);
  EXPECT_EQ(s.modelExtraLength, reference.modelExtraLength);
  EXPECT_EQ(s.scannerModelID, SCANNER_MODEL_MCT);
  EXPECT_EQ(s.modelExtraCount, 32);
  EXPECT_EQ(s.radialBinSize, 2.005f);
  EXPECT_TRUE(s.crystalX1.empty());
}

// One scanner serves all cases, since Initialize can be called again and replaces the verbose
// level each time. At -1 nothing is written, as the Construct line belongs to the constructor.
TEST(oScannerTest, InitializeWritesItsLinesButNoConstructLine) {
  oScanner s("mct", 0);
  struct Case {
    const char* name;
    int verbose;
    std::string expected;
  };
  const Case cases[] = {
      {"zero", 0, ""},
      {"negative", -1, ""},
      {"one", 1, std::string(kInitializeLine) + kCountLine},
  };
  for (const Case& c : cases) {
    const auto captured = Capture([&] { InitializeAsMct(s, c.verbose); });
    EXPECT_EQ(captured.out, c.expected) << c.name;
    EXPECT_EQ(s.verbose, c.verbose) << c.name;
  }
  // The last case leaves level 1 behind, which would make the destructor write its line.
  s.verbose = 0;
}

TEST(oScannerTest, CrystalIdOfTheWorkedExample) {
  // layer 0, axial block 1, axial crystal 0, head 2, transaxial block 0,
  // transaxial crystal 5: its diagonal sits at crystal ID 8143 of the map.
  oScanner s("mct", 0);
  // Ring 1 * 13 + 0 = 13 and transaxial index (2 * 1 + 0) * 13 + 5 = 31, so the ID is 13 * 624 +
  // 31 = 8143. These indices count real crystals, without gaps.
  const int ring = 1 * s.nbAxialCrystalsPerBlock + 0;
  const int transaxialIndex = (2 * s.nbTransaxialBlocksPerHead + 0) * s.nbTransaxialCrystalsPerBlock + 5;
  const int id = (0 * s.nbRings + ring) * s.nbCrystalsPerRing + transaxialIndex;
  EXPECT_EQ(id, 8143);
  EXPECT_EQ(id, 13 * 624 + 2 * 13 + 5);

  ASSERT_EQ(s.ComputeUniformCrystalMap(false), 0);
  float x1, y1, z1, x2, y2, z2;
  // The first six arguments follow the order layer, axial block, axial crystal, head, transaxial
  // block, transaxial crystal. The exact comparisons below require the map and this call to reach
  // identical floats.
  s.ComputeDiagCoordinates(0, 1, 0, 2, 0, 5, x1, y1, z1, x2, y2, z2, false);
  EXPECT_EQ(s.crystalX1[8143], x1);
  EXPECT_EQ(s.crystalY1[8143], y1);
  EXPECT_EQ(s.crystalZ1[8143], z1);
  EXPECT_EQ(s.crystalX2[8143], x2);
  EXPECT_EQ(s.crystalY2[8143], y2);
  EXPECT_EQ(s.crystalZ2[8143], z2);
}

// For span 11, segment 0 has 2 * 52 - 1 = 103 sinograms. Each further pair of segments starts at
// ring difference 6, 17, 28, 39 or 50 and adds 91, 69, 47, 25 or 3 per side. A maximum of 10 gives
// 103 + 2 * 91 = 285, 49 gives 567, and 50 just opens the last pair for 573.
TEST(oScannerTest, NumberOfSinogramsForSpanAndMaximumRingDifference) {
  oScanner s("mct", 0);
  struct Case {
    const char* name;
    int span;
    int maxRingDiff;
    int expected;
  };
  // Two rows leave that pattern. Span 1 with no difference counts the 52 direct planes alone, not
  // 103. Span 4 up to 7 matches pairs starting at differences 2 and 6: 103 + 2 * 99 + 2 * 91 =
  // 483.
  const Case cases[] = {
      {"mCT span 11, 49: nine segments", 11, 49, 567},
      {"difference equal to half: one segment", 11, 5, 103},
      {"negative difference: one segment", 11, -1, 103},
      {"three segments", 11, 10, 285},
      {"eleven segments", 11, 50, 573},
      {"span 1, no difference", 1, 0, 52},
      {"even span", 4, 7, 483},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.ComputeNbSinoFromSpanAndMaxRingDiff(c.span, c.maxRingDiff), c.expected) << c.name;
}

// A refused span returns 0, a count that callers can tell from a valid one, and names the span in
// the message. The result starts at -1 so that the 0 must come from the call.
TEST(oScannerTest, SpanBelowOneIsRefused) {
  oScanner s("mct", 0);
  for (int span : {0, -11}) {
    int result = -1;
    const auto captured = Capture([&] { result = s.ComputeNbSinoFromSpanAndMaxRingDiff(span, 49); });
    EXPECT_EQ(result, 0) << span;
    EXPECT_EQ(captured.err, "***** oScanner::ComputeNbSinoFromSpanAndMaxRingDiff() -> Span (" + std::to_string(span) +
                                ") must be at least 1 !\n")
        << span;
  }
}

}  // namespace
