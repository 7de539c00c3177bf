/*
 * Checks the tables that oTableMct uses to turn a sinogram bin into pairs of crystal IDs.
 * ReadSpanTable supplies the ring pairs of each sinogram, ComputeRingTables the transaxial
 * positions and their inverse, and GetLORsFromSinoBin combines both, leaving out positions that
 * fall on gaps. Two numberings meet here: positions and rings that include gaps (672 and 55) and
 * crystal IDs that do not (624 and 52). ReferenceLors recomputes the result from the formula,
 * DifferingBins compares it over a whole sinogram, and the MctTables fixture prepares a table that
 * its tests only read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScannerTestSupport.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

namespace {

using scanner_test::Capture;

using Lors = std::vector<std::pair<uint32_t, uint32_t>>;

// A plain rendering of the LOR formula, straight from the position tables,
// the span table and the scanner counts, to check the derived tables of
// GetLORsFromSinoBin against.
Lors ReferenceLors(const oTableMct& table, int sino, int view, int elem) {
  const oScanner& s = *table.scanner;
  // For the mCT these are a head step H of 14, a block step B of 13, G = 1 gap position per head
  // and an axial block step A of 14. H, B and A are used as divisors below, so they must not be 0.
  const int H = s.nbTransaxialCrystalsPerHead + s.nbGapCrystalsBetweenHeads;
  const int B = s.nbTransaxialCrystalsPerBlock + s.nbGapCrystalsBetweenBlocks;
  const int G = s.nbGapCrystalsBetweenHeads + (s.nbTransaxialBlocksPerHead - 1) * s.nbGapCrystalsBetweenBlocks;
  const int A = s.nbAxialCrystalsPerBlock + s.nbGapRingsBetweenBlocks;
  auto gap = [&](int p) {
    return p % H >= s.nbTransaxialCrystalsPerHead || (p % H) % B >= s.nbTransaxialCrystalsPerBlock;
  };
  // Removes the gaps from a position: 336 lies in head 24, so it becomes 336 - 24 = 312. The gap
  // test has to come first, because gap position 13 and crystal position 14 would both give 13.
  auto index = [&](int p) {
    const int q = p - (p / H) * G;
    return q - ((q % H) / B) * s.nbGapCrystalsBetweenBlocks;
  };
  // Ring 15 of the numbering with gaps becomes 15 - 1 = 14. Ring 13, a gap, would give 13 just
  // like ring 14, so this relies on the pair list holding no gap rings.
  auto realRing = [&](int r) { return r - (r / A) * s.nbGapRingsBetweenBlocks; };
  Lors lors;
  for (int j = 0; j < table.mashing; ++j) {
    // The position tables are laid out with the mashing index running fastest, then the view, then
    // the radial element.
    const size_t at = (static_cast<size_t>(elem) * table.nbViews + static_cast<size_t>(view)) * table.mashing +
                      static_cast<size_t>(j);
    const int a = table.transaxialPos1[at];
    const int b = table.transaxialPos2[at];
    if (gap(a) || gap(b)) continue;
    const int nbPairs = table.GetNbRingPairsBySinoIndex(sino);
    // Ring pairs form the inner loop, so all pairs of mashing index 0 come before those of index
    // 1. The comparisons depend on this order.
    for (int k = 0; k < nbPairs; ++k) {
      uint32_t ring1 = 0, ring2 = 0;
      table.GetRingPairBySinoIndex(sino, k, ring1, ring2);
      lors.emplace_back(static_cast<uint32_t>(index(a) + realRing(static_cast<int>(ring1)) * s.nbCrystalsPerRing),
                        static_cast<uint32_t>(index(b) + realRing(static_cast<int>(ring2)) * s.nbCrystalsPerRing));
    }
  }
  return lors;
}

// Compares GetLORsFromSinoBin with the reference on every bin of a sinogram,
// pair by pair; returns the number of differing bins. Entries past the
// returned count must stay untouched.
int DifferingBins(const oTableMct& table, int sino) {
  int differing = 0;
  for (int view = 0; view < table.nbViews; ++view)
    for (int elem = 0; elem < table.nbRadialElements; ++elem) {
      // The buffers have a fixed size and the call is given no length, so they must be larger than
      // the longest result; sinogram 5, for example, yields up to 12 pairs.
      uint32_t id1[100], id2[100];
      for (int k = 0; k < 100; ++k) id1[k] = id2[k] = 0xDEADBEEFu;
      const int count = table.GetLORsFromSinoBin(sino, view, elem, id1, id2);
      const Lors expected = ReferenceLors(table, sino, view, elem);
      // Once this flag is false both loops below stop, which also keeps a count that is too large
      // from indexing past the end of expected.
      bool same = count == static_cast<int>(expected.size());
      for (int k = 0; same && k < count; ++k)
        same = id1[k] == expected[static_cast<size_t>(k)].first && id2[k] == expected[static_cast<size_t>(k)].second;
      for (int k = count < 0 ? 0 : count; same && k < 100; ++k) same = id1[k] == 0xDEADBEEFu && id2[k] == 0xDEADBEEFu;
      if (!same) ++differing;
    }
  return differing;
}

// Gives each test a scanner and a table with both preparation steps done. A failed ASSERT in SetUp
// keeps the test body from running on incomplete tables.
class MctTables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(table.ReadSpanTable(""), 0);
    ASSERT_EQ(table.ComputeRingTables(), 0);
  }

  Lors LorsOf(int sino, int view, int elem) const {
    uint32_t id1[100];
    uint32_t id2[100];
    const int count = table.GetLORsFromSinoBin(sino, view, elem, id1, id2);
    Lors lors;
    // Only the first count entries are read, as the buffers are not initialised.
    for (int k = 0; k < count; ++k) lors.emplace_back(id1[k], id2[k]);
    return lors;
  }

  // The table is built from a pointer to the scanner, so the scanner must be declared first:
  // members are constructed in order and destroyed in reverse.
  oScanner scanner{"mct", 0};
  oTableMct table{&scanner, 0};
};

// No span table is read here, and the call still returns 0: the ring tables do not need one.
TEST(oTableMctRingTablesTest, ComputeLineAboveZero) {
  oScanner scanner("mct", 0);
  oTableMct table(&scanner, 0);
  table.verbose = 1;
  const auto captured = Capture([&] { EXPECT_EQ(table.ComputeRingTables(), 0); });
  table.verbose = 0;
  EXPECT_EQ(captured.out, "oTableMct::ComputeRingTables() -> Compute the ring conversion tables\n");
}

TEST(oTableMctRingTablesTest, RefusesInverseTablesSmallerThanTheRing) {
  oScanner scanner("mct", 0);
  // Changed before the table is built, and below the 672 positions that the elements and views
  // reach. Inverse tables of 600 by 600 could not hold them, so the call refuses and leaves
  // elemOfPosPair empty.
  scanner.nbCrystalsPerRingWithGaps = 600;
  oTableMct table(&scanner, 0);
  int status = 0;
  const auto captured = Capture([&] { status = table.ComputeRingTables(); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(captured.err,
            "***** oTableMct::ComputeRingTables() -> 672 transaxial positions exceed the 600 crystals of a ring with "
            "gaps !\n");
  EXPECT_TRUE(table.elemOfPosPair.empty());
}

// Each view moves both positions by 2 and each mashing index by 1, modulo 672. Going up in elem
// lowers the second position and raises the first in turn: element 0 gives (572, 436), element 1
// (572, 435), and element 200, after 100 steps on either side, (0, 336).
TEST_F(MctTables, TransaxialPositions) {
  struct Case {
    int elem, view, j;
    int32_t position1, position2;
  };
  const Case cases[] = {
      {0, 0, 0, 572, 436},   {0, 0, 1, 573, 437},     {1, 0, 0, 572, 435},    {200, 0, 0, 0, 336},
      {199, 0, 0, 671, 336}, {399, 167, 1, 434, 571}, {200, 84, 0, 168, 504},
  };
  for (const Case& c : cases) {
    // No position is -9, so an entry that a call failed to write shows up as a mismatch.
    int32_t fromFormula1[2] = {-9, -9}, fromFormula2[2] = {-9, -9};
    int32_t fromTable1[2] = {-9, -9}, fromTable2[2] = {-9, -9};
    // Despite its name this call yields positions in the ring with gaps, 0 to 671, not crystal
    // IDs. Each output array needs one entry per mashing index, here two.
    table.ElemView2CrystalIDs(c.elem, c.view, fromFormula1, fromFormula2);
    table.GetCrystalIDsFromElemView(c.elem, c.view, fromTable1, fromTable2);
    const std::string what =
        "(" + std::to_string(c.elem) + ", " + std::to_string(c.view) + ", " + std::to_string(c.j) + ")";
    EXPECT_EQ(fromFormula1[c.j], c.position1) << what;
    EXPECT_EQ(fromFormula2[c.j], c.position2) << what;
    EXPECT_EQ(fromTable1[c.j], c.position1) << what;
    EXPECT_EQ(fromTable2[c.j], c.position2) << what;
  }
}

TEST_F(MctTables, TablesAgreeWithTheFormulaEverywhere) {
  size_t mismatches = 0;
  for (int e = 0; e < 400; ++e)
    for (int v = 0; v < 168; ++v) {
      int32_t f1[2], f2[2], t1[2], t2[2];
      table.ElemView2CrystalIDs(e, v, f1, f2);
      table.GetCrystalIDsFromElemView(e, v, t1, t2);
      for (int j = 0; j < 2; ++j) {
        // Mismatches are counted and checked once at the end, since an expectation per entry would
        // flood the output if the tables were wrong.
        if (f1[j] != t1[j] || f2[j] != t2[j]) ++mismatches;
        if (t1[j] < 0 || t1[j] >= 672 || t2[j] < 0 || t2[j] >= 672) ++mismatches;
        // The second position lies 536 - e positions after the first.
        if ((t2[j] - t1[j] + 672) % 672 != ((536 - e) % 672 + 672) % 672) ++mismatches;
      }
    }
  EXPECT_EQ(mismatches, 0u);
}

// Looks up element and view from two positions, in either order. Both mashing positions of a bin
// lead back to the same element and view, so the mashing index is not recovered; a pair that
// belongs to no bin gives -1 for both.
TEST_F(MctTables, InverseTables) {
  struct Case {
    const char* name;
    int position1, position2;
    int32_t elem, view;
  };
  const Case cases[] = {
      {"436, 572", 436, 572, 0, 0},
      {"572, 436", 572, 436, 0, 0},
      {"0, 336", 0, 336, 200, 0},
      {"504, 168", 504, 168, 200, 84},
      {"571, 434", 571, 434, 399, 167},
      {"no LOR: 0, 1", 0, 1, -1, -1},
      {"no LOR: a position with itself", 5, 5, -1, -1},
  };
  for (const Case& c : cases) {
    // Starting from 7 shows that the lookup overwrites its outputs with -1 when there is no LOR,
    // and does not just leave them alone.
    int32_t elem = 7, view = 7;
    table.GetElemViewFromCrystalIDs(elem, view, c.position1, c.position2);
    EXPECT_EQ(elem, c.elem) << c.name;
    EXPECT_EQ(view, c.view) << c.name;
  }

  ASSERT_EQ(table.elemOfPosPair.size(), 672u * 672u);
  ASSERT_EQ(table.viewOfPosPair.size(), 672u * 672u);
  size_t setElem = 0, setView = 0, otherNegative = 0;
  for (size_t k = 0; k < table.elemOfPosPair.size(); ++k) {
    if (table.elemOfPosPair[k] >= 0) ++setElem;
    if (table.viewOfPosPair[k] >= 0) ++setView;
    if (table.elemOfPosPair[k] < -1 || table.viewOfPosPair[k] < -1) ++otherNegative;
    // An entry must have both element and view or neither; a half-filled one is counted as an
    // error.
    if ((table.elemOfPosPair[k] < 0) != (table.viewOfPosPair[k] < 0)) ++otherNegative;
  }
  // 400 elements * 168 views * 2 mashing indices * 2 orders = 268800. Reaching the full number
  // means that no two of them share an entry.
  EXPECT_EQ(setElem, 268800u);
  EXPECT_EQ(setView, 268800u);
  EXPECT_EQ(otherNegative, 0u);
}

TEST_F(MctTables, LorsOfSinogramBins) {
  struct Case {
    const char* name;
    int sino, view, elem;
    Lors expected;
  };
  // With element 0, view 0, mashing index 1 starts at position 573, and 573 % 14 = 13 is a gap, so
  // one LOR remains. For view 3, element 19 the positions are (587, 432) and (588, 433): 587 and
  // 433 are gaps, so one bad end on each side empties the bin. In sinogram 26 the pair of ring 13
  // with itself is missing, which leaves 4 ring pairs for each mashing index.
  const Case cases[] = {
      {"sinogram 0 through the centre", 0, 0, 200, {{0, 312}, {1, 313}}},
      {"sinogram 5, six ring pairs",
       5,
       0,
       200,
       {{0, 3432},
        {624, 2808},
        {1248, 2184},
        {1872, 1560},
        {2496, 936},
        {3120, 312},
        {1, 3433},
        {625, 2809},
        {1249, 2185},
        {1873, 1561},
        {2497, 937},
        {3121, 313}}},
      {"sinogram 1", 1, 10, 3, {{551, 1046}, {1175, 422}, {552, 1047}, {1176, 423}}},
      {"mashing index 1 on a gap", 0, 0, 0, {{532, 405}}},
      {"both mashing indices on a gap", 0, 3, 19, {}},
      {"sinogram 26, gap ring dropped",
       26,
       13,
       13,
       {{7425, 9159},
        {8049, 8535},
        {8673, 7911},
        {9297, 7287},
        {7426, 9160},
        {8050, 8536},
        {8674, 7912},
        {9298, 7288}}},
      {"last bin of the last sinogram", 620, 167, 399, {{9139, 32355}}},
  };
  for (const Case& c : cases) EXPECT_EQ(LorsOf(c.sino, c.view, c.elem), c.expected) << c.name;
}

// Whether a bin is empty depends on its transaxial positions alone, so the same 672 of 67200 bins
// are empty in each sinogram tried. The fullest bins keep both mashing indices, hence twice the
// number of ring pairs, and no ID reaches 32448.
TEST_F(MctTables, BinsWithoutAnyLor) {
  for (int sino : {0, 5, 620}) {
    int empty = 0;
    int most = 0;
    uint32_t highest = 0;
    uint32_t id1[100], id2[100];
    for (int view = 0; view < 168; ++view)
      for (int elem = 0; elem < 400; ++elem) {
        const int count = table.GetLORsFromSinoBin(sino, view, elem, id1, id2);
        if (count == 0) ++empty;
        if (count > most) most = count;
        for (int k = 0; k < count; ++k) {
          if (id1[k] > highest) highest = id1[k];
          if (id2[k] > highest) highest = id2[k];
        }
      }
    EXPECT_EQ(empty, 672) << "sinogram " << sino;
    EXPECT_EQ(most, 2 * table.GetNbRingPairsBySinoIndex(sino)) << "sinogram " << sino;
    EXPECT_LT(highest, 32448u) << "sinogram " << sino;
  }
}

TEST_F(MctTables, ManyThreadsGetTheSameLors) {
  // Every thread reads the shared tables at the same time and writes only
  // its own buffers; the results match the serial ones.
  const int sino = 5;
  std::vector<int> serial(168 * 400);
  uint32_t id1[100], id2[100];
  std::vector<uint64_t> serialSums(168 * 400);
  // A bin number packs view and element as view * 400 + elem, which the division and remainder
  // undo.
  for (int bin = 0; bin < 168 * 400; ++bin) {
    serial[static_cast<size_t>(bin)] = table.GetLORsFromSinoBin(sino, bin / 400, bin % 400, id1, id2);
    uint64_t sum = 0;
    // Folds the pairs into one number that changes with their order. IDs stay below 65536, so the
    // two halves do not overlap, and unsigned overflow simply wraps, in the same way for the
    // serial and the threaded sums.
    for (int k = 0; k < serial[static_cast<size_t>(bin)]; ++k) sum = sum * 31 + id1[k] * 65536ull + id2[k];
    serialSums[static_cast<size_t>(bin)] = sum;
  }
  const int nbThreads = 4;
  std::vector<int> mismatches(nbThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < nbThreads; ++t) {
    threads.emplace_back([&, t] {
      uint32_t own1[100], own2[100];
      // Thread t takes bins t, t + 4, t + 8 and so on, so each bin is visited by exactly one
      // thread. Each thread counts in its own element of mismatches, which needs no lock.
      for (int bin = t; bin < 168 * 400; bin += nbThreads) {
        const int count = table.GetLORsFromSinoBin(sino, bin / 400, bin % 400, own1, own2);
        uint64_t sum = 0;
        for (int k = 0; k < count; ++k) sum = sum * 31 + own1[k] * 65536ull + own2[k];
        if (count != serial[static_cast<size_t>(bin)] || sum != serialSums[static_cast<size_t>(bin)])
          ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  // All threads must be joined before the counters are read, and before the locals they capture by
  // reference go away.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < nbThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

// With 55 rings including gaps, segment 0 holds 2 * 55 - 1 = 109 sinograms, 0 to 108. The next
// segment starts at ring difference 6 and holds 2 * (55 - 6) - 1 = 97, which are 109 to 205.
TEST_F(MctTables, EveryBinMatchesTheFormula) {
  // Sinograms across every segment: the first and last of segment 0, of the
  // first pairs of segments and of the last segment, and a few inside.
  for (int sino : {0, 1, 5, 26, 108, 109, 205, 206, 559, 620})
    EXPECT_EQ(DifferingBins(table, sino), 0) << "sinogram " << sino;
}

TEST(oTableMctRingTablesTest, EveryBinMatchesTheFormulaWithBlockGaps) {
  // Two transaxial blocks per head with a gap position between them and two
  // gap rings between axial blocks: the derived tables follow the counts.
  oScanner scanner("mct", 0);
  // The counts are changed before the table is built and stay fixed afterwards, because
  // ReferenceLors reads them again from the scanner. 12 crystals plus 2 gap rings keep the axial
  // block step at 14.
  scanner.nbTransaxialBlocksPerHead = 2;
  scanner.nbTransaxialCrystalsPerBlock = 6;
  scanner.nbTransaxialCrystalsPerHead = 12;
  scanner.nbGapCrystalsBetweenBlocks = 1;
  scanner.nbCrystalsPerRing = 576;
  scanner.nbAxialCrystalsPerBlock = 12;
  scanner.nbGapRingsBetweenBlocks = 2;
  oTableMct table(&scanner, 0);
  ASSERT_EQ(table.ReadSpanTable(""), 0);
  ASSERT_EQ(table.ComputeRingTables(), 0);
  for (int sino : {0, 5, 26, 206, 620}) EXPECT_EQ(DifferingBins(table, sino), 0) << "sinogram " << sino;
}

// Each step is a crystal count plus a gap count, so a negative gap can cancel it: 13 - 13 = 0 for
// the head or block step, 13 - 14 = -1 for the axial one. Such steps cannot serve as divisors.
TEST(oTableMctRingTablesTest, RefusesStepsThatAreNotPositive) {
  struct Case {
    const char* name;
    int gapsBetweenHeads, gapsBetweenBlocks, gapRings;
    std::string message;
  };
  const Case cases[] = {
      {"head step", -13, 0, 1,
       "***** oTableMct::ComputeRingTables() -> The head, block and axial block steps (0, 13, 14) must be positive "
       "!\n"},
      {"block step", 1, -13, 1,
       "***** oTableMct::ComputeRingTables() -> The head, block and axial block steps (14, 0, 14) must be positive "
       "!\n"},
      {"axial block step", 1, 0, -14,
       "***** oTableMct::ComputeRingTables() -> The head, block and axial block steps (14, 13, -1) must be positive "
       "!\n"},
  };
  for (const Case& c : cases) {
    oScanner scanner("mct", 0);
    scanner.nbGapCrystalsBetweenHeads = c.gapsBetweenHeads;
    scanner.nbGapCrystalsBetweenBlocks = c.gapsBetweenBlocks;
    scanner.nbGapRingsBetweenBlocks = c.gapRings;
    oTableMct table(&scanner, 0);
    int status = 0;
    const auto captured = Capture([&] { status = table.ComputeRingTables(); });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(captured.err, c.message) << c.name;
    // The steps are tested before anything is filled, so a refused call leaves the tables empty.
    EXPECT_TRUE(table.transaxialPos1.empty()) << c.name;
    EXPECT_TRUE(table.lorEnds.empty()) << c.name;
  }
}

}  // namespace
