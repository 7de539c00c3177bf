// ProcessListMode: the output road of the conversion. Bin list and seeded
// shuffle, one OpenMP region converting contiguous shares of the shuffled
// list into thread part files, then the joining and the data header.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "oBinShuffle.hh"
#include "oChunkSchedule.hh"
#include "oCommandLine.hh"
#include "oDataHeader.hh"
#include "oHistogramEvent.hh"
#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oOutputManager.hh"
#include "oOutputNames.hh"
#include "oPartFiles.hh"
#include "oPlatform.hh"
#include "oRayTracing.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace {

const std::string kError = "***** oSinoModeCreation::ProcessListMode() -> ";
const std::string kBackspaces(57, '\b');
const int32_t kCrystalBufferSize = 100;
const int32_t kMaxLinesLimit = 65535;  // nbLORs is written as uint16
const float kExcludedBin = -32000.0f;
// Working memory of one thread for one chunk of its share: the sort keys,
// the encoded events by slot (position - chunk start) and their sizes.
struct ThreadChunk {
  std::vector<uint64_t> order;
  std::vector<unsigned char> events;
  std::vector<uint32_t> sizes;
  std::vector<int32_t> nbLORs;
};

// Everything the threads share during the region; read only, except each
// thread's own entries of the per-thread arrays.
struct ConversionRun {
  const oSinoModeCreation* conversion = nullptr;
  const int32_t* shuffled = nullptr;
  int32_t nbBins = 0;
  int nbThread = 0;
  int model = 0;
  int nbTOFBins = 0;
  bool histogramOutput = true;
  bool useACFSinogram = false;
  uint32_t laterTimeMs = 0;  // time stamp of every event but the first
  oEventLayout layout;
  oPartFiles* parts = nullptr;
  // Every thread writes into part file 0, each chunk at the place planned
  // for it before converting (see PlanShare).
  bool isSharedData = false;
  oChunkGrid* grid = nullptr;
  oChunkQueues* queues = nullptr;
  std::vector<int64_t>* chunkOffsets = nullptr;  // one per chunk, plus the end
  int64_t* writerPositions = nullptr;            // per thread, -1 when not known
  std::vector<oEventWriter>* writers = nullptr;
  std::vector<ThreadChunk>* chunks = nullptr;
  int32_t chunkSize = 1;
  size_t slotSize = 0;
  char* threadErrors = nullptr;
  int32_t* skippedBins = nullptr;
  uint32_t* crystalIDs1 = nullptr;
  uint32_t* crystalIDs2 = nullptr;
  float* countsPerThread = nullptr;   // nbTOFBins per thread
  float* scatterPerThread = nullptr;  // nbTOFBins per thread
  float* acfPerThread = nullptr;      // kCrystalBufferSize per thread
};

std::string BinText(int s, int v, int e) {
  return "[" + std::to_string(s) + ";" + std::to_string(v) + ";" + std::to_string(e) + "]";
}

void ReportWriteCheck(int32_t expected, int32_t written, int s, int v, int e) {
  LogError(kError + "Failed to write all data (" + std::to_string(expected) + " in output idrovan file (" +
           std::to_string(written) + " written) for sinogram bin " + BinText(s, v, e) + " !");
}

// Mean line of the bin's LORs, traced once through the mu-map.
float MeanLineACF(const oSinoModeCreation& c, int nbLORs, const uint32_t* ids1, const uint32_t* ids2) {
  const oScanner& s = *c.scanner;
  double x1 = 0.0, y1 = 0.0, z1 = 0.0, x2 = 0.0, y2 = 0.0, z2 = 0.0;
  for (int l = 0; l < nbLORs; ++l) {
    const uint32_t a = ids1[l];
    const uint32_t b = ids2[l];
    x1 += CrystalCentreCoordinate(s.crystalX1[a], s.crystalX2[a]);
    y1 += CrystalCentreCoordinate(s.crystalY1[a], s.crystalY2[a]);
    z1 += CrystalCentreCoordinate(s.crystalZ1[a], s.crystalZ2[a]);
    x2 += CrystalCentreCoordinate(s.crystalX1[b], s.crystalX2[b]);
    y2 += CrystalCentreCoordinate(s.crystalY1[b], s.crystalY2[b]);
    z2 += CrystalCentreCoordinate(s.crystalZ1[b], s.crystalZ2[b]);
  }
  const double n = nbLORs;
  return static_cast<float>(c.SiddonAttenuationProjection(x1 / n, y1 / n, z1 / n, x2 / n, y2 / n, z2 / n));
}

