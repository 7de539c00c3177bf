#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
const float kTolerance = 1e-4f;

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
    size_t mismatches = 0;
    size_t extraNotOne = 0;
    for (int ab = 0; ab < 4; ++ab)
      for (int ac = 0; ac < 13; ++ac)
        for (int head = 0; head < 48; ++head)
          for (int tc = 0; tc < 13; ++tc) {
            const size_t id = static_cast<size_t>((ab * 13 + ac) * 624 + head * 13 + tc);
            float x1, y1, z1, x2, y2, z2;
            s.ComputeDiagCoordinates(0, ab, ac, head, 0, tc, x1, y1, z1, x2, y2, z2, centring);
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
  const double midX = (static_cast<double>(x1) + x2) / 2.0;
  const double midY = (static_cast<double>(y1) + y2) / 2.0;
  const double offset = std::sqrt(midX * midX + midY * midY);
  EXPECT_GT(offset, 0.0);
  EXPECT_NEAR(offset, 1.9e-6, 0.3e-6);
}

TEST(oScannerCrystalMapTest, OrientationVectorOfHeadZero) {
  oScanner s("mct", 0);
  const double alpha = 3.141592653589793 / 48.0;
  for (int tc : {0, 6, 12}) {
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
  EXPECT_EQ(s.WriteCrystalMap(folder.File("map.dat"), true), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.File("map.dat")));
}

// A map file whose value k (record order) is k + 0.5.
std::string WriteNumberedMap(const TempFolder& folder, size_t nbValues) {
  const std::string name = folder.File("numbered.map");
  std::vector<float> values(nbValues);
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
  const std::string shortFile = folder.WriteZeroBytes("short.map", 908544 - 1);
  const std::string emptyFile = folder.WriteZeroBytes("empty.map", 0);
  const std::string missingFile = folder.File("missing.map");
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
    int status = 0;
    const auto captured = Capture([&] { status = s.ReadCrystalMap(c.file); });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(captured.err, c.expectedError) << c.name;
    EXPECT_EQ(captured.out, "") << c.name;
    EXPECT_EQ(s.crystalMapFileName, c.file) << c.name;
    // A failed read leaves the arrays allocated and owned.
    EXPECT_EQ(s.crystalX1.size(), 32448u) << c.name;
    EXPECT_EQ(s.crystalExtraValue.size(), 32448u) << c.name;
  }
}

}  // namespace
