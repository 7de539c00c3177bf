/*
 * Gives tests temporary folders, captured output, raw file access and ready-made acquisitions. The
 * folder and the capture are tied to scope: the constructor sets them up and the destructor undoes
 * them. Captured text can be read only after Stop(), and HasLine() then compares it line by line
 * through SplitOutputLines(). An acquisition starts as a spec, which WriteAcquisition() turns into
 * files in a given folder.
 */
#include "VelqorTestSupport.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "oBinShuffle.hh"
#include "oPlatform.hh"

oTestFolder::oTestFolder() {
  static std::atomic<int> counter{0};
  std::string name = "velqor";
  // Null when no test is running; the name then stays "velqor" plus the process and counter.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr) name += std::string("_") + info->test_suite_name() + "_" + info->name();
  // Parameterized tests have "/" in their names, which would otherwise make nested folders:
  // "Suite/Test/0" becomes "Suite_Test_0".
  for (char& c : name) {
    const bool isPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!isPlain) c = '_';
  }
  name += "_" + std::to_string(Platform_ProcessId()) + "_" + std::to_string(counter++);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  // With an error code these calls do not throw, so a folder that cannot be made shows only when a
  // test uses it.
  std::error_code code;
  std::filesystem::remove_all(path, code);
  std::filesystem::create_directories(path, code);
  m_path = path.generic_string();
}

oTestFolder::~oTestFolder() {
  std::error_code code;
  std::filesystem::remove_all(std::filesystem::path(m_path), code);
}

oCapturedOutput::oCapturedOutput() {
  // Text still buffered from before would otherwise be flushed into the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  m_isCapturing = true;
}

oCapturedOutput::~oCapturedOutput() { Stop(); }

void oCapturedOutput::Stop() {
  // The destructor calls this again after an explicit Stop(); the flag keeps the texts already
  // fetched.
  if (!m_isCapturing) return;
  m_isCapturing = false;
  m_out = testing::internal::GetCapturedStdout();
  m_err = testing::internal::GetCapturedStderr();
}

std::vector<std::string> SplitOutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  // Keeps a last line without a line end: "a\n\nb" gives "a", "" and "b", while "a\n" gives only
  // "a".
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& candidate : SplitOutputLines(text)) {
    if (candidate == line) return true;
  }
  return false;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int WriteRawFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  if (!file.is_open()) return 1;
  file << text;
  // Closing flushes the buffer, so a late write error still reaches the check below.
  file.close();
  return file.fail() ? 1 : 0;
}

int WriteFloats(const std::string& path, const std::vector<float>& values) { return WriteFloatFile(path, values); }

oAcquisitionSpec TinyAcquisitionSpec() {
  oAcquisitionSpec spec;
  spec.nbTOFBins = 13;
  spec.nbSinograms = 3;
  spec.nbViews = 4;
  spec.nbRadialElements = 5;
  spec.nbPlanes = 109;
  spec.duration = 600;
  spec.seed = 7;
  return spec;
}

oAcquisitionSpec SmallAcquisitionSpec(int seed) {
  oAcquisitionSpec spec;
  spec.nbSinograms = 24;
  spec.nbViews = 6;
  spec.nbRadialElements = 30;
  spec.startTime = 12;
  spec.duration = 600;
  spec.seed = seed;
  spec.withRandoms = true;
  spec.withScatter = true;
  spec.withNormalization = true;
  spec.withACF = true;
  return spec;
}

oAcquisitionFiles WriteAcquisition(const std::string& folder, const oAcquisitionSpec& spec) {
  oAcquisitionFiles files;
  std::string error;
  // A failed expectation does not end the test, so the caller still gets files back.
  EXPECT_EQ(oAcquisitionGenerator(spec).WriteAll(folder, files, error), 0) << error;
  return files;
}

std::vector<int32_t> ShuffledOrder(int32_t nbBins, int seed) {
  // Must come before the shuffle, so that equal seeds repeat the order.
  Platform_SeedRandom(static_cast<uint32_t>(seed));
  std::vector<int32_t> bins(nbBins);
  std::iota(bins.begin(), bins.end(), 0);
  ShuffleBinList(bins.data(), nbBins, 0);
  return bins;
}
