// ProcessListMode: the output road of the conversion, step by step. The run
// is checked, the part files opened (oPartFiles), the bin list built and
// shuffled (oBinShuffle), the per-thread states made and the bins converted
// in the one parallel region (oBinConversion, with the chunks of
// oChunkSchedule and the events of oHistogramEvent), the part files closed
// and committed as the data file, and the data header written (oDataHeader).

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "oAttenuationKind.hh"
#include "oBinConversion.hh"
#include "oBinShuffle.hh"
#include "oChunkSchedule.hh"
#include "oDataHeader.hh"
#include "oHistogramEvent.hh"
#include "oMessage.hh"
#include "oOutputManager.hh"
#include "oOutputNames.hh"
#include "oPartFiles.hh"
#include "oPlatform.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace {

const std::string kError = "***** oSinoModeCreation::ProcessListMode() -> ";
const std::string kBackspaces(57, '\b');
const int32_t kMaxLinesLimit = 65535;  // nbLORs is written as uint16
const float kExcludedBin = -32000.0f;

using oBinList = std::vector<int32_t, oUnsetAllocator<int32_t>>;

// ---- Setting the run up ------------------------------------------------------

// Positions per chunk: all threads together keep at most 5 % of the input
// arrays' size (and at most 256 MB) of encoded events, between 1024 and
// 131072 positions per thread, never more than the largest share.
int32_t ChunkSize(int32_t nbBins, int nbThread, size_t slotSize, int64_t inputBytes) {
  int64_t budget = inputBytes / 20;
  if (budget > (int64_t{256} << 20)) budget = int64_t{256} << 20;
  int64_t size = budget / (int64_t{nbThread} * static_cast<int64_t>(slotSize));
  if (size > 131072) size = 131072;
  if (size < 1024) size = 1024;
  const int64_t largestShare = nbBins / nbThread + 1;
  if (size > largestShare) size = largestShare;
  return static_cast<int32_t>(size);
}

// Bytes held by the input arrays of the conversion.
int64_t InputArrayBytes(const oSinoModeCreation& c) {
  const size_t values = c.floatSinogramPerTOF.GetNbValues() + c.netTruesPerTOF.GetNbValues() +
                        c.netTruesSummedOverTOF.GetNbValues() + c.promptsPerTOF.GetNbValues() +
                        c.promptsSummedOverTOF.GetNbValues() + c.scatterPerTOF.GetNbValues() +
                        c.randoms.GetNbValues() + c.normalization.GetNbValues() + c.ACFSinogram.GetNbValues() +
                        c.muMap.size();
  return static_cast<int64_t>(values) * 4;
}

// Largest number of LORs that a bin of the main input can give: mashing x
// the largest ring-pair count of its sinograms.
int32_t LargestLORCount(const oTableMct& table, int nbSinograms) {
  int32_t largest = 0;
  for (int s = 0; s < nbSinograms; ++s) {
    const int32_t pairs = table.GetNbRingPairsBySinoIndex(s);
    if (pairs > largest) largest = pairs;
  }
  return largest * table.mashing;
}

// The main input holds at least one bin, and no more than the 32-bit
// bin indices and the conversion table can address.
int CheckBinDimensions(const oSinoModeCreation& c) {
  const int64_t nbAllBins = (c.nbSinograms <= 0 || c.nbViews <= 0 || c.nbRadialElements <= 0)
                                ? 0
                                : int64_t{c.nbSinograms} * c.nbViews * c.nbRadialElements;
  if (nbAllBins == 0) {
    LogError(kError + "The input sinogram holds no bin (dimensions " +
             BinText(c.nbRadialElements, c.nbViews, c.nbSinograms) + ") !");
    return 1;
  }
  if (nbAllBins > INT32_MAX) {
    LogError(kError + "Too many sinogram bins (" + std::to_string(nbAllBins) + ") !");
    return 1;
  }
  const oTableMct& table = *c.conversionTable;
  if (c.nbSinograms > table.nbSinograms || c.nbViews > table.nbViews || c.nbRadialElements > table.nbRadialElements) {
    LogError(kError + "Input sinogram dimensions " + BinText(c.nbRadialElements, c.nbViews, c.nbSinograms) +
             " exceed those of the conversion table " +
             BinText(table.nbRadialElements, table.nbViews, table.nbSinograms) + " !");
    return 1;
  }
  return 0;
}

