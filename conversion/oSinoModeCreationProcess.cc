// ProcessListMode: the output road of the conversion. Bin list and seeded
// shuffle, one OpenMP region converting contiguous shares of the shuffled
// list into the part files, then the commit of the data file and the data
// header.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
const int32_t kPrefetchDistance = 8;

using oBinList = std::vector<int32_t, oUnsetAllocator<int32_t>>;

// State kept by one thread of the region: the buffers of its current bin,
// the working memory of its current chunk, its event writer and its
// outcome. Made before the region; each thread touches only its own.
// Aligned so that the counters of two threads never share a cache line.
struct alignas(64) oThreadState {
  oThreadState(std::FILE* file, const oEventLayout& layout) : writer(file, layout) {}

  std::vector<uint32_t> crystalIDs1;  // kCrystalBufferSize each
  std::vector<uint32_t> crystalIDs2;
  std::vector<float> counts;   // per sinogram TOF bin
  std::vector<float> scatter;  // per sinogram TOF bin
  std::vector<float> acf;      // per LOR (Idrovan records)
  // The chunk: sort keys, encoded events by slot (position - chunk start),
  // their sizes and LOR counts.
  std::vector<uint64_t> order;
  std::vector<unsigned char> events;
  std::vector<uint32_t> sizes;
  std::vector<int32_t> nbLORs;
  oEventWriter writer;
  int32_t skippedBins = 0;
  char failed = 0;
  int64_t writerPosition = 0;  // in the shared part file, -1 when not known
};

// Where the chunks go: the grid of the shares, who takes which chunk, and,
// when every thread writes into part file 0, each chunk's place there (one
// offset per chunk, plus the end).
struct oChunkPlan {
  oChunkGrid grid;
  oChunkQueues queues;
  std::vector<int64_t> offsets;
};

// What every thread of the region reads; nothing here changes during the
// region but the plan's queues and offsets, through their own rules.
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
  // Every thread writes into part file 0, each chunk at the place planned
  // for it before converting (see PlanShare).
  bool isSharedData = false;
  int32_t chunkSize = 1;
  size_t slotSize = 0;
  const oPartFiles* parts = nullptr;
  oChunkPlan* plan = nullptr;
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

// ---- Whether a bin makes an event, and its size --------------------------

enum class oBinSkip { kNone, kNotNormalized, kUnknownModel, kNoLOR };

struct oBinEvent {
  oBinSkip skip;
  int32_t nbLORs;
  int64_t bytes;
};

// The one rule of both the planning and the conversion: a bin whose
// normalization factor is not above 0 is skipped, so is every bin of a model
// other than the mCT and a bin without LORs; any other bin makes an event of
// EventSize bytes. Its LORs are left in the thread's crystal ID buffers.
inline oBinEvent ClassifyBin(const ConversionRun& run, oThreadState& state, const oBinAddress& bin,
                             float normalization) {
  if (normalization <= 0.0f) return {oBinSkip::kNotNormalized, 0, 0};
  if (run.model != SCANNER_MODEL_MCT) return {oBinSkip::kUnknownModel, 0, 0};
  const int nbLORs = run.conversion->conversionTable->GetLORsFromSinoBin(
      bin.sinogram, bin.view, bin.radialElement, state.crystalIDs1.data(), state.crystalIDs2.data());
  if (nbLORs == 0) return {oBinSkip::kNoLOR, 0, 0};
  return {oBinSkip::kNone, nbLORs, EventSize(run.layout, run.histogramOutput, nbLORs)};
}

// ---- One bin -------------------------------------------------------------

// Counts and scatter rates of every sinogram TOF bin into the thread's
// buffers; returns the sum of the scatter rates (float32, in TOF order).
float FillTofValues(const ConversionRun& run, oThreadState& state, const oBinAddress& bin, float normalization,
                    float& randomRate) {
  const oSinoModeCreation& c = *run.conversion;
  const int s = bin.sinogram;
  const int v = bin.view;
  const int e = bin.radialElement;
  float* counts = state.counts.data();
  float* scatter = state.scatter.data();
  for (int tof = 0; tof < run.nbTOFBins; ++tof) {
    if (c.hasNetTrues) {
      counts[tof] = c.netTruesPerTOF.At(tof, s, v, e);
    } else if (c.hasPrompts) {
      counts[tof] = c.promptsPerTOF.At(tof, s, v, e);
    } else {
      counts[tof] = 1.0f;  // float sinogram input: its values take the scatter slots
    }
  }
  randomRate = c.ComputeRandomRate(e, v, s);
  float scatterTotal = 0.0f;
  for (int tof = 0; tof < run.nbTOFBins; ++tof) {
    float rate = 0.0f;
    if (c.hasFloatSinogram && !c.hasNetTrues && !c.hasPrompts) {
      rate = c.floatSinogramPerTOF.At(tof, s, v, e);
    } else if (normalization > 0.0f) {
      rate = c.ComputeScatterRate(e, v, s, tof) / normalization;
    }
    scatter[tof] = rate;
    scatterTotal = scatterTotal + rate;
  }
  return scatterTotal;
}

