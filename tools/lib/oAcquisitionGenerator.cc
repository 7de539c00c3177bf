/*
 * Turns one oAcquisitionSpec into raw float32 data files and the text headers that describe them.
 * WriteAll drives the work: for an input the spec asks for, it streams values from the matching
 * value method through WriteFloatFile and sends the matching header text through WriteTextFile.
 * The prompts header depends on sums gathered while the prompts and randoms data are written, so
 * it cannot come first. Value counts and the matrix sizes in the headers are built from the same
 * spec fields, and a change to one side must be made on the other.
 */
#include "oAcquisitionGenerator.hh"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "oFileCloser.hh"
#include "oNumberFormat.hh"

namespace {

// Streams of the hash, one per kind of data.
const uint32_t STREAM_PROMPTS = 1;
// The numbers must differ from each other: two kinds of data with one number would get the same
// hash at the same index.
const uint32_t STREAM_RANDOMS = 2;
const uint32_t STREAM_SCATTER = 3;
const uint32_t STREAM_NORMALIZATION = 4;
// Kept apart from STREAM_NORMALIZATION so that being a gap says nothing about the factor. With one
// shared stream the gaps would use up the hashes under 0.01, and no factor below 0.515 would be
// written.
const uint32_t STREAM_NORMALIZATION_GAP = 5;
const uint32_t STREAM_ACF = 6;

std::string Number(double value) { return FormatNumber(value, 10); }

// Sizes go in with the fastest-varying axis first: radial element, view, plane for sinograms, and
// x, y, z for the mu-map, which is how MuMapValue splits its index.
std::string MatrixSizeLines(int size1, int size2, int size3) {
  std::string t;
  t += "matrix size [1]:=" + std::to_string(size1) + "\n";
  t += "matrix size [2]:=" + std::to_string(size2) + "\n";
  t += "matrix size [3]:=" + std::to_string(size3) + "\n";
  return t;
}

// The voxel sizes of a sinogram: radial bin, view angle, plane.
std::string SinogramScaleFactorLines() {
  std::string t;
  t += "scale factor (mm/pixel) [1]:=2.005\n";
  t += "scale factor (degree/pixel) [2]:=1.071428571\n";
  t += "scale factor (mm/pixel) [3]:=2.027\n";
  return t;
}

std::string UnderscoreDimensionLines(int x, int y, int z) {
  std::string t;
  t += "x_dimension " + std::to_string(x) + "\n";
  t += "y_dimension " + std::to_string(y) + "\n";
  t += "z_dimension " + std::to_string(z) + "\n";
  return t;
}

// The opening of the randoms, scatter and normalization subheaders, up to the
// image data section.
std::string SinogramSubheaderStart(const std::string& comment, const std::string& dataFileName) {
  std::string t;
  t += "!INTERFILE:=\n";
  t += "%comment:=" + comment + "\n";
  t += "!originating system:=1104\n";
  t += "%SMS-MI header name space:=sinogram subheader\n";
  t += "!GENERAL DATA:=\n";
  t += "!name of data file:=" + dataFileName + "\n";
  t += "!GENERAL IMAGE DATA:=\n";
  return t;
}

}  // namespace

double HashUniform(uint32_t seed, uint32_t stream, int64_t index) {
  // splitmix64 finaliser over a mix of the three inputs.
  uint64_t x = static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ULL +
               (static_cast<uint64_t>(seed) + 1) * 0xBF58476D1CE4E5B9ULL +
               static_cast<uint64_t>(stream) * 0x94D049BB133111EBULL;
  // Each of these steps can be undone, so two different mixed inputs never end at the same x. The
  // arithmetic is unsigned, so overflow wraps in a defined way, and the repeatable values rest on
  // that.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  // Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53. The largest
  // result is 1 - 2^-53, so 1 is never returned.
  return static_cast<double>(x >> 11) * (1.0 / 9007199254740992.0);
}

int64_t oAcquisitionGenerator::NbPromptsValues() const {
  return static_cast<int64_t>(m_spec.nbTOFBins) * NbSinogramValues();
}

int64_t oAcquisitionGenerator::NbSinogramValues() const {
  // The cast on the first factor makes the whole product 64-bit. The default 621 x 168 x 400 is
  // 41731200 values, or 542505600 with 13 TOF bins; four times that no longer fits a 32-bit int.
  return static_cast<int64_t>(m_spec.nbSinograms) * m_spec.nbViews * m_spec.nbRadialElements;
}

