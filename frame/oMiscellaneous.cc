/*
 * Seeds the C library's generator, reverses a float's bytes, looks isotopes up in a fixed table,
 * mirrors 3-D images and rounds to integers. The flips share one template, FlipAxes, which fills a
 * scratch block and copies it back at the end. A macro puts the named float and double versions on
 * top of it, and Misc_FlipImage picks one of them from a text. Apart from the generator's state,
 * which the C library holds, nothing is kept between calls.
 */
#include "oMiscellaneous.hh"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "oPlatform.hh"

int32_t Misc_InitRandomGenerator(int32_t seed) {
  if (seed < 0) {
    // Unsigned arithmetic: the product's low 32 bits are wanted, never an overflow.
    const uint64_t product = static_cast<uint64_t>(Platform_CurrentTime()) *
                             static_cast<uint64_t>(static_cast<int64_t>(Platform_ProcessId()));
    // The low 32 bits are read as signed, so the seed returned may still be negative: time
    // 1700000000 with process id 1000 gives -807049216.
    seed = static_cast<int32_t>(static_cast<uint32_t>(product));
  }
  Platform_SeedRandom(static_cast<uint32_t>(seed));
  return seed;
}

float Misc_EndianSwap(float value) {
  unsigned char bytes[sizeof(float)];
  // Going through byte arrays avoids reading a float through an integer pointer, which the
  // language leaves undefined. 1.0f, stored as 00 00 80 3F on a little-endian machine, becomes 3F
  // 80 00 00.
  std::memcpy(bytes, &value, sizeof(float));
  unsigned char swapped[sizeof(float)] = {bytes[3], bytes[2], bytes[1], bytes[0]};
  float result;
  std::memcpy(&result, swapped, sizeof(float));
  return result;
}

namespace {

struct Isotope {
  const char* name;
  float halfLife;
  float branchingRatio;
};

const Isotope kIsotopes[] = {
    {"", 0.0f, 1.0f},          {"Br-75", 5802.0f, 0.725f},  {"C-11", 1223.0f, 1.0f},
    {"Cu-62", 584.4f, 0.98f},  {"Cu-64", 45720.0f, 0.179f}, {"F-18", 6586.2f, 0.967f},
    {"Mn-52", 483062.0f, 0.296f}, {"Ga-68", 4057.7f, 0.89f}, {"Ge-68", 2.3399e7f, 0.891f},
    {"N-13", 597.9f, 1.0f},    {"O-14", 70.606f, 1.0f},     {"O-15", 122.24f, 1.0f},
    {"Rb-82", 76.38f, 0.955f}, {"Na-22", 8.211e7f, 0.9f},   {"Zn-62", 33070.0f, 1.064f},
    {"Br-76", 58320.0f, 0.57f}, {"K-38", 458.2f, 0.995f},   {"INF", 0.0f, 1.0f},
};

// Moves voxel (x, y, z) to its mirrored position along the chosen axes through a
// scratch block. Images with a dimension of 0 or less, or too large for a
// 32-bit voxel count, are left as they are; so is an image whose scratch block
// cannot be had, since a flip has no way to report.
template <typename T>
void FlipAxes(T* image, int dimX, int dimY, int dimZ, bool flipX, bool flipY, bool flipZ) {
  if (image == nullptr || dimX <= 0 || dimY <= 0 || dimZ <= 0) return;
  // Widening dimX first makes the product 64-bit: 2000 x 2000 x 1000 gives 4000000000, which is
  // above INT_MAX and so leaves the image unchanged.
  const int64_t count = static_cast<int64_t>(dimX) * dimY * dimZ;
  if (count > INT_MAX) return;
  std::vector<T> scratch;
  try {
    scratch.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return;
  }
  const int64_t planeSize = static_cast<int64_t>(dimX) * dimY;
  for (int z = 0; z < dimZ; ++z) {
    const int zt = flipZ ? dimZ - 1 - z : z;
    for (int y = 0; y < dimY; ++y) {
      const int yt = flipY ? dimY - 1 - y : y;
      const T* source = image + z * planeSize + static_cast<int64_t>(y) * dimX;
      T* target = scratch.data() + zt * planeSize + static_cast<int64_t>(yt) * dimX;
      // No two source voxels share a target, so the scratch block ends up completely filled. With
      // dimX 4 and flipX, x = 0, 1, 2, 3 land on 3, 2, 1, 0.
      for (int x = 0; x < dimX; ++x) target[flipX ? dimX - 1 - x : x] = source[x];
    }
  }
  // The image is overwritten only now: writing mirrored voxels into it during the loops would
  // destroy values not yet read.
  std::memcpy(image, scratch.data(), static_cast<size_t>(count) * sizeof(T));
}

}  // namespace

