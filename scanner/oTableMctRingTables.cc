// Transaxial position tables of oTableMct and the LORs of a sinogram bin.

#include <algorithm>
#include <string>

#include "oMessage.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

// Integer division truncates toward zero; the radial element is never
// negative, so e / 2 and (e + 1) / 2 round down.
void oTableMct::ComputePositions(int radialElement, int view, int mashingIndex, int32_t& position1,
                                 int32_t& position2) const {
  // With 400 radial elements quarter is 100. In view 0 with mashingIndex 0, element 200 gives
  // first = 100 - 100 = 0 and second = N / 2 - 100 + 100 = N / 2 for N positions, two opposite
  // positions. Element 201 moves only second, to N / 2 - 1, and element 202 then moves first to 1:
  // the two ends step in turn.
  const int quarter = nbRadialElements / 4;
  int first = mashing * view + mashingIndex + radialElement / 2 - quarter;
  int second = nbTransaxialPositions / 2 + mashing * view + mashingIndex - (radialElement + 1) / 2 + quarter;
  // The remainder keeps the sign of the dividend, so a single addition brings a negative value
  // into range: with 400 radial elements, element 0 of view 0 gives -100, which becomes
  // nbTransaxialPositions - 100.
  first %= nbTransaxialPositions;
  if (first < 0) first += nbTransaxialPositions;
  if (first >= nbTransaxialPositions) first -= nbTransaxialPositions;
  second %= nbTransaxialPositions;
  if (second < 0) second += nbTransaxialPositions;
  if (second >= nbTransaxialPositions) second -= nbTransaxialPositions;
  position1 = first;
  position2 = second;
}

// ReadSpanTable must have filled the ring pair lists before this call, because ComputeRingRows
// copies them. Both refusals return before a table is touched, and ComputeLorEnds has to follow
// the loops because it reads the positions they store.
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
  if (CheckLorSteps() != 0) return 1;
  // The loops below advance index in step with (e * nbViews + v) * mashing + j. The lookup methods
  // compute that same offset, so the loop order and their formula must change together.
  const size_t entries = static_cast<size_t>(nbRadialElements) * nbViews * mashing;
  transaxialPos1.assign(entries, 0);
  transaxialPos2.assign(entries, 0);
  // -1 remains for a pair of positions that no bin produces, and GetElemViewFromCrystalIDs returns
  // it as it is.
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
        // Both orders of the pair are stored, so a lookup finds the bin whichever crystal is named
        // first. If two bins give the same pair, the later one overwrites the earlier.
        elemOfPosPair[forward] = e;
        elemOfPosPair[backward] = e;
        viewOfPosPair[forward] = v;
        viewOfPosPair[backward] = v;
      }
    }
  }
  ComputeLorEnds();
  ComputeRingRows();
  return 0;
}

// The gap tests and transaxial indices divide by the positions of a head
// with its gap and of a block with its gap, the real rings by the rings of an
// axial block with its gap ring.
int oTableMct::CheckLorSteps() const {
  const oScanner& model = *scanner;
  const int headStep = model.nbTransaxialCrystalsPerHead + model.nbGapCrystalsBetweenHeads;
  const int blockStep = model.nbTransaxialCrystalsPerBlock + model.nbGapCrystalsBetweenBlocks;
  const int ringStep = model.nbAxialCrystalsPerBlock + model.nbGapRingsBetweenBlocks;
  if (headStep > 0 && blockStep > 0 && ringStep > 0) return 0;
  LogError("***** oTableMct::ComputeRingTables() -> The head, block and axial block steps (" +
           std::to_string(headStep) + ", " + std::to_string(blockStep) + ", " + std::to_string(ringStep) +
           ") must be positive !");
  return 1;
}

// With 13 crystals per head, one block per head and 1 gap crystal between heads, the head step is
// 14: position 27 has inHead = 13 and is a gap, position 20 has inHead = 6 and is a crystal.
bool oTableMct::IsGapPosition(int position) const {
  const oScanner& model = *scanner;
  const int headStep = model.nbTransaxialCrystalsPerHead + model.nbGapCrystalsBetweenHeads;
  const int blockStep = model.nbTransaxialCrystalsPerBlock + model.nbGapCrystalsBetweenBlocks;
  const int inHead = position % headStep;
  return inHead >= model.nbTransaxialCrystalsPerHead || inHead % blockStep >= model.nbTransaxialCrystalsPerBlock;
}