int64_t oAcquisitionGenerator::NbScatterValues() const {
  return static_cast<int64_t>(m_spec.nbTOFBins) * m_spec.nbPlanes * m_spec.nbViews * m_spec.nbRadialElements;
}

int64_t oAcquisitionGenerator::NbMuMapValues() const {
  return static_cast<int64_t>(m_spec.muMapX) * m_spec.muMapY * m_spec.muMapZ;
}

// Without a chosen function the hash is cut into four equal parts: 0.74 x 4 is 2.96 and gives 2. A
// 4 is out of reach because the hash stays below 1.
float oAcquisitionGenerator::PromptsValue(int64_t index) const {
  if (m_spec.promptsValue) return m_spec.promptsValue(index);
  // Small whole counts, 0 to 3, as a TOF bin of a real acquisition holds.
  return static_cast<float>(std::floor(HashUniform(m_spec.seed, STREAM_PROMPTS, index) * 4.0));
}

float oAcquisitionGenerator::RandomsValue(int64_t index) const {
  if (m_spec.randomsValue) return m_spec.randomsValue(index);
  return static_cast<float>(HashUniform(m_spec.seed, STREAM_RANDOMS, index) * 0.5);
}

float oAcquisitionGenerator::ScatterValue(int64_t index) const {
  if (m_spec.scatterValue) return m_spec.scatterValue(index);
  return static_cast<float>(HashUniform(m_spec.seed, STREAM_SCATTER, index) * 0.2);
}

float oAcquisitionGenerator::NormalizationValue(int64_t index) const {
  if (m_spec.normalizationValue) return m_spec.normalizationValue(index);
  // About one bin in a hundred has a factor of 0, as gaps do in real data.
  if (HashUniform(m_spec.seed, STREAM_NORMALIZATION_GAP, index) < 0.01) return 0.0f;
  return static_cast<float>(0.5 + 1.5 * HashUniform(m_spec.seed, STREAM_NORMALIZATION, index));
}

float oAcquisitionGenerator::MuMapValue(int64_t index) const {
  if (m_spec.muMapValue) return m_spec.muMapValue(index);
  // A water cylinder along z with a denser rod in the +x +y quarter, so that
  // every flip of the image shows.
  const int64_t nbXY = static_cast<int64_t>(m_spec.muMapX) * m_spec.muMapY;
  // The index counts x fastest, then y, then z. With muMapX 4 and muMapY 3, index 17 is 5 within
  // its plane, so y is 1 and x is 1; the plane number is not used, which makes all planes alike.
  const int64_t y = (index % nbXY) / m_spec.muMapX;
  const int64_t x = index % m_spec.muMapX;
  // Position of the voxel's middle in mm from the image centre. Four voxels of 4 mm lie at -6, -2,
  // 2 and 6.
  const double px = (static_cast<double>(x) + 0.5 - m_spec.muMapX * 0.5) * m_spec.voxelSizeX;
  const double py = (static_cast<double>(y) + 0.5 - m_spec.muMapY * 0.5) * m_spec.voxelSizeY;
  // The lengths below follow the shorter side, so the cylinder stays round and inside the image.
  // For 4 x 4 voxels of 4 mm, halfWidth is 8, radius 6.4, rodX and rodY 2.8 and rodRadius 1.2.
  const double halfWidth = 0.5 * std::fmin(m_spec.muMapX * m_spec.voxelSizeX, m_spec.muMapY * m_spec.voxelSizeY);
  const double radius = 0.8 * halfWidth;
  const double rodX = 0.35 * halfWidth;
  const double rodY = 0.35 * halfWidth;
  const double rodRadius = 0.15 * halfWidth;
  // The rod is tested first because it lies wholly inside the cylinder and would otherwise get the
  // cylinder's value. In the 4 x 4 example (2, 2) mm is in the rod, (6, 2) only in the cylinder
  // since 40 is below 40.96, and (6, 6) in neither.
  if ((px - rodX) * (px - rodX) + (py - rodY) * (py - rodY) < rodRadius * rodRadius) return 0.15f;
  if (px * px + py * py < radius * radius) return 0.096f;
  return 0.0f;
}