int Misc_GetIsotopeCharacteristics(const std::string& isotope, float& halfLife, float& branchingRatio) {
  // The match is exact and case-sensitive, so "f-18" misses the "F-18" entry.
  for (const Isotope& entry : kIsotopes) {
    if (isotope == entry.name) {
      halfLife = entry.halfLife;
      branchingRatio = entry.branchingRatio;
      return 0;
    }
  }
  halfLife = 0.0f;
  branchingRatio = 1.0f;
  return 1;
}

#define VELQOR_DEFINE_FLIP(NAME, FX, FY, FZ)                                                          \
  void NAME(float* image, int dimX, int dimY, int dimZ) { FlipAxes(image, dimX, dimY, dimZ, FX, FY, FZ); } \
  void NAME(double* image, int dimX, int dimY, int dimZ) { FlipAxes(image, dimX, dimY, dimZ, FX, FY, FZ); }

// A further flip name needs its two declarations in the header and a branch in Misc_FlipImage
// besides its line here.
VELQOR_DEFINE_FLIP(Misc_FlipX, true, false, false)
VELQOR_DEFINE_FLIP(Misc_FlipY, false, true, false)
VELQOR_DEFINE_FLIP(Misc_FlipZ, false, false, true)
VELQOR_DEFINE_FLIP(Misc_FlipXY, true, true, false)
VELQOR_DEFINE_FLIP(Misc_FlipXZ, true, false, true)
VELQOR_DEFINE_FLIP(Misc_FlipYZ, false, true, true)
VELQOR_DEFINE_FLIP(Misc_FlipXYZ, true, true, true)
#undef VELQOR_DEFINE_FLIP

void Misc_FlipImage(const std::string& axes, float* image, int dimX, int dimY, int dimZ) {
  if (axes == "NONE") return;
  // The letters must stand in X, Y, Z order: "YX" matches no branch.
  if (axes == "X") Misc_FlipX(image, dimX, dimY, dimZ);
  else if (axes == "Y") Misc_FlipY(image, dimX, dimY, dimZ);
  else if (axes == "Z") Misc_FlipZ(image, dimX, dimY, dimZ);
  else if (axes == "XY") Misc_FlipXY(image, dimX, dimY, dimZ);
  else if (axes == "XZ") Misc_FlipXZ(image, dimX, dimY, dimZ);
  else if (axes == "YZ") Misc_FlipYZ(image, dimX, dimY, dimZ);
  else if (axes == "XYZ") Misc_FlipXYZ(image, dimX, dimY, dimZ);
}

int Round_Me(float value) {
  // Floor goes down for negative values too: -2.3f gives -3 and a fraction near 0.7, so the result
  // is -2, while -2.5f stays at -3. The value must fit an int, since the cast is undefined beyond
  // that range.
  const int floorValue = static_cast<int>(std::floor(value));
  // The fraction is compared in float on purpose: 2.5f goes down, 2.51f up.
  const float fraction = value - static_cast<float>(floorValue);
  return fraction > 0.5f ? floorValue + 1 : floorValue;
}
