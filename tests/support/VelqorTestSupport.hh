#ifndef VELQOR_TESTS_VELQORTESTSUPPORT_HH
#define VELQOR_TESTS_VELQORTESTSUPPORT_HH

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "oAcquisitionGenerator.hh"

// Helpers shared by the tests of every subsystem.

// A folder of its own for one test, under the system's temporary folder, named
// after the test, the process and a counter; removed with its content when the
// object goes. Paths use "/" on every platform.
class oTestFolder {
 public:
  oTestFolder();
  ~oTestFolder();
  oTestFolder(const oTestFolder&) = delete;
  oTestFolder& operator=(const oTestFolder&) = delete;

  const std::string& Path() const { return m_path; }
  // Path() + "/" + name
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Captures what is written to standard output and standard error between its
// construction and Stop().
class oCapturedOutput {
 public:
  oCapturedOutput();
  ~oCapturedOutput();
  void Stop();
  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  bool m_isCapturing = false;
  std::string m_out;
  std::string m_err;
};

// Reads back packed little-endian fields of a data file, one after the
// other; a field past the end reads as 0 (and still moves the offset).
class ByteReader {
 public:
  explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  T Next() {
    T value{};
    if (offset_ + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    return value;
  }
  size_t offset() const { return offset_; }

 private:
  const std::string& bytes_;
  size_t offset_ = 0;
};

// The lines of a text, without their line ends ("\r" included).
std::vector<std::string> SplitOutputLines(const std::string& text);
// True when one line of text is exactly line.
bool HasLine(const std::string& text, const std::string& line);

// Whole content of a file ("" when it cannot be read), read in binary.
std::string ReadFileBytes(const std::string& path);
// Writes text as it stands (binary, no line-end translation). Returns 0 or 1.
int WriteRawFile(const std::string& path, const std::string& text);
// Writes float32 values. Returns 0 or 1.
int WriteFloats(const std::string& path, const std::vector<float>& values);

// A tiny acquisition: 13 TOF bins, 3 sinograms, 4 views, 5 radial elements,
// 109 scatter planes, 600 s, seeded values, randoms, scatter and normalization.
oAcquisitionSpec TinyAcquisitionSpec();
// A small acquisition of the mCT tables' shape: 24 sinograms, 6 views and 30
// radial elements, all 13 TOF bins and the 109 scatter planes, start 12 s,
// 600 s, randoms, scatter, normalization and an ACF sinogram.
oAcquisitionSpec SmallAcquisitionSpec(int seed);
// Writes the acquisition of spec into folder; a failure fails the test.
oAcquisitionFiles WriteAcquisition(const std::string& folder, const oAcquisitionSpec& spec);

// The linear bin indices 0 to nbBins - 1 in the shuffled order that a seed
// gives, drawn as the conversion draws them (it reseeds the generator).
std::vector<int32_t> ShuffledOrder(int32_t nbBins, int seed);

#endif
