// Rays per second of the attenuation tracer on one core, on a synthetic
// mu-map (water-like cylinder) with lines between random crystal positions
// of the Biograph mCT ring. Built and run by run_bench.sh:
//   trace_rate NX NY NZ VOXELMM NBRAYS
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "oRayTracing.hh"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: trace_rate NX NY NZ VOXELMM NBRAYS\n");
    return 1;
  }
  const int nx = std::atoi(argv[1]);
  const int ny = std::atoi(argv[2]);
  const int nz = std::atoi(argv[3]);
  const double voxel = std::atof(argv[4]);
  const int nbRays = std::atoi(argv[5]);
  std::vector<float> muMap(static_cast<size_t>(nx) * ny * nz, 0.0f);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const double x = (i + 0.5 - nx / 2.0) * voxel;
        const double y = (j + 0.5 - ny / 2.0) * voxel;
        if (x * x + y * y < 150.0 * 150.0) muMap[(static_cast<size_t>(k) * ny + j) * nx + i] = 0.096f;
      }
  oMuMapView view;
  view.muMap = muMap.data();
  view.nbVoxelsX = nx;
  view.nbVoxelsY = ny;
  view.nbVoxelsZ = nz;
  view.nbVoxelsXY = nx * ny;
  view.voxelSizeX = voxel;
  view.voxelSizeY = voxel;
  view.voxelSizeZ = voxel;
  view.hasHalfVoxelShift = true;
  view.orientationSignX = 1.0;
  view.orientationSignY = -1.0;
  view.axialFOV = 220.943f;
  view.crystalSizeAxial = 4.0f;

  // Crystal centres: ring radius plus half the depth, 52 rings of 4.08 mm
  // from z = 0 (the crystal map's frame), pairs at least 60 degrees apart.
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> spread(1.05, 5.23);
  std::uniform_int_distribution<int> ring(0, 51);
  std::vector<oLinePoint> ends(2 * static_cast<size_t>(nbRays));
  for (int r = 0; r < nbRays; ++r) {
    const double a = angle(random);
    const double b = a + spread(random);
    const double radius = 421.0;
    ends[2 * r] = {radius * std::cos(a), radius * std::sin(a), 4.0794 * ring(random)};
    ends[2 * r + 1] = {radius * std::cos(b), radius * std::sin(b), 4.0794 * ring(random)};
  }
  double checksum = 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < nbRays; ++r) checksum += TraceAttenuation(view, true, ends[2 * r], ends[2 * r + 1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d rays in %.3f s: %.0f rays/s on one core (mean ACF %.4f)\n", nbRays, seconds, nbRays / seconds,
              checksum / nbRays);
  return 0;
}
