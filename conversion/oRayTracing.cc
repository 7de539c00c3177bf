#include "oRayTracing.hh"

#include <cmath>
#include <cstdlib>
#include <vector>

// Precision note: every step below is written in the precision it must have
// (float for the exact method's alphas, lengths and sums, double for the
// positions and the whole incremental walk). The casts are deliberate; do not
// "simplify" them, the results must stay bit for bit the same.

void PrepareLineEnds(const oMuMapView& view, oLinePoint& p1, oLinePoint& p2) {
  const double axialShift =
      0.5 * static_cast<double>(view.axialFOV) - 0.5 * static_cast<double>(view.crystalSizeAxial);
  p1.z = p1.z - axialShift;
  p2.z = p2.z - axialShift;
  if (!view.hasHalfVoxelShift) return;
  const double shiftX = view.orientationSignX * view.voxelSizeX * 0.5;
  const double shiftY = view.orientationSignY * view.voxelSizeY * 0.5;
  p1.x = p1.x + shiftX;
  p2.x = p2.x + shiftX;
  p1.y = p1.y + shiftY;
  p2.y = p2.y + shiftY;
}

double TraceAttenuation(const oMuMapView& view, bool exact, oLinePoint p1, oLinePoint p2) {
  PrepareLineEnds(view, p1, p2);
  return exact ? TraceExactSiddon(view, p1, p2) : TraceIncrementalWalk(view, p1, p2);
}

namespace {

// ---------------------------------------------------------------------------
// Exact method.
//
// The crossing list of each axis is an ascending sequence that can be computed
// entry by entry, so instead of building the three lists and merging them we
// walk the four sorted sequences (alpha_min/alpha_max and the three axes) and
// always take the smallest head. The sorted order of a multiset of values is
// unique, so the sequence of pairs, and with it every rounding of the sum, is
// the one the merged list would give; no crossing list is built.

// The reciprocal estimate of a voxel coordinate is trusted up to this many
// voxels along an axis (its error stays below 1e-9 voxel).
const int32_t kFastEstimateVoxels = 1000000;

struct ExactAxis {
  int32_t nbVoxels;
  double voxelSize;
  float direction;  // d_a
  float half;       // h_a
  double start;     // p1_a
  double inverseVoxelSize;
  double nbVoxelsAsDouble;
  bool hasFastEstimate;
};

// One axis's plane crossings, produced in ascending alpha.
class CrossingSequence {
 public:
  void Init(const ExactAxis& axis, float alphaMin, float alphaMax) {
    minusHalf_ = static_cast<double>(-axis.half);
    voxelSize_ = axis.voxelSize;
    start_ = axis.start;
    direction_ = static_cast<double>(axis.direction);
    remaining_ = 0;
    if (axis.direction == 0.0f) return;
    const double planesPlusOne = static_cast<double>(axis.nbVoxels) + 1.0;
    double nMin = 0.0;
    double nMax = 0.0;
    if (axis.direction > 0.0f) {
      nMin = std::ceil(planesPlusOne - (static_cast<double>(axis.half - axis.direction * alphaMin) - axis.start) /
                                           axis.voxelSize);
      nMax = std::floor((static_cast<double>(axis.direction * alphaMax) + axis.start + static_cast<double>(axis.half)) /
                            axis.voxelSize +
                        1.0);
    } else {
      nMin = std::ceil(planesPlusOne - (static_cast<double>(axis.half - axis.direction * alphaMax) - axis.start) /
                                           axis.voxelSize);
      nMax = std::floor((static_cast<double>(axis.direction * alphaMin) + axis.start + static_cast<double>(axis.half)) /
                            axis.voxelSize +
                        1.0);
    }
    // Only a degenerate geometry (zero voxel size, non-finite positions) can
    // give more planes than the axis has; refuse it instead of looping.
    const double limit = planesPlusOne + 2.0;
    if (!(nMin >= -limit && nMin <= limit && nMax >= -limit && nMax <= limit)) return;
    const int64_t first = static_cast<int64_t>(nMin);
    const int64_t last = static_cast<int64_t>(nMax);
    if (last - first + 1 <= 0) return;
    remaining_ = last - first + 1;
    if (axis.direction > 0.0f) {
      plane_ = first;
      planeStep_ = 1;
    } else {
      plane_ = last;
      planeStep_ = -1;
    }
    head_ = AlphaOf(plane_);
  }

