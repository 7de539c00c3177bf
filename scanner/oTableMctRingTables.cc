// Transaxial position tables of oTableMct and the LORs of a sinogram bin.

#include "oMessage.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

// Integer division truncates toward zero; the radial element is never
// negative, so e / 2 and (e + 1) / 2 round down.
void oTableMct::ComputePositions(int radialElement, int view, int mashingIndex, int32_t& position1,
                                 int32_t& position2) const {
  const int quarter = nbRadialElements / 4;
  int first = mashing * view + mashingIndex + radialElement / 2 - quarter;
  int second = nbTransaxialPositions / 2 + mashing * view + mashingIndex - (radialElement + 1) / 2 + quarter;
  first %= nbTransaxialPositions;
  if (first < 0) first += nbTransaxialPositions;
  if (first >= nbTransaxialPositions) first -= nbTransaxialPositions;
  second %= nbTransaxialPositions;
  if (second < 0) second += nbTransaxialPositions;
  if (second >= nbTransaxialPositions) second -= nbTransaxialPositions;
  position1 = first;
  position2 = second;
}

int oTableMct::ComputeRingTables() {
  if (verbose > 0) LogInfo("oTableMct::ComputeRingTables() -> Compute the ring conversion tables");
  const size_t positions = static_cast<size_t>(scanner->nbCrystalsPerRingWithGaps);
  // The inverse tables are indexed by transaxial positions: they must cover
  // every position the formula gives.
  if (static_cast<size_t>(nbTransaxialPositions) > positions) {
    LogError("***** oTableMct::ComputeRingTables() -> " + std::to_string(nbTransaxialPositions) +
             " transaxial positions exceed the " + std::to_string(positions) + " crystals of a ring with gaps !");
    return 1;
  }
  const size_t entries = static_cast<size_t>(nbRadialElements) * nbViews * mashing;
  transaxialPos1.assign(entries, 0);
  transaxialPos2.assign(entries, 0);
  elemOfPosPair.assign(positions * positions, -1);
  viewOfPosPair.assign(positions * positions, -1);

  size_t index = 0;
  for (int e = 0; e < nbRadialElements; ++e) {
    for (int v = 0; v < nbViews; ++v) {
      for (int j = 0; j < mashing; ++j, ++index) {
        int32_t first = 0;
        int32_t second = 0;
        ComputePositions(e, v, j, first, second);
        transaxialPos1[index] = first;
        transaxialPos2[index] = second;
        const size_t forward = static_cast<size_t>(first) * positions + static_cast<size_t>(second);
        const size_t backward = static_cast<size_t>(second) * positions + static_cast<size_t>(first);
        elemOfPosPair[forward] = e;
        elemOfPosPair[backward] = e;
        viewOfPosPair[forward] = v;
        viewOfPosPair[backward] = v;
      }
    }
  }
  return 0;
}

void oTableMct::ElemView2CrystalIDs(int radialElement, int view, int32_t* positions1, int32_t* positions2) const {
  for (int j = 0; j < mashing; ++j) ComputePositions(radialElement, view, j, positions1[j], positions2[j]);
}

void oTableMct::GetCrystalIDsFromElemView(int radialElement, int view, int32_t* positions1, int32_t* positions2) const {
  const size_t base = (static_cast<size_t>(radialElement) * nbViews + static_cast<size_t>(view)) * mashing;
  for (int j = 0; j < mashing; ++j) {
    positions1[j] = transaxialPos1[base + static_cast<size_t>(j)];
    positions2[j] = transaxialPos2[base + static_cast<size_t>(j)];
  }
}

void oTableMct::GetElemViewFromCrystalIDs(int32_t& radialElement, int32_t& view, int position1, int position2) const {
  const size_t positions = static_cast<size_t>(scanner->nbCrystalsPerRingWithGaps);
  const size_t index = static_cast<size_t>(position1) * positions + static_cast<size_t>(position2);
  radialElement = elemOfPosPair[index];
  view = viewOfPosPair[index];
}

// Called once per sinogram bin by every worker thread at the same time: it
// only reads the tables and the scanner and writes the caller's arrays.
int oTableMct::GetLORsFromSinoBin(int sinoIndex, int view, int radialElement, uint32_t* crystalIDs1,
                                  uint32_t* crystalIDs2) const {
  const oScanner& model = *scanner;
  const int crystalsPerHead = model.nbTransaxialCrystalsPerHead;
  const int crystalsPerBlock = model.nbTransaxialCrystalsPerBlock;
  const int gapsBetweenBlocks = model.nbGapCrystalsBetweenBlocks;
  const int gapRings = model.nbGapRingsBetweenBlocks;
  const int crystalsPerRing = model.nbCrystalsPerRing;
  const int headStep = crystalsPerHead + model.nbGapCrystalsBetweenHeads;
  const int blockStep = crystalsPerBlock + gapsBetweenBlocks;
  const int gapsPerHead = model.nbGapCrystalsBetweenHeads + (model.nbTransaxialBlocksPerHead - 1) * gapsBetweenBlocks;
  const int ringStep = model.nbAxialCrystalsPerBlock + gapRings;

  const std::vector<oRingPair>& pairs = ringPairsPerSino[static_cast<size_t>(sinoIndex)];
  const size_t nbPairs = nbRingPairsPerSino[static_cast<size_t>(sinoIndex)];
  const oRingPair* pair = pairs.data();
  const size_t base = (static_cast<size_t>(radialElement) * nbViews + static_cast<size_t>(view)) * mashing;

  auto isGap = [&](int position) {
    const int inHead = position % headStep;
    return inHead >= crystalsPerHead || inHead % blockStep >= crystalsPerBlock;
  };
  auto transaxialIndex = [&](int position) {
    const int withoutHeadGaps = position - (position / headStep) * gapsPerHead;
    return withoutHeadGaps - ((withoutHeadGaps % headStep) / blockStep) * gapsBetweenBlocks;
  };

  int count = 0;
  for (int j = 0; j < mashing; ++j) {
    const int a = transaxialPos1[base + static_cast<size_t>(j)];
    const int b = transaxialPos2[base + static_cast<size_t>(j)];
    if (isGap(a) || isGap(b)) continue;
    const int c1 = transaxialIndex(a);
    const int c2 = transaxialIndex(b);
    for (size_t k = 0; k < nbPairs; ++k) {
      const int ring1 = pair[k].ring1;
      const int ring2 = pair[k].ring2;
      crystalIDs1[count] = static_cast<uint32_t>(c1 + (ring1 - (ring1 / ringStep) * gapRings) * crystalsPerRing);
      crystalIDs2[count] = static_cast<uint32_t>(c2 + (ring2 - (ring2 / ringStep) * gapRings) * crystalsPerRing);
      ++count;
    }
  }
  return count;
}
