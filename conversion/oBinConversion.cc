// The conversion of one thread: each bin of a chunk is classified, its
// values computed and its event encoded in bin order, then the events are
// written in the shuffled order at the chunk's planned place.

#include "oBinConversion.hh"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oPartFiles.hh"
#include "oPlatform.hh"
#include "oRayTracing.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace {

const std::string kError = "***** oSinoModeCreation::ProcessListMode() -> ";
const int32_t kPrefetchDistance = 8;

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

// Reports the exception that stopped thread t; call from a handler. It runs
// inside the region, so nothing may leave it: a report whose text cannot be
// made or written is dropped, and the failure kept in the thread's state
// still fails the run.
void ReportThreadException(int t) noexcept {
  try {
    const std::string bins = "the sinogram bins of thread " + std::to_string(t);
    try {
      throw;
    } catch (const std::bad_alloc&) {
      LogError(kError + "Not enough memory to convert " + bins + " !");
    } catch (const std::exception& error) {
      LogError(kError + "Unexpected error while converting " + bins + ": " + error.what() + " !");
    } catch (...) {
      LogError(kError + "Unexpected error while converting " + bins + " !");
    }
  } catch (...) {
  }
}

// The body of one thread: its own share chunk by chunk, then, when every
// thread writes into part file 0, chunks left of the other shares. Thread 0
// prints the progress of share 0. No exception may leave the region (it
// would end the process): one that reaches here (memory that the ray
// tracer's lists cannot get as they grow with the mu-map's size, or any
// other) fails that thread, and the others finish the chunks left.
void ConvertShares(const ConversionRun& run, oThreadState& state, int t) {
  const bool showProgress = run.conversion->verbose > 1;
  try {
    TakeChunks(
        run.plan->grid, run.plan->queues, t, run.isSharedData,
        [&](int share, int32_t k) { ConvertChunk(run, state, t, share, k); },
        [&](int32_t first, int32_t count) {
          if (showProgress) ConsoleOut(ShareProgressLines(run.nbBins, run.nbThread, first, count));
        });
  } catch (...) {
    state.failed = 1;
    ReportThreadException(t);
  }
}

}  // namespace

std::string BinText(int a, int b, int c) {
  return "[" + std::to_string(a) + ";" + std::to_string(b) + ";" + std::to_string(c) + "]";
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