// What the run needs before anything is opened or indexed: a thread, an
// output manager, a loaded main input with at least one bin within the
// conversion table, and the crystal map when the mu-map is traced.
int CheckRunInputs(const oSinoModeCreation& c, int nbThread) {
  if (nbThread < 1) {
    LogError(kError + "Number of threads must be at least 1 (" + std::to_string(nbThread) + " given) !");
    return 1;
  }
  if (oOutputManager::mp_Instance == nullptr) {
    LogError(kError + "No output manager to name the output files !");
    return 1;
  }
  if (!c.hasInputCounts || !(c.hasPrompts || c.hasNetTrues || c.hasFloatSinogram)) {
    LogError(kError + "No input sinogram loaded !");
    return 1;
  }
  if (!c.conversionTable || !c.scanner) {
    LogError(kError + "Conversion table not initialized !");
    return 1;
  }
  if (CheckBinDimensions(c) != 0) return 1;
  const oScanner& scanner = *c.scanner;
  const bool needsCrystalMap = c.hasAttenuation && c.attenuationInputKind != ATTENUATION_ACF_SINOGRAM;
  if (needsCrystalMap && (scanner.crystalX1.size() < static_cast<size_t>(scanner.nbCrystals) ||
                          scanner.crystalZ2.size() < static_cast<size_t>(scanner.nbCrystals))) {
    LogError(kError + "Crystal map not initialized !");
    return 1;
  }
  return 0;
}

// The counts taken once for the region, from the scanner model, the table
// and the prompts header.
struct oRunCounts {
  int model = 0;
  int nbTOFBins = 0;
  int mashing = 1;
  int64_t maxLines = 0;  // maximum number of lines per event
};

oRunCounts TakeRunCounts(const oSinoModeCreation& c) {
  oRunCounts counts;
  counts.model = c.scanner->scannerModelID;
  counts.nbTOFBins = c.scanner->nbTOFBins;
  counts.mashing = counts.model == SCANNER_MODEL_MCT ? c.conversionTable->mashing : 1;
  counts.maxLines = (int64_t{c.span} / 2 + 1) * counts.mashing;
  return counts;
}

// A bin with more LORs than the events hold would make the fill count
// wrap; the run is refused before anything is written.
int CheckLinesPerEvent(const oSinoModeCreation& c, const oRunCounts& counts) {
  const int32_t largestLORs = LargestLORCount(*c.conversionTable, c.nbSinograms);
  if (largestLORs > counts.maxLines) {
    LogError(kError + "A sinogram bin can have " + std::to_string(largestLORs) +
             " LORs, but the maximum number of lines per event is " + std::to_string(counts.maxLines) + " (span " +
             std::to_string(c.span) + ", mashing " + std::to_string(counts.mashing) + ") !");
    return 1;
  }
  if (largestLORs > kCrystalBufferSize) {
    LogError(kError + "A sinogram bin can have " + std::to_string(largestLORs) + " LORs, more than the " +
             std::to_string(kCrystalBufferSize) + " of the crystal ID buffers !");
    return 1;
  }
  if (counts.maxLines > kMaxLinesLimit) {
    LogError(kError + "The maximum number of lines per event (" + std::to_string(counts.maxLines) + ", span " +
             std::to_string(c.span) + ") exceeds " + std::to_string(kMaxLinesLimit) + " !");
    return 1;
  }
  return 0;
}

