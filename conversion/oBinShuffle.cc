#include "oBinShuffle.hh"

#include <algorithm>
#include <string>

#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oPlatform.hh"

namespace {

const std::string kBackspaces(57, '\b');

void PrintShuffleProgress(int32_t step, int32_t nbBins) {
  ConsoleOut(kBackspaces + "      " + FormatNumber(100.0 * step / nbBins) + " %                     ");
}

}  // namespace

void ShuffleBinList(std::vector<int32_t>& bins, int verbose) {
  const int32_t nbBins = static_cast<int32_t>(bins.size());
  for (int32_t i = 0; i + 1 < nbBins; ++i) {
    if (verbose > 1 && i % 1000000 == 0) PrintShuffleProgress(i, nbBins);
    const int32_t last = nbBins - 1 - i;
    const int32_t picked = Platform_Random() % last;
    std::swap(bins[picked], bins[last]);
  }
  std::reverse(bins.begin(), bins.end());
  if (verbose > 1) ConsoleOut(kBackspaces + "      100 %                     \n");
}

oThreadShare ComputeThreadShare(int32_t nbBins, int32_t nbThreads, int32_t thread) {
  const int32_t quotient = nbBins / nbThreads;
  const int32_t remainder = nbBins % nbThreads;
  if (thread < remainder) return {thread * (quotient + 1), quotient + 1};
  return {thread * quotient + remainder, quotient};
}