  bool HasNext() const { return remaining_ > 0; }
  int64_t Count() const { return remaining_; }
  float Head() const { return head_; }
  void Pop() {
    --remaining_;
    if (remaining_ == 0) return;
    plane_ += planeStep_;
    head_ = AlphaOf(plane_);
  }

 private:
  float AlphaOf(int64_t plane) const {
    return static_cast<float>((static_cast<double>(plane - 1) * voxelSize_ + minusHalf_ - start_) / direction_);
  }

  double minusHalf_ = 0.0;
  double voxelSize_ = 0.0;
  double start_ = 0.0;
  double direction_ = 0.0;
  int64_t plane_ = 0;
  int64_t planeStep_ = 1;
  int64_t remaining_ = 0;
  float head_ = 0.0f;
};

// Voxel coordinate counted from 1 of the mid alpha along one axis, or 0 when
// it lies outside 1..nbVoxels: trunc((d x mid + p1 + h) / v + 1). trunc(v)
// lies in 1..N exactly when 1 <= v < N + 1, which also rejects a NaN.
//
// The division is what the ray tracing spends most of its time on, so the
// quotient is first estimated with the reciprocal. The estimate is within a
// few units in the last place of the true quotient; when it lies more than
// 1e-7 away from every whole number, the true quotient, and the quotient
// plus one, have the same integer part, so the result is the same. Only the
// rare estimates that close to a voxel plane take the exact division.
inline int64_t VoxelCoordinate(const ExactAxis& axis, float mid) {
  const double numerator = static_cast<double>(axis.direction * mid) + axis.start + static_cast<double>(axis.half);
  const double estimate = numerator * axis.inverseVoxelSize;
  if (!axis.hasFastEstimate) {
    // Past a million voxels the estimate's error could reach the margin.
  } else if (estimate > 1e-7 && estimate < axis.nbVoxelsAsDouble - 1e-7) {
    const int64_t whole = static_cast<int64_t>(estimate);
    const double fraction = estimate - static_cast<double>(whole);
    if (fraction > 1e-7 && fraction < 1.0 - 1e-7) return whole + 1;
  } else if (estimate < -1e-7 || estimate > axis.nbVoxelsAsDouble + 1e-7 || estimate != estimate) {
    return 0;
  }
  const double value = numerator / axis.voxelSize + 1.0;
  if (!(value >= 1.0 && value < static_cast<double>(axis.nbVoxels) + 1.0)) return 0;
  return static_cast<int64_t>(value);
}

}  // namespace

