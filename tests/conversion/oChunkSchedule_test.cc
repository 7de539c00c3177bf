// Chunks of the thread shares and the order in which threads take them.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <vector>

#include "oChunkSchedule.hh"

namespace {

struct GridCase {
  int32_t nbBins;
  int threadsInRegion;
  int nbThread;
  int32_t chunkSize;
  // Per chunk, in chunk order: {share, first position, count}.
  std::vector<std::vector<int32_t>> chunks;
};

TEST(ChunkGrid, CutsEveryShareIntoChunksInListOrder) {
  const GridCase cases[] = {
      // Shares 3, 3, 2, 2 (positions 0-2, 3-5, 6-7, 8-9) in chunks of 2.
      {10, 4, 4, 2, {{0, 0, 2}, {0, 2, 1}, {1, 3, 2}, {1, 5, 1}, {2, 6, 2}, {3, 8, 2}}},
      // Two bins on four threads: shares 2 and 3 have no chunk.
      {2, 4, 4, 5, {{0, 0, 1}, {1, 1, 1}}},
      // The region has fewer threads than asked: the shares are those of 2.
      {7, 2, 4, 3, {{0, 0, 3}, {0, 3, 1}, {1, 4, 3}}},
      // One thread, one chunk larger than the list.
      {5, 1, 1, 8, {{0, 0, 5}}},
  };
  for (const GridCase& c : cases) {
    oChunkGrid grid;
    grid.Reserve(c.nbThread);
    grid.Build(c.nbBins, c.threadsInRegion, c.nbThread, c.chunkSize);
    std::vector<std::vector<int32_t>> chunks;
    int32_t covered = 0;
    for (int share = 0; share < grid.Threads(); ++share) {
      for (int32_t k = 0; k < grid.NbChunks(share); ++k) {
        EXPECT_EQ(grid.ChunkIndex(share, k), static_cast<int32_t>(chunks.size()));
        const oThreadShare p = grid.Positions(share, k);
        chunks.push_back({share, p.first, p.count});
        EXPECT_EQ(p.first, covered) << "chunks follow each other in list order";
        covered += p.count;
      }
    }
    EXPECT_EQ(chunks, c.chunks) << c.nbBins << " bins";
    EXPECT_EQ(covered, c.nbBins);
    EXPECT_EQ(grid.TotalChunks(), static_cast<int32_t>(c.chunks.size()));
    EXPECT_LE(grid.TotalChunks(), oChunkGrid::LargestTotal(c.nbBins, c.nbThread, c.chunkSize));
  }
}

TEST(ChunkQueues, OwnersTakeFromTheFrontOthersFromTheBackOfTheLargestRest) {
  oChunkGrid grid;
  grid.Reserve(3);
  grid.Build(30, 3, 3, 2);  // three shares of 10 positions, 5 chunks each
  oChunkQueues queues;
  queues.Reserve(3);
  queues.Reset(grid);
  int32_t chunk = -1;
  int share = -1;
  // Share 0's owner takes its first three chunks.
  for (int32_t expected : {0, 1, 2}) {
    ASSERT_TRUE(queues.TakeFront(0, chunk));
    EXPECT_EQ(chunk, expected);
  }
  // Share 0 has 2 left, shares 1 and 2 have 5: the back of share 1 first.
  ASSERT_TRUE(queues.TakeBack(share, chunk));
  EXPECT_EQ(share, 1);
  EXPECT_EQ(chunk, 4);
  ASSERT_TRUE(queues.TakeBack(share, chunk));
  EXPECT_EQ(share, 2);
  EXPECT_EQ(chunk, 4);
  // The owner of share 1 meets the stolen chunk: it stops before it.
  for (int32_t expected : {0, 1, 2, 3}) {
    ASSERT_TRUE(queues.TakeFront(1, chunk));
    EXPECT_EQ(chunk, expected);
  }
  EXPECT_FALSE(queues.TakeFront(1, chunk));
  // What is left: chunks 3-4 of share 0 and 0-3 of share 2, each once.
  std::vector<std::vector<int32_t>> taken;
  while (queues.TakeBack(share, chunk)) taken.push_back({share, chunk});
  const std::vector<std::vector<int32_t>> expected = {{2, 3}, {2, 2}, {0, 4}, {2, 1}, {0, 3}, {2, 0}};
  EXPECT_EQ(taken, expected);
  EXPECT_FALSE(queues.TakeFront(0, chunk));
  EXPECT_FALSE(queues.TakeFront(2, chunk));
}

TEST(ChunkQueues, ThreadsTakingAtOnceTakeEveryChunkOnce) {
  const int nbThread = 6;
  oChunkGrid grid;
  grid.Reserve(nbThread);
  grid.Build(100000, nbThread, nbThread, 7);
  oChunkQueues queues;
  queues.Reserve(nbThread);
  queues.Reset(grid);
  std::vector<std::vector<int32_t>> takenBy(nbThread);
#pragma omp parallel num_threads(nbThread)
  {
    const int t = omp_get_thread_num();
    if (t < grid.Threads()) {
      int32_t chunk = 0;
      int share = 0;
      while (queues.TakeFront(t, chunk)) takenBy[t].push_back(grid.ChunkIndex(t, chunk));
      while (queues.TakeBack(share, chunk)) takenBy[t].push_back(grid.ChunkIndex(share, chunk));
    }
  }
  std::vector<int> times(grid.TotalChunks(), 0);
  for (const std::vector<int32_t>& chunks : takenBy)
    for (int32_t index : chunks) ++times[index];
  for (int32_t index = 0; index < grid.TotalChunks(); ++index) EXPECT_EQ(times[index], 1) << "chunk " << index;
}

}  // namespace

TEST(ThreadShare, ContiguousSharesInThreadOrder) {
  struct Case {
    const char* name;
    int32_t bins;
    int32_t threads;
    std::vector<oThreadShare> expected;
  };
  const Case cases[] = {
      {"ten bins on four threads", 10, 4, {{0, 3}, {3, 3}, {6, 2}, {8, 2}}},
      {"two bins on four threads", 2, 4, {{0, 1}, {1, 1}, {2, 0}, {2, 0}}},
      {"one thread", 7, 1, {{0, 7}}},
      {"even split", 9, 3, {{0, 3}, {3, 3}, {6, 3}}},
  };
  for (const Case& c : cases) {
    for (int32_t t = 0; t < c.threads; ++t) {
      const oThreadShare share = ComputeThreadShare(c.bins, c.threads, t);
      EXPECT_EQ(share.first, c.expected[t].first) << c.name << " thread " << t;
      EXPECT_EQ(share.count, c.expected[t].count) << c.name << " thread " << t;
    }
  }
}