// Integer part toward zero of a count; values that no 64-bit integer holds
// (and NaN) add nothing instead of being undefined.
int64_t TruncatedCount(float value) {
  if (!(std::fabs(value) < 9.0e18f)) return 0;
  return static_cast<int64_t>(value);
}

// Sinogram index, view and radial element of a linear bin index.
struct oBinAddress {
  int sinogram;
  int view;
  int radialElement;
};
inline oBinAddress DecodeBin(const oSinoModeCreation& c, int32_t b) {
  return {b / c.nbBinsPerSinogram, (b % c.nbBinsPerSinogram) / c.nbRadialElements, b % c.nbRadialElements};
}

// Computes the event of the bin at position i of the shuffled list on
// thread t and encodes it into `out`. Returns the number of LORs of the
// event, or 0 for a skipped bin (counted here); `size` gets the byte count.
int ConvertBin(const ConversionRun& run, int t, int32_t i, unsigned char* out, size_t& size) {
  const oSinoModeCreation& c = *run.conversion;
  const oBinAddress bin = DecodeBin(c, run.shuffled[i]);
  const int s = bin.sinogram;
  const int v = bin.view;
  const int e = bin.radialElement;

  const float normalization = c.ComputeNormalizationFactor(e, v, s);
  if (normalization <= 0.0f) {
    ++run.skippedBins[t];
    return 0;
  }
  if (run.model != SCANNER_MODEL_MCT) {
    LogError(kError + "Unknown scanner model !");
    run.threadErrors[t] = 1;
    ++run.skippedBins[t];
    return 0;
  }
  uint32_t* ids1 = run.crystalIDs1 + static_cast<size_t>(t) * kCrystalBufferSize;
  uint32_t* ids2 = run.crystalIDs2 + static_cast<size_t>(t) * kCrystalBufferSize;
  const int nbLORs = c.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
  if (nbLORs == 0) {
    ++run.skippedBins[t];
    return 0;
  }

  const int nbTOF = run.nbTOFBins;
  float* counts = run.countsPerThread + static_cast<size_t>(t) * nbTOF;
  float* scatter = run.scatterPerThread + static_cast<size_t>(t) * nbTOF;
  for (int tof = 0; tof < nbTOF; ++tof) {
    if (c.hasNetTrues) {
      counts[tof] = c.netTruesPerTOF.At(tof, s, v, e);
    } else if (c.hasPrompts) {
      counts[tof] = c.promptsPerTOF.At(tof, s, v, e);
    } else {
      counts[tof] = 1.0f;  // float sinogram input: its values take the scatter slots
    }
  }
  const uint32_t timeMs = i == 0 ? c.startTimeMs : run.laterTimeMs;
  const float randomRate = c.ComputeRandomRate(e, v, s);
  float scatterTotal = 0.0f;
  for (int tof = 0; tof < nbTOF; ++tof) {
    float rate = 0.0f;
    if (c.hasFloatSinogram && !c.hasNetTrues && !c.hasPrompts) {
      rate = c.floatSinogramPerTOF.At(tof, s, v, e);
    } else if (normalization > 0.0f) {
      rate = c.ComputeScatterRate(e, v, s, tof) / normalization;
    }
    scatter[tof] = rate;
    scatterTotal = scatterTotal + rate;
  }

  oEventWriter& writer = (*run.writers)[t];
  if (run.histogramOutput) {
    oHistogramEventValues event;
    event.timeMs = timeMs;
    if (c.hasAttenuation)
      event.acf = run.useACFSinogram ? c.ACFSinogram.At(s, v, e) : MeanLineACF(c, nbLORs, ids1, ids2);
    event.randomRate = randomRate;
    event.normalization = normalization;
    event.counts = counts;
    event.scatterRates = scatter;
    event.nbLORs = nbLORs;
    event.crystalID1 = ids1;
    event.crystalID2 = ids2;
    size = writer.EncodeHistogramEvent(event, out);
    return nbLORs;
  }

  int64_t totalCounts = 0;
  for (int tof = 0; tof < nbTOF; ++tof) totalCounts += TruncatedCount(counts[tof]);
  float* acf = run.acfPerThread + static_cast<size_t>(t) * kCrystalBufferSize;
  for (int l = 0; l < nbLORs; ++l) {
    acf[l] = run.useACFSinogram ? c.ACFSinogram.At(s, v, e)
                                : c.ComputeACF(static_cast<int>(ids1[l]), static_cast<int>(ids2[l]));
    if (acf[l] < 1.0f) {
      LogError(kError + "Have computed an invalid ACF (" + FormatNumber(acf[l]) + ") !");
      run.threadErrors[t] = 1;
    }
  }
  oIdrovanRecordValues record;
  record.counts = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(totalCounts) & 0xFFFFu));
  record.timeMs = timeMs;
  record.scatterRate = scatterTotal;
  record.randomRate = randomRate;
  record.normalization = normalization;
  record.nbLORs = nbLORs;
  record.crystalID1 = ids1;
  record.crystalID2 = ids2;
  record.acf = acf;
  size = writer.EncodeIdrovanRecord(record, out);
  return nbLORs;
}

