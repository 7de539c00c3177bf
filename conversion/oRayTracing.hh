#ifndef VELQOR_CONVERSION_ORAYTRACING_HH
#define VELQOR_CONVERSION_ORAYTRACING_HH

#include <cstdint>

// What the attenuation ray tracing reads of a loaded mu-map and of the
// scanner: a plain view, filled once before the parallel conversion and only
// read afterwards. It owns nothing.
struct oMuMapView {
  const float* muMap = nullptr;  // x fastest, then y, then z; values per cm
  int32_t nbVoxelsX = 0;
  int32_t nbVoxelsY = 0;
  int32_t nbVoxelsZ = 0;
  int32_t nbVoxelsXY = 0;
  double voxelSizeX = 0.0;  // mm
  double voxelSizeY = 0.0;
  double voxelSizeZ = 0.0;
  bool hasHalfVoxelShift = true;
  double orientationSignX = 0.0;
  double orientationSignY = 0.0;
  float axialFOV = 0.0f;  // mm, of the scanner
  float crystalSizeAxial = 0.0f;
};

// A line end in mm, in the frame of the crystal map.
struct oLinePoint {
  double x;
  double y;
  double z;
};

// Moves both line ends into the mu-map frame: z recentred on the detector's
// axial centre, then the half voxel shift signed by the patient orientation.
void PrepareLineEnds(const oMuMapView& view, oLinePoint& p1, oLinePoint& p2);

// Attenuation correction factor of the line p1 -> p2 (mm, crystal map frame):
// exp(line integral / 10), never below 1.0, exactly 1.0 when the line misses
// the image. `exact` selects Siddon's method, its plane crossings taken in
// merged order, in single precision; otherwise the incremental voxel walk in
// double precision.
// Safe on every thread at once. The incremental walk keeps its whole state on
// the stack. The exact method collects a ray's voxels and lengths in two
// vectors of its thread, which grow when a ray crosses more voxels than any
// before it on that thread and never shrink: once a thread has traced its
// longest ray, no call allocates.
double TraceAttenuation(const oMuMapView& view, bool exact, oLinePoint p1, oLinePoint p2);

// The two methods on points already prepared by PrepareLineEnds.
double TraceExactSiddon(const oMuMapView& view, const oLinePoint& p1, const oLinePoint& p2);
double TraceIncrementalWalk(const oMuMapView& view, const oLinePoint& p1, const oLinePoint& p2);

// Middle of a crystal's diagonal: the two float coordinates are added in
// single precision and the sum halved in double precision.
inline double CrystalCentreCoordinate(float c1, float c2) { return 0.5 * static_cast<double>(c1 + c2); }

#endif
