// The correction inputs of oSinoModeCreation: the randoms, scatter,
// normalization and attenuation readers, the per-bin rates and factors, the
// totals and the scatter fraction.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <new>

#include "oAttenuationKind.hh"
#include "oDataReading.hh"
#include "oHeaderKeys.hh"
#include "oHeaderText.hh"
#include "oMessage.hh"
#include "oMiscellaneous.hh"
#include "oNumberFormat.hh"
#include "oPieceReading.hh"
#include "oPlatform.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

// ---------------------------------------------------------------------------
// Randoms, scatter, normalization
// ---------------------------------------------------------------------------

int oSinoModeCreation::ParseRandomHeader(std::istream& header, std::string& dataFileName) {
  // Only the Interfile data file key is tried here, not the second style that the scatter and
  // normalization headers also accept. The count is therefore 0 or 1, and ReadCorrectionFiles goes
  // on only with 1.
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    // The rest of the header is never read once the data file is named.
    if (MatchInterfileDataFileKey(line, dataFileName) != 0) return 1;
  }
  return 0;
}

int oSinoModeCreation::ParseScatterHeader(std::istream& header, std::string& dataFileName) {
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    // The first line naming a data file ends the loop; its count (1, or 2 when
    // it holds both keys) is the header's count.
    const int lineCount = MatchDataFileKeys(line, dataFileName);
    if (lineCount != 0) return lineCount;
  }
  return 0;
}

// Unlike the randoms and scatter loops, this one runs to the end of the header, because the
// calibration factor may stand after the data file name. Two lines that name a data file thus give
// a count of 2, which ReadCorrectionFiles refuses. The calibration factor adds nothing to the
// count: without it the value already in calibrationFactor stays, and with several the last one
// wins.
int oSinoModeCreation::ParseNormalizationHeader(std::istream& header, std::string& dataFileName) {
  int count = 0;
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    count += MatchDataFileKeys(line, dataFileName);
    if (LineHas(line, "calibration_factor ")) calibrationFactor = UnderscoreDouble(line, "calibration_factor ", 19);
  }
  return count;
}

namespace {

// The part shared by the three correction readers once their array exists:
// the header, which must name its data file exactly once, then the data file.
int ReadCorrectionFiles(const std::string& headerPath, const std::string& missingHeaderStart,
                        const oDataFileTexts& dataTexts, int verbose,
                        const std::function<int(std::istream&, std::string&)>& parseKeys, oSinogramArray& array,
                        int nbThreads) {
  std::string dataFileName;
  int count = 0;
  if (ReadHeaderFile(
          headerPath, missingHeaderStart, verbose,
          [&](std::istream& header) { return parseKeys(header, dataFileName); }, count) != 0) {
    return 1;
  }
  // Exactly one match is required: 0 leaves no data file to open, and 2 or more leaves it unclear
  // which name was meant.
  if (count != 1) {
    LogError(MissingKeysMessage(dataTexts.method, headerPath));
    return 1;
  }
  return ReadSinogramDataOfHeader(dataTexts, headerPath, dataFileName, array, verbose, nbThreads);
}

}  // namespace

// The array takes its dimensions from the main input, whose counts are -1 until one has been read;
// this is why hasInputCounts is tested before the allocation. hasRandoms is set last, so after a
// failed first read ComputeRandomRate still answers 0 rather than use a partly filled array.
int oSinoModeCreation::InitRandom(const std::string& randomsFileName) {
  const std::string method = "InitRandom";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitRandom() -> Initialize random sinogram from file '" + randomsFileName + "'");
  }
  if (!hasInputCounts) {
    LogError("***** oSinoModeCreation::InitRandom() -> Cannot initialize random before input counts !");
    return 1;
  }
  if (AllocateSinogramArray(method, "random sinogram", randoms, 1, nbSinograms, nbViews, nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitRandom() -> Input random sinogram '",
                             "  --> Reading data file '"};
  if (ReadCorrectionFiles(
          randomsFileName, "***** oSinoModeCreation::InitRandom() -> Input random sinogram header '", texts, verbose,
          [this](std::istream& header, std::string& name) { return ParseRandomHeader(header, name); }, randoms,
          nbReadingThreads) != 0) {
    return 1;
  }
  hasRandoms = true;
  return 0;
}