// Writes one encoded event into the thread's part file and checks the item
// count, reporting the bin as the field-by-field writing would.
void WriteEvent(const ConversionRun& run, int t, int32_t i, const unsigned char* bytes, size_t size, int nbLORs) {
  oEventWriter& writer = (*run.writers)[t];
  const int32_t written = run.histogramOutput ? writer.WriteEncodedHistogramEvent(bytes, size, nbLORs)
                                              : writer.WriteEncodedIdrovanRecord(bytes, size, nbLORs);
  const int32_t expected =
      run.histogramOutput ? HistogramExpectedCount(run.layout, nbLORs) : IdrovanExpectedCount(run.layout, nbLORs);
  if (written == expected) return;
  const oBinAddress bin = DecodeBin(*run.conversion, run.shuffled[i]);
  ReportWriteCheck(expected, written, bin.sinogram, bin.view, bin.radialElement);
  run.threadErrors[t] = 1;
}

inline void Prefetch(const float* address) { __builtin_prefetch(address, 0, 0); }

// The shuffled order sends every bin to a random place of each array, so a
// bin costs some thirty cache misses (13 TOF bins of the prompts and of the
// scatter, the factors, the ACF). Asking for the lines of a bin a few
// positions ahead lets these misses overlap; results do not change.
void PrefetchBin(const ConversionRun& run, int32_t i) {
  const oSinoModeCreation& c = *run.conversion;
  const oBinAddress bin = DecodeBin(c, run.shuffled[i]);
  const int s = bin.sinogram;
  const int v = bin.view;
  const int e = bin.radialElement;
  if (c.hasNormalization) Prefetch(c.normalization.Data() + c.normalization.Index(0, s, v, e));
  if (c.hasRandoms) Prefetch(c.randoms.Data() + c.randoms.Index(0, s, v, e));
  if (run.useACFSinogram) Prefetch(c.ACFSinogram.Data() + c.ACFSinogram.Index(0, s, v, e));
  const oSinogramArray* counts = c.hasNetTrues ? &c.netTruesPerTOF : c.hasPrompts ? &c.promptsPerTOF : nullptr;
  if (counts != nullptr)
    for (int tof = 0; tof < run.nbTOFBins; ++tof) Prefetch(counts->Data() + counts->Index(tof, s, v, e));
  if (c.hasScatter && run.model == SCANNER_MODEL_MCT) {
    uint32_t ring1 = 0;
    uint32_t ring2 = 0;
    c.conversionTable->GetRingPairBySinoIndex(s, 0, ring1, ring2);
    const int plane = static_cast<int>(ring1 + ring2);
    for (int tof = 0; tof < run.nbTOFBins; ++tof)
      Prefetch(c.scatterPerTOF.Data() + c.scatterPerTOF.Index(tof, plane, v, e));
  }
}

