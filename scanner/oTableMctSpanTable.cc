// Span table of oTableMct: the ring pairs of every sinogram index, computed
// for the mCT span or read from a span table file.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "oMessage.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

namespace {

// A ring pair token holds a '<' and no ':'; every other token ends the
// ring pairs of the current sinogram.
bool IsRingPairToken(const std::string& token) {
  return token.find('<') != std::string::npos && token.find(':') == std::string::npos;
}

// One "%u" conversion: an optional sign and at least one decimal digit.
// The magnitude saturates, so any huge number stays out of range.
bool DecodeUnsigned(const std::string& token, size_t& position, int64_t& value) {
  bool negative = false;
  if (position < token.size() && (token[position] == '+' || token[position] == '-')) {
    negative = token[position] == '-';
    ++position;
  }
  const size_t firstDigit = position;
  int64_t magnitude = 0;
  constexpr int64_t kSaturation = int64_t{1} << 40;
  while (position < token.size() && token[position] >= '0' && token[position] <= '9') {
    if (magnitude < kSaturation) magnitude = magnitude * 10 + (token[position] - '0');
    ++position;
  }
  if (position == firstDigit) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

// Decodes "<%u,%u>" from the start of the token (anything after the second
// number is ignored) and returns how many numbers were decoded.
int DecodeRingPair(const std::string& token, int64_t& ring1, int64_t& ring2) {
  size_t position = 0;
  if (position >= token.size() || token[position] != '<') return 0;
  ++position;
  if (!DecodeUnsigned(token, position, ring1)) return 0;
  if (position >= token.size() || token[position] != ',') return 1;
  ++position;
  if (!DecodeUnsigned(token, position, ring2)) return 1;
  return 2;
}

}  // namespace

int oTableMct::ReadSpanTable(std::string fileName) {
  spanTableFileName = fileName;
  if (verbose > 0) LogInfo("oTableMct::ReadSpanTable() -> Read table from file '" + spanTableFileName + "'");
  try {
    ResetSpanTable();
    return spanTableFileName.empty() ? ComputeSpanTable() : ReadSpanTableFile();
  } catch (const std::bad_alloc&) {
    LogError("***** oTableMct::ReadSpanTable() -> Failed to allocate memory for the span table !");
    return 1;
  }
}

void oTableMct::ResetSpanTable() {
  const size_t rings = static_cast<size_t>(scanner->nbRingsWithGaps);
  nbRingPairsPerSino.assign(static_cast<size_t>(nbSinograms), 0);
  ringPairsPerSino.assign(static_cast<size_t>(nbSinograms), std::vector<oRingPair>());
  sinoIndexOfRingPair.assign(rings * rings, 0);
}

int oTableMct::AddRingPair(int sinoIndex, const oRingPair& pair) {
  uint16_t& count = nbRingPairsPerSino[static_cast<size_t>(sinoIndex)];
  // The count is 16 bits wide: one more pair would wrap it.
  if (count == std::numeric_limits<uint16_t>::max()) {
    LogError("***** oTableMct::ReadSpanTable() -> Too many ring pairs (more than " +
             std::to_string(std::numeric_limits<uint16_t>::max()) + ") for sinogram " + std::to_string(sinoIndex) +
             " !");
    return 1;
  }
  ringPairsPerSino[static_cast<size_t>(sinoIndex)].push_back(pair);
  ++count;
  const size_t rings = static_cast<size_t>(scanner->nbRingsWithGaps);
  sinoIndexOfRingPair[static_cast<size_t>(pair.ring1) * rings + static_cast<size_t>(pair.ring2)] = sinoIndex;
  return 0;
}

int oTableMct::ComputeSpanTable() {
  const int nbRingsWithGaps = scanner->nbRingsWithGaps;
  const int ringsPerBlock = scanner->nbAxialCrystalsPerBlock;
  const int ringsPerBlockWithGap = ringsPerBlock + scanner->nbGapRingsBetweenBlocks;
  // The segment loop ends only when the segments grow with a positive span.
  if (span < 1) {
    LogError("***** oTableMct::ReadSpanTable() -> Span (" + std::to_string(span) + ") must be at least 1 !");
    return 1;
  }
  const int half = (span - 1) / 2;
  auto isRealRing = [&](int ring) {
    return ring >= 0 && ring < nbRingsWithGaps && ring % ringsPerBlockWithGap < ringsPerBlock;
  };

  int sinoIndex = 0;
  // Segments in the order 0, +1, -1, +2, -2, ... while the lowest difference
  // of the segment stays within the maximum ring difference.
  for (int visit = 0;; ++visit) {
    const int magnitude = (visit + 1) / 2;
    const int segment = (visit % 2 == 1) ? magnitude : -magnitude;
    if (span * magnitude - half > maxRingDiff) break;
    const int lowestDifference = span * segment - half;
    const int highestDifference = span * segment + half;
    for (int sum = 0; sum <= 2 * nbRingsWithGaps - 2; ++sum) {
      bool entered = false;
      for (int ring1 = 0; ring1 < nbRingsWithGaps; ++ring1) {
        const int ring2 = sum - ring1;
        const int difference = ring1 - ring2;
        if (difference < lowestDifference || difference > highestDifference) continue;
        if (!isRealRing(ring1) || !isRealRing(ring2)) continue;
        if (difference > maxRingDiff || -difference > maxRingDiff) continue;
        if (!entered && sinoIndex >= nbSinograms) {
          LogError("***** oTableMct::ReadSpanTable() -> The computed table holds more than " +
                   std::to_string(nbSinograms) + " sinograms !");
          return 1;
        }
        entered = true;
        if (AddRingPair(sinoIndex, oRingPair{ring1, ring2}) != 0) return 1;
      }
      if (entered) ++sinoIndex;
    }
  }
  return 0;
}

int oTableMct::ReadSpanTableFile() {
  const std::string missingLine =
      "***** oTableMct::ReadSpanTable() -> Input table file '" + spanTableFileName + "' is missing or corrupted !";
  // A folder may open as a stream that then reads nothing; it is no table.
  std::error_code error;
  if (std::filesystem::is_directory(spanTableFileName, error)) {
    LogError(missingLine);
    return 1;
  }
  std::ifstream input(spanTableFileName);
  if (!input.is_open()) {
    LogError(missingLine);
    return 1;
  }
  return ParseSpanTable(input);
}

int oTableMct::ParseSpanTable(std::istream& input) {
  const int64_t nbRingsWithGaps = scanner->nbRingsWithGaps;
  std::string token;
  // The first token is skipped whatever it holds.
  if (!(input >> token)) return 0;
  for (int sinoIndex = 0; sinoIndex < nbSinograms; ++sinoIndex) {
    if (!(input >> token)) return 0;
    while (IsRingPairToken(token)) {
      int64_t ring1 = 0;
      int64_t ring2 = 0;
      if (DecodeRingPair(token, ring1, ring2) < 2) {
        LogError("***** oTableMct::ReadSpanTable() -> Error decoding a ring pair \"" + token + "\" !");
        return 1;
      }
      // A ring outside the tables would be written out of their bounds.
      if (ring1 < 0 || ring1 >= nbRingsWithGaps || ring2 < 0 || ring2 >= nbRingsWithGaps) {
        LogError("***** oTableMct::ReadSpanTable() -> Ring number out of range [0;" +
                 std::to_string(nbRingsWithGaps - 1) + "] in ring pair \"" + token + "\" !");
        return 1;
      }
      if (AddRingPair(sinoIndex, oRingPair{static_cast<int32_t>(ring1), static_cast<int32_t>(ring2)}) != 0) return 1;
      // The end of the file ends the list in hand and leaves every later
      // sinogram empty.
      if (!(input >> token)) return 0;
    }
  }
  return 0;
}