// Scatter is laid out by plane, not by sinogram index: the TOF bin and plane counts come from the
// scanner, the views and radial elements from the main input. ComputeScatterRate maps a sinogram
// index to its plane at each lookup, so the conversion table is not needed to load the file.
int oSinoModeCreation::InitScatter(std::string scatterFileName) {
  const std::string method = "InitScatter";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitScatter() -> Initialize scatter sinogram from file '" + scatterFileName + "'");
  }
  if (!hasInputCounts) {
    LogError("***** oSinoModeCreation::InitScatter() -> Cannot initialize scatter before input counts !");
    return 1;
  }
  if (scanner->scannerModelID != SCANNER_MODEL_MCT) {
    LogError("***** oSinoModeCreation::InitScatter() -> Unknown scanner model !");
    return 1;
  }
  const int nbTOFBins = scanner->nbTOFBins;
  const int nbPlanes = scanner->nbPlanes;
  if (AllocateSinogramArray(method, "scatter sinogram", scatterPerTOF, nbTOFBins, nbPlanes, nbViews,
                            nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitScatter() -> Input scatter sinogram '",
                             "  --> Reading data file '"};
  if (ReadCorrectionFiles(
          scatterFileName, "***** oSinoModeCreation::InitScatter() -> Input scatter sinogram header '", texts, verbose,
          [this](std::istream& header, std::string& name) { return ParseScatterHeader(header, name); },
          scatterPerTOF, nbReadingThreads) != 0) {
    return 1;
  }
  hasScatter = true;
  return 0;
}