const int32_t kPrefetchDistance = 8;

// Byte count of the event of the bin at position i, 0 for a bin that
// ConvertBin skips (the same tests, without its messages).
int64_t PlannedEventBytes(const ConversionRun& run, int t, int32_t i) {
  const oSinoModeCreation& c = *run.conversion;
  const oBinAddress bin = DecodeBin(c, run.shuffled[i]);
  const int s = bin.sinogram;
  const int v = bin.view;
  const int e = bin.radialElement;
  const float normalization = c.hasNormalization ? c.normalization.At(s, v, e) : 1.0f;
  if (normalization <= 0.0f || run.model != SCANNER_MODEL_MCT) return 0;
  uint32_t* ids1 = run.crystalIDs1 + static_cast<size_t>(t) * kCrystalBufferSize;
  uint32_t* ids2 = run.crystalIDs2 + static_cast<size_t>(t) * kCrystalBufferSize;
  const int nbLORs = c.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
  if (nbLORs == 0) return 0;
  return run.histogramOutput ? HistogramEventSize(run.layout, nbLORs) : IdrovanRecordSize(run.layout, nbLORs);
}

// Counts the bytes that each chunk of thread t's share will take in the data
// file, so that every chunk's place is known before any is written.
void PlanShare(const ConversionRun& run, int t) {
  const oChunkGrid& grid = *run.grid;
  if (t >= grid.Threads()) return;
  const oSinoModeCreation& c = *run.conversion;
  for (int32_t k = 0; k < grid.NbChunks(t); ++k) {
    const oThreadShare chunk = grid.Positions(t, k);
    const int32_t end = chunk.first + chunk.count;
    int64_t bytes = 0;
    for (int32_t i = chunk.first; i < end; ++i) {
      if (c.hasNormalization && i + 4 * kPrefetchDistance < end) {
        const oBinAddress bin = DecodeBin(c, run.shuffled[i + 4 * kPrefetchDistance]);
        Prefetch(c.normalization.Data() + c.normalization.Index(0, bin.sinogram, bin.view, bin.radialElement));
      }
      bytes += PlannedEventBytes(run, t, i);
    }
    (*run.chunkOffsets)[grid.ChunkIndex(t, k) + 1] = bytes;
  }
}

// Turns the planned byte counts of the chunks into their offsets in part
// file 0 (chunks in list order, from byte 0).
void PlaceChunks(const ConversionRun& run) {
  std::vector<int64_t>& offsets = *run.chunkOffsets;
  const int32_t nbChunks = run.grid->TotalChunks();
  offsets[0] = 0;
  for (int32_t k = 0; k < nbChunks; ++k) offsets[k + 1] += offsets[k];
}