double TraceExactSiddon(const oMuMapView& view, const oLinePoint& p1, const oLinePoint& p2) {
  ExactAxis axes[3] = {
      {view.nbVoxelsX, view.voxelSizeX, static_cast<float>(p2.x - p1.x), 0.0f, p1.x, 1.0 / view.voxelSizeX,
       static_cast<double>(view.nbVoxelsX), view.nbVoxelsX <= kFastEstimateVoxels},
      {view.nbVoxelsY, view.voxelSizeY, static_cast<float>(p2.y - p1.y), 0.0f, p1.y, 1.0 / view.voxelSizeY,
       static_cast<double>(view.nbVoxelsY), view.nbVoxelsY <= kFastEstimateVoxels},
      {view.nbVoxelsZ, view.voxelSizeZ, static_cast<float>(p2.z - p1.z), 0.0f, p1.z, 1.0 / view.voxelSizeZ,
       static_cast<double>(view.nbVoxelsZ), view.nbVoxelsZ <= kFastEstimateVoxels},
  };
  const float dx = axes[0].direction;
  const float dy = axes[1].direction;
  const float dz = axes[2].direction;
  const float length = std::sqrt((dx * dx + dy * dy) + dz * dz);

  float alphaMin = 0.0f;
  float alphaMax = 1.0f;
  for (ExactAxis& axis : axes) {
    const float extent = static_cast<float>(axis.voxelSize * static_cast<double>(axis.nbVoxels));
    axis.half = extent * 0.5f;
    if (axis.direction == 0.0f) continue;
    const float lo =
        static_cast<float>((static_cast<double>(-axis.half) - axis.start) / static_cast<double>(axis.direction));
    const float hi =
        static_cast<float>((static_cast<double>(axis.half) - axis.start) / static_cast<double>(axis.direction));
    const float low = lo < hi ? lo : hi;
    const float high = lo < hi ? hi : lo;
    if (low > alphaMin) alphaMin = low;
    if (high < alphaMax) alphaMax = high;
  }
  if (!(alphaMin < alphaMax)) return 1.0;

  CrossingSequence crossings[3];
  for (int a = 0; a < 3; ++a) crossings[a].Init(axes[a], alphaMin, alphaMax);

  // The two-entry list (alpha_min, alpha_max) is the fourth sorted sequence.
  const float bounds[2] = {alphaMin, alphaMax};
  int boundIndex = 0;
  auto takeSmallest = [&](float& value) -> bool {
    int best = -1;
    float bestValue = 0.0f;
    if (boundIndex < 2) {
      best = 3;
      bestValue = bounds[boundIndex];
    }
    for (int a = 0; a < 3; ++a) {
      if (!crossings[a].HasNext()) continue;
      if (best < 0 || crossings[a].Head() < bestValue) {
        best = a;
        bestValue = crossings[a].Head();
      }
    }
    if (best < 0) return false;
    if (best == 3) {
      ++boundIndex;
    } else {
      crossings[best].Pop();
    }
    value = bestValue;
    return true;
  };

  // First the voxels and lengths of the pairs that lie in the image, then
  // the sum in the same order. Apart, the mu-map reads no longer wait on the
  // unpredictable merge and overlap one another; the sum is unchanged.
  // The two lists belong to the thread and only grow. Each is tested: when
  // the second could not grow after the first did, the next call grows it.
  thread_local std::vector<int64_t> voxels;
  thread_local std::vector<float> lengths;
  const size_t mostPairs = static_cast<size_t>(crossings[0].Count() + crossings[1].Count() + crossings[2].Count()) + 1;
  if (voxels.size() < mostPairs || lengths.size() < mostPairs) {
    voxels.resize(mostPairs);
    lengths.resize(mostPairs);
  }
  const int64_t strideY = view.nbVoxelsX;
  const int64_t strideZ = view.nbVoxelsXY;
  size_t nbInside = 0;
  float previous = 0.0f;
  takeSmallest(previous);
  float next = 0.0f;
  while (takeSmallest(next)) {
    const float mid = (next + previous) * 0.5f;
    const int64_t i = VoxelCoordinate(axes[0], mid);
    if (i != 0) {
      const int64_t j = VoxelCoordinate(axes[1], mid);
      if (j != 0) {
        const int64_t k = VoxelCoordinate(axes[2], mid);
        if (k != 0) {
          voxels[nbInside] = (k - 1) * strideZ + (j - 1) * strideY + (i - 1);
          lengths[nbInside] = (next - previous) * length;
          ++nbInside;
        }
      }
    }
    previous = next;
  }
  const float* muMap = view.muMap;
  float sum = 0.0f;
  for (size_t p = 0; p < nbInside; ++p) sum = sum + lengths[p] * muMap[voxels[p]];

  const double e = std::exp(static_cast<double>(sum) / 10.0);
  return e < 1.0 ? 1.0 : e;
}

// ---------------------------------------------------------------------------
// Incremental walk, all in double precision, from p2 towards p1.

namespace {

const double kParallelTolerance = 1e-05;  // mm: a direction component this small counts as zero
const double kPlaneTolerance = 1e-04;     // voxels: an entry a hair below a plane lies on it
const double kCrossingTolerance = 1e-06;  // alpha at entry, mm between simultaneous crossings

struct WalkAxis {
  int32_t nbVoxels;
  double voxelSize;
  double start;      // s_a
  double direction;  // d_a
  double half;       // h_a
  int32_t voxel = 0;
  int32_t dir = 0;
  double next = 0.0;  // t_a
  double step = 0.0;
};

void SetUpWalkAxis(WalkAxis& axis, double alphaMin, double length) {
  const double v = axis.voxelSize;
  const double h = axis.half;
  const double s = axis.start;
  const double d = axis.direction;
  if (std::fabs(d) <= kParallelTolerance) {
    axis.dir = 0;
    axis.voxel = static_cast<int32_t>((h + s + kPlaneTolerance) / v);
    return;
  }
  if (d > 0.0) {
    const int32_t p = axis.nbVoxels - static_cast<int32_t>((h - s - alphaMin * d) / v + kPlaneTolerance);
    const double a = (v * p - h - s) / d;
    axis.step = length / (d / v);
    axis.dir = 1;
    if (p == 0) {
      axis.voxel = 0;
      axis.next = a * length + axis.step;
    } else if (a - alphaMin <= kCrossingTolerance) {
      axis.voxel = p;
      axis.next = a * length + axis.step;
    } else {
      axis.voxel = p - 1;
      axis.next = a * length;
    }
    return;
  }
  const int32_t p = static_cast<int32_t>((alphaMin * d + h + s) / v + kPlaneTolerance);
  const double a = (v * p - h - s) / d;
  axis.step = -length / (d / v);
  axis.dir = -1;
  if (p == axis.nbVoxels) {
    axis.voxel = axis.nbVoxels - 1;
    axis.next = a * length + axis.step;
  } else if (std::fabs(a - alphaMin) > kCrossingTolerance) {
    axis.voxel = p;
    axis.next = a * length;
  } else {
    axis.voxel = p - 1;
    axis.next = a * length + axis.step;
  }
}

}  // namespace