int oSinoModeCreation::InitNormalization(const std::string& normalizationFileName) {
  const std::string method = "InitNormalization";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitNormalization() -> Initialize normalization sinogram from file '" +
            normalizationFileName + "'");
  }
  if (!hasInputCounts) {
    LogError("***** oSinoModeCreation::InitNormalization() -> Cannot initialize normalization before net trues !");
    return 1;
  }
  if (AllocateSinogramArray(method, "normalization sinogram", normalization, 1, nbSinograms, nbViews,
                            nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitNormalization() -> Input normalization sinogram '",
                             "  --> Reading file '"};
  if (ReadCorrectionFiles(
          normalizationFileName,
          "***** oSinoModeCreation::InitNormalization() -> Input normalization sinogram header '", texts, verbose,
          [this](std::istream& header, std::string& name) { return ParseNormalizationHeader(header, name); },
          normalization, nbReadingThreads) != 0) {
    return 1;
  }
  hasNormalization = true;
  if (scanner->scannerModelID != SCANNER_MODEL_MCT) {
    LogError("***** oSinoModeCreation::InitNormalization() -> Unknown scanner model !");
    return 1;
  }
  // Three double products in this order: radial bin size, LOR-DOI factor,
  // crystal efficiency correction.
  calibrationFactor = ((2.005 * calibrationFactor) * 1.01567) * 0.25;
  if (verbose > 1) {
    LogInfoNumbers([&](int precision) {
      return "      Calibration factor: " + FormatNumber(calibrationFactor, precision) +
             " (tabke radial bin size, LOR-DOI factor and a correction on crystal efficiencies into account)";
    });
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Attenuation
// ---------------------------------------------------------------------------

namespace {

// "scale factor" or "scaling factor" with "[1]", "[2]" and "[3]": each index
// that the line holds matches and sets its voxel size (double precision).
int MatchScaleFactorKeys(const std::string& line, double& sizeX, double& sizeY, double& sizeZ) {
  // The name is tested before the index because other keys, such as Interfile's matrix size, carry
  // [1], [2] and [3] as well.
  if (!LineHas(line, "scale factor") && !LineHas(line, "scaling factor")) return 0;
  return MatchIndexKeys(line, InterfileDouble, sizeX, sizeY, sizeZ);
}

// An underscore-style voxel size: the decimal passes through single precision
// on purpose.
int MatchPixelSizeKey(const std::string& line, const char* key, double& size) {
  if (!LineHas(line, key)) return 0;
  // The size is rounded to a float and widened back, so 0.1 is stored as about 0.1000000015,
  // whereas a scale factor line keeps the full double.
  size = static_cast<float>(UnderscoreDouble(line, key, 13));
  return 1;
}

}  // namespace

// Each line is offered to every key in turn, so the Interfile and underscore styles can be mixed;
// where both give the same quantity, the later match overwrites the earlier. The expected 7
// matches are one data file name, three dimensions and three voxel sizes. Orientation and half
// voxel shift are optional and not counted; without them the members keep their values, UNKNOWN
// and true by default.
int oSinoModeCreation::ParseAttenuationHeader(std::istream& header, std::string& dataFileName) {
  int count = 0;
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    count += MatchDataFileKeys(line, dataFileName);
    count += MatchMatrixSizeKeys(line, nbVoxelsX, nbVoxelsY, nbVoxelsZ);
    count += MatchUnderscoreInt32Key(line, "x_dimension", 12, nbVoxelsX);
    count += MatchUnderscoreInt32Key(line, "y_dimension", 12, nbVoxelsY);
    count += MatchUnderscoreInt32Key(line, "z_dimension", 12, nbVoxelsZ);
    count += MatchScaleFactorKeys(line, voxelSizeX, voxelSizeY, voxelSizeZ);
    count += MatchPixelSizeKey(line, "pixel_size_x", voxelSizeX);
    count += MatchPixelSizeKey(line, "pixel_size_y", voxelSizeY);
    count += MatchPixelSizeKey(line, "pixel_size_z", voxelSizeZ);
    if (LineHas(line, "atient orientation")) patientOrientation = ExtractInterfileValue(line, HEADER_VALUE_TEXT);
    // Only the exact text "no" switches the shift off; any other value leaves it as it was.
    if (LineHas(line, "alf voxel shift") && ExtractInterfileValue(line, HEADER_VALUE_TEXT) == "no") {
      hasHalfVoxelShift = false;
    }
  }
  return count;
}

// Flips the map in place, so it must run once per loaded map: a second call with the same
// orientation would undo the flips. The voxel counts and muMap must be set before it. The signs
// direct the half voxel shift of the ray tracing, so they have to agree with the flips made here.
void oSinoModeCreation::ApplyPatientOrientation() {
  if (scanner->scannerModelID != SCANNER_MODEL_MCT) {
    orientationSignX = 1.0;
    orientationSignY = 1.0;
    return;
  }
  float* image = muMap.data();
  const std::string& orientation = patientOrientation;
  // UNKNOWN is the member's default, so a header without an orientation is treated as HFS. The Y
  // sign is -1 in just the two branches that flip Y.
  if (orientation == "HFS" || orientation == "UNKNOWN" || orientation == "Y") {
    Misc_FlipY(image, nbVoxelsX, nbVoxelsY, nbVoxelsZ);
    orientationSignX = 1.0;
    orientationSignY = -1.0;
  } else if (orientation == "FFS") {
    Misc_FlipY(image, nbVoxelsX, nbVoxelsY, nbVoxelsZ);
    Misc_FlipZ(image, nbVoxelsX, nbVoxelsY, nbVoxelsZ);
    orientationSignX = 1.0;
    orientationSignY = -1.0;
  } else if (orientation == "HFP" || orientation == "ORIGINAL") {
    orientationSignX = 1.0;
    orientationSignY = 1.0;
  } else if (orientation == "FFP") {
    Misc_FlipZ(image, nbVoxelsX, nbVoxelsY, nbVoxelsZ);
    orientationSignX = 1.0;
    orientationSignY = 1.0;
  }
  // Any other text: the mu-map is used as stored and the signs stay as they are.
}

namespace {

// The correction factors are used as stored, one per bin of the main input, so that input must
// have been read first. The voxel dimensions and the orientation from the header play no part
// here.
int ReadAttenuationSinogram(oSinoModeCreation& conversion, const std::string& dataPath) {
  const std::string method = "InitAttenuation";
  if (AllocateSinogramArray(method, "ACF sinogram", conversion.ACFSinogram, 1, conversion.nbSinograms,
                            conversion.nbViews, conversion.nbRadialElements) != 0) {
    return 1;
  }
  oFileHandle data =
      OpenDataFile("***** oSinoModeCreation::InitAttenuation() -> Input sinogram data ACF file '", dataPath);
  if (data == nullptr) return 1;
  oSinogramArray& acf = conversion.ACFSinogram;
  const int32_t read =
      ReadFloatValuesInPieces(data.get(), dataPath, acf.Data(), acf.GetNbValues(), conversion.nbReadingThreads);
  data.reset();
  int32_t expected = 0;
  FitsInt32Count(1, conversion.nbSinograms, conversion.nbViews, conversion.nbRadialElements, expected);
  if (read != expected) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Failed to read all data (" + std::to_string(expected) +
             ") in ACF sinogram (" + std::to_string(read) + " read) !");
    return 1;
  }
  return 0;
}

// The mu-map's voxel counts, which must fit 32-bit counts and hold at least
// one voxel, and its voxel sizes, by which the ray tracing divides and places
// the image. The counts are set only when all of it holds.
int CheckMuMapGeometry(const oSinoModeCreation& conversion, const std::string& dimensions, int32_t& nbVoxelsPerSlice,
                       int32_t& nbVoxels) {
  const int32_t x = conversion.nbVoxelsX;
  const int32_t y = conversion.nbVoxelsY;
  const int32_t z = conversion.nbVoxelsZ;
  // Signs are tested before the products, since two negative counts would multiply to a positive
  // one: -2 by -3 gives 6. The order of the operands matters too: the second product uses the
  // slice count that the first has just filled. For example 400 x 400 x 100 gives 160000 per slice
  // and 16000000 in all, while 50000 x 50000 already passes the limit of 2147483647.
  if (x < 0 || y < 0 || z < 0 || !FitsInt32Count(x, y, 1, 1, nbVoxelsPerSlice) ||
      !FitsInt32Count(nbVoxelsPerSlice, z, 1, 1, nbVoxels)) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Invalid u-map dimensions " + dimensions +
             " (negative, or more voxels than a 32-bit count holds) !");
    return 1;
  }
  if (nbVoxels == 0) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Empty u-map dimensions " + dimensions + " !");
    return 1;
  }
  const double sizeX = conversion.voxelSizeX;
  const double sizeY = conversion.voxelSizeY;
  const double sizeZ = conversion.voxelSizeZ;
  // A NaN fails the > 0.0 tests, as does a size of 0.0, the default left when the header gives
  // none; isfinite is there for infinity.
  const bool isSizeValid = sizeX > 0.0 && sizeY > 0.0 && sizeZ > 0.0 && std::isfinite(sizeX) &&
                           std::isfinite(sizeY) && std::isfinite(sizeZ);
  if (!isSizeValid) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Invalid u-map voxel size [" + FormatNumber(sizeX) + ";" +
             FormatNumber(sizeY) + ";" + FormatNumber(sizeZ) + "] mm (must be positive and finite) !");
    return 1;
  }
  return 0;
}

