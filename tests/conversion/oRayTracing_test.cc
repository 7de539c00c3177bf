/*
 * Checks the attenuation factors traced through small mu-maps, where a factor is the exponential
 * of the integral of mu along a line and is never below 1. Lines with a known integral test the
 * exact method and the incremental walk against closed formulas, and random lines compare the
 * exact method bit for bit with a plain reference written here. TraceAttenuation takes raw end
 * points, whereas TraceExactSiddon and the reference are given ends that PrepareLineEnds has
 * already shifted and recentred in place. Mu is per cm and lengths are in mm, hence the division
 * by 10.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "oRayTracing.hh"

namespace {

// A small mu-map held by the test, with its view.
struct TestMuMap {
  // The view points into this buffer, so `values` must not be resized after construction, and a
  // copied TestMuMap would still view the buffer of its source.
  std::vector<float> values;
  oMuMapView view;

  // Starts with the half voxel shift off and the signs and axial sizes at zero, so that line ends
  // stay where a test puts them until it sets these fields.
  TestMuMap(int nx, int ny, int nz, double vx, double vy, double vz, float fill) {
    values.assign(static_cast<size_t>(nx) * ny * nz, fill);
    view.muMap = values.data();
    view.nbVoxelsX = nx;
    view.nbVoxelsY = ny;
    view.nbVoxelsZ = nz;
    view.nbVoxelsXY = nx * ny;
    view.voxelSizeX = vx;
    view.voxelSizeY = vy;
    view.voxelSizeZ = vz;
    view.hasHalfVoxelShift = false;
    view.orientationSignX = 0.0;
    view.orientationSignY = 0.0;
    view.axialFOV = 0.0f;
    view.crystalSizeAxial = 0.0f;
  }
  // x runs fastest, then y, then z. In a 10 x 10 x 20 map, At(6, 3, k) is element (k * 10 + 3) *
  // 10 + 6 = 100k + 36.
  float& At(int i, int j, int k) { return values[(static_cast<size_t>(k) * view.nbVoxelsY + j) * view.nbVoxelsX + i]; }
};

// The exact method written the plain way: three crossing lists and three
// stable merges, as the algorithm is stated. The tracer must give the same
// bits without building the lists.
double ReferenceExact(const oMuMapView& v, const oLinePoint& p1, const oLinePoint& p2) {
  // Which steps are done in float and which in double is part of the reference: changing a cast or
  // the order of a sum can change the last bits, and the comparison is exact.
  const int32_t n[3] = {v.nbVoxelsX, v.nbVoxelsY, v.nbVoxelsZ};
  const double vs[3] = {v.voxelSizeX, v.voxelSizeY, v.voxelSizeZ};
  const double p[3] = {p1.x, p1.y, p1.z};
  const float d[3] = {static_cast<float>(p2.x - p1.x), static_cast<float>(p2.y - p1.y),
                      static_cast<float>(p2.z - p1.z)};
  const float len = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
  float h[3];
  for (int a = 0; a < 3; ++a) {
    // The image is centred on zero and reaches from -h to h on each axis: 50 voxels of 4 mm give
    // 200 mm and h = 100.
    const float e = static_cast<float>(vs[a] * n[a]);
    h[a] = e * 0.5f;
  }
  // Positions on the line are fractions alpha, 0 at p1 and 1 at p2. Starting from this range
  // bounds the exact method by both points.
  float amin = 0.0f;
  float amax = 1.0f;
  for (int a = 0; a < 3; ++a) {
    // Without a component along this axis no plane of it is crossed and the division would be by
    // zero. Whether the line lies inside the image on this axis is decided by the index check
    // further down.
    if (d[a] == 0.0f) continue;
    const float lo = static_cast<float>(((double)(-h[a]) - p[a]) / (double)d[a]);
    const float hi = static_cast<float>(((double)h[a] - p[a]) / (double)d[a]);
    // A negative direction meets the upper face first, so the two alphas are ordered before they
    // narrow the range.
    amin = std::max(amin, std::min(lo, hi));
    amax = std::min(amax, std::max(lo, hi));
  }
  // An empty range means the line misses the image, or merely touches it, and a factor of 1 leaves
  // the event unchanged.
  if (!(amin < amax)) return 1.0;
  std::vector<float> merged = {amin, amax};
  for (int a = 0; a < 3; ++a) {
    if (d[a] == 0.0f) continue;
    int64_t nmin;
    int64_t nmax;
    if (d[a] > 0.0f) {
      // Planes are numbered from 1 at -h to n + 1 at h. For x from -300 to 300 through 50 voxels
      // of 4 mm the alphas are 1/3 and 2/3, and apart from rounding nmin = 51 - 200 / 4 = 1 and
      // nmax = 200 / 4 + 1 = 51.
      nmin = (int64_t)std::ceil((n[a] + 1.0) - ((double)(h[a] - d[a] * amin) - p[a]) / vs[a]);
      nmax = (int64_t)std::floor(((double)(d[a] * amax) + p[a] + (double)h[a]) / vs[a] + 1.0);
    } else {
      // Going backwards the lowest plane is met last, so amin and amax change places.
      nmin = (int64_t)std::ceil((n[a] + 1.0) - ((double)(h[a] - d[a] * amax) - p[a]) / vs[a]);
      nmax = (int64_t)std::floor(((double)(d[a] * amin) + p[a] + (double)h[a]) / vs[a] + 1.0);
    }
    std::vector<float> list;
    for (int64_t pl = nmin; pl <= nmax; ++pl)
      list.push_back(static_cast<float>(((double)(pl - 1) * vs[a] + (double)(-h[a]) - p[a]) / (double)d[a]));
    // Alphas fall as the plane number rises here, and std::merge needs both inputs in ascending
    // order.
    if (d[a] < 0.0f) std::reverse(list.begin(), list.end());
    std::vector<float> out(merged.size() + list.size());
    std::merge(merged.begin(), merged.end(), list.begin(), list.end(), out.begin());
    merged.swap(out);
  }
  float sum = 0.0f;
  // Each pair of neighbouring alphas bounds a stretch inside one voxel. Planes crossed at the same
  // alpha give a stretch of length zero, which adds nothing.
  for (size_t e = 1; e < merged.size(); ++e) {
    // The middle of the stretch picks the voxel, since its ends lie on boundaries that two voxels
    // share.
    const float m = (merged[e] + merged[e - 1]) * 0.5f;
    int64_t idx[3];
    // Indexes count from 1. The cast cuts towards zero, so a point just below the image gives 0
    // and fails the range check.
    for (int a = 0; a < 3; ++a) idx[a] = (int64_t)(((double)(d[a] * m) + p[a] + (double)h[a]) / vs[a] + 1.0);
    if (idx[0] >= 1 && idx[0] <= n[0] && idx[1] >= 1 && idx[1] <= n[1] && idx[2] >= 1 && idx[2] <= n[2])
      sum = sum + ((merged[e] - merged[e - 1]) * len) *
                      v.muMap[(idx[2] - 1) * v.nbVoxelsXY + (idx[1] - 1) * v.nbVoxelsX + (idx[0] - 1)];
  }
  // The sum is mu per cm times mm: 200 mm at 0.096 gives 19.2, and a tenth of that, 1.92, is the
  // exponent.
  const double e = std::exp((double)sum / 10.0);
  // A negative sum would give a factor below 1, which is raised to 1.
  return e < 1.0 ? 1.0 : e;
}

// Comparing bit patterns is stricter than ==, which treats 0.0 and -0.0 as equal. memcpy reads the
// bits without breaking the aliasing rules.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

struct LineCase {
  const char* name;
  oLinePoint p1;
  oLinePoint p2;
  double expected;  // ACF
  // Relative to the expected factor; zero asks for exact equality, used for the lines that must
  // give precisely 1.
  double tolerance;
  bool exactOnly;  // the walk is not bounded by the first point
};

// A 200 mm cube of 4 mm voxels, 0.096 per cm everywhere.
TestMuMap UniformCube() { return TestMuMap(50, 50, 50, 4.0, 4.0, 4.0, 0.096f); }

}  // namespace

// The expected factors follow from the path inside the cube: 200 mm along an axis, 200 * sqrt(2)
// mm on the diagonal, and 99.5 mm from x = 0.5 to the face at 100.
TEST(RayTracing, KnownLinesGiveTheirFactorWithBothMethods) {
  const double e192 = std::exp(1.92);
  const LineCase cases[] = {
      {"misses the image", {-300, 150, 1}, {300, 150, 1}, 1.0, 0.0, false},
      {"ends before the image", {-300, 1, 1}, {-150, 1, 1}, 1.0, 0.0, false},
      {"200 mm along x", {-300, 1, 1}, {300, 1, 1}, e192, 1e-5, false},
      {"200 mm along y backwards", {1, 300, 1}, {1, -300, 1}, e192, 1e-5, false},
      {"along z", {1, 1, -300}, {1, 1, 300}, e192, 1e-5, false},
      {"first point inside the image", {0.5, 1, 1}, {300, 1, 1}, std::exp(0.96 - 0.5 * 0.0096), 1e-5, true},
      {"diagonal through voxel corners", {-200, -200, 2}, {200, 200, 2}, std::exp(0.0096 * 200 * std::sqrt(2.0)),
       1e-5, false},
  };
  TestMuMap map = UniformCube();
  for (const LineCase& c : cases) {
    for (bool exact : {true, false}) {
      // The walk would go on past the first point and return the factor of the full 200 mm.
      if (!exact && c.exactOnly) continue;
      const double acf = TraceAttenuation(map.view, exact, c.p1, c.p2);
      if (c.tolerance == 0.0) {
        EXPECT_EQ(acf, c.expected) << c.name << " exact=" << exact;
      } else {
        EXPECT_NEAR(acf, c.expected, c.expected * c.tolerance) << c.name << " exact=" << exact;
      }
    }
  }
}

// No attenuation has to give exactly 1, and a negative map must not push the factor below it.
TEST(RayTracing, ZerosAndNegativeValuesGiveOne) {
  struct Case {
    const char* name;
    float fill;
  };
  const Case cases[] = {{"zeros", 0.0f}, {"negative", -0.05f}};
  for (const Case& c : cases) {
    TestMuMap map(20, 20, 10, 4.0, 4.0, 4.0, c.fill);
    for (bool exact : {true, false}) {
      EXPECT_EQ(TraceAttenuation(map.view, exact, {-100, 3, 2}, {100, -7, -3}), 1.0) << c.name;
      EXPECT_EQ(TraceAttenuation(map.view, exact, {-1, -100, 20}, {2, 100, -20}), 1.0) << c.name;
    }
  }
}

TEST(RayTracing, LineAlongZKeepsTheFirstPointsColumn) {
  TestMuMap map(10, 10, 20, 2.0, 2.0, 3.0, 0.0f);
  // Column (i, j) = (6, 3) holds 0.5 per cm; the line runs at x = 3, y = -3.
  for (int k = 0; k < 20; ++k) map.At(6, 3, k) = 0.5f;
  // 20 slices of 3 mm are 60 mm, so the exponent is 0.5 * 60 / 10 = 3. The x index is (3 + 10) / 2
  // = 6.5, cut to 6, and the y index (-3 + 10) / 2 = 3.5, cut to 3.
  const double expected = std::exp(0.5 * 60.0 / 10.0);
  for (bool exact : {true, false}) {
    EXPECT_NEAR(TraceAttenuation(map.view, exact, {3.0, -3.0, -100}, {3.0, -3.0, 100}), expected, expected * 1e-5);
    // The neighbouring column holds nothing.
    EXPECT_EQ(TraceAttenuation(map.view, exact, {1.0, -3.0, -100}, {1.0, -3.0, 100}), 1.0);
  }
}

// The ring centre lies at (220.943 - 4) / 2 = 108.4715 mm, half the distance between the first and
// last crystal centres, and this is taken off z. The tolerance allows for the sizes being floats;
// x must not move.
TEST(RayTracing, MctAxialRecentringPutsTheRingCentreAtZero) {
  TestMuMap map(10, 10, 10, 4.0, 4.0, 4.0, 0.0f);
  map.view.axialFOV = 220.943f;
  map.view.crystalSizeAxial = 4.0f;
  oLinePoint p1{-10, 1, 108.4715};
  oLinePoint p2{10, 1, 108.4715};
  PrepareLineEnds(map.view, p1, p2);
  EXPECT_NEAR(p1.z, 0.0, 1e-5);
  EXPECT_NEAR(p2.z, 0.0, 1e-5);
  EXPECT_EQ(p1.x, -10.0);
}

// The shift is half a voxel times the sign of the axis: 4 mm gives 2.0 and 3 mm with sign -1 gives
// -1.5. Zero signs cancel it even when it is switched on, and z does not take part.
TEST(RayTracing, HalfVoxelShiftFollowsTheOrientationSigns) {
  struct Case {
    const char* name;
    bool shift;
    double signX;
    double signY;
    double expectedDx;
    double expectedDy;
  };
  const Case cases[] = {
      {"HFS shift on", true, 1.0, -1.0, 2.0, -1.5},
      {"HFP shift on", true, 1.0, 1.0, 2.0, 1.5},
      {"HFS shift off", false, 1.0, -1.0, 0.0, 0.0},
      {"unlisted orientation", true, 0.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    TestMuMap map(10, 10, 10, 4.0, 3.0, 2.0, 0.0f);
    map.view.hasHalfVoxelShift = c.shift;
    map.view.orientationSignX = c.signX;
    map.view.orientationSignY = c.signY;
    oLinePoint p1{10, 20, 5};
    oLinePoint p2{-10, -20, 7};
    PrepareLineEnds(map.view, p1, p2);
    EXPECT_EQ(p1.x, 10 + c.expectedDx) << c.name;
    EXPECT_EQ(p2.x, -10 + c.expectedDx) << c.name;
    EXPECT_EQ(p1.y, 20 + c.expectedDy) << c.name;
    EXPECT_EQ(p2.y, -20 + c.expectedDy) << c.name;
    EXPECT_EQ(p1.z, 5.0) << c.name;
  }
}

TEST(RayTracing, HalfVoxelShiftMovesTheTracedVoxel) {
  // One hot voxel column along z at i = 5 (x from 0 to 4 mm). A line along z
  // at x = -1 misses it unshifted and hits it with the +2 mm shift of HFS.
  TestMuMap map(10, 10, 10, 4.0, 4.0, 4.0, 0.0f);
  // Ten slices of 4 mm at 1.0 per cm make 40 mm, hence the exponent of 4 expected below.
  for (int k = 0; k < 10; ++k) map.At(5, 5, k) = 1.0f;
  map.view.orientationSignX = 1.0;
  map.view.orientationSignY = -1.0;
  const oLinePoint p1{-1.0, 3.0, -50};
  const oLinePoint p2{-1.0, 3.0, 50};
  // At x = -1 the index is (-1 + 20) / 4 = 4.75, cut to 4, next to the hot column. The same points
  // are traced again below, as TraceAttenuation applies the shift itself.
  EXPECT_EQ(TraceAttenuation(map.view, true, p1, p2), 1.0);
  map.view.hasHalfVoxelShift = true;
  // y moves to 1.0 (still column j = 5), x to 1.0: inside the hot column.
  EXPECT_NEAR(TraceAttenuation(map.view, true, p1, p2), std::exp(4.0), std::exp(4.0) * 1e-5);
}

TEST(RayTracing, EqualAlphasAddNothing) {
  // Through the corners of the voxels in the z = 0.5 slab: x and y planes
  // are crossed at the same alphas; the uniform integral is unchanged.
  TestMuMap map = UniformCube();
  const oLinePoint p1{-100, -100, 0.5};
  const oLinePoint p2{100, 100, 0.5};
  // PrepareLineEnds changes its arguments, so it works on copies of the constant points.
  oLinePoint a = p1;
  oLinePoint b = p2;
  PrepareLineEnds(map.view, a, b);
  const double exact = TraceExactSiddon(map.view, a, b);
  EXPECT_EQ(Bits(exact), Bits(ReferenceExact(map.view, a, b)));
  EXPECT_NEAR(exact, std::exp(0.0096 * 200 * std::sqrt(2.0)), 1e-4);
}

TEST(RayTracing, ExactMethodMatchesTheMergedListsBitForBit) {
  // The fixed seed makes a failing line number reproducible with the same standard library.
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> value(0.0f, 0.2f);
  TestMuMap map(150, 140, 54, 4.07, 4.07, 4.0625, 0.0f);
  for (float& v : map.values) v = value(random);
  map.view.hasHalfVoxelShift = true;
  map.view.orientationSignX = 1.0;
  map.view.orientationSignY = -1.0;
  map.view.axialFOV = 220.943f;
  map.view.crystalSizeAxial = 4.0f;
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  // Covers the crystal centres from 0 to about 216.9 mm, which recentring brings to roughly -108.5
  // to 108.5, inside the 54 slices.
  std::uniform_real_distribution<double> axial(0.0, 216.9);
  int hits = 0;
  for (int n = 0; n < 3000; ++n) {
    const double t1 = angle(random);
    const double t2 = angle(random);
    oLinePoint a{421.0 * std::cos(t1), 421.0 * std::sin(t1), axial(random)};
    oLinePoint b{421.0 * std::cos(t2), 421.0 * std::sin(t2), axial(random)};
    // Equal z makes this component exactly zero, so the branches without planes on an axis are
    // covered too.
    if (n % 7 == 0) b.z = a.z;  // transaxial lines
    if (n % 11 == 0) {          // lines along planes of the grid
      a.y = 4.07 * (n % 5);
      b.y = a.y;
    }
    PrepareLineEnds(map.view, a, b);
    const double fast = TraceExactSiddon(map.view, a, b);
    // Stops at the first line that differs, as one differing bit already breaks the agreement.
    ASSERT_EQ(Bits(fast), Bits(ReferenceExact(map.view, a, b))) << "line " << n;
    if (fast > 1.0) ++hits;
  }
  // Lines that miss the map agree trivially with a factor of 1, so enough of the 3000 must really
  // collect attenuation.
  EXPECT_GT(hits, 1000);

  // Lines lying in voxel planes (no shift): every voxel coordinate along that
  // axis sits exactly on a boundary.
  TestMuMap grid(150, 140, 54, 4.0, 4.0, 4.0, 0.0f);
  for (float& v : grid.values) v = value(random);
  grid.view.axialFOV = 220.943f;
  grid.view.crystalSizeAxial = 4.0f;
  std::uniform_int_distribution<int> plane(-20, 20);
  for (int n = 0; n < 500; ++n) {
    const double t1 = angle(random);
    const double t2 = angle(random);
    oLinePoint a{421.0 * std::cos(t1), 421.0 * std::sin(t1), axial(random)};
    oLinePoint b{421.0 * std::cos(t2), 421.0 * std::sin(t2), axial(random)};
    if (n % 2 == 0) {
      a.y = 4.0 * plane(random);
      b.y = a.y;
    } else {
      // The added 108.4715 undoes the recentring, which brings z back close to a multiple of 4 mm,
      // where the slice boundaries lie.
      a.z = 108.4715 + 4.0 * plane(random);
      b.z = a.z;
    }
    PrepareLineEnds(grid.view, a, b);
    ASSERT_EQ(Bits(TraceExactSiddon(grid.view, a, b)), Bits(ReferenceExact(grid.view, a, b))) << "plane line " << n;
  }
}

TEST(RayTracing, BothMethodsAgreeOnOrdinaryLines) {
  std::mt19937 random(777);
  std::uniform_real_distribution<float> value(0.0f, 0.15f);
  // Three different voxel counts, so that a stride taken from the wrong axis
  // shows.
  TestMuMap map(30, 24, 20, 4.07, 4.07, 4.07, 0.0f);
  for (float& v : map.values) v = value(random);
  // Both ends outside the image: the walk runs on past its first point.
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> axial(-35.0, 35.0);
  for (int n = 0; n < 500; ++n) {
    const double t1 = angle(random);
    // The second point is 2.0 to about 3.9 radians further round the circle, so the ends stay well
    // apart and many lines pass near the centre.
    const double t2 = t1 + 2.0 + angle(random) * 0.3;
    const oLinePoint a{300.0 * std::cos(t1), 300.0 * std::sin(t1), axial(random)};
    const oLinePoint b{300.0 * std::cos(t2), 300.0 * std::sin(t2), axial(random)};
    const double exact = TraceAttenuation(map.view, true, a, b);
    const double walk = TraceAttenuation(map.view, false, a, b);
    // The two methods round differently along the way, so they are held to a relative tolerance
    // and not to equal bits.
    EXPECT_NEAR(exact, walk, 1e-4 * exact) << "line " << n;
  }
}

TEST(RayTracing, IncrementalWalkIsNotBoundedByTheFirstPoint) {
  // The walk goes from p2 towards p1 and on until it leaves the image.
  TestMuMap map = UniformCube();
  // Only 99.5 mm of the cube lie between the two points, yet the expected exponent is that of all
  // 200 mm.
  const double walk = TraceAttenuation(map.view, false, {0.5, 1, 1}, {300, 1, 1});
  EXPECT_NEAR(walk, std::exp(1.92), 1e-4);
}

TEST(RayTracing, CoincidingPointsEndTheWalk) {
  // No direction component above 1e-05 mm: no axis ever crosses a plane.
  TestMuMap map = UniformCube();
  // The ends differ by about 1e-6 mm per axis. The walk must still end, with no length collected,
  // although the point lies inside the attenuating cube.
  EXPECT_EQ(TraceAttenuation(map.view, false, {1.0, 2.0, 3.0}, {1.000001, 2.000001, 3.000001}), 1.0);
  EXPECT_EQ(TraceAttenuation(map.view, false, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}), 1.0);
}

TEST(RayTracing, CrystalCentreAddsInSinglePrecision) {
  // 2 to the power of 24, from where float can no longer hold each whole number. A sum in double
  // would give 8388608.5 as the centre.
  const float a = 16777216.0f;
  const float b = 1.0f;
  EXPECT_EQ(CrystalCentreCoordinate(a, b), 8388608.0);  // a + b rounds to a in float
  EXPECT_EQ(CrystalCentreCoordinate(1.5f, 2.5f), 2.0);
}