float oAcquisitionGenerator::ACFValue(int64_t index) const {
  if (m_spec.acfValue) return m_spec.acfValue(index);
  return static_cast<float>(1.0 + 3.0 * HashUniform(m_spec.seed, STREAM_ACF, index));
}

std::string oAcquisitionGenerator::PromptsHeaderText(const std::string& dataFileName,
                                                     const oAcquisitionTotals& totals) const {
  const oAcquisitionSpec& s = m_spec;
  // The layout of a scanner's own sinogram header, with its many keys that no
  // reader uses and the look-alike lines ("total prompts events [1]", the
  // duration from timing tags) that must not be taken for the real ones.
  std::string t;
  t += "!INTERFILE:=\n";
  t += "%comment:=SMS-MI sinogram common attributes\n";
  t += "!originating system:=1104\n";
  t += "%SMS-MI header name space:=sinogram subheader\n";
  t += "%SMS-MI version number:=3.4\n";
  t += "\n";
  t += "!GENERAL DATA:=\n";
  t += "%listmode header file:=PET_ACQ_LISTMODE.l.hdr\n";
  t += "%listmode data file:=PET_ACQ_LISTMODE.l\n";
  t += "!name of data file:=" + dataFileName + "\n";
  t += "\n";
  t += "!GENERAL IMAGE DATA:=\n";
  t += "%study date (yyyy:mm:dd):=2013:05:14\n";
  t += "%study time (hh:mm:ss GMT+00:00):=09:31:02\n";
  t += "isotope name:=" + s.isotope + "\n";
  t += "isotope gamma halflife (sec):=6586.2\n";
  t += "isotope branching factor:=0.967\n";
  t += "radiopharmaceutical:=Fluorodeoxyglucose\n";
  t += "%tracer injection date (yyyy:mm:dd):=2013:05:14\n";
  t += "%tracer injection time (hh:mm:ss GMT+00:00):=08:31:00\n";
  t += "relative time of tracer injection (sec):=3602\n";
  t += "tracer activity at time of injection (Bq):=3.7e+08\n";
  t += "injected volume (ml):=0\n";
  t += "image data byte order:=LITTLEENDIAN\n";
  t += "%patient orientation:=HFS\n";
  t += "!PET data type:=emission\n";
  t += "data format:=sinogram\n";
  t += "number format:=float\n";
  t += "!number of bytes per pixel:=4\n";
  t += "number of dimensions:=3\n";
  t += "matrix axis label [1]:=sinogram projections\n";
  t += "matrix axis label [2]:=sinogram views\n";
  t += "matrix axis label [3]:=number of sinograms\n";
  t += MatrixSizeLines(s.nbRadialElements, s.nbViews, s.nbSinograms);
  t += SinogramScaleFactorLines();
  t += "horizontal bed translation:=stepped\n";
  t += "start horizontal bed position (mm):=0\n";
  t += "end horizontal bed position (mm):=0\n";
  t += "start vertical bed position (mm):=0\n";
  t += "%TOF mashing factor:=8\n";
  t += "%number of TOF time bins:=" + std::to_string(s.nbTOFBins) + "\n";
  t += "\n";
  t += "!IMAGE DATA DESCRIPTION:=\n";
  t += "!total number of data sets:=1\n";
  t += "%number of horizontal bed offsets:=1\n";
  t += "number of time frames:=1\n";
  t += "%number of segments:=9\n";
  // The nine entries add up to 621, the default nbSinograms.
  t += "%segment table:={109,97,97,75,75,53,53,31,31}\n";
  t += "%axial compression:=" + std::to_string(s.span) + "\n";
  t += "%maximum ring difference:=" + std::to_string(s.maxRingDiff) + "\n";
  t += "number of rings:=55\n";
  t += "\n";
  t += "!image relative start time (sec):=" + std::to_string(s.startTime) + "\n";
  t += "!image duration (sec):=" + std::to_string(s.duration) + "\n";
  // Widened before the product, as a duration above 2147483 s would overflow 32 bits. A duration
  // of 600 gives 600012, which a reader can be seen to have taken by mistake.
  t +=
      "%image duration from timing tags (msec):=" + std::to_string(static_cast<int64_t>(s.duration) * 1000 + 12) + "\n";
  t += "%GIM loss fraction:=1\n";
  t += "%PDR loss fraction:=1\n";
  t += "%total uncorrected singles rate:=41843920\n";
  // Off by 17 from the true sum and placed before the real key, so a reader that matches only the
  // start of a key picks up a wrong number: a sum of 1000 shows as 1017.
  t += "total prompts events [1]:=" + std::to_string(totals.totalPrompts + 17) + "\n";
  t += "total prompts:=" + std::to_string(totals.totalPrompts) + "\n";
  t += "%total randoms:=" + std::to_string(totals.totalDelays) + "\n";
  t += "%total net trues:=" + std::to_string(totals.totalPrompts - totals.totalDelays) + "\n";
  t +=
      "%image duration from timing tags (msec):=" + std::to_string(static_cast<int64_t>(s.duration) * 1000 + 12) + "\n";
  t += "%coincidence list data:=PET_ACQ_LISTMODE.l\n";
  t += "%number of bucket-rings:=4\n";
  t += "%number of buckets per ring:=12\n";
  return t;
}

