/*
 * Holds the geometry of a ring scanner: counts of heads, blocks, crystals and rings, the sizes
 * that go with them, and per-crystal maps that start out empty. The constructors go through
 * GenericConstructor and store a fixed set of mCT values, derived ones included. Initialize
 * replaces that set with base values from the caller and computes the derived ones. Both ways end
 * by emptying the maps and logging the crystal count. The sinogram count changes nothing and
 * depends on the geometry only through the number of rings.
 */
#include "oScanner.hh"

#include <cstdlib>

#include "oMessage.hh"

// The only accepted name is "mct"; GenericConstructor ends the program for any other, so an object
// that exists has a complete geometry.
oScanner::oScanner(const std::string& scannerName, int verboseLevel) {
  crystalMapFileName.clear();
  GenericConstructor(scannerName, verboseLevel);
}

// The first argument only selects this overload and its value is ignored. The object starts with
// the mCT geometry, which Initialize can then replace.
oScanner::oScanner(int /*unused*/, int verboseLevel) {
  crystalMapFileName.clear();
  GenericConstructor("mct", verboseLevel);
}

oScanner::~oScanner() {
  if (verbose > 0) LogInfo("oScanner::Destructor() -> Destroy");
  // The maps are owned containers and release themselves.
}

void oScanner::GenericConstructor(const std::string& scannerName, int verboseLevel) {
  // Tests the argument because the member verbose is set only after the name check. A negative
  // level therefore writes this line but none of the later ones.
  if (verboseLevel != 0) LogInfo("oScanner::Constructor() -> Construct");
  if (scannerName != "mct") {
    LogError("***** oScanner::oScanner() -> Unknown scanner name '" + scannerName + "' or not yet supported !");
    // std::exit does not unwind the stack, so destructors of local objects in the callers do not
    // run.
    std::exit(1);
  }
  verbose = verboseLevel;
  if (verbose > 0) LogInfo("oScanner::Initialize() ...");
  StoreMctCounts();
  StoreMctSizes();
  ClearMaps();
  LogCrystalCount();
}

// The derived counts are stored as their values, which the formulas of
// Initialize also give.
void oScanner::StoreMctCounts() {
  // Nothing is recomputed here. A new nbHeads, for example, has to be carried by hand into
  // nbCrystalsPerRing, nbCrystals, nbCrystalsPerRingWithGaps and nbCrystalsWithGaps.
  scannerModelID = SCANNER_MODEL_MCT;
  modelExtraCount = 32;
  nbHeads = 48;
  nbAxialBlocksPerHead = 4;
  nbTransaxialBlocksPerHead = 1;
  nbAxialCrystalsPerBlock = 13;
  nbTransaxialCrystalsPerBlock = 13;
  nbLayers = 1;
  nbCrystalsPerRing = 624;
  nbRings = 52;
  nbCrystals = 32448;
  nbGapCrystalsBetweenHeads = 1;
  nbGapRingsBetweenBlocks = 1;
  nbGapCrystalsBetweenBlocks = 0;
  nbCrystalsPerRingWithGaps = 672;
  nbRingsWithGaps = 55;
  nbCrystalsWithGaps = 36960;
  nbTransaxialCrystalsPerHead = 13;
  nbTOFBins = 13;
  nbImageVoxelsX = 200;
  nbImageVoxelsY = 200;
  nbImageVoxelsZ = 109;
  nbRadialElements = 400;
  nbViews = 168;
  nbBinsPerSinogram = 67200;
  nbPlanes = 109;
}

// The derived sizes are stored as their values: these are the nearest
// single-precision numbers, which the formulas of Initialize also give.
void oScanner::StoreMctSizes() {
  // The block sizes, headSizeTransaxial and axialFOV depend on the other values: a new
  // crystalSizeAxial or crystalGapAxial changes blockSizeAxial and, through it, axialFOV.
  ringRadius = 427.6f;
  meanDOI = 9.6f;
  crystalSizeAxial = 4.0f;
  crystalSizeTransaxial = 4.0f;
  crystalSizeDepth = 20.0f;
  crystalGapAxial = 0.017462963f;
  crystalGapTransaxial = 0.01f;
  blockSizeAxial = 52.209557f;
  blockSizeTransaxial = 52.12f;
  blockGapAxial = 4.034926f;
  blockGapTransaxial = 0.0f;
  headSizeTransaxial = 52.12f;
  axialFOV = 220.94301f;
  radialBinSize = 2.005f;
  TOFResolution = 580.0f;
  TOFBinSize = 312.5f;
  modelExtraLength = 125.674f;
  imageFOVX = 814.566f;
  imageFOVY = 814.566f;
  imageFOVZ = 220.943f;
}