// Writing modes other than 1 mark the bins without counts in the summed
// arrays; nothing reads the marks but the bin list.
void MarkExcludedBins(oSinoModeCreation& c) {
  for (int s = 0; s < c.nbSinograms; ++s)
    for (int v = 0; v < c.nbViews; ++v)
      for (int e = 0; e < c.nbRadialElements; ++e) {
        if (c.hasNetTrues && c.netTruesSummedOverTOF.At(s, v, e) <= 0.0f) {
          c.netTruesSummedOverTOF.At(s, v, e) = kExcludedBin;
        } else if (c.hasPrompts && c.promptsSummedOverTOF.At(s, v, e) <= 0.0f) {
          c.promptsSummedOverTOF.At(s, v, e) = kExcludedBin;
        }
      }
}

// The linear bin indices of the bins that enter the list, in increasing
// order. Writing mode 1 keeps every bin; every entry is written before it is
// read and the shuffle swaps entries at random places of the whole list,
// hence the large pages. 0 on success.
int BuildBinList(oSinoModeCreation& c, oBinList& bins) {
  const int64_t nbAllBins = int64_t{c.nbSinograms} * c.nbViews * c.nbRadialElements;
  try {
    if (c.writingMode == 1) {
      bins.resize(static_cast<size_t>(nbAllBins));
      Platform_AdviseLargePages(bins.data(), bins.size() * sizeof(int32_t));
      std::iota(bins.begin(), bins.end(), 0);
      return 0;
    }
    MarkExcludedBins(c);
    int32_t linear = 0;
    for (int s = 0; s < c.nbSinograms; ++s)
      for (int v = 0; v < c.nbViews; ++v)
        for (int e = 0; e < c.nbRadialElements; ++e, ++linear) {
          if (c.hasFloatSinogram || (c.hasNetTrues && c.netTruesSummedOverTOF.At(s, v, e) != kExcludedBin) ||
              (c.hasPrompts && c.promptsSummedOverTOF.At(s, v, e) != kExcludedBin))
            bins.push_back(linear);
        }
  } catch (const std::bad_alloc&) {
    LogError(kError + "Not enough memory for the list of " + std::to_string(nbAllBins) + " sinogram bins !");
    return 1;
  }
  if (bins.empty()) {
    LogError(kError + "No sinogram bin left to convert under writing mode " + std::to_string(c.writingMode) + " !");
    return 1;
  }
  return 0;
}

ConversionRun MakeRun(const oSinoModeCreation& c, const oRunCounts& counts, const oBinList& bins, int nbThread,
                      bool equalNbLORs, bool histogramOutput) {
  ConversionRun run;
  run.conversion = &c;
  run.shuffled = bins.data();
  run.nbBins = static_cast<int32_t>(bins.size());
  run.nbThread = nbThread;
  run.model = counts.model;
  run.nbTOFBins = counts.nbTOFBins;
  run.histogramOutput = histogramOutput;
  run.useACFSinogram = c.attenuationInputKind == ATTENUATION_ACF_SINOGRAM && c.ACFSinogram.GetNbValues() > 0;
  run.laterTimeMs = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(c.stopTimeMs) - 0.1));
  run.layout.hasACF = c.hasAttenuation;
  run.layout.hasRandoms = c.hasRandoms;
  run.layout.hasNormalization = c.hasNormalization;
  run.layout.hasScatter = c.hasScatter;
  run.layout.nbTOFBins = counts.nbTOFBins;
  run.layout.maxLines = static_cast<int32_t>(counts.maxLines);
  run.layout.equalNbLORs = equalNbLORs;
  run.isSharedData = nbThread > 1;
  run.slotSize = static_cast<size_t>(EventSize(run.layout, histogramOutput, run.layout.maxLines));
  run.chunkSize = ChunkSize(run.nbBins, nbThread, run.slotSize, InputArrayBytes(c));
  return run;
}