std::string oAcquisitionGenerator::RandomsHeaderText(const std::string& dataFileName) const {
  const oAcquisitionSpec& s = m_spec;
  std::string t;
  t += SinogramSubheaderStart("SMS-MI smoothed randoms", dataFileName);
  t += "image data byte order:=LITTLEENDIAN\n";
  t += "!PET data type:=emission\n";
  t += "number format:=float\n";
  t += "!number of bytes per pixel:=4\n";
  t += "number of dimensions:=3\n";
  t += MatrixSizeLines(s.nbRadialElements, s.nbViews, s.nbSinograms);
  t += "%axial compression:=" + std::to_string(s.span) + "\n";
  t += "%maximum ring difference:=" + std::to_string(s.maxRingDiff) + "\n";
  return t;
}

std::string oAcquisitionGenerator::ScatterHeaderText(const std::string& dataFileName) const {
  const oAcquisitionSpec& s = m_spec;
  std::string t;
  if (s.dialect == DIALECT_UNDERSCORE) {
    t += "acquisition_file_name C:\\e7\\data\\PET_ACQ_LISTMODE.l\n";
    // The folder in this line is fixed text, while WriteAll puts the data file beside its header,
    // so only the last part of the path names the file written.
    t += "file_name C:\\e7\\output\\" + dataFileName + "\n";
    t += UnderscoreDimensionLines(s.nbRadialElements, s.nbViews, s.nbPlanes);
    t += "tof_bins " + std::to_string(s.nbTOFBins) + "\n";
    return t;
  }
  t += SinogramSubheaderStart("SMS-MI scatter estimate", dataFileName);
  t += "number format:=float\n";
  t += MatrixSizeLines(s.nbRadialElements, s.nbViews, s.nbPlanes);
  t += "%number of TOF time bins:=" + std::to_string(s.nbTOFBins) + "\n";
  return t;
}

std::string oAcquisitionGenerator::NormalizationHeaderText(const std::string& dataFileName) const {
  const oAcquisitionSpec& s = m_spec;
  std::string t;
  if (s.dialect == DIALECT_UNDERSCORE) {
    t += "file_name C:\\e7\\norm\\" + dataFileName + "\n";
    if (s.calibrationFactor >= 0.0) t += "calibration_factor " + Number(s.calibrationFactor) + "\n";
    t += UnderscoreDimensionLines(s.nbRadialElements, s.nbViews, s.nbSinograms);
    return t;
  }
  t += SinogramSubheaderStart("SMS-MI normalization", dataFileName);
  t += "number format:=float\n";
  t += MatrixSizeLines(s.nbRadialElements, s.nbViews, s.nbSinograms);
  t += "%scanner quantification factor (Bq*s/ECAT counts):=2.4e-06\n";
  if (s.calibrationFactor >= 0.0) t += "calibration_factor " + Number(s.calibrationFactor) + "\n";
  return t;
}