int ReadMuMapData(oSinoModeCreation& conversion, const std::string& dataPath, const std::string& dimensions) {
  oFloatBlock& muMap = conversion.muMap;
  try {
    // Sized without a fill: the read writes every value of a complete map.
    muMap.resize(static_cast<std::size_t>(conversion.nbVoxelsXYZ));
    Platform_AdviseLargePages(muMap.data(), muMap.size() * sizeof(float));
  } catch (const std::bad_alloc&) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Not enough memory for the u-map " + dimensions + " !");
    return 1;
  }
  oFileHandle data = OpenDataFile("***** oSinoModeCreation::InitAttenuation() -> Input data file '", dataPath);
  if (data == nullptr) return 1;
  if (conversion.verbose > 0) LogInfo("  --> Reading file '" + dataPath + "' ...");
  const int32_t read =
      ReadFloatValuesInPieces(data.get(), dataPath, muMap.data(), muMap.size(), conversion.nbReadingThreads);
  data.reset();
  // The resize left the values unset, so after a short read the tail of the map holds no
  // meaningful data. Returning here keeps InitMuMap from setting hasAttenuation.
  if (read < conversion.nbVoxelsXYZ) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Failed to read all data (" +
             std::to_string(conversion.nbVoxelsXYZ) + ") in u-map (" + std::to_string(read) + " read) !");
    return 1;
  }
  return 0;
}

