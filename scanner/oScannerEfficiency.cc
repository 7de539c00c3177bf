// Crystal efficiency map of oScanner: uniform map, dead blocks and the
// crystal efficiency file.

#include <cstdio>

#include "oFileCloser.hh"
#include "oMessage.hh"
#include "oOutputNames.hh"
#include "oScanner.hh"

namespace {

// "n" followed by the degree sign, in UTF-8.
const char kNumberSign[] = "n\xC2\xB0";

}  // namespace

// The assign call rebuilds the whole [layer][ring][crystal] map, so zeros left by an earlier
// ProcessDeadBlocks call are lost; run this first and mark dead blocks afterwards. The dimensions
// count real crystals only, without gap rings or gap positions. The map is allocated on the
// non-uniform path too, so a caller must go by the return value and not by the size of the map.
int oScanner::ProcessCrystalEfficiency(const std::string& /*unusedName*/, bool uniform) {
  if (verbose > 0) LogInfo("oScanner::ProcessCrystalEfficiency() ...");
  const float value = uniform ? 1.0f : 0.0f;
  crystalEfficiency.assign(
      static_cast<size_t>(nbLayers),
      std::vector<std::vector<float>>(static_cast<size_t>(nbRings),
                                      std::vector<float>(static_cast<size_t>(nbCrystalsPerRing), value)));
  if (uniform) return 0;
  LogError("***** oScanner::ProcessCrystalEfficiency() -> Scanner not yet supported !");
  return 1;
}

// The three arrays are parallel and must hold nbDeadBlocks entries each: entry k of all three
// names one block. Blocks are checked and zeroed one at a time, so an index out of range at entry
// k returns 1 with entries 0 to k - 1 already applied. A block listed twice is simply zeroed
// again.
int oScanner::ProcessDeadBlocks(int nbDeadBlocks, const int* heads, const int* axialBlocks,
                                const int* transaxialBlocks) {
  if (nbDeadBlocks == 0) return 0;
  if (verbose > 0) LogInfo("oScanner::ProcessDeadBlocks() ...");
  if (nbDeadBlocks < 0) return 0;
  // Without a map there is nothing to lower, and indexing it would run off
  // its end.
  if (crystalEfficiency.size() != static_cast<size_t>(nbLayers)) {
    LogError("***** oScanner::ProcessDeadBlocks() -> Crystal efficiency map is not computed !");
    return 1;
  }

  for (int k = 0; k < nbDeadBlocks; ++k) {
    const int head = heads[k];
    const int axialBlock = axialBlocks[k];
    const int transaxialBlock = transaxialBlocks[k];
    const std::string blockNumber = std::to_string(k);
    if (head < 0 || head >= nbHeads) {
      LogError("***** oScanner::ProcessDeadBlocks() -> Head index (" + std::to_string(head) +
               ") is out of range for dead block " + kNumberSign + blockNumber + " !");
      return 1;
    }
    if (axialBlock < 0 || axialBlock >= nbAxialBlocksPerHead) {
      LogError("***** oScanner::ProcessDeadBlocks() -> Axial block index (" + std::to_string(axialBlock) +
               ") is out of range for dead block " + kNumberSign + blockNumber + " !");
      return 1;
    }
    if (transaxialBlock < 0 || transaxialBlock >= nbTransaxialBlocksPerHead) {
      LogError("***** oScanner::ProcessDeadBlocks() -> Transaxial block index (" + std::to_string(transaxialBlock) +
               ") is out of range for dead block " + kNumberSign + blockNumber + " !");
      return 1;
    }
    if (verbose > 1)
      LogInfo(std::string("oScanner::ProcessDeadBlocks() -> Dead block ") + kNumberSign + " " + blockNumber +
              " for head " + std::to_string(head) + " at position [" + std::to_string(axialBlock) + ";" +
              std::to_string(transaxialBlock) + "]");

    // Ring and crystal indices here leave out the gaps, as the map does. With 8 axial crystals per
    // block, for example, axial block 2 covers rings 16 to 23.
    const int firstRing = axialBlock * nbAxialCrystalsPerBlock;
    // Blocks are numbered around the ring across heads. With 4 transaxial blocks per head and 13
    // crystals per block, for example, head 1 and block 2 give (1 x 4 + 2) x 13 = 78, so crystals
    // 78 to 90 are cleared.
    const int firstCrystal = (head * nbTransaxialBlocksPerHead + transaxialBlock) * nbTransaxialCrystalsPerBlock;
    // The indices name no layer, so a dead block is cleared through the full depth of the
    // detector.
    for (auto& layer : crystalEfficiency)
      for (int ring = firstRing; ring < firstRing + nbAxialCrystalsPerBlock; ++ring)
        for (int crystal = firstCrystal; crystal < firstCrystal + nbTransaxialCrystalsPerBlock; ++crystal)
          layer[static_cast<size_t>(ring)][static_cast<size_t>(crystal)] = 0.0f;
  }
  return 0;
}

int oScanner::WriteCrystalEfficiency(const std::string& rootName) const {
  if (verbose > 0) LogInfo("oScanner::WriteCrystalEfficiency() ...");
  if (crystalEfficiency.size() != static_cast<size_t>(nbLayers)) {
    LogError("***** oScanner::WriteCrystalEfficiency() -> Crystal efficiency map is not computed !");
    return 1;
  }
  const std::string path = EfficiencyMapName("", rootName);
  oFileHandle file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    LogError("***** oScanner::WriteCrystalEfficiency() -> Failed to open output file '" + path + "' !");
    return 1;
  }

  // Each value is written and counted on its own; writing goes on after a
  // failure so that the count tells how much reached the file.
  long long nbWritten = 0;
  // Layer, then ring, then crystal is the crystal ID order, so the value at float position n in
  // the file belongs to crystal ID n. Changing the nesting would change the file layout.
  for (const auto& layer : crystalEfficiency)
    for (const auto& ring : layer)
      for (const float& value : ring)
        nbWritten += static_cast<long long>(std::fwrite(&value, sizeof(float), 1, file.get()));
  // Buffered data that the close cannot flush did not reach the file.
  const bool closeFailed = std::fclose(file.release()) != 0;

  // The first factor is widened so that the whole product is computed in 64 bits.
  const long long expected = static_cast<long long>(nbLayers) * nbRings * nbCrystalsPerRing;
  // A full count is not enough by itself, since fwrite may only have filled the buffer; the result
  // of fclose covers the final flush.
  if (nbWritten != expected || closeFailed) {
    LogError("***** oScanner::WriteCrystalEfficiency() -> Failed to write all data (" + std::to_string(expected) +
             ") in file '" + path + "' (" + std::to_string(nbWritten) + " written) !");
    return 1;
  }
  if (verbose > 0) {
    LogInfo("  --> Written in file '" + path + "'.");
    // Dimensions are listed with the fastest varying index first, the reverse of the loop nesting
    // above.
    LogInfo("  --> Dimensions: [" + std::to_string(nbCrystalsPerRing) + ";" + std::to_string(nbRings) + ";" +
            std::to_string(nbLayers) + "] in float 32 bits raw format.");
  }
  return 0;
}