// Turns a position that counts gaps into an index that does not. With heads of one 13-crystal
// block and 1 gap crystal between heads, position 20 has passed one head and becomes 19. Callers
// must rule out gap positions first: there, gap 13 would give 13, the same index as the real
// crystal at position 14.
int oTableMct::TransaxialIndex(int position) const {
  const oScanner& model = *scanner;
  const int headStep = model.nbTransaxialCrystalsPerHead + model.nbGapCrystalsBetweenHeads;
  const int blockStep = model.nbTransaxialCrystalsPerBlock + model.nbGapCrystalsBetweenBlocks;
  const int gapsPerHead =
      model.nbGapCrystalsBetweenHeads + (model.nbTransaxialBlocksPerHead - 1) * model.nbGapCrystalsBetweenBlocks;
  const int withoutHeadGaps = position - (position / headStep) * gapsPerHead;
  return withoutHeadGaps - ((withoutHeadGaps % headStep) / blockStep) * model.nbGapCrystalsBetweenBlocks;
}

void oTableMct::ComputeLorEnds() {
  // Each entry starts as not usable, so a pair with an end in a gap keeps usable at 0 and
  // GetLORsFromSinoBin skips it.
  lorEnds.assign(transaxialPos1.size(), oLorEnds{0, 0, 0});
  for (size_t index = 0; index < lorEnds.size(); ++index) {
    const int a = transaxialPos1[index];
    const int b = transaxialPos2[index];
    if (IsGapPosition(a) || IsGapPosition(b)) continue;
    lorEnds[index] = oLorEnds{TransaxialIndex(a), TransaxialIndex(b), 1};
  }
}

// Ring numbers count the gap rings; a row offset is the real ring times the
// crystals of a ring.
void oTableMct::ComputeRingRows() {
  const oScanner& model = *scanner;
  const int gapRings = model.nbGapRingsBetweenBlocks;
  const int ringStep = model.nbAxialCrystalsPerBlock + gapRings;
  const int crystalsPerRing = model.nbCrystalsPerRing;
  // With 8 crystals per axial block and 1 gap ring, ring 10 has one gap ring before it and becomes
  // real ring 9; with 624 crystals per ring its row offset is 5616.
  auto rowOf = [&](int ring) { return (ring - (ring / ringStep) * gapRings) * crystalsPerRing; };

  const size_t nbSinos = nbRingPairsPerSino.size();
  size_t total = 0;
  for (size_t s = 0; s < nbSinos; ++s) total += nbRingPairsPerSino[s];
  ringRows.clear();
  ringRows.reserve(total);
  // One extra entry lets the pairs of sinogram s be read as the range from ringRowsStart[s] to
  // ringRowsStart[s + 1]; an empty sinogram has two equal bounds.
  ringRowsStart.assign(nbSinos + 1, 0);
  for (size_t s = 0; s < nbSinos; ++s) {
    const std::vector<oRingPair>& pairs = ringPairsPerSino[s];
    const size_t nbPairs = std::min<size_t>(nbRingPairsPerSino[s], pairs.size());
    for (size_t k = 0; k < nbPairs; ++k) ringRows.push_back(oRingRows{rowOf(pairs[k].ring1), rowOf(pairs[k].ring2)});
    ringRowsStart[s + 1] = static_cast<uint32_t>(ringRows.size());
  }
}

// Evaluates the formula directly and needs no table, while GetCrystalIDsFromElemView reads the
// same positions from the tables of ComputeRingTables. Both arrays need room for mashing entries.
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
// only reads the tables and writes the caller's arrays.
int oTableMct::GetLORsFromSinoBin(int sinoIndex, int view, int radialElement, uint32_t* crystalIDs1,
                                  uint32_t* crystalIDs2) const {
  // The indices are not range checked here; the caller must pass a bin that lies inside the
  // tables.
  const size_t base = (static_cast<size_t>(radialElement) * nbViews + static_cast<size_t>(view)) * mashing;
  const oLorEnds* ends = lorEnds.data() + base;
  const size_t first = ringRowsStart[static_cast<size_t>(sinoIndex)];
  const size_t nbPairs = ringRowsStart[static_cast<size_t>(sinoIndex) + 1] - first;
  const oRingRows* rows = ringRows.data() + first;

  // Each usable transaxial pair is combined with each ring pair, so both arrays need room for
  // mashing times the ring pairs of the sinogram: 2 * 6 = 12 for mashing 2 and 6 ring pairs.
  int count = 0;
  for (int j = 0; j < mashing; ++j) {
    if (ends[j].usable == 0) continue;
    const int c1 = ends[j].index1;
    const int c2 = ends[j].index2;
    for (size_t k = 0; k < nbPairs; ++k) {
      crystalIDs1[count] = static_cast<uint32_t>(c1 + rows[k].row1);
      crystalIDs2[count] = static_cast<uint32_t>(c2 + rows[k].row2);
      ++count;
    }
  }
  // The result is 0 when every transaxial pair touches a gap or the sinogram has no ring pair.
  return count;
}
