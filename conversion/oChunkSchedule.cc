/*
 * Splits a list of positions into contiguous shares, cuts each share into chunks and hands the
 * chunks out under one lock. Reserve must come first, since Build and Reset write into the vectors
 * by index, and Reset reads its chunk counts from a grid already built. Taking from the front
 * raises next_ and taking from the back lowers end_, so a share is used up when the two meet.
 */
#include "oChunkSchedule.hh"

namespace {

const int32_t kProgressStep = 5000;

}  // namespace

oThreadShare ComputeThreadShare(int32_t nbBins, int32_t nbThreads, int32_t thread) {
  const int32_t quotient = nbBins / nbThreads;
  const int32_t remainder = nbBins % nbThreads;
  if (thread < remainder) return {thread * (quotient + 1), quotient + 1};
  // The remainder shifts the start past the longer shares: 10 positions on 4 threads give starts
  // 0, 3, 6, 8 and counts 3, 3, 2, 2.
  return {thread * quotient + remainder, quotient};
}

void oChunkGrid::Reserve(int nbThread) { firstChunk_.assign(static_cast<size_t>(nbThread) + 1, 0); }

void oChunkGrid::Build(int32_t nbBins, int nbThreadsInRegion, int nbThread, int32_t chunkSize) {
  nbBins_ = nbBins;
  threads_ = nbThreadsInRegion < nbThread ? nbThreadsInRegion : nbThread;
  chunkSize_ = chunkSize;
  firstChunk_[0] = 0;
  for (int t = 0; t < threads_; ++t) {
    const int32_t count = ComputeThreadShare(nbBins, threads_, t).count;
    // Rounds up, so 3 positions in chunks of 2 make 2 chunks and an empty share makes none.
    firstChunk_[t + 1] = firstChunk_[t] + (count + chunkSize - 1) / chunkSize;
  }
}

oThreadShare oChunkGrid::Positions(int share, int32_t k) const {
  const oThreadShare whole = ComputeThreadShare(nbBins_, threads_, share);
  const int32_t first = whole.first + k * chunkSize_;
  const int32_t left = whole.first + whole.count - first;
  return {first, left < chunkSize_ ? left : chunkSize_};
}

int64_t oChunkGrid::LargestTotal(int32_t nbBins, int nbThread, int32_t chunkSize) {
  return int64_t{nbBins} / chunkSize + nbThread;
}

void oChunkQueues::Reserve(int nbThread) {
  next_.assign(nbThread, 0);
  end_.assign(nbThread, 0);
}

void oChunkQueues::Reset(const oChunkGrid& grid) {
  std::lock_guard<std::mutex> hold(lock_);
  // Covers every reserved queue, so shares beyond the grid's threads become empty and TakeBack
  // passes over them.
  for (size_t t = 0; t < next_.size(); ++t) {
    next_[t] = 0;
    end_[t] = static_cast<int>(t) < grid.Threads() ? grid.NbChunks(static_cast<int>(t)) : 0;
  }
}

bool oChunkQueues::TakeFront(int share, int32_t& chunk) {
  std::lock_guard<std::mutex> hold(lock_);
  if (next_[share] >= end_[share]) return false;
  chunk = next_[share]++;
  return true;
}

bool oChunkQueues::TakeBack(int& share, int32_t& chunk) {
  std::lock_guard<std::mutex> hold(lock_);
  int32_t most = 0;
  for (size_t t = 0; t < next_.size(); ++t) {
    if (end_[t] - next_[t] > most) {
      most = end_[t] - next_[t];
      share = static_cast<int>(t);
    }
  }
  if (most == 0) return false;
  // end_ is exclusive, so it is lowered before use.
  chunk = --end_[share];
  return true;
}

std::string ShareProgressLines(int32_t nbBins, int nbThread, int32_t first, int32_t count) {
  static const std::string kBackspaces(57, '\b');
  std::string lines;
  const int64_t end = int64_t{first} + count;
  // Rounds first up to a multiple of the step: 5001 starts at 10000, while 5000 stays.
  for (int64_t i = (int64_t{first} + kProgressStep - 1) / kProgressStep * kProgressStep; i < end; i += kProgressStep)
    lines += kBackspaces + "      bins to be treated: " + std::to_string(int64_t{nbBins} - i * nbThread) +
             "             ";
  return lines;
}
