// Inputs that a second handle cannot read as the first one does.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oFileCloser.hh"
#include "oPieceReading.hh"

namespace {

// Multiples of 0.5 are exact in float at these sizes and differ from each other, so a lost,
// repeated or misplaced piece fails the comparison.
std::vector<float> Ramp(std::size_t n) {
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) * 0.5f;
  return values;
}

TEST(ReadFloatValuesInPieces, FileRemovedAfterOpeningIsReadThroughTheOpenHandle) {
  oTestFolder folder;
  const std::string path = folder.File("gone.raw");
  const std::size_t n = 4000;
  ASSERT_EQ(WriteFloats(path, Ramp(n)), 0);
  oFileHandle file(std::fopen(path.c_str(), "rb"));
  ASSERT_NE(file, nullptr);
  // After unlink the open handle still reaches the data but the path no longer does, so the reader
  // cannot rely on opening the file again by name.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  std::vector<float> values(n, -1.0f);
  EXPECT_EQ(ReadFloatValuesInPieces(file.get(), path, values.data(), n, 4, 100), static_cast<int32_t>(n));
  EXPECT_EQ(values, Ramp(n));
}

TEST(ReadFloatValuesInPieces, PipeIsReadOnceInOrder) {
  oTestFolder folder;
  const std::string path = folder.File("pipe");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::size_t n = 3000;
  // Opening a FIFO blocks until its other end is opened too, so the writer needs its own thread.
  std::thread writer([&] {
    oFileHandle out(std::fopen(path.c_str(), "wb"));
    if (out == nullptr) return;
    const std::vector<float> values = Ramp(n);
    std::fwrite(values.data(), sizeof(float), n, out.get());
  });
  oFileHandle file(std::fopen(path.c_str(), "rb"));
  ASSERT_NE(file, nullptr);
  // Ten more values are asked for than the pipe delivers; the count must stop at 3000, and the
  // unread tail is cut before comparing.
  std::vector<float> values(n + 10, -1.0f);
  const int32_t count = ReadFloatValuesInPieces(file.get(), path, values.data(), n + 10, 4, 100);
  writer.join();
  EXPECT_EQ(count, static_cast<int32_t>(n));
  values.resize(n);
  EXPECT_EQ(values, Ramp(n));
}

}  // namespace