size_t EncodeHistogram(const ConversionRun& run, const oThreadState& state, const oBinAddress& bin,
                       const oHistogramEventValues& base, unsigned char* out) {
  const oSinoModeCreation& c = *run.conversion;
  oHistogramEventValues event = base;
  if (c.hasAttenuation)
    event.acf = run.useACFSinogram ? c.ACFSinogram.At(bin.sinogram, bin.view, bin.radialElement)
                                   : MeanLineACF(c, event.nbLORs, event.crystalID1, event.crystalID2);
  event.counts = state.counts.data();
  event.scatterRates = state.scatter.data();
  return state.writer.EncodeHistogramEvent(event, out);
}

size_t EncodeIdrovan(const ConversionRun& run, oThreadState& state, const oBinAddress& bin,
                     const oHistogramEventValues& base, float scatterTotal, unsigned char* out) {
  const oSinoModeCreation& c = *run.conversion;
  int64_t totalCounts = 0;
  for (int tof = 0; tof < run.nbTOFBins; ++tof) totalCounts += TruncatedCount(state.counts[tof]);
  float* acf = state.acf.data();
  for (int l = 0; l < base.nbLORs; ++l) {
    acf[l] = run.useACFSinogram
                 ? c.ACFSinogram.At(bin.sinogram, bin.view, bin.radialElement)
                 : c.ComputeACF(static_cast<int>(base.crystalID1[l]), static_cast<int>(base.crystalID2[l]));
    if (acf[l] < 1.0f) {
      LogError(kError + "Have computed an invalid ACF (" + FormatNumber(acf[l]) + ") !");
      state.failed = 1;
    }
  }
  oIdrovanRecordValues record;
  record.counts = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(totalCounts) & 0xFFFFu));
  record.timeMs = base.timeMs;
  record.scatterRate = scatterTotal;
  record.randomRate = base.randomRate;
  record.normalization = base.normalization;
  record.nbLORs = base.nbLORs;
  record.crystalID1 = base.crystalID1;
  record.crystalID2 = base.crystalID2;
  record.acf = acf;
  return state.writer.EncodeIdrovanRecord(record, out);
}

// Computes the event of the bin at position i of the shuffled list and
// encodes it into `out`. Returns the number of LORs of the event, or 0 for
// a skipped bin (counted here); `size` gets the byte count.
int ConvertBin(const ConversionRun& run, oThreadState& state, int32_t i, unsigned char* out, size_t& size) {
  const oSinoModeCreation& c = *run.conversion;
  const oBinAddress bin = DecodeBin(c, run.shuffled[i]);
  const float normalization = c.ComputeNormalizationFactor(bin.radialElement, bin.view, bin.sinogram);
  const oBinEvent kind = ClassifyBin(run, state, bin, normalization);
  if (kind.skip != oBinSkip::kNone) {
    if (kind.skip == oBinSkip::kUnknownModel) {
      LogError(kError + "Unknown scanner model !");
      state.failed = 1;
    }
    ++state.skippedBins;
    return 0;
  }
  oHistogramEventValues event;
  event.randomRate = 0.0f;
  const float scatterTotal = FillTofValues(run, state, bin, normalization, event.randomRate);
  event.timeMs = i == 0 ? c.startTimeMs : run.laterTimeMs;
  event.normalization = normalization;
  event.nbLORs = kind.nbLORs;
  event.crystalID1 = state.crystalIDs1.data();
  event.crystalID2 = state.crystalIDs2.data();
  size = run.histogramOutput ? EncodeHistogram(run, state, bin, event, out)
                             : EncodeIdrovan(run, state, bin, event, scatterTotal, out);
  return kind.nbLORs;
}

