#ifndef VELQOR_CONVERSION_OBINCONVERSION_HH
#define VELQOR_CONVERSION_OBINCONVERSION_HH

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "oChunkSchedule.hh"
#include "oHistogramEvent.hh"

class oSinoModeCreation;
class oPartFiles;

// The parallel conversion of the shuffled bins into events: what the threads
// of the one region share, what each of them owns, and the region itself.
// ProcessListMode sets both up (oSinoModeCreationProcess.cc) and hands them
// to RunRegion.

// Entries of each crystal ID buffer: more LORs than any bin can have.
const int32_t kCrystalBufferSize = 100;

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
// "[a;b;c]", the way messages show a bin or a set of dimensions.
std::string BinText(int a, int b, int c);

// The one parallel region: every thread converts its share of run.shuffled,
// chunk by chunk, into its writer, then helps with the chunks left of the
// others when they all write into part file 0. states holds one entry per
// thread asked for, each made with its writer and its buffers sized; inside
// the region only the ray tracer's per-thread lists may still grow, and a
// thread that cannot get their memory (or meets any other exception) fails
// without leaving the region. Outcomes are left in the states (failed,
// skippedBins).
void RunRegion(ConversionRun& run, std::vector<oThreadState>& states);

#endif