void LogMuMapSummary(const oSinoModeCreation& c) {
  LogInfo("  --> Dimensions [" + std::to_string(c.nbVoxelsX) + ";" + std::to_string(c.nbVoxelsY) + ";" +
          std::to_string(c.nbVoxelsZ) + "]");
  LogInfoNumbers([&](int precision) {
    return "  --> Voxel size [" + FormatNumber(c.voxelSizeX, precision) + ";" + FormatNumber(c.voxelSizeY, precision) +
           ";" + FormatNumber(c.voxelSizeZ, precision) + "] mm";
  });
  LogInfoNumbers([&](int precision) {
    return "  --> FOV size [" + FormatNumber(c.nbVoxelsX * c.voxelSizeX, precision) + ";" +
           FormatNumber(c.nbVoxelsY * c.voxelSizeY, precision) + ";" +
           FormatNumber(c.nbVoxelsZ * c.voxelSizeZ, precision) + "] mm";
  });
  LogInfo("  --> Patient orientation: " + c.patientOrientation);
}

// The order of the steps is fixed. The geometry is checked before any memory is sized by it, the
// voxel counts are stored before ReadMuMapData uses them for the resize, the flips need the loaded
// values, and hasAttenuation comes last so that a failure on the way does not turn attenuation on.
int InitMuMap(oSinoModeCreation& conversion, const std::string& attenuationFileName, const std::string& dataPath) {
  if (conversion.verbose > 0) {
    LogInfo("oSinoModeCreation::InitAttenuation() -> Initialize u-map from file '" + attenuationFileName + "'");
  }
  const std::string dimensions = "[" + std::to_string(conversion.nbVoxelsX) + ";" +
                                 std::to_string(conversion.nbVoxelsY) + ";" + std::to_string(conversion.nbVoxelsZ) +
                                 "]";
  int32_t nbVoxelsPerSlice = 0;
  int32_t nbVoxels = 0;
  if (CheckMuMapGeometry(conversion, dimensions, nbVoxelsPerSlice, nbVoxels) != 0) return 1;
  conversion.nbVoxelsXY = nbVoxelsPerSlice;
  conversion.nbVoxelsXYZ = nbVoxels;
  if (ReadMuMapData(conversion, dataPath, dimensions) != 0) return 1;
  conversion.ApplyPatientOrientation();
  if (conversion.verbose > 0) LogMuMapSummary(conversion);
  conversion.hasAttenuation = true;
  return 0;
}

}  // namespace

// Both kinds of attenuation input pass through the same header rules, so an ACF sinogram header
// also needs the 7 matches. What is then loaded depends on attenuationInputKind alone, which must
// be set before the call. The header's values go straight into the members, so these change even
// when a later step fails.
int oSinoModeCreation::InitAttenuation(const std::string& attenuationFileName) {
  std::ifstream header(attenuationFileName);
  if (!header.is_open()) {
    LogError("***** oSinoModeCreation::InitAttenuation() -> Input attenuation header '" + attenuationFileName +
             "' is missing or corrupted !");
    return 1;
  }
  std::string dataFileName;
  const int count = ParseAttenuationHeader(header, dataFileName);
  header.close();
  if (count < 7) {
    LogError(CountedKeysMessage("InitAttenuation", 7, attenuationFileName, count));
    return 1;
  }
  if (!hasHalfVoxelShift && verbose > 0) LogInfo("  --> No half voxel shift applied here");
  const std::string dataPath = ResolveDataFilePath(attenuationFileName, dataFileName);

  if (attenuationInputKind == ATTENUATION_ACF_SINOGRAM) {
    if (verbose > 0) {
      LogInfo("oSinoModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file '" +
              attenuationFileName + "'");
    }
    if (ReadAttenuationSinogram(*this, dataPath) != 0) return 1;
    hasAttenuation = true;
    return 0;
  }
  // With any other kind the header has been parsed but no data is loaded; the call succeeds and
  // hasAttenuation keeps its value.
  if (attenuationInputKind != ATTENUATION_MU_MAP) return 0;
  return InitMuMap(*this, attenuationFileName, dataPath);
}

