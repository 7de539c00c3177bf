/*
 * Checks the crystal map of the "mct" scanner, computed from its geometry or read from a file.
 * Each crystal is held as the two end points of a diagonal plus one extra value, in arrays indexed
 * by crystal id. The first tests compare the computation for one crystal and the whole map with a
 * few known coordinates and with each other; the next ones cover console lines, file reading and
 * its failures. The last part recomputes diagonals independently, compares them bit for bit, and
 * then changes the precision of one step at a time to see whether the chosen crystals would reveal
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScannerTestSupport.hh"
#include "oScanner.hh"

namespace {

using scanner_test::Capture;
using scanner_test::TempFolder;

struct Point {
  float x, y, z;
};

// One crystal with its id, its place in the scanner and the expected uncentred ends. The id counts
// 624 crystals per ring (48 heads of 13) and 13 rings per axial block: block 3, crystal 12 is ring
// 3 * 13 + 12 = 51, and head 47, crystal 12 is 47 * 13 + 12 = 623 within it.
struct DiagonalCase {
  const char* name;
  int id;
  int axialBlock, axialCrystal, head, transaxialCrystal;
  Point first, second;
};

// Without axial centring; with it, z moves by crystalSizeAxial / 2 -
// axialFOV / 2 (-108.47150).
const DiagonalCase kDiagonals[] = {
    {"crystal 0", 0, 0, 0, 0, 0, {6.5815f, 437.7068f, -2.0f}, {2.5900f, 437.9684f, 2.0f}},
    {"crystal 12", 12, 0, 0, 0, 12, {54.5985f, 434.5595f, -2.0f}, {50.6070f, 434.8211f, 2.0f}},
    {"last crystal of ring 51",
     51 * 624 + 623,
     3,
     12,
     47,
     12,
     {-2.5901f, 437.9684f, 214.9430f},
     {-6.5816f, 437.7068f, 218.9430f}},
};
const float kCentringShift = -108.47150f;
// Coordinates near 437 have a float spacing of about 3e-5, so this allows roughly three steps,
// enough for expected values written with four decimals.
const float kTolerance = 1e-4f;

// The text in what is needed because a failure here is reported at these lines, not at the
// caller's.
void ExpectNear(const Point& actual, const Point& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

TEST(oScannerCrystalMapTest, DiagonalEndPointsOfSingleCrystals) {
  oScanner s("mct", 0);
  for (const DiagonalCase& c : kDiagonals) {
    for (bool centring : {false, true}) {
      Point first, second;
      EXPECT_EQ(s.ComputeDiagCoordinates(0, c.axialBlock, c.axialCrystal, c.head, 0, c.transaxialCrystal, first.x,
                                         first.y, first.z, second.x, second.y, second.z, centring),
                0);
      // Centring moves only z, so the same x and y are expected in both passes.
      const float shift = centring ? kCentringShift : 0.0f;
      const std::string what = std::string(c.name) + (centring ? " centred" : "");
      ExpectNear(first, {c.first.x, c.first.y, c.first.z + shift}, what + " first end");
      ExpectNear(second, {c.second.x, c.second.y, c.second.z + shift}, what + " second end");
    }
  }
}

TEST(oScannerCrystalMapTest, ComputedMapHoldsTheDiagonalsByCrystalId) {
  for (bool centring : {false, true}) {
    oScanner s("mct", 0);
    ASSERT_EQ(s.ComputeUniformCrystalMap(centring), 0);
    const float shift = centring ? kCentringShift : 0.0f;
    for (const DiagonalCase& c : kDiagonals) {
      // The table gives the id separately from the place, so this also checks the order in which
      // the map is filled, not just its values.
      const size_t id = static_cast<size_t>(c.id);
      const std::string what = std::string(c.name) + (centring ? " centred" : "");
      ExpectNear({s.crystalX1[id], s.crystalY1[id], s.crystalZ1[id]}, {c.first.x, c.first.y, c.first.z + shift},
                 what + " first end");
      ExpectNear({s.crystalX2[id], s.crystalY2[id], s.crystalZ2[id]}, {c.second.x, c.second.y, c.second.z + shift},
                 what + " second end");
    }
  }
}

TEST(oScannerCrystalMapTest, ComputedMapEqualsTheSingleCrystalComputationBitForBit) {
  for (bool centring : {false, true}) {
    oScanner s("mct", 0);
    ASSERT_EQ(s.ComputeUniformCrystalMap(centring), 0);
    ASSERT_EQ(s.crystalX1.size(), 32448u);
    ASSERT_EQ(s.crystalExtraValue.size(), 32448u);
    // Mismatches are counted and checked once at the end; an expectation per crystal could print
    // tens of thousands of failures.
    size_t mismatches = 0;
    size_t extraNotOne = 0;
    for (int ab = 0; ab < 4; ++ab)
      for (int ac = 0; ac < 13; ++ac)
        for (int head = 0; head < 48; ++head)
          for (int tc = 0; tc < 13; ++tc) {
            // Runs through 0 to 32447 without gaps: the last crystal gives (3 * 13 + 12) * 624 +
            // 47 * 13 + 12 = 32447.
            const size_t id = static_cast<size_t>((ab * 13 + ac) * 624 + head * 13 + tc);
            float x1, y1, z1, x2, y2, z2;
            s.ComputeDiagCoordinates(0, ab, ac, head, 0, tc, x1, y1, z1, x2, y2, z2, centring);
            // Exact comparison is intended: both ways must do the same float operations in the
            // same order. It treats 0.0 and -0.0 as equal, unlike the byte comparisons further
            // down.
            if (x1 != s.crystalX1[id] || y1 != s.crystalY1[id] || z1 != s.crystalZ1[id] || x2 != s.crystalX2[id] ||
                y2 != s.crystalY2[id] || z2 != s.crystalZ2[id])
              ++mismatches;
            if (s.crystalExtraValue[id] != 1.0f) ++extraNotOne;
          }
    EXPECT_EQ(mismatches, 0u) << "centring " << centring;
    EXPECT_EQ(extraNotOne, 0u) << "centring " << centring;
  }
}

TEST(oScannerCrystalMapTest, AxialCentringIsSymmetricAboutZero) {
  oScanner s("mct", 0);
  ASSERT_EQ(s.ComputeUniformCrystalMap(true), 0);
  const size_t ring0 = 0;
  const size_t ring51 = 51 * 624;
  // The exact value is 2 - 110.4715 - 2 = -110.4715, so the three decimals written here are off by
  // about 0.0005 and need the wider tolerance. The sum in the last check has no such rounding and
  // is held to 1e-4.
  EXPECT_NEAR(s.crystalZ1[ring0], -110.472f, 1e-3f);
  EXPECT_NEAR(s.crystalZ2[ring0], -106.472f, 1e-3f);
  EXPECT_NEAR(s.crystalZ1[ring51], 106.472f, 1e-3f);
  EXPECT_NEAR(s.crystalZ2[ring51], 110.472f, 1e-3f);
  EXPECT_NEAR(s.crystalZ1[ring0] + s.crystalZ2[ring51], 0.0f, 1e-4f);
}

TEST(oScannerCrystalMapTest, MiddleCrystalOfAHeadIsNotExactlyOnTheCentreLine) {
  // On a ring of radius 0 the middle of a diagonal is the transaxial offset
  // itself turned by the head angle: for the middle crystal (tc 6)
  // single-precision rounding leaves about 1.9e-06 mm instead of 0.
  oScanner s("mct", 0);
  s.Initialize(48, 4, 1, 13, 13, 1, 1, 1, 0, 0.0f, 0.0f, 4.0f, 4.0f, 20.0f, 0.017462963f, 0.01f, 4.034926f, 0.0f, 400,
               168, 2.005f, 814.566f, 814.566f, 220.943f, 125.674f, 200, 200, 109, SCANNER_MODEL_MCT, 32, 0, 13, 580.0f,
               312.5f);
  float x1, y1, z1, x2, y2, z2;
  s.ComputeDiagCoordinates(0, 0, 0, 0, 0, 6, x1, y1, z1, x2, y2, z2, false);
  // The middle is taken in double, so that the half sum adds no float rounding of its own to the
  // tiny remainder being measured. At the normal radius of about 437 mm that remainder would
  // vanish below the float spacing.
  const double midX = (static_cast<double>(x1) + x2) / 2.0;
  const double midY = (static_cast<double>(y1) + y2) / 2.0;
  const double offset = std::sqrt(midX * midX + midY * midY);
  EXPECT_GT(offset, 0.0);
  EXPECT_NEAR(offset, 1.9e-6, 0.3e-6);
}

TEST(oScannerCrystalMapTest, OrientationVectorOfHeadZero) {
  oScanner s("mct", 0);
  // The middle of head 0 lies half a head step from the y axis: a step is 2 pi / 48, half of it pi
  // / 48.
  const double alpha = 3.141592653589793 / 48.0;
  for (int tc : {0, 6, 12}) {
    // vz starts at 1 so that the zero expected below proves it was written. The vector is the same
    // for the first, middle and last crystal: it follows the head, not the position within it.
    float vx = 0.0f, vy = 0.0f, vz = 1.0f;
    EXPECT_EQ(s.ComputeOrientationVector(0, 2, 7, 0, 0, tc, vx, vy, vz, true), 0);
    EXPECT_NEAR(vx, std::sin(alpha), 1e-5) << tc;
    EXPECT_NEAR(vy, std::cos(alpha), 1e-5) << tc;
    EXPECT_EQ(vz, 0.0f) << tc;
  }
}

TEST(oScannerCrystalMapTest, ComputationLineAboveZero) {
  struct Case {
    const char* name;
    int verbose;
    std::string expected;
  };
  // The negative level tells a check for "above zero" from one for "not zero".
  const Case cases[] = {
      {"zero", 0, ""}, {"negative", -1, ""}, {"one", 1, "oScanner::ComputeUniformCrystalMap() -> Start computation\n"}};
  for (const Case& c : cases) {
    oScanner s("mct", 0);
    s.verbose = c.verbose;
    const auto captured = Capture([&] { s.ComputeUniformCrystalMap(false); });
    EXPECT_EQ(captured.out, c.expected) << c.name;
    s.verbose = 0;
  }
}

TEST(oScannerCrystalMapTest, WriteCrystalMapDoesNothing) {
  TempFolder folder;
  oScanner s("mct", 0);
  // Status 0 comes back although no file appears, so the status does not prove that a map was
  // written.
  EXPECT_EQ(s.WriteCrystalMap(folder.File("map.dat"), true), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("map.dat")));
}

// A map file whose value k (record order) is k + 0.5.
std::string WriteNumberedMap(const TempFolder& folder, size_t nbValues) {
  const std::string name = folder.File("numbered.map");
  std::vector<float> values(nbValues);
  // Each value is different, so a swapped field or a shifted record shows up. Floats hold k + 0.5
  // exactly below 2^23, far above the 227141 values written here, which lets the test compare
  // without a tolerance.
  for (size_t k = 0; k < nbValues; ++k) values[k] = static_cast<float>(k) + 0.5f;
  std::FILE* out = std::fopen(name.c_str(), "wb");
  std::fwrite(values.data(), sizeof(float), values.size(), out);
  std::fclose(out);
  return name;
}

TEST(oScannerCrystalMapTest, ReadsSevenValuesPerCrystalInRecordOrder) {
  TempFolder folder;
  // Bytes after the last record are not read.
  const std::string name = WriteNumberedMap(folder, 7 * 32448 + 5);
  oScanner s("mct", 0);
  const auto captured = Capture([&] {
    s.verbose = 1;
    EXPECT_EQ(s.ReadCrystalMap(name), 0);
    s.verbose = 0;
  });
  EXPECT_EQ(captured.out, "oScanner::ReadCrystalMap() -> Read idrovan crystal map from file '" + name + "'\n");
  EXPECT_EQ(captured.err, "");
  EXPECT_EQ(s.crystalMapFileName, name);
  // First, second, an inner and the last crystal. For id 8143 the record starts at value 7 * 8143
  // = 57001, so its first x is 57001.5 and its extra value 57007.5. The last record ends at
  // 227135.5, just before the five surplus values.
  for (size_t id : {size_t{0}, size_t{1}, size_t{8143}, size_t{32447}}) {
    const float base = static_cast<float>(7 * id);
    EXPECT_EQ(s.crystalX1[id], base + 0.5f) << id;
    EXPECT_EQ(s.crystalY1[id], base + 1.5f) << id;
    EXPECT_EQ(s.crystalZ1[id], base + 2.5f) << id;
    EXPECT_EQ(s.crystalX2[id], base + 3.5f) << id;
    EXPECT_EQ(s.crystalY2[id], base + 4.5f) << id;
    EXPECT_EQ(s.crystalZ2[id], base + 5.5f) << id;
    EXPECT_EQ(s.crystalExtraValue[id], base + 6.5f) << id;
  }
}

TEST(oScannerCrystalMapTest, ReadCrystalMapFailures) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string file;
    std::string expectedError;
  };
  // A full map takes 7 * 32448 = 227136 floats, or 908544 bytes. One byte less leaves the last
  // float incomplete, and since only whole values are counted the message reports 227135.
  const std::string shortFile = folder.WriteZeroBytes("short.map", 908544 - 1);
  const std::string emptyFile = folder.WriteZeroBytes("empty.map", 0);
  const std::string missingFile = folder.File("missing.map");
  // On POSIX systems fopen() can open a folder for reading and only the later read fails.
  // Expecting the "missing" line here means the folder must be refused before any values are
  // counted.
  const std::string subFolder = folder.File("a_folder");
  std::filesystem::create_directories(subFolder);
  const auto missingLine = [](const std::string& file) {
    return "***** oScanner::ReadCrystalMap() -> Input map file '" + file + "' is missing or corrupted !\n";
  };
  const Case cases[] = {
      {"one byte short", shortFile,
       "***** oScanner::ReadCrystalMap() -> Failed to read all data (227136) in input map '" + shortFile +
           "' (227135 read) !\n"},
      {"empty file", emptyFile,
       "***** oScanner::ReadCrystalMap() -> Failed to read all data (227136) in input map '" + emptyFile +
           "' (0 read) !\n"},
      {"missing file", missingFile, missingLine(missingFile)},
      {"folder in place of a file", subFolder, missingLine(subFolder)},
      {"empty name", "", missingLine("")},
  };
  for (const Case& c : cases) {
    oScanner s("mct", 0);
    // Starts at the success value, so the 1 expected below can only come from the call.
    int status = 0;
    const auto captured = Capture([&] { status = s.ReadCrystalMap(c.file); });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(captured.err, c.expectedError) << c.name;
    EXPECT_EQ(captured.out, "") << c.name;
    // The name is stored even when reading fails, so a filled crystalMapFileName does not mean
    // that a map was loaded.
    EXPECT_EQ(s.crystalMapFileName, c.file) << c.name;
    // A failed read leaves the arrays allocated and owned.
    EXPECT_EQ(s.crystalX1.size(), 32448u) << c.name;
    EXPECT_EQ(s.crystalExtraValue.size(), 32448u) << c.name;
  }
}

// ---- Bit-for-bit reference of the diagonal computation ---------------------
// An independent computation of one crystal's diagonal from the mCT model
// values, with each step in the precision it must have: every "single" step
// rounds each operation to float, the "double" steps compute in double and
// round once at the end. Each Variant swaps the precision of one step, to show
// that the chosen crystals tell the right precision from the wrong one.

enum class Variant {
  kExact,
  kOffsetInSingle,     // transaxial offset t computed in float
  kCentringInSingle,   // axial centring computed in float
  kAngleInSingle,      // head angle computed in float
  kBetaInSingle,       // pi - alpha computed in float
  kPointInDouble,      // crystal point X, Y computed in double
};

// These values must equal the ones the scanner uses for "mct" to the last bit; a difference in one
// of them would look like a precision error in the bit-for-bit tests.
struct MctModel {
  float ringRadius = 427.6f;
  float meanDOI = 9.6f;
  float crystalSizeAxial = 4.0f;
  float crystalSizeTransaxial = 4.0f;
  float crystalSizeDepth = 20.0f;
  float crystalGapAxial = 0.017462963f;
  float crystalGapTransaxial = 0.01f;
  // Thirteen crystals and the twelve gaps between them: 13 * 4 + 12 * 0.017462963 = 52.209557. The
  // transaxial size follows in the same way, 13 * 4 + 12 * 0.01 = 52.12, and a head is one such
  // block wide.
  float blockSizeAxial = 52.209557f;
  float blockSizeTransaxial = 52.12f;
  float blockGapAxial = 4.034926f;
  float blockGapTransaxial = 0.0f;
  float headSizeTransaxial = 52.12f;
  // Four axial blocks and three gaps: 4 * 52.209557 + 3 * 4.034926 = 220.943.
  float axialFOV = 220.94301f;
  int nbHeads = 48;
  int nbLayers = 1;
};

struct CrystalPlace {
  int layer, axialBlock, axialCrystal, head, transaxialBlock, transaxialCrystal;
};

// Plain consecutive floats without padding, which is what allows two diagonals to be compared with
// memcmp.
struct Diagonal {
  float values[6];  // x1, y1, z1, x2, y2, z2
};

const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;

// Distance of the crystal centre from the middle of its head, along the head. Crystal 0 gives 0 -
// 26.06 + 2 = -24.06, crystal 6 gives 0 up to rounding and crystal 12 gives 24.06. The sum s is
// computed in float for every variant; only the steps after it change precision.
float ReferenceOffset(const MctModel& m, const CrystalPlace& p, Variant variant) {
  const float s = (m.blockSizeTransaxial + m.blockGapTransaxial) * static_cast<float>(p.transaxialBlock) +
                  static_cast<float>(p.transaxialCrystal) * (m.crystalGapTransaxial + m.crystalSizeTransaxial);
  if (variant == Variant::kOffsetInSingle) return s - m.headSizeTransaxial * 0.5f + m.crystalSizeTransaxial * 0.5f;
  return static_cast<float>(static_cast<double>(s) - static_cast<double>(m.headSizeTransaxial) * 0.5 +
                            static_cast<double>(m.crystalSizeTransaxial) * 0.5);
}

// Without centring, z is measured from the centre of the first crystal: block 3, crystal 12 gives
// 3 * 56.244483 + 12 * 4.017463 = 216.943. Centring subtracts 108.4715 and leaves 108.4715, the
// mirror image of the first ring. The shift is summed before z is added, an order that matters for
// the rounding.
float ReferenceAxial(const MctModel& m, const CrystalPlace& p, bool centring, Variant variant) {
  const float z = (m.blockSizeAxial + m.blockGapAxial) * static_cast<float>(p.axialBlock) +
                  static_cast<float>(p.axialCrystal) * (m.crystalGapAxial + m.crystalSizeAxial);
  if (!centring) return z;
  if (variant == Variant::kCentringInSingle) return m.crystalSizeAxial * 0.5f - m.axialFOV * 0.5f + z;
  return static_cast<float>(static_cast<double>(m.crystalSizeAxial) * 0.5 - static_cast<double>(m.axialFOV) * 0.5 +
                            static_cast<double>(z));
}

float ReferenceAngle(const MctModel& m, const CrystalPlace& p, Variant variant) {
  const float head = static_cast<float>(p.head);
  const float heads = static_cast<float>(m.nbHeads);
  if (variant == Variant::kAngleInSingle)
    return head * static_cast<float>(kTwoPi) / heads + static_cast<float>(kPi) / heads;
  return static_cast<float>(static_cast<double>(head) * kTwoPi / static_cast<double>(heads) +
                            kPi / static_cast<double>(heads));
}

Diagonal ReferenceDiagonal(const MctModel& m, const CrystalPlace& p, bool centring, Variant variant) {
  // Gives 427.6 + 9.6 = 437.2 for layer 0; a deeper layer would add its share of the crystal
  // depth.
  const float radius = (m.ringRadius + m.meanDOI) +
                       (static_cast<float>(p.layer) * m.crystalSizeDepth) / static_cast<float>(m.nbLayers);
  const float t = ReferenceOffset(m, p, variant);
  const float z = ReferenceAxial(m, p, centring, variant);
  const float alpha = ReferenceAngle(m, p, variant);
  // alpha is a float, so the float overloads of sin and cos are used, and kPointInDouble keeps
  // these rounded factors too. That variant changes only the products and sums.
  const float sinAlpha = std::sin(alpha);
  const float cosAlpha = std::cos(alpha);
  // Goes out by the radius and then sideways by t. For crystal 0 of head 0, x = 437.2 * 0.065403 -
  // 24.06 * 0.997859 = 4.5858, which is the middle of the two x values in the table above, 6.5815
  // and 2.5900.
  float x = radius * sinAlpha + t * cosAlpha;
  float y = radius * cosAlpha - t * sinAlpha;
  if (variant == Variant::kPointInDouble) {
    x = static_cast<float>(static_cast<double>(radius) * sinAlpha + static_cast<double>(t) * cosAlpha);
    y = static_cast<float>(static_cast<double>(radius) * cosAlpha - static_cast<double>(t) * sinAlpha);
  }
  const float beta = variant == Variant::kBetaInSingle ? static_cast<float>(kPi) - alpha
                                                        : static_cast<float>(kPi - static_cast<double>(alpha));
  const float sinBeta = std::sin(beta);
  const float cosBeta = std::cos(beta);
  // Half the crystal width, turned with the head. cos(pi - alpha) is negative on head 0, so wx is
  // about -1.9957 and the first end, x - wx, gets the larger x: 4.5858 + 1.9957 = 6.5815. With wz
  // added, the two ends are opposite corners of the crystal face.
  const float wx = (cosBeta * m.crystalSizeTransaxial) * 0.5f;
  const float wy = (m.crystalSizeTransaxial * sinBeta) * 0.5f;
  const float wz = 0.5f * m.crystalSizeAxial;
  return {{x - wx, y - wy, z - wz, x + wx, y + wy, z + wz}};
}

// A few crystals of every head: the first, middle and last transaxial crystal,
// on the first ring, a ring inside the second block and the last ring.
std::vector<CrystalPlace> ChosenCrystals() {
  const int rings[][2] = {{0, 0}, {1, 5}, {3, 12}};
  std::vector<CrystalPlace> places;
  // Gives 48 * 3 * 3 = 432 places. Every head is included because rounding depends on the angle.
  // Layer and transaxial block stay 0, as the model has one of each.
  for (int head = 0; head < 48; ++head)
    for (const auto& ring : rings)
      for (int tc : {0, 6, 12}) places.push_back({0, ring[0], ring[1], head, 0, tc});
  return places;
}

// Same numbering as the map arrays: block 1, crystal 5, head 2, transaxial crystal 6 gives ((13 +
// 5) * 48 + 2) * 13 + 6 = 11264.
size_t CrystalId(const CrystalPlace& p) {
  return static_cast<size_t>(((p.axialBlock * 13 + p.axialCrystal) * 48 + p.head) * 13 + p.transaxialCrystal);
}

// Comparing the bytes tells 0.0 from -0.0, which == does not. Copying with memcpy avoids reading a
// float through an integer pointer, which C++ leaves undefined.
bool SameBits(float a, float b) {
  std::uint32_t bitsA = 0, bitsB = 0;
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  return bitsA == bitsB;
}

bool SameDiagonal(const Diagonal& a, const Diagonal& b) { return std::memcmp(a.values, b.values, sizeof a.values) == 0; }

std::string Describe(const CrystalPlace& p, bool centring) {
  return "axial block " + std::to_string(p.axialBlock) + ", axial crystal " + std::to_string(p.axialCrystal) +
         ", head " + std::to_string(p.head) + ", transaxial crystal " + std::to_string(p.transaxialCrystal) +
         (centring ? ", centred" : "");
}

TEST(oScannerCrystalMapTest, SingleCrystalDiagonalsMatchTheReferenceBitForBit) {
  oScanner s("mct", 0);
  const MctModel model;
  for (bool centring : {false, true}) {
    for (const CrystalPlace& p : ChosenCrystals()) {
      Diagonal actual{};
      // The six outputs go straight into the array in the order x1, y1, z1, x2, y2, z2 that
      // ReferenceDiagonal() uses; another order would make each comparison fail.
      float* v = actual.values;
      s.ComputeDiagCoordinates(p.layer, p.axialBlock, p.axialCrystal, p.head, p.transaxialBlock, p.transaxialCrystal,
                               v[0], v[1], v[2], v[3], v[4], v[5], centring);
      EXPECT_TRUE(SameDiagonal(actual, ReferenceDiagonal(model, p, centring, Variant::kExact))) << Describe(p, centring);
    }
  }
}

TEST(oScannerCrystalMapTest, ComputedMapMatchesTheReferenceBitForBit) {
  const MctModel model;
  for (bool centring : {false, true}) {
    oScanner s("mct", 0);
    ASSERT_EQ(s.ComputeUniformCrystalMap(centring), 0);
    for (const CrystalPlace& p : ChosenCrystals()) {
      const size_t id = CrystalId(p);
      const Diagonal expected = ReferenceDiagonal(model, p, centring, Variant::kExact);
      const float actual[6] = {s.crystalX1[id], s.crystalY1[id], s.crystalZ1[id],
                               s.crystalX2[id], s.crystalY2[id], s.crystalZ2[id]};
      // Values are compared one by one so that a failure names the coordinate: 0 to 2 belong to
      // the first end, 3 to 5 to the second.
      for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(SameBits(actual[k], expected.values[k]))
            << Describe(p, centring) << ", value " << k << ": " << actual[k] << " instead of " << expected.values[k];
    }
  }
}

TEST(oScannerCrystalMapTest, TheChosenCrystalsTellAWrongPrecisionStep) {
  // The head angle and the crystal point change the end points when computed
  // in the wrong precision. The other double steps give the same floats in
  // single precision for the mCT values (or a difference far below the last
  // place of the end points), so no choice of crystals tells them apart: their
  // cases only document it.
  struct Case {
    const char* name;
    Variant variant;
    // The axial variant needs centring switched on, because ReferenceAxial() returns before it
    // looks at the variant when centring is off.
    bool centring;
    bool isVisible;
  };
  const Case cases[] = {
      {"head angle in single precision", Variant::kAngleInSingle, false, true},
      {"head angle in single precision, centred", Variant::kAngleInSingle, true, true},
      {"crystal point in double precision", Variant::kPointInDouble, false, true},
      {"transaxial offset in single precision", Variant::kOffsetInSingle, false, false},
      {"axial centring in single precision", Variant::kCentringInSingle, true, false},
      {"pi - alpha in single precision", Variant::kBetaInSingle, false, false},
  };
  const MctModel model;
  for (const Case& c : cases) {
    // No scanner takes part here: the exact reference is compared with its own variants, so a
    // failure points to the reference, the model values or the chosen crystals.
    size_t differing = 0;
    for (const CrystalPlace& p : ChosenCrystals())
      if (!SameDiagonal(ReferenceDiagonal(model, p, c.centring, Variant::kExact),
                        ReferenceDiagonal(model, p, c.centring, c.variant)))
        ++differing;
    // Works in both directions: a visible variant must change at least one crystal, and an
    // invisible one must change none. A new model value or crystal that reveals one of the latter
    // therefore fails here until its row is updated.
    EXPECT_EQ(differing > 0, c.isVisible) << c.name << ": " << differing << " crystals differ";
  }
}

}  // namespace
