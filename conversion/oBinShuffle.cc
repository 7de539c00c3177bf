#include "oBinShuffle.hh"

#include <algorithm>
#include <string>

#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oPlatform.hh"

namespace {

const std::string kBackspaces(57, '\b');

void PrintShuffleProgress(int32_t step, int32_t nbBins) {
  // The console's precision: ten digits once list-mode statistics were shown.
  const std::string percent = FormatNumber(100.0 * step / nbBins, GetConsolePrecision());
  ConsoleOut(kBackspaces + "      " + percent + " %                     ");
}

}  // namespace

void ShuffleBinList(int32_t* bins, int32_t nbBins, int verbose) {
  // The picks are drawn a few steps ahead (same draws, same order, N - 1 in
  // all) so that the entry each step picks can be fetched from memory while
  // the steps before it run: on 41.7 million bins every pick is a cache miss.
  const int32_t kAhead = 16;
  int32_t picks[kAhead];
  const int32_t nbSteps = nbBins > 1 ? nbBins - 1 : 0;
  int32_t drawn = 0;
  auto draw = [&]() {
    const int32_t pick = Platform_Random() % (nbBins - 1 - drawn);
    picks[drawn % kAhead] = pick;
    __builtin_prefetch(&bins[pick], 1, 0);
    ++drawn;
  };
  while (drawn < nbSteps && drawn < kAhead) draw();
  for (int32_t i = 0; i < nbSteps; ++i) {
    if (verbose > 1 && i % 1000000 == 0) PrintShuffleProgress(i, nbBins);
    const int32_t picked = picks[i % kAhead];
    if (drawn < nbSteps) draw();
    std::swap(bins[picked], bins[nbBins - 1 - i]);
  }
  std::reverse(bins, bins + (nbBins > 0 ? nbBins : 0));
  if (verbose > 1) ConsoleOut(kBackspaces + "      100 %                     \n");
}