// The room for one state per thread, taken before the first part file is
// made: a thread count that memory cannot hold makes no file. 0 on success.
int ReserveThreadStates(std::vector<oThreadState>& states, int nbThread) {
  try {
    states.reserve(static_cast<size_t>(nbThread));
  } catch (const std::bad_alloc&) {
    ReportThreadMemory(nbThread);
    return 1;
  }
  return 0;
}

// One state per thread (in the room reserved for them) and the chunk plan,
// all made before the region so that nothing inside it allocates. 0 on
// success.
int MakeThreadStates(const ConversionRun& run, const oPartFiles& parts, std::vector<oThreadState>& states,
                     oChunkPlan& plan) {
  const size_t chunkSize = static_cast<size_t>(run.chunkSize);
  try {
    for (int t = 0; t < run.nbThread; ++t) {
      states.emplace_back(parts.Writer(t), run.layout);
      oThreadState& state = states.back();
      state.crystalIDs1.assign(kCrystalBufferSize, 0);
      state.crystalIDs2.assign(kCrystalBufferSize, 0);
      state.counts.assign(run.nbTOFBins, 0.0f);
      state.scatter.assign(run.nbTOFBins, 0.0f);
      state.acf.assign(kCrystalBufferSize, 0.0f);
      state.order.resize(chunkSize);
      state.events.resize(run.slotSize * chunkSize);
      state.sizes.resize(chunkSize);
      state.nbLORs.resize(chunkSize);
    }
    plan.grid.Reserve(run.nbThread);
    plan.queues.Reserve(run.nbThread);
    if (run.isSharedData)
      plan.offsets.assign(
          static_cast<size_t>(oChunkGrid::LargestTotal(run.nbBins, run.nbThread, run.chunkSize)) + 1, 0);
  } catch (const std::bad_alloc&) {
    ReportThreadMemory(run.nbThread);
    return 1;
  }
  return 0;
}

// Closes every part file and tells whether any thread failed; 0 when none.
int CloseParts(oPartFiles& parts, std::vector<oThreadState>& states) {
  for (size_t t = 0; t < states.size(); ++t)
    if (parts.Close(static_cast<int>(t)) != 0) states[t].failed = 1;
  for (const oThreadState& state : states) {
    if (state.failed) {
      LogError("***** One or multiple threads have failed in writing list-mode file !");
      return 1;
    }
  }
  return 0;
}

// What the data header records of a finished run.
oDataHeaderInfo DataHeaderInfo(const oSinoModeCreation& c, const std::string& rootName, int32_t nbEvents,
                               const oRunCounts& counts, bool equalNbLORs) {
  oDataHeaderInfo info;
  info.rootName = rootName;
  info.nbEvents = nbEvents;
  info.startTime = c.startTime;
  info.duration = c.duration;
  info.maxLines = static_cast<int>(counts.maxLines);
  info.span = c.span;
  info.mashing = counts.mashing;
  info.maxRingDiff = c.maxRingDiff;
  info.calibrationFactor = c.calibrationFactor;
  info.isotopeName = c.isotopeName;
  info.hasAttenuation = c.hasAttenuation;
  info.hasNormalization = c.hasNormalization;
  info.hasScatter = c.hasScatter;
  info.hasRandoms = c.hasRandoms;
  info.nbTOFBins = counts.nbTOFBins;
  info.tofResolution = c.scanner->TOFResolution;
  info.tofBinSize = c.scanner->TOFBinSize;
  info.isMct = counts.model == SCANNER_MODEL_MCT;
  info.frameNumber = c.frameNumber;
  info.ecfMultiplier = c.ECFMultiplier;
  info.seed = c.seed;
  info.equalNbLORs = equalNbLORs;
  info.hasFloatSinogram = c.hasFloatSinogram;
  return info;
}