// Values are taken as given, without range checks. Many neighbouring parameters share a type, so
// the compiler does not notice two swapped arguments; callers must keep to the order of the list.
void oScanner::Initialize(int nbHeads_, int nbAxialBlocksPerHead_, int nbTransaxialBlocksPerHead_,
                          int nbAxialCrystalsPerBlock_, int nbTransaxialCrystalsPerBlock_, int nbLayers_,
                          int nbGapCrystalsBetweenHeads_, int nbGapRingsBetweenBlocks_, int nbGapCrystalsBetweenBlocks_,
                          float ringRadius_, float meanDOI_, float crystalSizeAxial_, float crystalSizeTransaxial_,
                          float crystalSizeDepth_, float crystalGapAxial_, float crystalGapTransaxial_,
                          float blockGapAxial_, float blockGapTransaxial_, int nbRadialElements_, int nbViews_,
                          float radialBinSize_, float imageFOVX_, float imageFOVY_, float imageFOVZ_,
                          float modelExtraLength_, int nbImageVoxelsX_, int nbImageVoxelsY_, int nbImageVoxelsZ_,
                          int scannerModelID_, int modelExtraCount_, int verbose_, int nbTOFBins_, float TOFResolution_,
                          float TOFBinSize_) {
  verbose = verbose_;
  if (verbose > 0) LogInfo("oScanner::Initialize() ...");

  nbHeads = nbHeads_;
  nbAxialBlocksPerHead = nbAxialBlocksPerHead_;
  nbTransaxialBlocksPerHead = nbTransaxialBlocksPerHead_;
  nbAxialCrystalsPerBlock = nbAxialCrystalsPerBlock_;
  nbTransaxialCrystalsPerBlock = nbTransaxialCrystalsPerBlock_;
  nbLayers = nbLayers_;
  nbGapCrystalsBetweenHeads = nbGapCrystalsBetweenHeads_;
  nbGapRingsBetweenBlocks = nbGapRingsBetweenBlocks_;
  nbGapCrystalsBetweenBlocks = nbGapCrystalsBetweenBlocks_;
  ringRadius = ringRadius_;
  meanDOI = meanDOI_;
  crystalSizeAxial = crystalSizeAxial_;
  crystalSizeTransaxial = crystalSizeTransaxial_;
  crystalSizeDepth = crystalSizeDepth_;
  crystalGapAxial = crystalGapAxial_;
  crystalGapTransaxial = crystalGapTransaxial_;
  blockGapAxial = blockGapAxial_;
  blockGapTransaxial = blockGapTransaxial_;
  nbRadialElements = nbRadialElements_;
  nbViews = nbViews_;
  radialBinSize = radialBinSize_;
  imageFOVX = imageFOVX_;
  imageFOVY = imageFOVY_;
  imageFOVZ = imageFOVZ_;
  modelExtraLength = modelExtraLength_;
  nbImageVoxelsX = nbImageVoxelsX_;
  nbImageVoxelsY = nbImageVoxelsY_;
  nbImageVoxelsZ = nbImageVoxelsZ_;
  scannerModelID = scannerModelID_;
  modelExtraCount = modelExtraCount_;
  nbTOFBins = nbTOFBins_;
  TOFResolution = TOFResolution_;
  TOFBinSize = TOFBinSize_;

  // All base values must be stored before this point, since both computations read the members.
  // Neither uses a result of the other.
  ComputeDerivedCounts();
  ComputeDerivedSizes();
  // Map entries filled for an earlier geometry would not fit the new crystal count.
  ClearMaps();
  LogCrystalCount();
}

// The order matters: nbRings and nbCrystalsPerRing feed the lines after them, and nbRingsWithGaps
// is needed for nbCrystalsWithGaps and nbPlanes. For the mCT, 48 * 1 * 13 = 624 crystals per ring,
// 4 * 13 = 52 rings and 32448 crystals.
void oScanner::ComputeDerivedCounts() {
  nbCrystalsPerRing = nbHeads * nbTransaxialBlocksPerHead * nbTransaxialCrystalsPerBlock;
  nbRings = nbAxialBlocksPerHead * nbAxialCrystalsPerBlock;
  nbCrystals = nbLayers * nbRings * nbCrystalsPerRing;
  // The ring closes on itself, so there are as many gaps between heads as heads, whereas blocks
  // inside a head have one gap fewer than blocks. For the mCT this is 48 * (13 + 0 + 1) = 672.
  nbCrystalsPerRingWithGaps =
      nbHeads * (nbTransaxialBlocksPerHead * nbTransaxialCrystalsPerBlock +
                 nbGapCrystalsBetweenBlocks * (nbTransaxialBlocksPerHead - 1) + nbGapCrystalsBetweenHeads);
  // The axial direction has two open ends, so 4 blocks have 3 gaps: 3 * 1 + 52 = 55.
  nbRingsWithGaps = (nbAxialBlocksPerHead - 1) * nbGapRingsBetweenBlocks + nbRings;
  nbCrystalsWithGaps = nbCrystalsPerRingWithGaps * nbLayers * nbRingsWithGaps;
  nbTransaxialCrystalsPerHead = nbTransaxialBlocksPerHead * nbTransaxialCrystalsPerBlock;
  // One plane for each ring and one between each two neighbours: 2 * 55 - 1 = 109.
  nbPlanes = 2 * nbRingsWithGaps - 1;
  nbBinsPerSinogram = nbRadialElements * nbViews;
}

