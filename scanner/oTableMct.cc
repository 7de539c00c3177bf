/*
 * Holds the fixed sinogram sizes and answers ring-pair lookups both ways, from sinogram index to
 * pairs and from pair to index. The constructor leaves the tables empty, so ReadSpanTable has to
 * succeed before any of these lookups is called.
 */
#include "oTableMct.hh"

#include "oMessage.hh"
#include "oScanner.hh"

oTableMct::oTableMct(const oScanner* scannerModel, int verboseLevel) {
  spanTableFileName.clear();
  verbose = verboseLevel;
  if (verbose > 0) LogInfo("oTableMct::Constructor() -> Initialize mct conversion table");
  // The pointer is kept and read again at lookup time, so the scanner must outlive this table.
  scanner = scannerModel;
  nbSinograms = 621;
  span = 11;
  nbRadialElements = 400;
  nbViews = 168;
  nbTransaxialPositions = 672;
  mashing = 2;
  maxRingDiff = 49;
}

oTableMct::~oTableMct() {
  if (verbose > 0) LogInfo("oTableMct::Destructor() -> Destroy conversion table");
  // Every table is an owned container and releases itself.
}

int oTableMct::GetNbRingPairsBySinoIndex(int sinoIndex) const {
  return nbRingPairsPerSino[static_cast<size_t>(sinoIndex)];
}

void oTableMct::GetRingPairBySinoIndex(int sinoIndex, int k, uint32_t& ring1, uint32_t& ring2) const {
  const oRingPair& pair = ringPairsPerSino[static_cast<size_t>(sinoIndex)][static_cast<size_t>(k)];
  ring1 = static_cast<uint32_t>(pair.ring1);
  ring2 = static_cast<uint32_t>(pair.ring2);
}

void oTableMct::GetRingPairsBySinoIndex(int sinoIndex, uint32_t* ring1, uint32_t* ring2) const {
  const std::vector<oRingPair>& pairs = ringPairsPerSino[static_cast<size_t>(sinoIndex)];
  for (size_t k = 0; k < pairs.size(); ++k) {
    ring1[k] = static_cast<uint32_t>(pairs[k].ring1);
    ring2[k] = static_cast<uint32_t>(pairs[k].ring2);
  }
}

int oTableMct::GetSinoIndexFromRingPair(uint32_t ring1, uint32_t ring2) const {
  const size_t rings = static_cast<size_t>(scanner->nbRingsWithGaps);
  // Row-major position over rings counted with gaps: with 55 such rings, pair (2, 3) is entry 2 x
  // 55 + 3 = 113.
  return sinoIndexOfRingPair[ring1 * rings + ring2];
}
