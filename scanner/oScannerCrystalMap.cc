// Crystal map of oScanner: the diagonal end points of every crystal, computed
// from the model or read from an IdrovanCrystalMap file.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "oFileCloser.hh"
#include "oMessage.hh"
#include "oScanner.hh"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// Transaxial offset of a crystal from its head's centre line. The first sum
// is single precision; the centring is done in double and rounded once.
float oScanner::ComputeTransaxialOffset(int transaxialBlock, int transaxialCrystal) const {
  const float blockStep = (blockSizeTransaxial + blockGapTransaxial) * static_cast<float>(transaxialBlock);
  const float crystalStep = static_cast<float>(transaxialCrystal) * (crystalGapTransaxial + crystalSizeTransaxial);
  const float s = blockStep + crystalStep;
  const double t = static_cast<double>(s) - static_cast<double>(headSizeTransaxial) * 0.5 +
                   static_cast<double>(crystalSizeTransaxial) * 0.5;
  return static_cast<float>(t);
}

// Head angle in double from the counts taken as floats, rounded to float.
float oScanner::ComputeHeadAngle(int head) const {
  const double h = static_cast<double>(static_cast<float>(head));
  const double heads = static_cast<double>(static_cast<float>(nbHeads));
  const double alpha = h * kTwoPi / heads + kPi / heads;
  return static_cast<float>(alpha);
}

float oScanner::ComputeAxialPosition(int axialBlock, int axialCrystal, bool axialCentring) const {
  const float blockStep = (blockSizeAxial + blockGapAxial) * static_cast<float>(axialBlock);
  const float crystalStep = static_cast<float>(axialCrystal) * (crystalGapAxial + crystalSizeAxial);
  const float z = blockStep + crystalStep;
  if (!axialCentring) return z;
  // Centring in double, rounded once.
  const double centred =
      static_cast<double>(crystalSizeAxial) * 0.5 - static_cast<double>(axialFOV) * 0.5 + static_cast<double>(z);
  return static_cast<float>(centred);
}

oScanner::TransaxialPoint oScanner::ComputeTransaxialPoint(int layer, int head, int transaxialBlock,
                                                           int transaxialCrystal) const {
  // Single precision, the C library's float sine and cosine.
  const float depth = (static_cast<float>(layer) * crystalSizeDepth) / static_cast<float>(nbLayers);
  const float radius = (ringRadius + meanDOI) + depth;
  const float t = ComputeTransaxialOffset(transaxialBlock, transaxialCrystal);
  const float alpha = ComputeHeadAngle(head);
  const float sinAlpha = sinf(alpha);
  const float cosAlpha = cosf(alpha);
  const float rs = radius * sinAlpha;
  const float tc = t * cosAlpha;
  const float rc = radius * cosAlpha;
  const float ts = t * sinAlpha;
  const float beta = static_cast<float>(kPi - static_cast<double>(alpha));
  const float sinBeta = sinf(beta);
  const float cosBeta = cosf(beta);
  TransaxialPoint point;
  point.x = rs + tc;
  point.y = rc - ts;
  point.halfX = (cosBeta * crystalSizeTransaxial) * 0.5f;
  point.halfY = (crystalSizeTransaxial * sinBeta) * 0.5f;
  return point;
}

int oScanner::ComputeDiagCoordinates(int layer, int axialBlock, int axialCrystal, int head, int transaxialBlock,
                                     int transaxialCrystal, float& x1, float& y1, float& z1, float& x2, float& y2,
                                     float& z2, bool axialCentring) const {
  const TransaxialPoint point = ComputeTransaxialPoint(layer, head, transaxialBlock, transaxialCrystal);
  const float z = ComputeAxialPosition(axialBlock, axialCrystal, axialCentring);
  const float halfZ = 0.5f * crystalSizeAxial;
  x1 = point.x - point.halfX;
  y1 = point.y - point.halfY;
  z1 = z - halfZ;
  x2 = point.x + point.halfX;
  y2 = point.y + point.halfY;
  z2 = z + halfZ;
  return 0;
}

int oScanner::ComputeOrientationVector(int layer, int /*axialBlock*/, int /*axialCrystal*/, int head,
                                       int transaxialBlock, int transaxialCrystal, float& vx, float& vy, float& vz,
                                       bool /*unused*/) const {
  const float t = ComputeTransaxialOffset(transaxialBlock, transaxialCrystal);
  const float alpha = ComputeHeadAngle(head);
  const float sinAlpha = sinf(alpha);
  const float cosAlpha = cosf(alpha);
  const float depth = (static_cast<float>(layer) * crystalSizeDepth) / static_cast<float>(nbLayers);
  // The radii in double, rounded once each.
  const float innerRadius = static_cast<float>(static_cast<double>(ringRadius) - 1.0 + static_cast<double>(depth));
  const float outerRadius = static_cast<float>(static_cast<double>(ringRadius) + 1.0 + static_cast<double>(depth));
  const float tc = t * cosAlpha;
  const float ts = t * sinAlpha;
  const float innerX = innerRadius * sinAlpha + tc;
  const float innerY = innerRadius * cosAlpha - ts;
  const float outerX = outerRadius * sinAlpha + tc;
  const float outerY = outerRadius * cosAlpha - ts;
  const float dx = outerX - innerX;
  const float dy = outerY - innerY;
  const float norm = sqrtf(dx * dx + dy * dy);
  vx = dx / norm;
  vy = dy / norm;
  vz = 0.0f;
  return 0;
}

