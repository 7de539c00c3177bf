/*
 * Checks how oScanner fills, edits and writes its crystal efficiency map. ProcessCrystalEfficiency
 * has to run first: it sizes crystalEfficiency by layer, ring and crystal, and both
 * ProcessDeadBlocks and WriteCrystalEfficiency refuse to work while that map is missing.
 * ProcessDeadBlocks then sets the crystals of the chosen blocks to 0, and WriteCrystalEfficiency
 * dumps the map as raw floats into a folder that must already exist. Each test builds its own
 * scanner, compares console text through Capture where messages matter, and counts zeros to show
 * that nothing outside a dead block changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ScannerTestSupport.hh"
#include "oScanner.hh"

namespace {

using scanner_test::Capture;
using scanner_test::TempFolder;
using scanner_test::WorkingDirectory;

// Kept as a separate string because a digit typed right after \xB0 in the same literal would be
// read as part of the hex escape; the messages below append "0 !" or "1 !" at run time instead.
const std::string kDegree = "n\xC2\xB0";

// Exact float comparison is fine here, since the tests look for 0.0f and 1.0f, which are stored
// and not computed.
size_t CountValues(const oScanner& s, float value) {
  size_t count = 0;
  for (const auto& layer : s.crystalEfficiency)
    for (const auto& ring : layer)
      for (float v : ring)
        if (v == value) ++count;
  return count;
}

// Splits a flat crystal ID into layer, ring and crystal. With 624 crystals per ring, ID 8112 gives
// layer 0, ring 13, crystal 0. The map must already be computed and the ID must lie in 0 to 32447,
// as nothing here checks bounds.
float EfficiencyOf(const oScanner& s, int id) {
  const int perLayer = s.nbRings * s.nbCrystalsPerRing;
  return s.crystalEfficiency[static_cast<size_t>(id / perLayer)][static_cast<size_t>(
      (id / s.nbCrystalsPerRing) % s.nbRings)][static_cast<size_t>(id % s.nbCrystalsPerRing)];
}

// The map is sized in both cases: a refused request returns 1 but still leaves a full map of zeros
// behind, so a caller cannot tell failure from an empty map.
TEST(oScannerEfficiencyTest, UniformMapHoldsOnesAndOtherwiseFails) {
  struct Case {
    const char* name;
    bool uniform;
    int expectedStatus;
    float expectedValue;
    std::string expectedError;
  };
  const Case cases[] = {
      {"uniform", true, 0, 1.0f, ""},
      {"not uniform", false, 1, 0.0f, "***** oScanner::ProcessCrystalEfficiency() -> Scanner not yet supported !\n"},
  };
  for (const Case& c : cases) {
    oScanner s("mct", 0);
    // Neither expected status is -1, so the value compared below has to come from the call.
    int status = -1;
    const auto captured = Capture([&] { status = s.ProcessCrystalEfficiency("ignored", c.uniform); });
    EXPECT_EQ(status, c.expectedStatus) << c.name;
    EXPECT_EQ(captured.err, c.expectedError) << c.name;
    // These are ASSERTs because the next lines index into the vectors; a wrong size must stop the
    // test before an access out of bounds. Ring 51 is the last of the 52.
    ASSERT_EQ(s.crystalEfficiency.size(), 1u) << c.name;
    ASSERT_EQ(s.crystalEfficiency[0].size(), 52u) << c.name;
    ASSERT_EQ(s.crystalEfficiency[0][51].size(), 624u) << c.name;
    // 52 rings of 624 crystals make 32448, so this count leaves no room for another value.
    EXPECT_EQ(CountValues(s, c.expectedValue), 32448u) << c.name;
  }
}

TEST(oScannerEfficiencyTest, ProcessCrystalEfficiencyLineAboveZero) {
  oScanner s("mct", 0);
  s.verbose = 1;
  const auto captured = Capture([&] { s.ProcessCrystalEfficiency("", true); });
  EXPECT_EQ(captured.out, "oScanner::ProcessCrystalEfficiency() ...\n");
  // The destructor writes a line when verbose is above 0, so the level goes back to 0 to keep the
  // test output quiet.
  s.verbose = 0;
}

// Head 0, axial block 0 covers rings 0 to 12 and crystals 0 to 12, which is 13 * 13 = 169
// crystals.
TEST(oScannerEfficiencyTest, DeadBlockZeroesItsCrystalsOnly) {
  oScanner s("mct", 0);
  ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
  const int heads[] = {0};
  const int axial[] = {0};
  const int transaxial[] = {0};
  ASSERT_EQ(s.ProcessDeadBlocks(1, heads, axial, transaxial), 0);
  EXPECT_EQ(CountValues(s, 0.0f), 169u);
  for (int ring = 0; ring < 13; ++ring)
    for (int c = 0; c < 13; ++c) EXPECT_EQ(EfficiencyOf(s, ring * 624 + c), 0.0f) << ring << " " << c;
  // The three neighbours just outside the block: the first crystal of the next head, the first
  // ring of the next axial block, and the last crystal of ring 0, which would be hit if an index
  // wrapped round.
  EXPECT_EQ(EfficiencyOf(s, 13), 1.0f);
  EXPECT_EQ(EfficiencyOf(s, 13 * 624), 1.0f);
  EXPECT_EQ(EfficiencyOf(s, 623), 1.0f);
}

// Uses the highest head and axial block. Head 47 starts at crystal 47 * 13 = 611 and ends at 623;
// axial block 3 starts at ring 39 and ends at 51. The last two checks sit one ring below and one
// crystal before that corner.
TEST(oScannerEfficiencyTest, DeadBlockOfAnotherHeadAndAxialBlock) {
  oScanner s("mct", 0);
  ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
  const int heads[] = {47};
  const int axial[] = {3};
  const int transaxial[] = {0};
  ASSERT_EQ(s.ProcessDeadBlocks(1, heads, axial, transaxial), 0);
  EXPECT_EQ(CountValues(s, 0.0f), 169u);
  EXPECT_EQ(EfficiencyOf(s, 39 * 624 + 611), 0.0f);
  EXPECT_EQ(EfficiencyOf(s, 51 * 624 + 623), 0.0f);
  EXPECT_EQ(EfficiencyOf(s, 38 * 624 + 623), 1.0f);
  EXPECT_EQ(EfficiencyOf(s, 39 * 624 + 610), 1.0f);
}

// Blocks are handled one by one, and a bad index stops the loop without undoing earlier blocks:
// with heads {0, 48} block 0 is already zeroed when block 1 fails, hence 169 zeros and status 1.
// Within a block the head is tested first, then the axial index, then the transaxial index, and
// one message is written.
TEST(oScannerEfficiencyTest, DeadBlockIndicesOutOfRange) {
  struct Case {
    const char* name;
    std::vector<int> heads, axial, transaxial;
    std::string expectedError;
    size_t expectedZeros;
  };
  const std::string prefix = "***** oScanner::ProcessDeadBlocks() -> ";
  const Case cases[] = {
      {"second block head 48",
       {0, 48},
       {0, 0},
       {0, 0},
       prefix + "Head index (48) is out of range for dead block " + kDegree + "1 !\n",
       169},
      {"head -1", {-1}, {0}, {0}, prefix + "Head index (-1) is out of range for dead block " + kDegree + "0 !\n", 0},
      {"axial block 4",
       {0},
       {4},
       {0},
       prefix + "Axial block index (4) is out of range for dead block " + kDegree + "0 !\n",
       0},
      {"axial block -1",
       {0},
       {-1},
       {0},
       prefix + "Axial block index (-1) is out of range for dead block " + kDegree + "0 !\n",
       0},
      {"transaxial block 1",
       {0},
       {0},
       {1},
       prefix + "Transaxial block index (1) is out of range for dead block " + kDegree + "0 !\n",
       0},
      {"transaxial block -1",
       {0},
       {0},
       {-1},
       prefix + "Transaxial block index (-1) is out of range for dead block " + kDegree + "0 !\n",
       0},
      {"head tested before the axial block",
       {48},
       {4},
       {1},
       prefix + "Head index (48) is out of range for dead block " + kDegree + "0 !\n",
       0},
      {"axial block tested before the transaxial block",
       {0},
       {4},
       {1},
       prefix + "Axial block index (4) is out of range for dead block " + kDegree + "0 !\n",
       0},
  };
  for (const Case& c : cases) {
    // A fresh scanner per case keeps zeros of an earlier case out of the count.
    oScanner s("mct", 0);
    ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
    int status = 0;
    const auto captured = Capture([&] {
      status =
          s.ProcessDeadBlocks(static_cast<int>(c.heads.size()), c.heads.data(), c.axial.data(), c.transaxial.data());
    });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(captured.err, c.expectedError) << c.name;
    EXPECT_EQ(CountValues(s, 0.0f), c.expectedZeros) << c.name;
  }
}

// A count of exactly 0 stays silent even at level 3, while a negative count still writes the
// banner at level 1; both return 0 and leave the map alone.
TEST(oScannerEfficiencyTest, DeadBlockLinesFollowTheVerboseLevel) {
  const int heads[] = {2, 5};
  const int axial[] = {1, 3};
  const int transaxial[] = {0, 0};
  const std::string banner = "oScanner::ProcessDeadBlocks() ...\n";
  const std::string block0 =
      "oScanner::ProcessDeadBlocks() -> Dead block " + kDegree + " 0 for head 2 at position [1;0]\n";
  const std::string block1 =
      "oScanner::ProcessDeadBlocks() -> Dead block " + kDegree + " 1 for head 5 at position [3;0]\n";
  struct Case {
    const char* name;
    int verbose;
    int nbBlocks;
    std::string expected;
  };
  const Case cases[] = {
      {"no block writes nothing", 3, 0, ""},
      {"negative count: banner only", 1, -2, banner},
      {"level 0", 0, 2, ""},
      {"level 1: banner", 1, 2, banner},
      {"level 2: banner and blocks", 2, 2, banner + block0 + block1},
  };
  for (const Case& c : cases) {
    oScanner s("mct", 0);
    ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
    s.verbose = c.verbose;
    int status = -1;
    const auto captured = Capture([&] { status = s.ProcessDeadBlocks(c.nbBlocks, heads, axial, transaxial); });
    s.verbose = 0;
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(captured.out, c.expected) << c.name;
    // The two blocks belong to different heads, so they share no crystal and give 2 * 169 = 338
    // zeros at whatever verbose level.
    EXPECT_EQ(CountValues(s, 0.0f), c.nbBlocks > 0 ? 338u : 0u) << c.name;
  }
}

TEST(oScannerEfficiencyTest, WithoutAMapNothingIsProcessedOrWritten) {
  TempFolder folder;
  WorkingDirectory inFolder(folder.Path());
  // The folder exists, so the write can fail here only for want of a map, not for want of a place
  // to write.
  std::filesystem::create_directories("ROOT");
  oScanner s("mct", 0);
  const int heads[] = {0};
  int deadStatus = 0;
  int writeStatus = 0;
  const auto captured = Capture([&] {
    deadStatus = s.ProcessDeadBlocks(1, heads, heads, heads);
    writeStatus = s.WriteCrystalEfficiency("ROOT");
  });
  EXPECT_EQ(deadStatus, 1);
  EXPECT_EQ(writeStatus, 1);
  EXPECT_EQ(captured.err,
            "***** oScanner::ProcessDeadBlocks() -> Crystal efficiency map is not computed !\n"
            "***** oScanner::WriteCrystalEfficiency() -> Crystal efficiency map is not computed !\n");
  EXPECT_FALSE(std::filesystem::exists("ROOT/ROOT_eff.dat"));
}

// The file holds the floats with the crystal index running fastest, then the ring, then the layer.
// The argument serves twice, as folder and as file name prefix: ROOT/ROOT_eff.dat.
TEST(oScannerEfficiencyTest, WritesTheEfficiencyFile) {
  TempFolder folder;
  WorkingDirectory inFolder(folder.Path());
  std::filesystem::create_directories("ROOT");
  oScanner s("mct", 0);
  ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
  const int zero[] = {0};
  ASSERT_EQ(s.ProcessDeadBlocks(1, zero, zero, zero), 0);
  s.verbose = 1;
  int status = -1;
  const auto captured = Capture([&] { status = s.WriteCrystalEfficiency("ROOT"); });
  s.verbose = 0;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(captured.out,
            "oScanner::WriteCrystalEfficiency() ...\n"
            "  --> Written in file 'ROOT/ROOT_eff.dat'.\n"
            "  --> Dimensions: [624;52;1] in float 32 bits raw format.\n");
  EXPECT_EQ(captured.err, "");
  // 32448 values of 4 bytes are 129792 bytes, so the file has no room for a header.
  ASSERT_EQ(std::filesystem::file_size("ROOT/ROOT_eff.dat"), 129792u);

  std::vector<float> values(32448);
  std::FILE* in = std::fopen("ROOT/ROOT_eff.dat", "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fread(values.data(), sizeof(float), values.size(), in), values.size());
  std::fclose(in);
  for (size_t k = 0; k < 13; ++k) EXPECT_EQ(values[k], 0.0f) << k;
  EXPECT_EQ(values[13], 1.0f);
  // Index 624 is crystal 0 of ring 1, still in the dead block. Index 12 * 624 + 12 is the block's
  // last crystal, and 13 * 624 the first one past it axially.
  EXPECT_EQ(values[624], 0.0f);
  EXPECT_EQ(values[12 * 624 + 12], 0.0f);
  EXPECT_EQ(values[13 * 624], 1.0f);
  size_t zeros = 0;
  for (float v : values)
    if (v == 0.0f) ++zeros;
  EXPECT_EQ(zeros, 169u);
}

// The map is computed, so the failure comes from opening the file: the method does not create the
// folder itself.
TEST(oScannerEfficiencyTest, WriteFailsWithoutTheFolder) {
  TempFolder folder;
  WorkingDirectory inFolder(folder.Path());
  oScanner s("mct", 0);
  ASSERT_EQ(s.ProcessCrystalEfficiency("", true), 0);
  int status = 0;
  const auto captured = Capture([&] { status = s.WriteCrystalEfficiency("NOFOLDER"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.err,
            "***** oScanner::WriteCrystalEfficiency() -> Failed to open output file 'NOFOLDER/NOFOLDER_eff.dat' !\n");
}

}  // namespace
