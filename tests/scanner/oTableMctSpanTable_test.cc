/*
 * Checks how the span table groups ring pairs into sinograms, both when ReadSpanTable computes it
 * for want of a file name and when it reads a text file. The computed cases share a fixture and
 * look at one table from several sides: coverage, segments, chosen sinograms, pair counts and the
 * lookup from pair to sinogram. The file cases write a short text into a temporary folder, read
 * it, then compare status, error text and stored pairs. The refusal tests change span or
 * nbSinograms between construction and ReadSpanTable, which takes its limits from those fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScannerTestSupport.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

namespace {

using scanner_test::Capture;
using scanner_test::TempFolder;

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Reads one sinogram through the getters in stored order, so comparing the result checks order as
// well as content. An empty sinogram gives an empty list.
Pairs PairsOf(const oTableMct& table, int sino) {
  Pairs pairs;
  for (int k = 0; k < table.GetNbRingPairsBySinoIndex(sino); ++k) {
    // 99 lies outside the ring range 0 to 54, so a ring the getter leaves unset shows as a
    // mismatch instead of passing for ring 0.
    uint32_t ring1 = 99, ring2 = 99;
    table.GetRingPairBySinoIndex(sino, k, ring1, ring2);
    pairs.emplace_back(ring1, ring2);
  }
  return pairs;
}

class ComputedSpanTable : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so the tests can rely on a filled table.
  void SetUp() override { ASSERT_EQ(table.ReadSpanTable(""), 0); }
  // Must stay before table: members are built in this order and destroyed in reverse, and table
  // keeps a pointer to scanner.
  oScanner scanner{"mct", 0};
  oTableMct table{&scanner, 0};
};

// Construction sets the dimensions but leaves the lists empty until ReadSpanTable. The values
// depend on each other: span 11 gives segment 0 the differences -5 to 5, and four more steps of 11
// reach 5 + 4 * 11 = 49, the maximum difference.
TEST(oTableMctTest, ConstructorSetsTheFixedValues) {
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  EXPECT_EQ(table.nbRadialElements, 400);
  EXPECT_EQ(table.nbViews, 168);
  EXPECT_EQ(table.nbTransaxialPositions, 672);
  EXPECT_EQ(table.nbSinograms, 621);
  EXPECT_EQ(table.span, 11);
  EXPECT_EQ(table.mashing, 2);
  EXPECT_EQ(table.maxRingDiff, 49);
  EXPECT_EQ(table.verbose, 0);
  EXPECT_EQ(table.scanner, &scanner);
  EXPECT_TRUE(table.spanTableFileName.empty());
  EXPECT_TRUE(table.nbRingPairsPerSino.empty());
  EXPECT_TRUE(table.ringPairsPerSino.empty());
  EXPECT_TRUE(table.sinoIndexOfRingPair.empty());
  EXPECT_TRUE(table.transaxialPos1.empty());
  EXPECT_TRUE(table.transaxialPos2.empty());
  EXPECT_TRUE(table.elemOfPosPair.empty());
  EXPECT_TRUE(table.viewOfPosPair.empty());
}

TEST(oTableMctTest, LinesFollowTheVerboseLevel) {
  oScanner scanner("mct", 0);
  struct Case {
    const char* name;
    int verbose;
    std::string expected;
  };
  const Case cases[] = {
      {"zero", 0, ""},
      {"negative", -1, ""},
      {"one", 1,
       "oTableMct::Constructor() -> Initialize mct conversion table\n"
       "oTableMct::ReadSpanTable() -> Read table from file ''\n"
       "oTableMct::Destructor() -> Destroy conversion table\n"},
  };
  for (const Case& c : cases) {
    const auto captured = Capture([&] {
      // Built and destroyed inside the capture, so the constructor and destructor lines are caught
      // too.
      oTableMct table(&scanner, c.verbose);
      EXPECT_EQ(table.ReadSpanTable(""), 0);
    });
    EXPECT_EQ(captured.out, c.expected) << c.name;
    EXPECT_EQ(captured.err, "") << c.name;
  }
}

TEST_F(ComputedSpanTable, HoldsAllRealPairsUpToTheMaximumDifferenceOnce) {
  ASSERT_EQ(table.nbRingPairsPerSino.size(), 621u);
  ASSERT_EQ(table.ringPairsPerSino.size(), 621u);
  size_t total = 0;
  // One counter per ordered pair, at ring1 * 55 + ring2, so (0,6) and (6,0) count apart and a pair
  // stored twice shows as 2.
  std::vector<int> seen(55 * 55, 0);
  for (int sino = 0; sino < 621; ++sino) {
    ASSERT_EQ(table.ringPairsPerSino[static_cast<size_t>(sino)].size(),
              static_cast<size_t>(table.nbRingPairsPerSino[static_cast<size_t>(sino)]));
    for (const auto& pair : PairsOf(table, sino)) {
      ++seen[pair.first * 55 + pair.second];
      EXPECT_EQ(table.GetSinoIndexFromRingPair(pair.first, pair.second), sino);
      ++total;
    }
  }
  // Of 55 rings, the gaps 13, 27 and 41 leave 52, hence 52 * 52 = 2704 pairs. Differences 50 to 54
  // take away 5 + 4 + 3 + 2 + 1 = 15 pairs in each direction, which leaves 2674.
  EXPECT_EQ(total, 2674u);
  // Every 14th ring is a gap: 13 % 14 is 13, so ring 13 is left out, while ring 14 gives 0 and is
  // real.
  auto isReal = [](int r) { return r % 14 < 13; };
  for (int r1 = 0; r1 < 55; ++r1)
    for (int r2 = 0; r2 < 55; ++r2) {
      const int expected = (isReal(r1) && isReal(r2) && std::abs(r1 - r2) <= 49) ? 1 : 0;
      EXPECT_EQ(seen[static_cast<size_t>(r1 * 55 + r2)], expected) << r1 << "," << r2;
    }
}

TEST_F(ComputedSpanTable, SegmentTable) {
  struct Case {
    const char* name;
    int lowestDifference, highestDifference;
    int firstSum, lastSum;
    int firstSino, lastSino;
    size_t nbPairs;
  };
  // A segment's smallest absolute difference fixes its sums. For "+1" that is 6, so sums run from
  // 6, pair (6,0), to 102, pair (54,48): 97 sums, one for each of sinograms 109 to 205. The
  // positive segment comes before its negative twin.
  const Case cases[] = {
      {"0", -5, 5, 0, 108, 0, 108, 512},       {"+1", 6, 16, 6, 102, 109, 205, 426},
      {"-1", -16, -6, 6, 102, 206, 302, 426},  {"+2", 17, 27, 17, 91, 303, 377, 319},
      {"-2", -27, -17, 17, 91, 378, 452, 319}, {"+3", 28, 38, 28, 80, 453, 505, 221},
      {"-3", -38, -28, 28, 80, 506, 558, 221}, {"+4", 39, 49, 39, 69, 559, 589, 115},
      {"-4", -49, -39, 39, 69, 590, 620, 115},
  };
  for (const Case& c : cases) {
    size_t nbPairs = 0;
    // One below the first sum, so the step check in the loop also covers the first sinogram.
    int previousSum = c.firstSum - 1;
    for (int sino = c.firstSino; sino <= c.lastSino; ++sino) {
      const Pairs pairs = PairsOf(table, sino);
      ASSERT_FALSE(pairs.empty()) << c.name << " sinogram " << sino;
      const int sum = static_cast<int>(pairs[0].first + pairs[0].second);
      // Every sum of the range, in increasing order, one sinogram each.
      EXPECT_EQ(sum, previousSum + 1) << c.name << " sinogram " << sino;
      previousSum = sum;
      for (const auto& pair : pairs) {
        // The rings are unsigned, so they are cast before subtracting; 0 - 6 would otherwise wrap
        // to a huge value.
        const int difference = static_cast<int>(pair.first) - static_cast<int>(pair.second);
        EXPECT_EQ(static_cast<int>(pair.first + pair.second), sum) << c.name << " sinogram " << sino;
        EXPECT_GE(difference, c.lowestDifference) << c.name << " sinogram " << sino;
        EXPECT_LE(difference, c.highestDifference) << c.name << " sinogram " << sino;
      }
      nbPairs += pairs.size();
    }
    EXPECT_EQ(previousSum, c.lastSum) << c.name;
    // Over the nine segments the counts add up to 512 + 2 * (426 + 319 + 221 + 115) = 2674, the
    // total of the coverage test.
    EXPECT_EQ(nbPairs, c.nbPairs) << c.name;
  }
}

TEST_F(ComputedSpanTable, RingPairsOfSelectedSinograms) {
  struct Case {
    int sino;
    Pairs expected;
  };
  // In segment 0 the sinogram index equals the ring sum, and pairs are ordered by rising ring1.
  // Sum 26 allows differences -4, -2, 0, 2 and 4, but (13,13) falls on a gap ring, so sinogram 26
  // holds four pairs.
  const Case cases[] = {
      {0, {{0, 0}}},
      {1, {{0, 1}, {1, 0}}},
      {5, {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}}},
      {26, {{11, 15}, {12, 14}, {14, 12}, {15, 11}}},
      {108, {{54, 54}}},
      {109, {{6, 0}}},
      {205, {{54, 48}}},
      {206, {{0, 6}}},
      {559, {{39, 0}}},
      {620, {{15, 54}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairsOf(table, c.sino), c.expected) << "sinogram " << c.sino;
    // One element more than needed, filled with 77, which is no ring number: the last element of
    // ring1 must still hold it after the call, or the getter wrote past the pair count.
    std::vector<uint32_t> ring1(c.expected.size() + 1, 77), ring2(c.expected.size() + 1, 77);
    table.GetRingPairsBySinoIndex(c.sino, ring1.data(), ring2.data());
    for (size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_EQ(ring1[k], c.expected[k].first) << "sinogram " << c.sino << " pair " << k;
      EXPECT_EQ(ring2[k], c.expected[k].second) << "sinogram " << c.sino << " pair " << k;
    }
    EXPECT_EQ(ring1.back(), 77u) << "sinogram " << c.sino;
  }
}

TEST_F(ComputedSpanTable, PairCountHistogram) {
  std::vector<int> histogram(8, 0);
  for (int sino = 0; sino < 621; ++sino) {
    const int count = table.GetNbRingPairsBySinoIndex(sino);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 6);
    ++histogram[static_cast<size_t>(count)];
  }
  // Indexed by pair count, with index 0 unused. The entries add up to 621 sinograms, and weighted
  // by their index to 2674 pairs. Six is the most because the 11 differences of a segment hold at
  // most six of one parity.
  const int expected[] = {0, 42, 30, 54, 159, 242, 94};
  for (int count = 1; count <= 6; ++count)
    EXPECT_EQ(histogram[static_cast<size_t>(count)], expected[count]) << count << " pairs";
}

TEST_F(ComputedSpanTable, SinogramIndexOfRingPairs) {
  struct Case {
    const char* name;
    uint32_t ring1, ring2;
    int expected;
  };
  // 0 is both the index of the first sinogram and the answer for a pair in no sinogram, so a
  // caller can't tell (0,0) from a gap ring by the result alone.
  const Case cases[] = {
      {"difference 54 is above 49", 54, 0, 0},   {"gap ring", 13, 13, 0},
      {"gap ring with a real ring", 27, 26, 0},  {"first sinogram", 0, 0, 0},
      {"first pair of sinogram 109", 6, 0, 109}, {"last sinogram", 15, 54, 620},
      {"segment -1 start", 0, 6, 206},
  };
  for (const Case& c : cases) EXPECT_EQ(table.GetSinoIndexFromRingPair(c.ring1, c.ring2), c.expected) << c.name;
}

TEST_F(ComputedSpanTable, ScatterPlaneOfSinogram109) {
  uint32_t ring1 = 0, ring2 = 0;
  table.GetRingPairBySinoIndex(109, 0, ring1, ring2);
  EXPECT_EQ(ring1, 6u);
  EXPECT_EQ(ring2, 0u);
  // The ring sum gives the plane; rings 0 to 54 make sums 0 to 108, hence 109 planes.
  EXPECT_EQ(ring1 + ring2, 6u);
}

TEST(oTableMctTest, ComputedTableRefusesASpanBelowOne) {
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  table.span = 0;
  int status = 0;
  const auto captured = Capture([&] { status = table.ReadSpanTable(""); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.err, "***** oTableMct::ReadSpanTable() -> Span (0) must be at least 1 !\n");
}

TEST(oTableMctTest, ComputedTableRefusesMoreSinogramsThanItsArrays) {
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  table.nbSinograms = 100;
  int status = 0;
  const auto captured = Capture([&] { status = table.ReadSpanTable(""); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.err, "***** oTableMct::ReadSpanTable() -> The computed table holds more than 100 sinograms !\n");
  EXPECT_EQ(table.nbRingPairsPerSino.size(), 100u);
  // The refusal comes after the first 100 sinograms are filled, and they stay. Sinogram 99 has
  // ring sum 99, whose pairs run from (47,52) to (52,47), six in all.
  EXPECT_EQ(table.GetNbRingPairsBySinoIndex(99), 6);
}

// ---- Span table files ----

struct FileCase {
  const char* name;
  std::string content;
  int expectedStatus;
  std::vector<Pairs> expectedFirstSinograms;  // every later sinogram empty
  // The whole standard error text, so extra output fails the case as well.
  std::string expectedError;
};

// Uses a new folder and table for each case, so nothing carries over. The ASSERT leaves only this
// function, and the caller's loop goes on with the next case.
void RunFileCase(const FileCase& c) {
  TempFolder folder;
  const std::string file = folder.WriteText("span.txt", c.content);
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  // Neither of the expected statuses 0 and 1, so a call that never sets it fails.
  int status = -1;
  const auto captured = Capture([&] { status = table.ReadSpanTable(file); });
  EXPECT_EQ(status, c.expectedStatus) << c.name;
  EXPECT_EQ(captured.err, c.expectedError) << c.name;
  EXPECT_EQ(table.spanTableFileName, file) << c.name;
  ASSERT_EQ(table.nbRingPairsPerSino.size(), 621u) << c.name;
  for (size_t sino = 0; sino < 621; ++sino) {
    // Checked after failures too: pairs stored before the bad token stay, and all later sinograms
    // must exist but be empty.
    const Pairs expected = sino < c.expectedFirstSinograms.size() ? c.expectedFirstSinograms[sino] : Pairs();
    EXPECT_EQ(PairsOf(table, static_cast<int>(sino)), expected) << c.name << " sinogram " << sino;
  }
}

// Stops after the opening quote; each case appends its token and the closing quote.
const std::string kDecodeError = "***** oTableMct::ReadSpanTable() -> Error decoding a ring pair \"";

TEST(oTableMctSpanFileTest, ReadsGroupsInOrder) {
  // The first token is always skipped. After it, a token with no '<' or with a ':' closes the
  // current list and starts the next, whatever its label says, and any other token must decode as
  // a pair. So "0: 1: <4,4> 2:" leaves sinogram 0 empty and puts (4,4) in sinogram 1.
  const FileCase cases[] = {
      {"labels and pairs", "0: <0,0>\n1: <0,1> <1,0>\n2: <2,2>\n", 0, {{{0, 0}}, {{0, 1}, {1, 0}}, {{2, 2}}}, ""},
      {"labels are ignored, groups count", "7: <3,4> 9: <5,6> 1: <7,8>\n", 0, {{{3, 4}}, {{5, 6}}, {{7, 8}}}, ""},
      {"first token skipped whatever it holds", "<9,9> <1,1> end <2,2>", 0, {{{1, 1}}, {{2, 2}}}, ""},
      {"a last token that is a ring pair is stored once", "0: <0,0> 1: <1,2>", 0, {{{0, 0}}, {{1, 2}}}, ""},
      {"more labels than groups", "0: <0,0> 1: <0,1> 2: 3: 4: 5:\n", 0, {{{0, 0}}, {{0, 1}}, {}, {}, {}}, ""},
      {"empty groups keep empty lists", "0: 1: <4,4> 2:", 0, {{}, {{4, 4}}}, ""},
      {"a pair without '<' ends the list", "0: <0,0> 1,2 <3,3>", 0, {{{0, 0}}, {{3, 3}}}, ""},
      {"a token with ':' ends the list", "0: <0,0> <1:1> <3,3>", 0, {{{0, 0}}, {{3, 3}}}, ""},
      {"anything after the second number ignored", "0: <1,2>junk <3,4 <5,6>>", 0, {{{1, 2}, {3, 4}, {5, 6}}}, ""},
      {"any white space separates", "0:\t<1,2>\r\n\n  <3,4>\t1:<5,5>", 0, {{{1, 2}, {3, 4}}}, ""},
      {"plus sign and ring 54", "0: <+1,54>", 0, {{{1, 54}}}, ""},
      {"empty file", "", 0, {}, ""},
      {"first token only", "0:", 0, {}, ""},
      {"semicolon in a pair", "0: <0,0> <1;2>", 1, {{{0, 0}}}, kDecodeError + "<1;2>\" !\n"},
      {"no number after '<'", "0: <,2>", 1, {}, kDecodeError + "<,2>\" !\n"},
      {"one number only", "0: <3,>", 1, {}, kDecodeError + "<3,>\" !\n"},
      {"'<' not first", "0: x<1,2>", 1, {}, kDecodeError + "x<1,2>\" !\n"},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

TEST(oTableMctSpanFileTest, RefusesRingsOutsideTheTables) {
  const std::string prefix = "***** oTableMct::ReadSpanTable() -> Ring number out of range [0;54] in ring pair \"";
  // Numbers that decode but don't fit get the range message, not the decoding one. 4294967296 is
  // 2^32 and would become ring 0 if cut to 32 bits before the check; the 30-digit number exceeds
  // 64 bits as well.
  const FileCase cases[] = {
      {"ring1 55", "0: <0,0> 1: <55,0>", 1, {{{0, 0}}}, prefix + "<55,0>\" !\n"},
      {"ring2 55", "0: <0,55>", 1, {}, prefix + "<0,55>\" !\n"},
      {"negative ring", "0: <-1,3>", 1, {}, prefix + "<-1,3>\" !\n"},
      {"huge ring", "0: <4294967296,3>", 1, {}, prefix + "<4294967296,3>\" !\n"},
      {"very long number",
       "0: <3,123456789012345678901234567890>",
       1,
       {},
       prefix + "<3,123456789012345678901234567890>\" !\n"},
  };
  for (const FileCase& c : cases) RunFileCase(c);
}

TEST(oTableMctSpanFileTest, StoresTheSinogramIndexOfEachPair) {
  TempFolder folder;
  const std::string file = folder.WriteText("span.txt", "0: <0,0> 1: <2,3> <3,2> 2: <54,54>\n");
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  ASSERT_EQ(table.ReadSpanTable(file), 0);
  EXPECT_EQ(table.GetSinoIndexFromRingPair(2, 3), 1);
  EXPECT_EQ(table.GetSinoIndexFromRingPair(3, 2), 1);
  EXPECT_EQ(table.GetSinoIndexFromRingPair(54, 54), 2);
  // This pair is not in the text, so the lookup gives 0.
  EXPECT_EQ(table.GetSinoIndexFromRingPair(1, 1), 0);
}

TEST(oTableMctSpanFileTest, RefusesMorePairsThanTheCountHolds) {
  TempFolder folder;
  std::string content = "0:";
  content.reserve(65536 * 6 + 8);
  // Repeated pairs are accepted and counted one by one, so a single pair is enough to reach 65535,
  // the limit of the count.
  for (int k = 0; k < 65535; ++k) content += " <1,1>";
  const std::string fits = folder.WriteText("fits.txt", content);
  content += " <2,2>";
  const std::string tooMany = folder.WriteText("toomany.txt", content);

  oScanner scanner("mct", 0);
  {
    oTableMct table(&scanner, 0);
    EXPECT_EQ(table.ReadSpanTable(fits), 0);
    EXPECT_EQ(table.GetNbRingPairsBySinoIndex(0), 65535);
  }
  oTableMct table(&scanner, 0);
  int status = 0;
  const auto captured = Capture([&] { status = table.ReadSpanTable(tooMany); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.err,
            "***** oTableMct::ReadSpanTable() -> Too many ring pairs (more than 65535) for sinogram 0 !\n");
  // The pair over the limit is dropped before it is stored, so the count and the list still agree.
  EXPECT_EQ(table.GetNbRingPairsBySinoIndex(0), 65535);
  EXPECT_EQ(table.ringPairsPerSino[0].size(), 65535u);
}

TEST(oTableMctSpanFileTest, MissingFileOrFolder) {
  TempFolder folder;
  const std::string missing = folder.File("missing.txt");
  const std::string subFolder = folder.File("a_folder");
  std::filesystem::create_directories(subFolder);
  // Both names must give the same message, although on some platforms a folder can be opened as a
  // stream and only reading it fails.
  for (const std::string& name : {missing, subFolder}) {
    oScanner scanner("mct", 0);
    oTableMct table(&scanner, 1);
    int status = 0;
    const auto captured = Capture([&] { status = table.ReadSpanTable(name); });
    EXPECT_EQ(status, 1) << name;
    EXPECT_EQ(captured.err,
              "***** oTableMct::ReadSpanTable() -> Input table file '" + name + "' is missing or corrupted !\n")
        << name;
    EXPECT_EQ(captured.out, "oTableMct::ReadSpanTable() -> Read table from file '" + name + "'\n") << name;
    // The destructor runs outside the capture and would print its line into the test output at
    // level 1.
    table.verbose = 0;
  }
}

}  // namespace
