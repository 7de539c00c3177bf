// Attenuation of a line through the mu-map: the members of the conversion
// object that the parallel conversion calls. The tracing itself lives in
// oRayTracing; here the object's members are handed to it.

#include <string>

#include "oMessage.hh"
#include "oRayTracing.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"

namespace {

// The view borrows the map through a raw pointer, so it must not outlive the conversion object or
// a resize of muMap. The scanner pointer is dereferenced here and must already be set.
oMuMapView MuMapViewOf(const oSinoModeCreation& conversion) {
  oMuMapView view;
  view.muMap = conversion.muMap.data();
  view.nbVoxelsX = conversion.nbVoxelsX;
  view.nbVoxelsY = conversion.nbVoxelsY;
  view.nbVoxelsZ = conversion.nbVoxelsZ;
  view.nbVoxelsXY = conversion.nbVoxelsXY;
  view.voxelSizeX = conversion.voxelSizeX;
  view.voxelSizeY = conversion.voxelSizeY;
  view.voxelSizeZ = conversion.voxelSizeZ;
  view.hasHalfVoxelShift = conversion.hasHalfVoxelShift;
  view.orientationSignX = conversion.orientationSignX;
  view.orientationSignY = conversion.orientationSignY;
  view.axialFOV = conversion.scanner->axialFOV;
  view.crystalSizeAxial = conversion.scanner->crystalSizeAxial;
  return view;
}

}  // namespace

double oSinoModeCreation::SiddonAttenuationProjection(double x1, double y1, double z1, double x2, double y2,
                                                      double z2) const {
  return TraceAttenuation(MuMapViewOf(*this), isExactSiddon, {x1, y1, z1}, {x2, y2, z2});
}

// Without attenuation the factor is the neutral 1, returned before the scanner is touched. Both
// IDs index the crystal arrays unchecked, so the caller must keep them in range.
float oSinoModeCreation::ComputeACF(int crystalID1, int crystalID2) const {
  if (!hasAttenuation) return 1.0f;
  if (verbose > 4)
    LogInfo("oSinoModeCreation::ComputeACF() -> Compute acf for crystal IDs [" + std::to_string(crystalID1) + ";" +
            std::to_string(crystalID2) + "]");
  const oScanner& s = *scanner;
  // Two numberings meet here: the suffix of x1 or x2 tells which crystal ends the line, while
  // crystalX1 and crystalX2 hold two coordinates of the same crystal.
  const double x1 = CrystalCentreCoordinate(s.crystalX1[crystalID1], s.crystalX2[crystalID1]);
  const double y1 = CrystalCentreCoordinate(s.crystalY1[crystalID1], s.crystalY2[crystalID1]);
  const double z1 = CrystalCentreCoordinate(s.crystalZ1[crystalID1], s.crystalZ2[crystalID1]);
  const double x2 = CrystalCentreCoordinate(s.crystalX1[crystalID2], s.crystalX2[crystalID2]);
  const double y2 = CrystalCentreCoordinate(s.crystalY1[crystalID2], s.crystalY2[crystalID2]);
  const double z2 = CrystalCentreCoordinate(s.crystalZ1[crystalID2], s.crystalZ2[crystalID2]);
  // The line is traced in double, and only the finished result is narrowed to float.
  return static_cast<float>(SiddonAttenuationProjection(x1, y1, z1, x2, y2, z2));
}