std::string oAcquisitionGenerator::MuMapHeaderText(const std::string& dataFileName) const {
  const oAcquisitionSpec& s = m_spec;
  std::string t;
  if (s.dialect == DIALECT_UNDERSCORE) {
    t += "file_name C:\\e7\\umap\\" + dataFileName + "\n";
    t += UnderscoreDimensionLines(s.muMapX, s.muMapY, s.muMapZ);
    t += "pixel_size_x " + Number(s.voxelSizeX) + "\n";
    t += "pixel_size_y " + Number(s.voxelSizeY) + "\n";
    t += "pixel_size_z " + Number(s.voxelSizeZ) + "\n";
    t += "patient orientation := " + s.patientOrientation + "\n";
    return t;
  }
  t += "!INTERFILE:=\n";
  t += "%comment:=SMS-MI mu-map\n";
  t += "!originating system:=1104\n";
  t += "!GENERAL DATA:=\n";
  t += "!name of data file:=" + dataFileName + "\n";
  t += "!GENERAL IMAGE DATA:=\n";
  t += "image data byte order:=LITTLEENDIAN\n";
  t += "%patient orientation:=" + s.patientOrientation + "\n";
  t += "!PET data type:=image\n";
  t += "number format:=float\n";
  t += "!number of bytes per pixel:=4\n";
  t += "number of dimensions:=3\n";
  t += "matrix axis label [1]:=x\n";
  t += "matrix axis label [2]:=y\n";
  t += "matrix axis label [3]:=z\n";
  t += MatrixSizeLines(s.muMapX, s.muMapY, s.muMapZ);
  t += "scale factor (mm/pixel) [1]:=" + Number(s.voxelSizeX) + "\n";
  t += "scale factor (mm/pixel) [2]:=" + Number(s.voxelSizeY) + "\n";
  t += "scale factor (mm/pixel) [3]:=" + Number(s.voxelSizeZ) + "\n";
  return t;
}

std::string oAcquisitionGenerator::ACFHeaderText(const std::string& dataFileName) const {
  const oAcquisitionSpec& s = m_spec;
  std::string t;
  t += "!INTERFILE:=\n";
  t += "%comment:=SMS-MI attenuation correction factors\n";
  t += "!GENERAL DATA:=\n";
  t += "!name of data file:=" + dataFileName + "\n";
  t += "number format:=float\n";
  t += MatrixSizeLines(s.nbRadialElements, s.nbViews, s.nbSinograms);
  t += SinogramScaleFactorLines();
  return t;
}

int WriteTextFile(const std::string& path, const std::string& text, bool crlf) {
  if (!crlf) {
    std::ofstream file(path);
    if (!file.is_open()) return 1;
    file << text;
    // Closing before the test brings out errors in writing the buffered text, which a check right
    // after << could miss.
    file.close();
    return file.fail() ? 1 : 0;
  }
  // Binary mode stops the platform from adding a CR of its own, which would give \r\r\n on
  // Windows. The text must hold bare \n, since a CR already there would be doubled.
  std::ofstream file(path, std::ios::binary);
  if (!file.is_open()) return 1;
  for (char c : text) {
    if (c == '\n') file.put('\r');
    file.put(c);
  }
  file.close();
  return file.fail() ? 1 : 0;
}

int WriteFloatFile(const std::string& path, int64_t nbValues, const oValueFunction& value, int64_t* sum) {
  oFileHandle file(std::fopen(path.c_str(), "wb"));
  if (file == nullptr) return 1;
  const int64_t blockSize = 1 << 20;
  // Holds at most 1048576 floats, so memory stays bounded however long the file is. A count of 0
  // or below gives an empty block, the loop does not run, and an empty file is left with success
  // returned.
  std::vector<float> block(static_cast<std::size_t>(nbValues < blockSize ? (nbValues > 0 ? nbValues : 0) : blockSize));
  double total = 0.0;
  for (int64_t first = 0; first < nbValues; first += blockSize) {
    // The last block may be shorter: 2500000 values go out as 1048576, 1048576 and 402848.
    const int64_t count = nbValues - first < blockSize ? nbValues - first : blockSize;
    for (int64_t i = 0; i < count; ++i) {
      block[static_cast<std::size_t>(i)] = value(first + i);
      total += block[static_cast<std::size_t>(i)];
    }
    if (std::fwrite(block.data(), sizeof(float), static_cast<std::size_t>(count), file.get()) !=
        static_cast<std::size_t>(count)) {
      return 1;
    }
  }
  // Rounded once at the end: three values of 0.4 give 1, where rounding each would give 0. A
  // failed fwrite returns before this and leaves sum unchanged.
  if (sum != nullptr) *sum = static_cast<int64_t>(std::llround(total));
  // release() gives up ownership so that the file is closed here, just once, and an error that
  // shows only when the last buffered bytes are flushed is still returned.
  return std::fclose(file.release()) == 0 ? 0 : 1;
}