// Writes one encoded event into the thread's part file and checks the item
// count, reporting the bin as the field-by-field writing would.
void WriteEvent(const ConversionRun& run, oThreadState& state, int32_t i, const unsigned char* bytes, size_t size,
                int nbLORs) {
  const int32_t written = run.histogramOutput ? state.writer.WriteEncodedHistogramEvent(bytes, size, nbLORs)
                                              : state.writer.WriteEncodedIdrovanRecord(bytes, size, nbLORs);
  const int32_t expected =
      run.histogramOutput ? HistogramExpectedCount(run.layout, nbLORs) : IdrovanExpectedCount(run.layout, nbLORs);
  if (written == expected) return;
  const oBinAddress bin = DecodeBin(*run.conversion, run.shuffled[i]);
  ReportWriteCheck(expected, written, bin.sinogram, bin.view, bin.radialElement);
  state.failed = 1;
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

// ---- Chunks ----------------------------------------------------------------

// Byte count of the event of the bin at position i, 0 for a bin that
// ConvertBin skips. The factor is read as ComputeNormalizationFactor gives
// it, without its trace line.
int64_t PlannedEventBytes(const ConversionRun& run, oThreadState& state, int32_t i) {
  const oSinoModeCreation& c = *run.conversion;
  const oBinAddress bin = DecodeBin(c, run.shuffled[i]);
  const float normalization =
      c.hasNormalization ? c.normalization.At(bin.sinogram, bin.view, bin.radialElement) : 1.0f;
  const oBinEvent kind = ClassifyBin(run, state, bin, normalization);
  return kind.skip == oBinSkip::kNone ? kind.bytes : 0;
}

// Counts the bytes that each chunk of thread t's share will take in the data
// file, so that every chunk's place is known before any is written.
void PlanShare(const ConversionRun& run, oThreadState& state, int t) {
  const oChunkGrid& grid = run.plan->grid;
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
      bytes += PlannedEventBytes(run, state, i);
    }
    run.plan->offsets[grid.ChunkIndex(t, k) + 1] = bytes;
  }
}

// Turns the planned byte counts of the chunks into their offsets in part
// file 0 (chunks in list order, from byte 0).
void PlaceChunks(const ConversionRun& run) {
  std::vector<int64_t>& offsets = run.plan->offsets;
  const int32_t nbChunks = run.plan->grid.TotalChunks();
  offsets[0] = 0;
  for (int32_t k = 0; k < nbChunks; ++k) offsets[k + 1] += offsets[k];
}

// Puts thread t's writer at the planned place of a chunk; 0 when it is there.
int SeekChunk(const ConversionRun& run, oThreadState& state, int t, int64_t offset) {
  if (state.writerPosition == offset) return 0;
  if (Platform_Seek64(run.parts->Writer(t), offset, SEEK_SET) == 0) return 0;
  LogError(kError + "Failed to go to byte " + std::to_string(offset) + " of output file '" +
           run.parts->WriterName(t) + "' for thread " + std::to_string(t) + " !");
  state.failed = 1;
  state.writerPosition = -1;
  return 1;
}

// Within a chunk the events are computed in increasing bin order, which
// walks the arrays forwards instead of jumping across them.
void ComputeChunkEvents(const ConversionRun& run, oThreadState& state, oThreadShare positions) {
  const int32_t first = positions.first;
  const int32_t count = positions.count;
  // Sort keys: bin index high, slot low.
  for (int32_t slot = 0; slot < count; ++slot)
    state.order[slot] =
        (static_cast<uint64_t>(static_cast<uint32_t>(run.shuffled[first + slot])) << 32) | static_cast<uint32_t>(slot);
  std::sort(state.order.begin(), state.order.begin() + count);
  for (int32_t n = 0; n < count && n < kPrefetchDistance; ++n)
    PrefetchBin(run, first + static_cast<int32_t>(state.order[n] & 0xFFFFFFFFu));
  for (int32_t n = 0; n < count; ++n) {
    if (n + kPrefetchDistance < count)
      PrefetchBin(run, first + static_cast<int32_t>(state.order[n + kPrefetchDistance] & 0xFFFFFFFFu));
    const int32_t slot = static_cast<int32_t>(state.order[n] & 0xFFFFFFFFu);
    size_t size = 0;
    state.nbLORs[slot] = ConvertBin(run, state, first + slot, &state.events[slot * run.slotSize], size);
    state.sizes[slot] = static_cast<uint32_t>(size);
  }
}

// Writes the events of a chunk in the shuffled order; returns their bytes.
int64_t WriteChunkEvents(const ConversionRun& run, oThreadState& state, oThreadShare positions) {
  int64_t bytes = 0;
  for (int32_t slot = 0; slot < positions.count; ++slot) {
    if (state.nbLORs[slot] == 0) continue;
    WriteEvent(run, state, positions.first + slot, &state.events[slot * run.slotSize], state.sizes[slot],
               state.nbLORs[slot]);
    bytes += state.sizes[slot];
  }
  return bytes;
}

