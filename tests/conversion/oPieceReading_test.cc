/*
 * Checks that reading float values in pieces gives the same count and values as one sequential
 * read, also when the file is short, too long or ends within a value. The sequential read is first
 * tested against fixed counts and then serves as the reference for the read in pieces. ReadFile
 * runs either of them on a file just written, and Ramp fills the files with values that tell their
 * own position.
 */
#include "oPieceReading.hh"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oFileCloser.hh"

namespace {

// Value i is i + 0.25, so a piece stored at the wrong place shows. A float holds these exactly
// below 4194304 values, enough for the largest file here.
std::vector<float> Ramp(std::size_t n) {
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) + 0.25f;
  return values;
}

// What one sequential read gives: the count and the values it wrote.
struct Reading {
  int32_t count = 0;
  std::vector<float> values;
};

// nbThreads 0: one sequential read (ReadFloatValues); otherwise in pieces.
Reading ReadFile(const std::string& path, std::size_t asked, int nbThreads, std::size_t smallestPiece) {
  Reading reading;
  // Ramp gives no negative value, so an entry that was not read stays recognisable as -7.
  reading.values.assign(asked, -7.0f);
  oFileHandle file(std::fopen(path.c_str(), "rb"));
  // A file that cannot be opened gives count 0, the same as an empty one.
  if (file == nullptr) return reading;
  float* values = reading.values.data();
  reading.count = nbThreads == 0
                      ? ReadFloatValues(file.get(), values, asked)
                      : ReadFloatValuesInPieces(file.get(), path, values, asked, nbThreads, smallestPiece);
  return reading;
}

TEST(ReadFloatValues, CountsWhatTheFileHolds) {
  oTestFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t asked;
    int32_t expected;
  };
  // 39 bytes are nine whole values of 4 bytes and 3 bytes over, so the count is 9.
  const std::vector<Case> cases = {
      {"exact", std::string(40, '\0'), 10, 10},
      {"short by one value", std::string(36, '\0'), 10, 9},
      {"partial value not counted", std::string(39, '\0'), 10, 9},
      {"longer file, surplus not read", std::string(48, '\0'), 10, 10},
      {"empty file", "", 10, 0},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File("data.raw");
    ASSERT_EQ(WriteRawFile(path, c.bytes), 0);
    oFileHandle file(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(file, nullptr);
    std::vector<float> values(c.asked, -1.0f);
    EXPECT_EQ(ReadFloatValues(file.get(), values.data(), values.size()), c.expected) << c.name;
  }
}

TEST(ReadFloatValuesInPieces, GivesWhatOneSequentialReadGives) {
  struct Case {
    const char* name;
    std::size_t inFile;   // float values the file holds
    std::string tail;     // bytes after them (a partial value)
    std::size_t asked;
    int nbThreads;
    std::size_t smallestPiece;
  };
  // 1003 values in 7 pieces leave a remainder, and 64 threads with a smallest piece of 300 have
  // room for no more than 3 pieces in 1000 values.
  const std::vector<Case> cases = {
      {"one thread", 1000, "", 1000, 1, 10},
      {"two pieces", 1000, "", 1000, 2, 10},
      {"pieces that do not divide the count", 1003, "", 1003, 7, 10},
      {"more threads than pieces of the smallest size", 1000, "", 1000, 64, 300},
      {"longer file, surplus not read", 1200, "", 1000, 4, 10},
      {"file short by one value", 999, "", 1000, 4, 10},
      {"file ends inside the first piece", 100, "", 1000, 4, 10},
      {"partial last value", 999, "xy", 1000, 3, 10},
      {"empty file", 0, "", 1000, 4, 10},
      {"nothing asked", 10, "", 0, 4, 10},
  };
  oTestFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("data.raw");
    ASSERT_EQ(WriteFloats(path, Ramp(c.inFile)), 0);
    if (!c.tail.empty()) {
      // The handle closes at the end of this block, which brings the tail into the file before it
      // is read.
      oFileHandle file(std::fopen(path.c_str(), "ab"));
      ASSERT_NE(file, nullptr);
      std::fwrite(c.tail.data(), 1, c.tail.size(), file.get());
    }
    const Reading expected = ReadFile(path, c.asked, 0, 0);
    const Reading got = ReadFile(path, c.asked, c.nbThreads, c.smallestPiece);
    EXPECT_EQ(got.count, expected.count) << c.name;
    // Values past the count are left undefined; those before it must match.
    for (int32_t i = 0; i < expected.count; ++i) {
      ASSERT_EQ(got.values[i], expected.values[i]) << c.name << ", value " << i;
    }
  }
}

TEST(ReadFloatValuesInPieces, LargePiecesBeginOnLargePageBoundaries) {
  // 2.5 M values in 3 pieces of at least 512 Ki values: each piece must hold
  // the values of its own place whatever the boundaries.
  oTestFolder folder;
  const std::string path = folder.File("large.raw");
  // 5 * 524288 + 17 = 2621457 values; the odd 17 keep the end of the file off any large boundary.
  const std::size_t n = (std::size_t(5) << 19) + 17;
  ASSERT_EQ(WriteFloats(path, Ramp(n)), 0);
  // The smallest piece of 524288 floats is 2 MiB.
  const Reading got = ReadFile(path, n, 3, std::size_t(1) << 19);
  ASSERT_EQ(got.count, static_cast<int32_t>(n));
  // The full count was read, so no entry is undefined and the vectors can be compared whole.
  EXPECT_EQ(got.values, Ramp(n));
}

}  // namespace
