#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

// Both builds carry a working OpenMP runtime (linked statically in the Windows
// build, so the program needs no runtime library beside it).
TEST(OpenMP, ParallelRegionRunsTheRequestedThreads) {
  omp_set_num_threads(4);
  std::vector<int> seen(4, 0);
  int team = 0;
#pragma omp parallel
  {
#pragma omp single
    team = omp_get_num_threads();
    seen[omp_get_thread_num()] = 1;
  }
  EXPECT_EQ(team, 4);
  EXPECT_EQ(seen, std::vector<int>(4, 1));
}
