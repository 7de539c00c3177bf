// Chunks of the thread shares and the order in which threads take them.

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <string>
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

// A chunk converted by a thread, or a range of share 0 that thread 0 reported.
struct Taken {
  int share;
  int32_t chunk;
  bool operator==(const Taken& other) const { return share == other.share && chunk == other.chunk; }
};
struct Range {
  int32_t first;
  int32_t count;
  bool operator==(const Range& other) const { return first == other.first && count == other.count; }
};

TEST(TakeChunks, ThreadZeroReportsAllOfShareZeroInOrderWhoeverConvertsIt) {
  struct Case {
    const char* name;
    int threadsInRegion;
    // Chunks of the back that other threads take before thread 0 starts.
    int takenByOthersFirst;
    std::vector<Taken> convertedByThreadZero;
    std::vector<Range> reported;
  };
  // 40 positions on 2 threads in chunks of 4: shares 0-19 and 20-39, 5 chunks each.
  const Case cases[] = {
      {"thread 0 converts its whole share", 2, 0,
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}},
       {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}}},
      // On a tie the lowest share gives its back: share 0 loses chunk 4,
      // share 1 its chunk 4, share 0 its chunk 3.
      {"others took the back of share 0", 2, 3,
       {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 2}, {1, 1}, {1, 0}},
       {{0, 4}, {4, 4}, {8, 4}, {12, 8}}},
      {"one thread in the region", 1, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8},
                                          {0, 9}},
       {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 4}}},
  };
  for (const Case& c : cases) {
    oChunkGrid grid;
    grid.Reserve(2);
    grid.Build(40, c.threadsInRegion, 2, 4);
    oChunkQueues queues;
    queues.Reserve(2);
    queues.Reset(grid);
    int share = 0;
    int32_t chunk = 0;
    for (int k = 0; k < c.takenByOthersFirst; ++k) ASSERT_TRUE(queues.TakeBack(share, chunk)) << c.name;
    std::vector<Taken> converted;
    std::vector<Range> reported;
    TakeChunks(
        grid, queues, 0, true, [&](int s, int32_t k) { converted.push_back({s, k}); },
        [&](int32_t first, int32_t count) { reported.push_back({first, count}); });
    EXPECT_TRUE(converted == c.convertedByThreadZero) << c.name;
    EXPECT_TRUE(reported == c.reported) << c.name;
  }
}

TEST(TakeChunks, OtherThreadsReportNothingAndHelpOnlyWhenAsked) {
  oChunkGrid grid;
  grid.Reserve(2);
  grid.Build(40, 2, 2, 4);
  oChunkQueues queues;
  queues.Reserve(2);
  queues.Reset(grid);
  std::vector<Taken> converted;
  int reports = 0;
  TakeChunks(
      grid, queues, 1, false, [&](int s, int32_t k) { converted.push_back({s, k}); },
      [&](int32_t, int32_t) { ++reports; });
  const std::vector<Taken> ownShare = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
  EXPECT_TRUE(converted == ownShare);
  EXPECT_EQ(reports, 0);
  // A thread beyond the region's takes nothing.
  converted.clear();
  grid.Build(40, 1, 2, 4);
  queues.Reset(grid);
  TakeChunks(
      grid, queues, 1, true, [&](int s, int32_t k) { converted.push_back({s, k}); }, [&](int32_t, int32_t) {});
  EXPECT_TRUE(converted.empty());
}

std::string ProgressLine(int64_t value) {
  return std::string(57, '\b') + "      bins to be treated: " + std::to_string(value) + "             ";
}

TEST(ShareProgressLines, EveryMultipleOf5000InTheRange) {
  struct Case {
    const char* name;
    int32_t nbBins;
    int nbThread;
    int32_t first;
    int32_t count;
    std::vector<int64_t> values;
  };
  const Case cases[] = {
      {"20000 bins on 2 threads: share 0", 20000, 2, 0, 10000, {20000, 10000}},
      {"a chunk from position 0", 20000, 2, 0, 1, {20000}},
      {"a chunk between multiples", 20000, 2, 1, 4999, {}},
      {"a chunk ending just after a multiple", 20000, 2, 4000, 1001, {10000}},
      {"a chunk ending on a multiple", 20000, 2, 4000, 1000, {}},
      {"18 bins on 6 threads", 18, 6, 0, 3, {18}},
      {"one thread, 41.7 million bins", 41731200, 1, 41725000, 6200, {6200, 1200}},
      {"nothing", 100, 1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (int64_t value : c.values) expected += ProgressLine(value);
    EXPECT_EQ(ShareProgressLines(c.nbBins, c.nbThread, c.first, c.count), expected) << c.name;
  }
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