// Single precision throughout: every count becomes a float and every product
// and sum is rounded to float, as the stored mCT values are.
void oScanner::ComputeDerivedSizes() {
  const float productAxial = static_cast<float>(nbAxialCrystalsPerBlock) * crystalSizeAxial;
  const float gapsAxial = crystalGapAxial * static_cast<float>(nbAxialCrystalsPerBlock - 1);
  // Thirteen crystals of 4 have twelve gaps between them: 52 + 12 * 0.017462963 gives 52.209557.
  blockSizeAxial = productAxial + gapsAxial;
  const float productTransaxial = static_cast<float>(nbTransaxialCrystalsPerBlock) * crystalSizeTransaxial;
  const float gapsTransaxial = crystalGapTransaxial * static_cast<float>(nbTransaxialCrystalsPerBlock - 1);
  blockSizeTransaxial = productTransaxial + gapsTransaxial;
  const float blocksTransaxial = blockSizeTransaxial * static_cast<float>(nbTransaxialBlocksPerHead);
  const float blockGapsTransaxial = static_cast<float>(nbTransaxialBlocksPerHead - 1) * blockGapTransaxial;
  headSizeTransaxial = blocksTransaxial + blockGapsTransaxial;
  const float blocksAxial = blockSizeAxial * static_cast<float>(nbAxialBlocksPerHead);
  const float blockGapsAxial = static_cast<float>(nbAxialBlocksPerHead - 1) * blockGapAxial;
  // Gaps lie only between blocks: 4 * 52.209557 + 3 * 4.034926 gives 220.94301.
  axialFOV = blocksAxial + blockGapsAxial;
}

void oScanner::ClearMaps() {
  crystalEfficiency.clear();
  crystalX1.clear();
  crystalY1.clear();
  crystalZ1.clear();
  crystalX2.clear();
  crystalY2.clear();
  crystalZ2.clear();
  crystalExtraValue.clear();
}

void oScanner::LogCrystalCount() const {
  if (verbose > 0)
    LogInfo("  --> Total number of crystals: " + std::to_string(nbCrystals) + "  [" +
            std::to_string(nbCrystalsPerRing) + ";" + std::to_string(nbRings) + "]");
}

// Counts, segment by segment, the ring sums that at least one pair of rings can produce within the
// segment's range of ring differences. It needs nbRings to be set. A return of 0 marks a refused
// span.
int oScanner::ComputeNbSinoFromSpanAndMaxRingDiff(int span, int maxRingDiff) const {
  // A span below 1 would never bring the difference down to the end of the
  // segment count loop.
  if (span < 1) {
    LogError("***** oScanner::ComputeNbSinoFromSpanAndMaxRingDiff() -> Span (" + std::to_string(span) +
             ") must be at least 1 !");
    return 0;
  }
  // Integer division: a span of 11 gives 5, so a segment reaches from 5 below its centre to 5
  // above it, 11 differences in all.
  const int half = span / 2;
  int k = 0;
  // Each step takes away one span and adds a pair of segments, until the central segment is
  // reached. Span 11 and difference 49 go through 38, 27 and 16 to 5, so k is 4 and there are 9
  // segments. A negative difference leaves the central segment alone.
  if (maxRingDiff >= 0 && maxRingDiff != half) {
    do {
      ++k;
      maxRingDiff -= span;
    } while (maxRingDiff >= 0 && maxRingDiff != half);
  }
  const int nbSegments = 2 * k + 1;

  int nbSinograms = 0;
  int centre = 0;
  for (int segment = 0; segment < nbSegments; ++segment) {
    // Both bounds are included; with span 11, centre 1 covers the differences 6 to 16 and centre
    // -1 covers -16 to -6.
    const int lowestDifference = centre * span - half;
    const int highestDifference = centre * span + half;
    // The sum of the two ring numbers stands for the axial position. With 52 rings it reaches at
    // most 102; the last value tried, 103, finds no pair.
    for (int sum = 0; sum < 2 * nbRings; ++sum) {
      for (int ring1 = 0; ring1 < nbRings; ++ring1) {
        const int ring2 = sum - ring1;
        if (ring2 < 0 || ring2 >= nbRings) continue;
        const int difference = ring1 - ring2;
        if (difference >= lowestDifference && difference <= highestDifference) {
          ++nbSinograms;
          // All pairs with the same sum in one segment make up a single sinogram, so the first
          // match is enough and going on would count it again.
          break;
        }
      }
    }
    // Centres in the order 0, +1, -1, +2, -2, ...
    if (segment % 2 == 0)
      centre += segment + 1;
    else
      centre -= segment + 1;
  }
  // With 52 rings, span 11 and difference 49, the central segment gives 103 and the pairs of outer
  // segments 2 * 91, 2 * 69, 2 * 47 and 2 * 25, together 567.
  return nbSinograms;
}
