#ifndef VELQOR_CONVERSION_OCHUNKSCHEDULE_HH
#define VELQOR_CONVERSION_OCHUNKSCHEDULE_HH

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The contiguous share of thread t among T threads for N positions:
// q = N / T and r = N mod T; threads below r take q + 1 positions from
// t x (q + 1), the others q positions from t x q + r.
struct oThreadShare {
  int32_t first;
  int32_t count;
};
oThreadShare ComputeThreadShare(int32_t nbBins, int32_t nbThreads, int32_t thread);

// The chunks of the shares, for one region of `threads` threads: share t is
// the contiguous part of the shuffled list that thread t converts
// (ComputeThreadShare), cut into chunks of chunkSize positions, the last one
// of a share shorter. Chunks are numbered share after share, in list order.
class oChunkGrid {
 public:
  // Sizes the grid for up to nbThread shares; Build then allocates nothing,
  // so that it can run inside the parallel region.
  void Reserve(int nbThread);
  // Shares of min(nbThreadsInRegion, nbThread) threads over nbBins positions.
  void Build(int32_t nbBins, int nbThreadsInRegion, int nbThread, int32_t chunkSize);

  int Threads() const { return threads_; }
  int32_t NbChunks(int share) const { return firstChunk_[share + 1] - firstChunk_[share]; }
  // Number of chunk k of a share among all chunks.
  int32_t ChunkIndex(int share, int32_t k) const { return firstChunk_[share] + k; }
  int32_t TotalChunks() const { return firstChunk_[threads_]; }
  // Positions [first, first + count) of chunk k of a share.
  oThreadShare Positions(int share, int32_t k) const;

  // Bound on TotalChunks for any region of up to nbThread threads: each
  // share has at most one chunk more than its whole chunks.
  static int64_t LargestTotal(int32_t nbBins, int nbThread, int32_t chunkSize);

 private:
  int32_t nbBins_ = 0;
  int threads_ = 0;
  int32_t chunkSize_ = 1;
  std::vector<int32_t> firstChunk_;  // per share, then the number of chunks
};

// Who converts which chunk. Each thread converts the chunks of its own share
// from the front; a thread that has finished its share takes the last chunk
// left of the share with the most chunks left, so that a slow core does not
// hold the others up. Every chunk is taken once. Safe to call from all the
// threads of a region at once.
class oChunkQueues {
 public:
  // Sizes the queues for up to nbThread shares (allocates; Reset does not).
  void Reserve(int nbThread);
  // Every chunk of the grid's shares left to take.
  void Reset(const oChunkGrid& grid);
  // The next chunk of `share` from the front; false when none is left.
  bool TakeFront(int share, int32_t& chunk);
  // The last chunk left of the share with the most chunks left (the lowest
  // share on a tie); false when no chunk is left at all.
  bool TakeBack(int& share, int32_t& chunk);

 private:
  std::mutex lock_;
  std::vector<int32_t> next_;
  std::vector<int32_t> end_;
};

// The chunks that thread t of a region converts, in the order it takes
// them: those of its own share from the front, then, when `helps`, the last
// chunk left of the share with the most left, until none is left.
// convert(share, k) converts chunk k of a share.
//
// Thread 0 also tells the progress of share 0, in list order:
// report(first, count) for the positions of each chunk of share 0 that it
// converts, and, once its front queue is empty, for all the positions of
// share 0 after them, which other threads took from the back. So every
// position of share 0 is reported once and in order, whoever converts it.
template <typename Convert, typename Report>
void TakeChunks(const oChunkGrid& grid, oChunkQueues& queues, int t, bool helps, Convert&& convert,
                Report&& report) {
  if (t >= grid.Threads()) return;
  int32_t chunk = 0;
  int32_t taken = 0;
  while (queues.TakeFront(t, chunk)) {
    convert(t, chunk);
    if (t == 0) {
      const oThreadShare positions = grid.Positions(0, chunk);
      report(positions.first, positions.count);
    }
    ++taken;
  }
  if (t == 0 && taken < grid.NbChunks(0)) {
    const oThreadShare last = grid.Positions(0, grid.NbChunks(0) - 1);
    const int32_t first = grid.Positions(0, taken).first;
    report(first, last.first + last.count - first);
  }
  if (!helps) return;
  int share = 0;
  while (queues.TakeBack(share, chunk)) convert(share, chunk);
}

// The console progress lines of positions [first, first + count) of share
// 0: for each position i that is a multiple of 5000, in order, 57
// backspaces, "      bins to be treated: ", nbBins - i x nbThread and 13
// blanks. Empty when no such position is in the range.
std::string ShareProgressLines(int32_t nbBins, int nbThread, int32_t first, int32_t count);

#endif