// Converts chunk k of a share on thread t: the bytes are the same as
// converting position by position. In the shared part file a chunk that
// does not fill its planned place would overwrite the next one or leave a
// gap before it, so it fails the thread.
void ConvertChunk(const ConversionRun& run, oThreadState& state, int t, int share, int32_t k) {
  const oThreadShare positions = run.plan->grid.Positions(share, k);
  const int32_t index = run.plan->grid.ChunkIndex(share, k);
  const std::vector<int64_t>& offsets = run.plan->offsets;
  if (run.isSharedData && SeekChunk(run, state, t, offsets[index]) != 0) return;
  ComputeChunkEvents(run, state, positions);
  const int64_t bytes = WriteChunkEvents(run, state, positions);
  if (!run.isSharedData) return;
  const int64_t planned = offsets[index + 1] - offsets[index];
  if (bytes != planned) {
    LogError(kError + "Thread " + std::to_string(t) + " wrote " + std::to_string(bytes) + " bytes instead of the " +
             std::to_string(planned) + " planned for positions " + std::to_string(positions.first) + " to " +
             std::to_string(positions.first + positions.count - 1) + " in output file '" + run.parts->WriterName(t) +
             "' !");
    state.failed = 1;
    state.writerPosition = -1;
    return;
  }
  state.writerPosition = offsets[index + 1];
}

// The body of one thread: its own share chunk by chunk, then, when every
// thread writes into part file 0, chunks left of the other shares. Thread 0
// prints the progress of share 0.
void ConvertShares(const ConversionRun& run, oThreadState& state, int t) {
  const bool showProgress = run.conversion->verbose > 1;
  TakeChunks(
      run.plan->grid, run.plan->queues, t, run.isSharedData,
      [&](int share, int32_t k) { ConvertChunk(run, state, t, share, k); },
      [&](int32_t first, int32_t count) {
        if (showProgress) ConsoleOut(ShareProgressLines(run.nbBins, run.nbThread, first, count));
      });
}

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

// One state per thread and the chunk plan, all made before the region so
// that nothing inside it allocates. 0 on success.
int MakeThreadStates(const ConversionRun& run, const oPartFiles& parts, std::vector<oThreadState>& states,
                     oChunkPlan& plan) {
  const size_t chunkSize = static_cast<size_t>(run.chunkSize);
  try {
    states.reserve(run.nbThread);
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
    LogError(kError + "Not enough memory for the buffers of " + std::to_string(run.nbThread) + " threads !");
    return 1;
  }
  return 0;
}

// The one parallel region: the grid of the threads the region really has,
// the plan of the chunks' places when they share part file 0, then the
// conversion of every chunk.
void RunRegion(ConversionRun& run, std::vector<oThreadState>& states) {
  oChunkPlan& plan = *run.plan;
#pragma omp parallel
  {
    const int t = omp_get_thread_num();
#pragma omp single
    {
      plan.grid.Build(run.nbBins, omp_get_num_threads(), run.nbThread, run.chunkSize);
      plan.queues.Reset(plan.grid);
    }
    if (run.isSharedData) {
      PlanShare(run, states[t], t);
#pragma omp barrier
#pragma omp single
      PlaceChunks(run);
    }
    ConvertShares(run, states[t], t);
  }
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
                      bool equalNbLORs, bool histogramOutput, oPartFiles& parts, int32_t& nbEvents) {
  if (c.verbose > 1) LogInfo("  --> Process sinograms ...");
  omp_set_num_threads(nbThread);
  ConversionRun run = MakeRun(c, counts, bins, nbThread, equalNbLORs, histogramOutput);
  std::vector<oThreadState> states;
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

  const oOutputManager& output = *oOutputManager::mp_Instance;
  oPartFiles parts;
  if (parts.Open(output.GetPathPrefix(), output.GetRootName(), nbThread) != 0) return 1;

  oBinList bins;
  if (BuildBinList(*this, bins) != 0) return 1;
  if (verbose > 1) LogInfo("  --> Shuffle sinogram indices ...");
  ShuffleBinList(bins.data(), static_cast<int32_t>(bins.size()), verbose);

  int32_t nbEvents = 0;
  if (ConvertInParallel(*this, counts, bins, nbThread, equalNbLORs, histogramOutput, parts, nbEvents) != 0) return 1;

  if (verbose > 1) LogInfo("  --> Merge files ...");
  if (parts.Commit(DataFileName(output.GetPathPrefix(), output.GetRootName(), histogramOutput)) != 0) return 1;
  return WriteDataHeader(*this, counts, nbEvents, equalNbLORs, histogramOutput);
}