void oScanner::AllocateCrystalMap() {
  const size_t count = static_cast<size_t>(nbCrystals);
  crystalX1.assign(count, 0.0f);
  crystalY1.assign(count, 0.0f);
  crystalZ1.assign(count, 0.0f);
  crystalX2.assign(count, 0.0f);
  crystalY2.assign(count, 0.0f);
  crystalZ2.assign(count, 0.0f);
  crystalExtraValue.assign(count, 0.0f);
}

int oScanner::ComputeUniformCrystalMap(bool axialCentring) {
  if (verbose > 0) LogInfo("oScanner::ComputeUniformCrystalMap() -> Start computation");
  AllocateCrystalMap();

  // The transaxial geometry (and so every sine and cosine) depends only on
  // the layer, head and transaxial crystal: compute it once per ring layout
  // and reuse it for every ring; the results are those of
  // ComputeDiagCoordinates bit for bit.
  const int perRing = nbHeads * nbTransaxialBlocksPerHead * nbTransaxialCrystalsPerBlock;
  std::vector<TransaxialPoint> ringLayout(static_cast<size_t>(perRing));
  const float halfZ = 0.5f * crystalSizeAxial;
  size_t id = 0;
  for (int layer = 0; layer < nbLayers; ++layer) {
    size_t index = 0;
    for (int head = 0; head < nbHeads; ++head)
      for (int tb = 0; tb < nbTransaxialBlocksPerHead; ++tb)
        for (int tc = 0; tc < nbTransaxialCrystalsPerBlock; ++tc)
          ringLayout[index++] = ComputeTransaxialPoint(layer, head, tb, tc);

    for (int ab = 0; ab < nbAxialBlocksPerHead; ++ab) {
      for (int ac = 0; ac < nbAxialCrystalsPerBlock; ++ac) {
        const float z = ComputeAxialPosition(ab, ac, axialCentring);
        const float z1 = z - halfZ;
        const float z2 = z + halfZ;
        for (const TransaxialPoint& point : ringLayout) {
          crystalX1[id] = point.x - point.halfX;
          crystalY1[id] = point.y - point.halfY;
          crystalZ1[id] = z1;
          crystalX2[id] = point.x + point.halfX;
          crystalY2[id] = point.y + point.halfY;
          crystalZ2[id] = z2;
          crystalExtraValue[id] = 1.0f;
          ++id;
        }
      }
    }
  }
  return 0;
}

int oScanner::ReadCrystalMap(const std::string& mapFileName) {
  crystalMapFileName = mapFileName;
  if (verbose > 0)
    LogInfo("oScanner::ReadCrystalMap() -> Read idrovan crystal map from file '" + crystalMapFileName + "'");
  AllocateCrystalMap();

  const std::string missingLine =
      "***** oScanner::ReadCrystalMap() -> Input map file '" + crystalMapFileName + "' is missing or corrupted !";
  // A folder opens for reading on some systems and then fails every read;
  // it is no map file.
  std::error_code error;
  if (std::filesystem::is_directory(crystalMapFileName, error)) {
    LogError(missingLine);
    return 1;
  }
  oFileHandle file(std::fopen(crystalMapFileName.c_str(), "rb"));
  if (!file) {
    LogError(missingLine);
    return 1;
  }

  float* const arrays[7] = {crystalX1.data(), crystalY1.data(), crystalZ1.data(),        crystalX2.data(),
                            crystalY2.data(), crystalZ2.data(), crystalExtraValue.data()};
  // Every value is read on its own and counted; reading goes on after a
  // failed read so that the count tells how much the file held.
  long long nbRead = 0;
  const size_t count = static_cast<size_t>(nbLayers) * nbRings * nbCrystalsPerRing;
  for (size_t id = 0; id < count; ++id)
    for (float* values : arrays)
      nbRead += static_cast<long long>(std::fread(&values[id], sizeof(float), 1, file.get()));
  file.reset();

  const long long expected = 7LL * static_cast<long long>(count);
  if (nbRead != expected) {
    LogError("***** oScanner::ReadCrystalMap() -> Failed to read all data (" + std::to_string(expected) +
             ") in input map '" + crystalMapFileName + "' (" + std::to_string(nbRead) + " read) !");
    return 1;
  }
  return 0;
}

int oScanner::WriteCrystalMap(const std::string& /*fileName*/, bool /*unused*/) const { return 0; }