// ---------------------------------------------------------------------------
// Per-bin rates and factors
// ---------------------------------------------------------------------------

namespace {

std::string BinText(int radialElement, int view, int sinogramIndex) {
  return "[" + std::to_string(radialElement) + ";" + std::to_string(view) + ";" + std::to_string(sinogramIndex) + "]";
}

}  // namespace

// Once scatter is loaded, this needs InitConversionTable to have succeeded, because the table is
// used without a test for null. Without scatter the rate is 0, which leaves a sum unchanged.
float oSinoModeCreation::ComputeScatterRate(int radialElement, int view, int sinogramIndex, int tofBin) const {
  if (!hasScatter) return 0.0f;
  if (verbose > 4) {
    LogInfo("oSinoModeCreation::ComputeScatterRate() -> Compute rate for bin " +
            BinText(radialElement, view, sinogramIndex));
  }
  if (scanner->scannerModelID != SCANNER_MODEL_MCT) return 0.0f;
  uint32_t ring1 = 0;
  uint32_t ring2 = 0;
  // The first ring pair stands for the whole sinogram, since only the sum of the two rings selects
  // the plane: rings 3 and 5 give plane 8, as do rings 4 and 4.
  conversionTable->GetRingPairBySinoIndex(sinogramIndex, 0, ring1, ring2);
  const int plane = static_cast<int>(ring1 + ring2);
  // Single-precision quotient on purpose.
  return scatterPerTOF.At(tofBin, plane, view, radialElement) / static_cast<float>(duration);
}

float oSinoModeCreation::ComputeRandomRate(int radialElement, int view, int sinogramIndex) const {
  if (!hasRandoms) return 0.0f;
  if (verbose > 4) {
    LogInfo("oSinoModeCreation::ComputeRandomRate() -> Compute rate for bin " +
            BinText(radialElement, view, sinogramIndex));
  }
  // The randoms have no TOF index, so the value covers the whole sinogram bin and is not shared
  // out among TOF bins here. For example, 3 counts over a duration of 600 give 0.005.
  return randoms.At(sinogramIndex, view, radialElement) / static_cast<float>(duration);
}

// The neutral factor 1.0 is returned when there is no normalization. A stored value comes back
// unchanged, zero or negative ones included, so the caller has to handle those.
float oSinoModeCreation::ComputeNormalizationFactor(int radialElement, int view, int sinogramIndex) const {
  if (!hasNormalization) return 1.0f;
  if (verbose > 4) {
    LogInfo("oSinoModeCreation::ComputeNormalizationFactor() -> Compute factor for bin " +
            BinText(radialElement, view, sinogramIndex));
  }
  return normalization.At(sinogramIndex, view, radialElement);
}

// ---------------------------------------------------------------------------
// Totals
// ---------------------------------------------------------------------------

int oSinoModeCreation::ComputeTotalRandom() {
  if (verbose > 0) LogInfo("oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts");
  if (!hasRandoms) {
    LogError("***** oSinoModeCreation::ComputeTotalRandom() -> Cannot compute total random before loading randoms !");
    return 1;
  }
  // The storage order is sinogram, view, radial element: the order of the sum.
  totalRandom = 0.0;
  const float* values = randoms.Data();
  // Summed in double because a float sum loses unit steps from 2^24 = 16777216 on, a total that a
  // large sinogram can pass.
  for (std::size_t i = 0; i < randoms.GetNbValues(); ++i) totalRandom += static_cast<double>(values[i]);
  if (verbose > 0)
    LogInfoNumbers(
        [&](int precision) { return "  --> Total un-normalized counts: " + FormatNumber(totalRandom, precision); });
  return 0;
}

