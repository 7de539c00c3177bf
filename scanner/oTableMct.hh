#ifndef VELQOR_SCANNER_OTABLEMCT_HH
#define VELQOR_SCANNER_OTABLEMCT_HH

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class oScanner;

// One ring pair of a sinogram; ring numbers count the gap rings (0 to 54 for
// the mCT).
struct oRingPair {
  int32_t ring1;
  int32_t ring2;
};

// Both transaxial indices (gap positions left out) of one (radial element,
// view, mashing index); `usable` is 0 when either end lies on a gap position.
struct oLorEnds {
  int32_t index1;
  int32_t index2;
  int32_t usable;
};

// Crystal-row offsets (real ring x crystals per ring) of one ring pair.
struct oRingRows {
  int32_t row1;
  int32_t row2;
};

// Sinogram addressing of the Biograph mCT: the fixed sinogram sizes, the span
// table (ring pairs of every sinogram index), the transaxial position tables
// and the LORs (crystal ID pairs) of a sinogram bin.
//
// Filled once on the main thread (ReadSpanTable, then ComputeRingTables);
// afterwards only read, and the const lookups may be called from many
// threads at once without a lock. They allocate nothing and test no index:
// arguments outside their ranges are outside the contract.
class oTableMct {
 public:
  // Keeps the scanner (not owned); sets the fixed mCT values, tables empty.
  oTableMct(const oScanner* scanner, int verbose);
  ~oTableMct();
  oTableMct(const oTableMct&) = delete;
  oTableMct& operator=(const oTableMct&) = delete;

  // Fills the span table: computed for the empty name, read from a span
  // table file otherwise. 0 on success, 1 on failure.
  int ReadSpanTable(std::string spanTableFileName);

  // Ring-pair lookups; sinogram indices from 0 to nbSinograms - 1.
  int GetNbRingPairsBySinoIndex(int sinoIndex) const;
  // The k-th ring pair of a sinogram, k from 0 to its count - 1.
  void GetRingPairBySinoIndex(int sinoIndex, int k, uint32_t& ring1, uint32_t& ring2) const;
  // All ring pairs of a sinogram, in table order; the arrays must hold
  // GetNbRingPairsBySinoIndex entries.
  void GetRingPairsBySinoIndex(int sinoIndex, uint32_t* ring1, uint32_t* ring2) const;
  // Sinogram index of a ring pair; 0 where no sinogram holds it.
  int GetSinoIndexFromRingPair(uint32_t ring1, uint32_t ring2) const;

  // Allocates and fills the transaxial position tables, their inverse and
  // the derived tables of GetLORsFromSinoBin (so it must follow
  // ReadSpanTable); 0 on success, 1 on failure.
  int ComputeRingTables();
  // Transaxial positions of every mashing index of (radial element, view),
  // by the formula; the arrays hold `mashing` entries.
  void ElemView2CrystalIDs(int radialElement, int view, int32_t* positions1, int32_t* positions2) const;
  // The same positions, read from the tables.
  void GetCrystalIDsFromElemView(int radialElement, int view, int32_t* positions1, int32_t* positions2) const;
  // Radial element and view of the LOR joining two transaxial positions
  // (0 to nbTransaxialPositions - 1); -1 for a pair that no LOR joins.
  void GetElemViewFromCrystalIDs(int32_t& radialElement, int32_t& view, int position1, int position2) const;
  // Writes the LORs of a sinogram bin as crystal ID pairs (mashing index
  // first, ring pairs in table order) and returns their number. The arrays
  // must hold mashing x the largest ring-pair count (12 for the mCT table).
  int GetLORsFromSinoBin(int sinoIndex, int view, int radialElement, uint32_t* crystalIDs1,
                         uint32_t* crystalIDs2) const;

  // ---- Members (declaration order) ----
  std::string spanTableFileName;
  // Ring-pair count of each sinogram index.
  std::vector<uint16_t> nbRingPairsPerSino;
  // Ring pairs of each sinogram index, in table order.
  std::vector<std::vector<oRingPair>> ringPairsPerSino;
  // Sinogram index of ring pair [ring1][ring2], stored at
  // ring1 x nbRingsWithGaps + ring2; 0 where no sinogram holds the pair.
  std::vector<int32_t> sinoIndexOfRingPair;
  // [radialElement][view][mashing index], stored at
  // (radialElement x nbViews + view) x mashing + mashing index.
  std::vector<int32_t> transaxialPos1;
  std::vector<int32_t> transaxialPos2;
  // [position1][position2], stored at position1 x P + position2 with
  // P = nbCrystalsPerRingWithGaps of the scanner; -1 where no LOR joins them.
  std::vector<int32_t> elemOfPosPair;
  std::vector<int32_t> viewOfPosPair;
  // Derived tables of GetLORsFromSinoBin, filled by ComputeRingTables from the
  // tables above and the span table: the LOR ends of every (radialElement,
  // view, mashing index), laid out as transaxialPos1, and the crystal-row
  // offsets of the ring pairs of every sinogram, in table order; those of
  // sinogram s are entries ringRowsStart[s] to ringRowsStart[s + 1] - 1.
  std::vector<oLorEnds> lorEnds;
  std::vector<oRingRows> ringRows;
  std::vector<uint32_t> ringRowsStart;
  int nbRadialElements = 0;
  int nbViews = 0;
  int nbTransaxialPositions = 0;
  int nbSinograms = 0;
  int span = 0;
  int mashing = 0;
  int maxRingDiff = 0;
  int verbose = 0;
  const oScanner* scanner = nullptr;

 private:
  void ResetSpanTable();
  int ComputeSpanTable();
  int ReadSpanTableFile();
  int ParseSpanTable(std::istream& input);
  int AddRingPair(int sinoIndex, const oRingPair& pair);
  void ComputePositions(int radialElement, int view, int mashingIndex, int32_t& position1, int32_t& position2) const;
  int CheckLorSteps() const;
  bool IsGapPosition(int position) const;
  int TransaxialIndex(int position) const;
  void ComputeLorEnds();
  void ComputeRingRows();
};

#endif