// Converts chunk k of a share on thread t. Within a chunk the events are
// computed in increasing bin order, which walks the arrays forwards instead
// of jumping across them, and then written in the shuffled order, so the
// bytes are the same as converting position by position.
void ConvertChunk(const ConversionRun& run, int t, int share, int32_t k) {
  const oThreadShare positions = run.grid->Positions(share, k);
  const int32_t chunkFirst = positions.first;
  const int32_t count = positions.count;
  const int32_t index = run.grid->ChunkIndex(share, k);
  if (run.isSharedData) {
    const int64_t offset = (*run.chunkOffsets)[index];
    if (run.writerPositions[t] != offset) {
      if (Platform_Seek64(run.parts->Writer(t), offset, SEEK_SET) != 0) {
        LogError(kError + "Failed to go to byte " + std::to_string(offset) + " of output file '" +
                 run.parts->WriterName(t) + "' for thread " + std::to_string(t) + " !");
        run.threadErrors[t] = 1;
        run.writerPositions[t] = -1;
        return;
      }
    }
  }
  // Progress: the positions of share 0 that thread 0 converts.
  const bool showProgress = t == 0 && share == 0 && run.conversion->verbose > 1;
  ThreadChunk& chunk = (*run.chunks)[t];
  // Sort keys: bin index high, slot low.
  for (int32_t slot = 0; slot < count; ++slot)
    chunk.order[slot] = (static_cast<uint64_t>(static_cast<uint32_t>(run.shuffled[chunkFirst + slot])) << 32) |
                        static_cast<uint32_t>(slot);
  std::sort(chunk.order.begin(), chunk.order.begin() + count);
  for (int32_t n = 0; n < count && n < kPrefetchDistance; ++n)
    PrefetchBin(run, chunkFirst + static_cast<int32_t>(chunk.order[n] & 0xFFFFFFFFu));
  for (int32_t n = 0; n < count; ++n) {
    if (n + kPrefetchDistance < count)
      PrefetchBin(run, chunkFirst + static_cast<int32_t>(chunk.order[n + kPrefetchDistance] & 0xFFFFFFFFu));
    const int32_t slot = static_cast<int32_t>(chunk.order[n] & 0xFFFFFFFFu);
    size_t size = 0;
    chunk.nbLORs[slot] = ConvertBin(run, t, chunkFirst + slot, &chunk.events[slot * run.slotSize], size);
    chunk.sizes[slot] = static_cast<uint32_t>(size);
  }
  int64_t bytes = 0;
  for (int32_t slot = 0; slot < count; ++slot) {
    const int32_t i = chunkFirst + slot;
    if (showProgress && i % 5000 == 0)
      ConsoleOut(kBackspaces + "      bins to be treated: " +
                 std::to_string(int64_t{run.nbBins} - int64_t{i} * run.nbThread) + "             ");
    if (chunk.nbLORs[slot] == 0) continue;
    WriteEvent(run, t, i, &chunk.events[slot * run.slotSize], chunk.sizes[slot], chunk.nbLORs[slot]);
    bytes += chunk.sizes[slot];
  }
  if (!run.isSharedData) return;
  // A chunk that does not fill its planned place would overwrite the next
  // one or leave a gap before it.
  const int64_t planned = (*run.chunkOffsets)[index + 1] - (*run.chunkOffsets)[index];
  if (bytes != planned) {
    LogError(kError + "Thread " + std::to_string(t) + " wrote " + std::to_string(bytes) + " bytes instead of the " +
             std::to_string(planned) + " planned for positions " + std::to_string(chunkFirst) + " to " +
             std::to_string(chunkFirst + count - 1) + " in output file '" + run.parts->WriterName(t) + "' !");
    run.threadErrors[t] = 1;
    run.writerPositions[t] = -1;
    return;
  }
  run.writerPositions[t] = (*run.chunkOffsets)[index + 1];
}

// The body of one thread: its own share chunk by chunk, then, when every
// thread writes into part file 0, chunks left of the other shares.
void ConvertShares(const ConversionRun& run, int t) {
  if (t >= run.grid->Threads()) return;
  int32_t chunk = 0;
  while (run.queues->TakeFront(t, chunk)) ConvertChunk(run, t, t, chunk);
  if (!run.isSharedData) return;
  int share = 0;
  while (run.queues->TakeBack(share, chunk)) ConvertChunk(run, t, share, chunk);
}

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

// What the data header records of a finished run.
oDataHeaderInfo DataHeaderInfo(const oSinoModeCreation& c, const std::string& rootName, int32_t nbEvents,
                               int maxLines, int mashing, bool equalNbLORs) {
  oDataHeaderInfo info;
  info.rootName = rootName;
  info.nbEvents = nbEvents;
  info.startTime = c.startTime;
  info.duration = c.duration;
  info.maxLines = maxLines;
  info.span = c.span;
  info.mashing = mashing;
  info.maxRingDiff = c.maxRingDiff;
  info.calibrationFactor = c.calibrationFactor;
  info.isotopeName = c.isotopeName;
  info.hasAttenuation = c.hasAttenuation;
  info.hasNormalization = c.hasNormalization;
  info.hasScatter = c.hasScatter;
  info.hasRandoms = c.hasRandoms;
  info.nbTOFBins = c.scanner->nbTOFBins;
  info.tofResolution = c.scanner->TOFResolution;
  info.tofBinSize = c.scanner->TOFBinSize;
  info.isMct = c.scanner->scannerModelID == SCANNER_MODEL_MCT;
  info.frameNumber = c.frameNumber;
  info.ecfMultiplier = c.ECFMultiplier;
  info.seed = c.seed;
  info.equalNbLORs = equalNbLORs;
  info.hasFloatSinogram = c.hasFloatSinogram;
  return info;
}

}  // namespace

