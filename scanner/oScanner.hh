#ifndef VELQOR_SCANNER_OSCANNER_HH
#define VELQOR_SCANNER_OSCANNER_HH

#include <string>
#include <vector>

// Scanner model identifier of the Siemens Biograph mCT, the only model.
constexpr int SCANNER_MODEL_MCT = 7;

// The scanner model: geometry of the Biograph mCT (heads, blocks, crystals,
// layers, gaps, sizes in mm), TOF parameters, the sinogram and image sizes,
// the crystal map (positions of every crystal, by crystal ID) and the crystal
// efficiency map.
//
// Crystal ID: (layer x nbRings + ring) x nbCrystalsPerRing + transaxial index,
// with ring = axial block x nbAxialCrystalsPerBlock + axial crystal and
// transaxial index = (head x nbTransaxialBlocksPerHead + transaxial block) x
// nbTransaxialCrystalsPerBlock + transaxial crystal. Gap positions and gap
// rings have no crystal ID.
//
// The model members are public and are written only by the constructors and
// Initialize; after construction the object is only read, also from many
// threads at once.
class oScanner {
 public:
  // Fills the mCT model for the name "mct"; any other name writes an error
  // line and ends the process with exit status 1.
  oScanner(const std::string& scannerName, int verbose);
  // Always the mCT model; the first argument is not used.
  oScanner(int unused, int verbose);
  ~oScanner();
  oScanner(const oScanner&) = delete;
  oScanner& operator=(const oScanner&) = delete;

  // The body shared by both constructors.
  void GenericConstructor(const std::string& scannerName, int verbose);

  // Fills the model from explicit values and computes the derived members.
  void Initialize(int nbHeads, int nbAxialBlocksPerHead, int nbTransaxialBlocksPerHead, int nbAxialCrystalsPerBlock,
                  int nbTransaxialCrystalsPerBlock, int nbLayers, int nbGapCrystalsBetweenHeads,
                  int nbGapRingsBetweenBlocks, int nbGapCrystalsBetweenBlocks, float ringRadius, float meanDOI,
                  float crystalSizeAxial, float crystalSizeTransaxial, float crystalSizeDepth, float crystalGapAxial,
                  float crystalGapTransaxial, float blockGapAxial, float blockGapTransaxial, int nbRadialElements,
                  int nbViews, float radialBinSize, float imageFOVX, float imageFOVY, float imageFOVZ,
                  float modelExtraLength, int nbImageVoxelsX, int nbImageVoxelsY, int nbImageVoxelsZ,
                  int scannerModelID, int modelExtraCount, int verbose, int nbTOFBins, float TOFResolution,
                  float TOFBinSize);

  // Number of sinograms that a span and a maximum ring difference give over
  // the nbRings real rings.
  int ComputeNbSinoFromSpanAndMaxRingDiff(int span, int maxRingDiff) const;

  // ---- Crystal map ----
  // Allocates and fills the seven crystal map arrays from the model; returns 0.
  int ComputeUniformCrystalMap(bool axialCentring);
  // Reads the seven arrays from an IdrovanCrystalMap file (seven float32 per
  // crystal, crystal ID order); 0 on success, 1 on failure.
  int ReadCrystalMap(const std::string& mapFileName);
  // The two diagonal end points of one crystal, as the computed map holds
  // them; returns 0.
  int ComputeDiagCoordinates(int layer, int axialBlock, int axialCrystal, int head, int transaxialBlock,
                             int transaxialCrystal, float& x1, float& y1, float& z1, float& x2, float& y2, float& z2,
                             bool axialCentring) const;
  // The radial unit vector of one crystal; the axial indices and the last
  // argument are not used; returns 0.
  int ComputeOrientationVector(int layer, int axialBlock, int axialCrystal, int head, int transaxialBlock,
                               int transaxialCrystal, float& vx, float& vy, float& vz, bool unused) const;
  // Does nothing; returns 0.
  int WriteCrystalMap(const std::string& fileName, bool unused) const;