int WriteFloatFile(const std::string& path, const std::vector<float>& values) {
  return WriteFloatFile(path, static_cast<int64_t>(values.size()),
                        [&values](int64_t index) { return values[static_cast<std::size_t>(index)]; });
}

int oAcquisitionGenerator::WriteAll(const std::string& folder, oAcquisitionFiles& files, std::string& error) const {
  // Clears paths left from an earlier call, as an empty path tells the caller that the input was
  // not written.
  files = oAcquisitionFiles();
  std::error_code code;
  // The error code is not looked at here: a folder that cannot be made shows up as a failure to
  // write prompts.s, with that path in the message.
  std::filesystem::create_directories(folder, code);
  // An empty folder means the working folder; adding the slash regardless would aim at the root.
  const std::string base = folder.empty() ? std::string() : folder + "/";
  const oAcquisitionSpec& s = m_spec;
  // Returns 1 so that the lambdas below can set the message and give their result in one
  // expression.
  auto failed = [&error](const std::string& path) {
    error = "cannot write '" + path + "'";
    return 1;
  };
  using ValueMethod = float (oAcquisitionGenerator::*)(int64_t) const;
  auto writeData = [&](const std::string& dataName, int64_t nbValues, ValueMethod valueOf, int64_t* sum) {
    const oValueFunction value = [this, valueOf](int64_t i) { return (this->*valueOf)(i); };
    return WriteFloatFile(base + dataName, nbValues, value, sum) != 0 ? failed(base + dataName) : 0;
  };
  auto writeHeader = [&](const std::string& headerName, const std::string& text, std::string& path) {
    // Set before the write, so after a failure the entry may name a header that is missing or cut
    // short; rely on the paths only when WriteAll returns 0.
    path = base + headerName;
    return WriteTextFile(path, text, s.crlfHeaders) != 0 ? failed(path) : 0;
  };

  // The prompts header reports the sums of the prompts and randoms values, so
  // it follows both data files.
  oAcquisitionTotals totals;
  if (writeData("prompts.s", NbPromptsValues(), &oAcquisitionGenerator::PromptsValue, &totals.totalPrompts) != 0) {
    return 1;
  }
  // Skipping this leaves totalDelays at 0, and the prompts header then reports net trues equal to
  // total prompts.
  if (s.withRandoms) {
    if (writeData("randoms.s", NbSinogramValues(), &oAcquisitionGenerator::RandomsValue, &totals.totalDelays) != 0 ||
        writeHeader("randoms.s.hdr", RandomsHeaderText("randoms.s"), files.randoms) != 0) {
      return 1;
    }
  }
  if (writeHeader("prompts.s.hdr", PromptsHeaderText("prompts.s", totals), files.prompts) != 0) return 1;
  if (s.withScatter) {
    if (writeData("scatter.s", NbScatterValues(), &oAcquisitionGenerator::ScatterValue, nullptr) != 0 ||
        writeHeader("scatter.s.hdr", ScatterHeaderText("scatter.s"), files.scatter) != 0) {
      return 1;
    }
  }
  if (s.withNormalization) {
    if (writeData("norm.n", NbSinogramValues(), &oAcquisitionGenerator::NormalizationValue, nullptr) != 0 ||
        writeHeader("norm.n.hdr", NormalizationHeaderText("norm.n"), files.normalization) != 0) {
      return 1;
    }
  }
  // A single count of 0 or below leaves the mu-map out, so MuMapValue never divides by a zero size
  // here.
  if (s.muMapX > 0 && s.muMapY > 0 && s.muMapZ > 0) {
    const bool isUnderscore = s.dialect == DIALECT_UNDERSCORE;
    const std::string dataName = isUnderscore ? "umap.i" : "umap.v";
    if (writeData(dataName, NbMuMapValues(), &oAcquisitionGenerator::MuMapValue, nullptr) != 0 ||
        writeHeader(isUnderscore ? "umap.h33" : "umap.v.hdr", MuMapHeaderText(dataName), files.muMap) != 0) {
      return 1;
    }
  }
  if (s.withACF) {
    if (writeData("acf.a", NbSinogramValues(), &oAcquisitionGenerator::ACFValue, nullptr) != 0 ||
        writeHeader("acf.a.hdr", ACFHeaderText("acf.a"), files.acf) != 0) {
      return 1;
    }
  }
  return 0;
}