double TraceIncrementalWalk(const oMuMapView& view, const oLinePoint& p1, const oLinePoint& p2) {
  const double dx = p1.x - p2.x;
  const double dy = p1.y - p2.y;
  const double dz = p1.z - p2.z;
  const double length = std::sqrt((dy * dy + dx * dx) + dz * dz);
  WalkAxis axes[3] = {
      {view.nbVoxelsX, view.voxelSizeX, p2.x, dx, view.nbVoxelsX * 0.5 * view.voxelSizeX},
      {view.nbVoxelsY, view.voxelSizeY, p2.y, dy, view.nbVoxelsY * 0.5 * view.voxelSizeY},
      {view.nbVoxelsZ, view.voxelSizeZ, p2.z, dz, view.nbVoxelsZ * 0.5 * view.voxelSizeZ},
  };

  double alphaMin = 0.0;
  double alphaMax = 1.0;
  for (const WalkAxis& axis : axes) {
    double lo = 0.0;
    double hi = 1.0;
    if (std::fabs(axis.direction) > kParallelTolerance) {
      lo = ((-axis.half) - axis.start) / axis.direction;
      hi = (axis.half - axis.start) / axis.direction;
    }
    const double low = lo < hi ? lo : hi;
    const double high = lo < hi ? hi : lo;
    if (low > alphaMin) alphaMin = low;
    if (high < alphaMax) alphaMax = high;
  }
  if (!(alphaMin < alphaMax)) return 1.0;

  bool anyCrossing = false;
  for (WalkAxis& axis : axes) {
    SetUpWalkAxis(axis, alphaMin, length);
    if (axis.dir != 0) anyCrossing = true;
  }
  // Two ends within 1e-05 mm on every axis: no plane is ever crossed, so the
  // walk would never advance. Such a path is shorter than 2e-05 mm.
  if (!anyCrossing) return 1.0;

  const float* muMap = view.muMap;
  double previous = alphaMin * length;
  double sum = 0.0;
  while (axes[0].voxel >= 0 && axes[0].voxel < axes[0].nbVoxels && axes[1].voxel >= 0 &&
         axes[1].voxel < axes[1].nbVoxels && axes[2].voxel >= 0 && axes[2].voxel < axes[2].nbVoxels) {
    bool haveT = false;
    double t = 0.0;
    for (const WalkAxis& axis : axes) {
      if (axis.dir == 0) continue;
      if (!haveT || axis.next < t) {
        t = axis.next;
        haveT = true;
      }
    }
    sum = sum + (t - previous) * static_cast<double>(muMap[static_cast<int64_t>(axes[2].voxel) * view.nbVoxelsXY +
                                                           static_cast<int64_t>(axes[1].voxel) * view.nbVoxelsX +
                                                           axes[0].voxel]);
    bool stepped = false;
    for (WalkAxis& axis : axes) {
      if (axis.dir == 0) continue;
      if (std::fabs(axis.next - t) < kCrossingTolerance) {
        axis.next = axis.next + axis.step;
        axis.voxel = axis.voxel + axis.dir;
        stepped = true;
      }
    }
    // Only non-finite crossing distances (a degenerate geometry) can leave
    // every axis in place; end the walk rather than loop.
    if (!stepped) break;
    previous = t;
  }
  const double e = std::exp(sum / 10.0);
  return e < 1.0 ? 1.0 : e;
}