namespace {

// The total scatter and its shares of the prompts; the randoms are the total
// random counts, or the delays when no randoms total was made.
void LogScatterSummary(const oSinoModeCreation& conversion) {
  // Example with 1000 prompts, 300 randoms and 210 scatters: random proportion 30 %, scatter
  // proportion 21 %, scatter fraction 210 / 700 = 30 %, trues to prompts 490 / 1000 = 49 %. The
  // scatter fraction alone is taken relative to prompts minus randoms.
  const double scatter = conversion.totalScatter;
  const double prompts = static_cast<double>(conversion.totalPrompts);
  const double random =
      conversion.totalRandom != 0.0 ? conversion.totalRandom : static_cast<double>(conversion.totalDelays);
  LogInfoNumbers(
      [&](int precision) { return "  --> Total un-normalized scatter counts: " + FormatNumber(scatter, precision); });
  LogInfoNumbers([&](int precision) {
    return "  --> Random proportion: " + FormatNumber(random * 100.0 / prompts, precision) + " %";
  });
  LogInfoNumbers([&](int precision) {
    return "  --> Scatter proportion: " + FormatNumber(100.0 * scatter / prompts, precision) + " %";
  });
  LogInfoNumbers([&](int precision) {
    return "  --> Scatter fraction: " + FormatNumber(100.0 * scatter / (prompts - random), precision) + " %";
  });
  LogInfoNumbers([&](int precision) {
    return "  --> Trues / Prompts: " + FormatNumber(((prompts - random) - scatter) * 100.0 / prompts, precision) + " %";
  });
}

}  // namespace

// Each scatter value is divided by its bin's normalization factor to get back to un-normalized
// counts, hence both inputs are required. The conversion table is needed to find each sinogram's
// plane. Planes are shared: sinograms with the same ring sum read the same scatter values, each
// with its own normalization factors.
int oSinoModeCreation::ComputeTotalScatter() {
  if (verbose > 0) LogInfo("oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts");
  if (!hasScatter || !hasNormalization) {
    LogError(
        "***** oSinoModeCreation::ComputeTotalScatter() -> Cannot compute total scatter before loading scatters and "
        "normalization !");
    return 1;
  }
  // With no sinogram the loop never reaches the table, so its absence matters only when
  // nbSinograms is above 0.
  if (conversionTable == nullptr && nbSinograms > 0) {
    LogError(
        "***** oSinoModeCreation::ComputeTotalScatter() -> Cannot compute total scatter before initializing the "
        "conversion table !");
    return 1;
  }
  totalScatter = 0.0;
  const int nbTOFBins = scanner->nbTOFBins;
  const std::size_t sinogramSize = normalization.GetNbValues() == 0
                                       ? 0
                                       : static_cast<std::size_t>(nbViews) * static_cast<std::size_t>(nbRadialElements);
  std::vector<const float*> planeOfTOF(nbTOFBins > 0 ? nbTOFBins : 0);
  for (int sino = 0; sino < nbSinograms; ++sino) {
    if (scanner->scannerModelID != SCANNER_MODEL_MCT) {
      LogError("***** oSinoModeCreation::ComputeTotalScatter() -> Unknown scanner model !");
      return 1;
    }
    uint32_t ring1 = 0;
    uint32_t ring2 = 0;
    conversionTable->GetRingPairBySinoIndex(sino, 0, ring1, ring2);
    const int plane = static_cast<int>(ring1 + ring2);
    if (sinogramSize == 0) continue;
    // The row starts are fetched once per sinogram, so the inner loop can go through all TOF bins
    // of one bin without working out their addresses again.
    for (int tof = 0; tof < nbTOFBins; ++tof) planeOfTOF[tof] = scatterPerTOF.Row(tof, plane, 0);
    const float* factors = normalization.Row(0, sino, 0);
    // View by view and element by element, each bin adding its TOF bins in
    // order; the quotient is single precision, widened before it is added.
    for (std::size_t bin = 0; bin < sinogramSize; ++bin) {
      const float factor = factors[bin];
      // Written as a negated comparison so that a NaN factor is skipped along with zero and
      // negative ones.
      if (!(factor > 0.0f)) continue;
      for (int tof = 0; tof < nbTOFBins; ++tof) totalScatter += static_cast<double>(planeOfTOF[tof][bin] / factor);
    }
  }
  if (verbose > 0) LogScatterSummary(*this);
  return 0;
}