int oSinoModeCreation::ProcessListMode(const std::string& outputRoot, bool equalNbLORs, int nbThread,
                                       bool histogramOutput) {
  (void)outputRoot;  // every name comes from the output manager
  if (verbose > 0) LogInfo("oSinoModeCreation::ProcessListMode() -> Begin processing ...");
  if (verbose > 1) LogInfo("  --> Initialization (writing mode: " + std::to_string(writingMode) + ") ...");

  // ---- What the run needs, checked before anything is opened or indexed.
  if (nbThread < 1) {
    LogError(kError + "Number of threads must be at least 1 (" + std::to_string(nbThread) + " given) !");
    return 1;
  }
  const oOutputManager* output = oOutputManager::mp_Instance;
  if (output == nullptr) {
    LogError(kError + "No output manager to name the output files !");
    return 1;
  }
  if (!hasInputCounts || !(hasPrompts || hasNetTrues || hasFloatSinogram)) {
    LogError(kError + "No input sinogram loaded !");
    return 1;
  }
  if (!conversionTable || !scanner) {
    LogError(kError + "Conversion table not initialized !");
    return 1;
  }
  const int64_t nbAllBins = (nbSinograms <= 0 || nbViews <= 0 || nbRadialElements <= 0)
                                ? 0
                                : int64_t{nbSinograms} * nbViews * nbRadialElements;
  if (nbAllBins == 0) {
    LogError(kError + "The input sinogram holds no bin (dimensions " + BinText(nbRadialElements, nbViews, nbSinograms) +
             ") !");
    return 1;
  }
  if (nbAllBins > INT32_MAX) {
    LogError(kError + "Too many sinogram bins (" + std::to_string(nbAllBins) + ") !");
    return 1;
  }
  const oTableMct& table = *conversionTable;
  if (nbSinograms > table.nbSinograms || nbViews > table.nbViews || nbRadialElements > table.nbRadialElements) {
    LogError(kError + "Input sinogram dimensions " + BinText(nbRadialElements, nbViews, nbSinograms) +
             " exceed those of the conversion table " +
             BinText(table.nbRadialElements, table.nbViews, table.nbSinograms) + " !");
    return 1;
  }
  const bool needsCrystalMap = hasAttenuation && attenuationInputKind != ATTENUATION_ACF_SINOGRAM;
  if (needsCrystalMap && (scanner->crystalX1.size() < static_cast<size_t>(scanner->nbCrystals) ||
                          scanner->crystalZ2.size() < static_cast<size_t>(scanner->nbCrystals))) {
    LogError(kError + "Crystal map not initialized !");
    return 1;
  }

  // Counts taken once for the region.
  const int model = scanner->scannerModelID;
  const int nbTOFBins = scanner->nbTOFBins;
  const int mashing = model == SCANNER_MODEL_MCT ? table.mashing : 1;
  const int64_t maxLines = (int64_t{span} / 2 + 1) * mashing;
  const int32_t largestLORs = LargestLORCount(table, nbSinograms);
  // A bin with more LORs than the events hold would make the fill count
  // wrap; refuse the run before anything is written.
  if (largestLORs > maxLines) {
    LogError(kError + "A sinogram bin can have " + std::to_string(largestLORs) +
             " LORs, but the maximum number of lines per event is " + std::to_string(maxLines) + " (span " +
             std::to_string(span) + ", mashing " + std::to_string(mashing) + ") !");
    return 1;
  }
  if (largestLORs > kCrystalBufferSize) {
    LogError(kError + "A sinogram bin can have " + std::to_string(largestLORs) + " LORs, more than the " +
             std::to_string(kCrystalBufferSize) + " of the crystal ID buffers !");
    return 1;
  }
  if (maxLines > kMaxLinesLimit) {
    LogError(kError + "The maximum number of lines per event (" + std::to_string(maxLines) + ", span " +
             std::to_string(span) + ") exceeds " + std::to_string(kMaxLinesLimit) + " !");
    return 1;
  }

  // ---- Part files.
  const std::string& pathPrefix = output->GetPathPrefix();
  const std::string& rootName = output->GetRootName();
  oPartFiles parts;
  if (parts.Open(pathPrefix, rootName, nbThread) != 0) return 1;

  // ---- Bin list under the writing mode, then the shuffle.
  // Every entry is written before it is read; the shuffle swaps entries at
  // random places of the whole list, hence the large pages.
  std::vector<int32_t, oUnsetAllocator<int32_t>> bins;
  try {
    if (writingMode == 1) {
      bins.resize(static_cast<size_t>(nbAllBins));
      Platform_AdviseLargePages(bins.data(), bins.size() * sizeof(int32_t));
      std::iota(bins.begin(), bins.end(), 0);
    } else {
      for (int s = 0; s < nbSinograms; ++s)
        for (int v = 0; v < nbViews; ++v)
          for (int e = 0; e < nbRadialElements; ++e) {
            if (hasNetTrues && netTruesSummedOverTOF.At(s, v, e) <= 0.0f) {
              netTruesSummedOverTOF.At(s, v, e) = kExcludedBin;
            } else if (hasPrompts && promptsSummedOverTOF.At(s, v, e) <= 0.0f) {
              promptsSummedOverTOF.At(s, v, e) = kExcludedBin;
            }
          }
      int32_t linear = 0;
      for (int s = 0; s < nbSinograms; ++s)
        for (int v = 0; v < nbViews; ++v)
          for (int e = 0; e < nbRadialElements; ++e, ++linear) {
            if (hasFloatSinogram || (hasNetTrues && netTruesSummedOverTOF.At(s, v, e) != kExcludedBin) ||
                (hasPrompts && promptsSummedOverTOF.At(s, v, e) != kExcludedBin))
              bins.push_back(linear);
          }
    }
  } catch (const std::bad_alloc&) {
    LogError(kError + "Not enough memory for the list of " + std::to_string(nbAllBins) + " sinogram bins !");
    return 1;
  }
  const int32_t nbBins = static_cast<int32_t>(bins.size());
  if (nbBins == 0) {
    LogError(kError + "No sinogram bin left to convert under writing mode " + std::to_string(writingMode) + " !");
    return 1;
  }
  if (verbose > 1) LogInfo("  --> Shuffle sinogram indices ...");
  ShuffleBinList(bins.data(), nbBins, verbose);

  // ---- Parallel conversion.
  if (verbose > 1) LogInfo("  --> Process sinograms ...");
  omp_set_num_threads(nbThread);
  ConversionRun run;
  run.conversion = this;
  run.shuffled = bins.data();
  run.nbBins = nbBins;
  run.nbThread = nbThread;
  run.model = model;
  run.nbTOFBins = nbTOFBins;
  run.histogramOutput = histogramOutput;
  run.useACFSinogram = attenuationInputKind == ATTENUATION_ACF_SINOGRAM && ACFSinogram.GetNbValues() > 0;
  run.laterTimeMs = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(stopTimeMs) - 0.1));
  run.layout.hasACF = hasAttenuation;
  run.layout.hasRandoms = hasRandoms;
  run.layout.hasNormalization = hasNormalization;
  run.layout.hasScatter = hasScatter;
  run.layout.nbTOFBins = nbTOFBins;
  run.layout.maxLines = static_cast<int32_t>(maxLines);
  run.layout.equalNbLORs = equalNbLORs;
  std::vector<char> threadErrors;
  std::vector<int32_t> skippedBins;
  std::vector<int64_t> chunkOffsets;
  std::vector<int64_t> writerPositions;
  oChunkGrid grid;
  oChunkQueues queues;
  std::vector<uint32_t> crystalIDs1, crystalIDs2;
  std::vector<float> counts, scatter, acf;
  std::vector<oEventWriter> writers;
  std::vector<ThreadChunk> chunks;
  try {
    threadErrors.assign(nbThread, 0);
    skippedBins.assign(nbThread, 0);
    writerPositions.assign(nbThread, 0);
    crystalIDs1.assign(static_cast<size_t>(nbThread) * kCrystalBufferSize, 0);
    crystalIDs2.assign(static_cast<size_t>(nbThread) * kCrystalBufferSize, 0);
    counts.assign(static_cast<size_t>(nbThread) * nbTOFBins, 0.0f);
    scatter.assign(static_cast<size_t>(nbThread) * nbTOFBins, 0.0f);
    acf.assign(static_cast<size_t>(nbThread) * kCrystalBufferSize, 0.0f);
    writers.reserve(nbThread);
    for (int t = 0; t < nbThread; ++t) writers.emplace_back(parts.Writer(t), run.layout);
    run.slotSize = static_cast<size_t>(histogramOutput ? HistogramEventSize(run.layout, run.layout.maxLines)
                                                       : IdrovanRecordSize(run.layout, run.layout.maxLines));
    run.chunkSize = ChunkSize(nbBins, nbThread, run.slotSize, InputArrayBytes(*this));
    chunks.resize(nbThread);
    for (ThreadChunk& chunk : chunks) {
      chunk.order.resize(run.chunkSize);
      chunk.events.resize(run.slotSize * run.chunkSize);
      chunk.sizes.resize(run.chunkSize);
      chunk.nbLORs.resize(run.chunkSize);
    }
    grid.Reserve(nbThread);
    queues.Reserve(nbThread);
    if (nbThread > 1)
      chunkOffsets.assign(static_cast<size_t>(oChunkGrid::LargestTotal(nbBins, nbThread, run.chunkSize)) + 1, 0);
  } catch (const std::bad_alloc&) {
    LogError(kError + "Not enough memory for the buffers of " + std::to_string(nbThread) + " threads !");
    return 1;
  }
  run.parts = &parts;
  run.writers = &writers;
  run.chunks = &chunks;
  run.threadErrors = threadErrors.data();
  run.skippedBins = skippedBins.data();
  run.isSharedData = nbThread > 1;
  run.grid = &grid;
  run.queues = &queues;
  run.chunkOffsets = &chunkOffsets;
  run.writerPositions = writerPositions.data();
  run.crystalIDs1 = crystalIDs1.data();
  run.crystalIDs2 = crystalIDs2.data();
  run.countsPerThread = counts.data();
  run.scatterPerThread = scatter.data();
  run.acfPerThread = acf.data();

