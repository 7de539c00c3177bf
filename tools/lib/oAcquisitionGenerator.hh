#ifndef VELQOR_TOOLS_OACQUISITIONGENERATOR_HH
#define VELQOR_TOOLS_OACQUISITIONGENERATOR_HH

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Synthetic e7-style acquisitions for tests, the sample run and the benchmark:
// Interfile and underscore-style headers and their raw float32 (little-endian)
// data files, for any dimensions, with seeded or chosen values. Seeded values
// come from a hash of (seed, file, value index), so they are the same on every
// platform and any value can be computed on its own.

// Header dialect of the inputs that accept both.
enum oHeaderDialect { DIALECT_INTERFILE, DIALECT_UNDERSCORE };

// A value source: the value of the index-th float of a data file.
using oValueFunction = std::function<float(int64_t index)>;

struct oAcquisitionSpec {
  // Sinogram geometry of the main input (mCT: 621 x 168 x 400, 13 TOF bins,
  // 109 scatter planes).
  int nbTOFBins = 13;
  int nbSinograms = 621;
  int nbViews = 168;
  int nbRadialElements = 400;
  int nbPlanes = 109;
  int span = 11;
  int maxRingDiff = 49;
  // Acquisition
  int32_t startTime = 0;   // s, "image relative start time"
  int32_t duration = 600;  // s, "image duration"
  std::string isotope = "F-18";
  uint32_t seed = 1;
  // Inputs to write besides the prompts
  bool withRandoms = true;
  bool withScatter = true;
  bool withNormalization = true;
  bool withACF = false;
  // Mu-map: written when all three counts are above 0.
  int muMapX = 0;
  int muMapY = 0;
  int muMapZ = 0;
  double voxelSizeX = 4.0;  // mm
  double voxelSizeY = 4.0;
  double voxelSizeZ = 4.0;
  std::string patientOrientation = "HFS";
  // Header dialect of the scatter, normalization and mu-map headers.
  oHeaderDialect dialect = DIALECT_INTERFILE;
  // Normalization header "calibration_factor " line, written when >= 0.
  double calibrationFactor = -1.0;
  // CR LF line ends in every header (otherwise the platform's own).
  bool crlfHeaders = false;
  // Chosen values; an empty function selects the seeded values.
  oValueFunction promptsValue;
  oValueFunction randomsValue;
  oValueFunction scatterValue;
  oValueFunction normalizationValue;
  oValueFunction muMapValue;
  oValueFunction acfValue;
};

// Paths of the files written (empty for an input not written). Headers are
// named prompts.s.hdr, randoms.s.hdr, scatter.s.hdr, norm.n.hdr, umap.v.hdr
// (underscore dialect: umap.h33) and acf.a.hdr; data files drop ".hdr"/".h33"
// (umap.v / umap.i).
struct oAcquisitionFiles {
  std::string prompts;
  std::string randoms;
  std::string scatter;
  std::string normalization;
  std::string muMap;
  std::string acf;
};

// What the prompts header reports: the sums of the values written.
struct oAcquisitionTotals {
  int64_t totalPrompts = 0;  // sum of the prompts values, rounded
  int64_t totalDelays = 0;   // sum of the randoms values, rounded
};

class oAcquisitionGenerator {
 public:
  explicit oAcquisitionGenerator(const oAcquisitionSpec& spec) : m_spec(spec) {}

  // Writes every input this description asks for into folder (created when missing).
  // Returns 0, or 1 with a message in error.
  int WriteAll(const std::string& folder, oAcquisitionFiles& files, std::string& error) const;

  // Value counts of each data file.
  int64_t NbPromptsValues() const;   // TOF x sinograms x views x radial
  int64_t NbSinogramValues() const;  // sinograms x views x radial
  int64_t NbScatterValues() const;   // TOF x planes x views x radial
  int64_t NbMuMapValues() const;

  // The values written (chosen or seeded).
  float PromptsValue(int64_t index) const;
  float RandomsValue(int64_t index) const;
  float ScatterValue(int64_t index) const;
  float NormalizationValue(int64_t index) const;
  float MuMapValue(int64_t index) const;
  float ACFValue(int64_t index) const;

  // Header texts, lines ended by "\n", naming the given data file.
  std::string PromptsHeaderText(const std::string& dataFileName, const oAcquisitionTotals& totals) const;
  std::string RandomsHeaderText(const std::string& dataFileName) const;
  std::string ScatterHeaderText(const std::string& dataFileName) const;
  std::string NormalizationHeaderText(const std::string& dataFileName) const;
  std::string MuMapHeaderText(const std::string& dataFileName) const;
  std::string ACFHeaderText(const std::string& dataFileName) const;

  const oAcquisitionSpec& Spec() const { return m_spec; }

 private:
  oAcquisitionSpec m_spec;
};

// A value in [0, 1) from a hash of (seed, stream, index).
double HashUniform(uint32_t seed, uint32_t stream, int64_t index);

// Writes text to path. crlf false: a text-mode stream (the platform's line
// ends); true: every "\n" written as "\r\n" on every platform. Returns 0 or 1.
int WriteTextFile(const std::string& path, const std::string& text, bool crlf);
// Writes nbValues float32 values, value(i) for i = 0, 1, ..., in large blocks;
// sum, when not null, receives the sum of the values, rounded.
int WriteFloatFile(const std::string& path, int64_t nbValues, const oValueFunction& value, int64_t* sum = nullptr);
int WriteFloatFile(const std::string& path, const std::vector<float>& values);

#endif