namespace {

// The scatter sinogram holds planes, the normalization sinograms; before the
// conversion table exists no plane can be matched to its sinograms, so plane
// p is taken with the normalization of sinogram index p, over the indices
// that both arrays hold.
double SumUnnormalizedScatter(const oSinoModeCreation& conversion) {
  const oSinogramArray& scatterPerTOF = conversion.scatterPerTOF;
  const int nbTOFBins = scatterPerTOF.GetNbFrames();
  // With 109 planes and 621 sinograms, only the indices 0 to 108 are summed.
  const int nbCommon = std::min(scatterPerTOF.GetNbSinograms(), conversion.nbSinograms);
  const std::size_t sinogramSize =
      scatterPerTOF.GetNbValues() == 0
          ? 0
          : static_cast<std::size_t>(conversion.nbViews) * static_cast<std::size_t>(conversion.nbRadialElements);
  double scatter = 0.0;
  for (int tof = 0; tof < nbTOFBins && sinogramSize > 0; ++tof) {
    for (int sino = 0; sino < nbCommon; ++sino) {
      const float* values = scatterPerTOF.Row(tof, sino, 0);
      const float* factors = conversion.hasNormalization ? conversion.normalization.Row(0, sino, 0) : nullptr;
      for (std::size_t bin = 0; bin < sinogramSize; ++bin) {
        if (factors == nullptr) {
          scatter += static_cast<double>(values[bin]);
        } else if (factors[bin] > 0.0f) {
          // The quotient is taken in double here but in single precision in ComputeTotalScatter,
          // so the two sums may differ in their last digits even over the same bins.
          scatter += static_cast<double>(values[bin]) / static_cast<double>(factors[bin]);
        }
      }
    }
  }
  return scatter;
}

}  // namespace

// Rescales the loaded scatter so that its un-normalized sum becomes scatterFraction times the net
// trues. With 1000000 net trues, a fraction of 0.3 and a scatter sum of 200000, the scale is 1.5.
// A negative fraction, the default, means none was asked for; 0.0 is a real request and brings the
// scatter to zero. It must run after the inputs it draws on are read.
int oSinoModeCreation::ApplyScatterFraction() {
  if (scatterFraction < 0.0) return 0;
  if (verbose > 0) {
    LogInfoNumbers([&](int precision) {
      return "oSinoModeCreation::ApplyScatterFraction() -> Apply scatter fraction " +
             FormatNumber(scatterFraction, precision);
    });
  }
  double netTrues = 0.0;
  // Net trues are used directly when loaded; otherwise they are prompts minus randoms. With
  // neither available the scatter is left as read and the call still succeeds.
  if (hasNetTrues) {
    netTrues = static_cast<double>(SumTruncatedValues(netTruesSummedOverTOF));
  } else if (hasPrompts && hasRandoms) {
    netTrues = static_cast<double>(SumTruncatedValues(promptsSummedOverTOF));
    const float* delayed = randoms.Data();
    for (std::size_t i = 0; i < randoms.GetNbValues(); ++i) netTrues -= static_cast<double>(delayed[i]);
  } else {
    return 0;
  }
  if (verbose > 0)
    LogInfoNumbers([&](int precision) { return "  --> Total net-trues: " + FormatNumber(netTrues, precision); });

  const double scatter = SumUnnormalizedScatter(*this);
  if (verbose > 0)
    LogInfoNumbers(
        [&](int precision) { return "  --> Total un-normalized scatters: " + FormatNumber(scatter, precision); });
  const double scale = netTrues * scatterFraction / scatter;
  if (verbose > 0)
    LogInfoNumbers([&](int precision) { return "  --> Scale factor: " + FormatNumber(scale, precision); });
  float* values = scatterPerTOF.Data();
  for (std::size_t i = 0; i < scatterPerTOF.GetNbValues(); ++i) {
    // One scale serves all TOF bins and planes, those left out of the sum too, so the shape of the
    // scatter is kept. The product is formed in double and rounded to float once.
    values[i] = static_cast<float>(static_cast<double>(values[i]) * scale);
  }
  return 0;
}