#pragma omp parallel
  {
    const int t = omp_get_thread_num();
#pragma omp single
    {
      grid.Build(nbBins, omp_get_num_threads(), nbThread, run.chunkSize);
      queues.Reset(grid);
    }
    if (run.isSharedData) {
      PlanShare(run, t);
#pragma omp barrier
#pragma omp single
      PlaceChunks(run);
    }
    ConvertShares(run, t);
  }

  if (verbose > 1) ConsoleOut(kBackspaces + "      bins to be treated: 0             \n");
  for (int t = 0; t < nbThread; ++t)
    if (parts.Close(t) != 0) threadErrors[t] = 1;
  for (char failed : threadErrors) {
    if (failed) {
      LogError("***** One or multiple threads have failed in writing list-mode file !");
      return 1;
    }
  }

  // ---- Joining and header.
  int64_t skipped = 0;
  for (int32_t count : skippedBins) skipped += count;
  const int32_t nbEvents = static_cast<int32_t>(nbBins - skipped);
  if (verbose > 1) LogInfo("  --> Merge files ...");
  const std::string dataName = DataFileName(pathPrefix, rootName, histogramOutput);
  if (parts.Commit(dataName) != 0) return 1;

  const std::string headerName = DataHeaderName(pathPrefix, rootName, histogramOutput);
  if (verbose > 1) LogInfo("  --> Write header file '" + headerName + "' ...");
  if (histogramOutput && model != SCANNER_MODEL_MCT) {
    if (WriteTextHeader(headerName, {}) != 0) return 1;
    LogWarning("!!!!! Unsupported scanner for VELQOR... sorry.");
    return 0;
  }
  const oDataHeaderInfo info = DataHeaderInfo(*this, rootName, nbEvents, static_cast<int>(maxLines), mashing,
                                              equalNbLORs);
  return WriteTextHeader(headerName,
                         histogramOutput ? VelqorDataHeaderLines(info) : IdrovanListModeHeaderLines(info));
}
