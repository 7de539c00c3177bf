#ifndef VELQOR_CONVERSION_OSINOMODECREATION_HH
#define VELQOR_CONVERSION_OSINOMODECREATION_HH

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "oSinogramArray.hh"

class oScanner;
class oTableMct;

// The conversion object: one per run. It holds every input of one Biograph mCT
// acquisition (the main input, the correction sinograms, the attenuation), owns
// the scanner model and the mCT addressing tables, and converts the sinogram
// bins into histogram events. Operations that can fail return 0 on success and
// 1 after writing their own error line.
//
// The data members are public: the conversion stages of the other source files
// and the tests read them directly. During the parallel region of
// ProcessListMode every member is only read.
//
// Sources: oSinoModeCreation.cc (construction, tables, crystal map),
// oSinoModeCreationInput.cc (prompts, net trues and float readers, input
// selection), oSinoModeCreationCorrections.cc (randoms, scatter, normalization
// and attenuation readers, rates, totals, scatter fraction),
// oSinoModeCreationRayTracing.cc (ray tracing through the mu-map) and
// oSinoModeCreationProcess.cc (ProcessListMode: bin list, shuffle, parallel
// conversion, data file and header). The reading rules they share are in
// oHeaderText and oDataReading, the conversion of the bins in oBinConversion.
class oSinoModeCreation {
 public:
  // Seeds the generator of the bin shuffle once (Misc_InitRandomGenerator), then
  // creates the oScanner; an unknown scanner name ends the process there.
  oSinoModeCreation(const std::string& scannerName, int writingMode, bool exactSiddon, int seed, int verbose,
                    double calibrationFactor);
  // Frees every array, the conversion table and the scanner model.
  ~oSinoModeCreation();
  oSinoModeCreation(const oSinoModeCreation&) = delete;
  oSinoModeCreation& operator=(const oSinoModeCreation&) = delete;

  // ---- Run sequence -------------------------------------------------------
  // Checks that exactly one main input is named, reads it, then the randoms,
  // scatter, normalization and attenuation inputs that are named, in this
  // order, and applies the scatter fraction. An empty name means "not given".
  int InitInputFiles(const std::string& floatSinogramFileName, const std::string& netTruesFileName,
                     const std::string& promptsFileName, const std::string& listModeFileName,
                     const std::string& randomsFileName, const std::string& scatterFileName,
                     const std::string& normalizationFileName, const std::string& attenuationFileName,
                     int attenuationInputKind, float timeOffset, bool floatGeometryOverride);
  // Creates the oTableMct and computes its span and transaxial tables.
  int InitConversionTable();
  // Reads the crystal map of that name, or computes the uniform one for an
  // empty name. The bool is not used.
  int InitCrystalMap(const std::string& crystalMapFileName, bool unused);
  // Bin list, shuffle, threaded conversion, joining and data header.
  int ProcessListMode(const std::string& outputRoot, bool equalNbLORs, int nbThread, bool histogramOutput);

  // ---- Input readers (each opens its header and data file) ---------------
  int InitPrompt(const std::string& promptsFileName);
  int InitNetTrue(const std::string& netTruesFileName);
  int InitFloat(const std::string& floatSinogramFileName);
  int InitRandom(const std::string& randomsFileName);
  int InitScatter(std::string scatterFileName);
  int InitNormalization(const std::string& normalizationFileName);
  int InitAttenuation(const std::string& attenuationFileName);

  // ---- Header key loops ---------------------------------------------------
  // Each runs one reader's key table over the lines of a header stream, with
  // the reader's own stop rule, writing the destination members as the keys
  // are met. The data file name found is stored in dataFileName (left as it is
  // when no data file key matches). Returns the reader's key count.
  int ParsePromptHeader(std::istream& header, std::string& dataFileName);
  int ParseNetTrueHeader(std::istream& header, std::string& dataFileName);
  int ParseFloatHeader(std::istream& header, std::string& dataFileName);
  int ParseRandomHeader(std::istream& header, std::string& dataFileName);
  int ParseScatterHeader(std::istream& header, std::string& dataFileName);
  int ParseNormalizationHeader(std::istream& header, std::string& dataFileName);
  int ParseAttenuationHeader(std::istream& header, std::string& dataFileName);