  // ---- Crystal efficiencies ----
  // Allocates the efficiency map (all 0.0) and sets it to 1.0 when uniform;
  // a non-uniform map is not supported and returns 1.
  int ProcessCrystalEfficiency(const std::string& unusedName, bool uniform);
  // Sets the efficiencies of the listed blocks to 0.0; 0 on success, 1 for an
  // index out of range.
  int ProcessDeadBlocks(int nbDeadBlocks, const int* heads, const int* axialBlocks, const int* transaxialBlocks);
  // Writes rootName/rootName_eff.dat, one float32 per crystal; 0 or 1.
  int WriteCrystalEfficiency(const std::string& rootName) const;

  // ---- Model (declaration order of the model table) ----
  int scannerModelID = 0;
  int modelExtraCount = 0;
  int nbHeads = 0;
  int nbAxialBlocksPerHead = 0;
  int nbTransaxialBlocksPerHead = 0;
  int nbAxialCrystalsPerBlock = 0;
  int nbTransaxialCrystalsPerBlock = 0;
  int nbLayers = 0;
  int nbCrystalsPerRing = 0;
  int nbRings = 0;
  int nbCrystals = 0;
  int nbGapCrystalsBetweenHeads = 0;
  int nbGapRingsBetweenBlocks = 0;
  int nbGapCrystalsBetweenBlocks = 0;
  int nbCrystalsPerRingWithGaps = 0;
  int nbRingsWithGaps = 0;
  int nbCrystalsWithGaps = 0;
  int nbTransaxialCrystalsPerHead = 0;
  float ringRadius = 0.0f;
  float meanDOI = 0.0f;
  float crystalSizeAxial = 0.0f;
  float crystalSizeTransaxial = 0.0f;
  float crystalSizeDepth = 0.0f;
  float crystalGapAxial = 0.0f;
  float crystalGapTransaxial = 0.0f;
  float blockSizeAxial = 0.0f;
  float blockSizeTransaxial = 0.0f;
  float blockGapAxial = 0.0f;
  float blockGapTransaxial = 0.0f;
  float headSizeTransaxial = 0.0f;
  float axialFOV = 0.0f;
  float radialBinSize = 0.0f;
  float TOFResolution = 0.0f;
  int nbTOFBins = 0;
  float TOFBinSize = 0.0f;
  float modelExtraLength = 0.0f;
  float imageFOVX = 0.0f;
  float imageFOVY = 0.0f;
  float imageFOVZ = 0.0f;
  int nbImageVoxelsX = 0;
  int nbImageVoxelsY = 0;
  int nbImageVoxelsZ = 0;
  int nbRadialElements = 0;
  int nbViews = 0;
  int nbBinsPerSinogram = 0;
  int nbPlanes = 0;
  // Efficiency map [layer][ring][crystal of the ring]; empty until
  // ProcessCrystalEfficiency.
  std::vector<std::vector<std::vector<float>>> crystalEfficiency;
  // Name of the crystal map file last read.
  std::string crystalMapFileName;
  // Crystal map, nbCrystals values each, indexed by crystal ID: the two ends
  // of each crystal's diagonal in mm; empty until the map is computed or read.
  std::vector<float> crystalX1;
  std::vector<float> crystalY1;
  std::vector<float> crystalZ1;
  std::vector<float> crystalX2;
  std::vector<float> crystalY2;
  std::vector<float> crystalZ2;
  // Seventh map value per crystal (1.0 in the computed map).
  std::vector<float> crystalExtraValue;
  int verbose = 0;

 private:
  // The transaxial part of a crystal's diagonal: the crystal point at the
  // mean depth and the transaxial half extents of the diagonal.
  struct TransaxialPoint {
    float x;
    float y;
    float halfX;
    float halfY;
  };
  TransaxialPoint ComputeTransaxialPoint(int layer, int head, int transaxialBlock, int transaxialCrystal) const;
  float ComputeAxialPosition(int axialBlock, int axialCrystal, bool axialCentring) const;
  float ComputeTransaxialOffset(int transaxialBlock, int transaxialCrystal) const;
  float ComputeHeadAngle(int head) const;
  void AllocateCrystalMap();
  // The mCT model values of GenericConstructor, derived members included.
  void StoreMctCounts();
  void StoreMctSizes();
  // The derived members of Initialize, from the members it stored.
  void ComputeDerivedCounts();
  void ComputeDerivedSizes();
  // Empties the crystal efficiency map and the seven crystal map arrays.
  void ClearMaps();
  void LogCrystalCount() const;
};

#endif