// The header of the data file; a model other than the mCT gets an empty
// histogram header and a warning.
int WriteDataHeader(const oSinoModeCreation& c, const oRunCounts& counts, int32_t nbEvents, bool equalNbLORs,
                    bool histogramOutput) {
  const oOutputManager& output = *oOutputManager::mp_Instance;
  const std::string headerName = DataHeaderName(output.GetPathPrefix(), output.GetRootName(), histogramOutput);
  if (c.verbose > 1) LogInfo("  --> Write header file '" + headerName + "' ...");
  if (histogramOutput && counts.model != SCANNER_MODEL_MCT) {
    if (WriteTextHeader(headerName, {}) != 0) return 1;
    LogWarning("!!!!! Unsupported scanner for VELQOR... sorry.");
    return 0;
  }
  const oDataHeaderInfo info = DataHeaderInfo(c, output.GetRootName(), nbEvents, counts, equalNbLORs);
  return WriteTextHeader(headerName,
                         histogramOutput ? VelqorDataHeaderLines(info) : IdrovanListModeHeaderLines(info));
}

// Converts the shuffled list into the part files and closes them; 0 when
// every thread succeeded. `nbEvents` gets the number of events written.
int ConvertInParallel(const oSinoModeCreation& c, const oRunCounts& counts, const oBinList& bins, int nbThread,
                      bool equalNbLORs, bool histogramOutput, oPartFiles& parts, std::vector<oThreadState>& states,
                      int32_t& nbEvents) {
  if (c.verbose > 1) LogInfo("  --> Process sinograms ...");
  omp_set_num_threads(nbThread);
  ConversionRun run = MakeRun(c, counts, bins, nbThread, equalNbLORs, histogramOutput);
  oChunkPlan plan;
  if (MakeThreadStates(run, parts, states, plan) != 0) return 1;
  run.parts = &parts;
  run.plan = &plan;
  RunRegion(run, states);
  if (c.verbose > 1) ConsoleOut(kBackspaces + "      bins to be treated: 0             \n");
  if (CloseParts(parts, states) != 0) return 1;
  int64_t skipped = 0;
  for (const oThreadState& state : states) skipped += state.skippedBins;
  nbEvents = static_cast<int32_t>(run.nbBins - skipped);
  return 0;
}

}  // namespace

int oSinoModeCreation::ProcessListMode(const std::string& outputRoot, bool equalNbLORs, int nbThread,
                                       bool histogramOutput) {
  (void)outputRoot;  // every name comes from the output manager
  if (verbose > 0) LogInfo("oSinoModeCreation::ProcessListMode() -> Begin processing ...");
  if (verbose > 1) LogInfo("  --> Initialization (writing mode: " + std::to_string(writingMode) + ") ...");
  if (CheckRunInputs(*this, nbThread) != 0) return 1;
  const oRunCounts counts = TakeRunCounts(*this);
  if (CheckLinesPerEvent(*this, counts) != 0) return 1;

  std::vector<oThreadState> states;
  if (ReserveThreadStates(states, nbThread) != 0) return 1;
  const oOutputManager& output = *oOutputManager::mp_Instance;
  oPartFiles parts;
  if (parts.Open(output.GetPathPrefix(), output.GetRootName(), nbThread) != 0) return 1;

  oBinList bins;
  if (BuildBinList(*this, bins) != 0) return 1;
  if (verbose > 1) LogInfo("  --> Shuffle sinogram indices ...");
  ShuffleBinList(bins.data(), static_cast<int32_t>(bins.size()), verbose);

  int32_t nbEvents = 0;
  if (ConvertInParallel(*this, counts, bins, nbThread, equalNbLORs, histogramOutput, parts, states, nbEvents) != 0)
    return 1;

  if (verbose > 1) LogInfo("  --> Merge files ...");
  if (parts.Commit(DataFileName(output.GetPathPrefix(), output.GetRootName(), histogramOutput)) != 0) return 1;
  return WriteDataHeader(*this, counts, nbEvents, equalNbLORs, histogramOutput);
}