  // Time rule of the main-input readers: the whole seconds of timeOffsetMs
  // are added to startTime, then startTimeMs and stopTimeMs follow (modulo 2^32).
  void ApplyTimeOffset();
  // Turns the mu-map by patientOrientation and sets the orientation signs.
  void ApplyPatientOrientation();

  // ---- Rates, factors and totals ------------------------------------------
  // Per-bin terms, called by every worker thread: read-only, no allocation,
  // constant time. Indices are those of an existing bin and are not checked.
  float ComputeScatterRate(int radialElement, int view, int sinogramIndex, int tofBin) const;
  float ComputeRandomRate(int radialElement, int view, int sinogramIndex) const;
  float ComputeNormalizationFactor(int radialElement, int view, int sinogramIndex) const;
  int ComputeTotalScatter();
  int ComputeTotalRandom();
  int ApplyScatterFraction();

  // ---- Attenuation by ray tracing through the mu-map ----------------------
  // ACF (at least 1.0) of the line between two points in mm; read-only.
  double SiddonAttenuationProjection(double x1, double y1, double z1, double x2, double y2, double z2) const;
  // ACF of the LOR between two crystals; 1.0 without attenuation; read-only.
  float ComputeACF(int crystalID1, int crystalID2) const;

  // ---- Data members, in declaration order ---------------------------------
  bool hasFloatGeometryOverride = false;
  bool hasInputCounts = false;
  bool hasFloatSinogram = false;
  bool hasNetTrues = false;
  bool hasPrompts = false;
  bool hasScatter = false;
  bool hasRandoms = false;
  bool hasNormalization = false;
  // [TOF bin][sinogram index][view][radial element]
  oSinogramArray floatSinogramPerTOF;
  oSinogramArray netTruesPerTOF;
  // [sinogram index][view][radial element]
  oSinogramArray netTruesSummedOverTOF;
  oSinogramArray promptsPerTOF;
  oSinogramArray promptsSummedOverTOF;
  // [TOF bin][plane][view][radial element], oScanner::nbPlanes planes
  oSinogramArray scatterPerTOF;
  oSinogramArray randoms;
  oSinogramArray normalization;
  int32_t writingMode = 1;
  int32_t span = -1;
  int32_t nbSinograms = -1;
  int32_t nbViews = -1;
  int32_t nbRadialElements = -1;
  int32_t nbBinsPerSinogram = 0;
  int32_t maxRingDiff = -1;
  double calibrationFactor = 1.0;
  float deadTimeFactor = 1.0f;
  int32_t ECFMultiplier = 0;
  std::string isotopeName = "INF";
  int32_t frameNumber = 0;
  bool hasAttenuation = false;
  bool hasHalfVoxelShift = true;
  int32_t nbVoxelsX = 0;
  int32_t nbVoxelsY = 0;
  int32_t nbVoxelsZ = 0;
  int32_t nbVoxelsXY = 0;
  int32_t nbVoxelsXYZ = 0;
  double voxelSizeX = 0.0;
  double voxelSizeY = 0.0;
  double voxelSizeZ = 0.0;
  // nbVoxelsXYZ values, x fastest, then y, then z (attenuation per cm)
  oFloatBlock muMap;
  // [sinogram index][view][radial element], the main input's dimensions
  oSinogramArray ACFSinogram;
  int32_t attenuationInputKind = -1;
  double orientationSignX = 0.0;
  double orientationSignY = 0.0;
  std::string patientOrientation = "UNKNOWN";
  bool isExactSiddon = true;
  std::unique_ptr<oScanner> scanner;
  std::unique_ptr<oTableMct> conversionTable;
  int64_t totalPrompts = 0;
  int64_t totalDelays = 0;
  int64_t totalNetTrues = 0;
  double totalScatter = 0.0;
  double scatterFraction = -1.0;
  double totalRandom = 0.0;
  int32_t timeOffsetMs = 0;
  uint32_t startTime = 0;
  uint32_t duration = 0;
  uint32_t startTimeMs = 0;
  uint32_t stopTimeMs = 0;
  int32_t verbose = 0;
  uint32_t seed = 0;
  // Threads that read the large data files and sum the prompts over TOF
  // (the run's thread count; 1 unless the caller sets it).
  int32_t nbReadingThreads = 1;
};

#endif
