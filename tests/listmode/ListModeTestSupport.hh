#ifndef VELQOR_TESTS_LISTMODE_LISTMODETESTSUPPORT_HH
#define VELQOR_TESTS_LISTMODE_LISTMODETESTSUPPORT_HH

// Helpers shared by the list-mode tests: a private temporary folder per test,
// a log file for the message sink, console capture and record bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oMessage.hh"
#include "oOutputManager.hh"
#include "oPlatform.hh"

namespace listmode_test {

namespace fs = std::filesystem;

struct Lor {
  uint32_t id1;
  uint32_t id2;
  float acf;
};

template <typename T>
void Append(std::string& bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  bytes.append(raw, sizeof(T));
}

// One record as the format lays it out, with `dummies` dummy LORs at its end.
inline std::string RecordBytes(int16_t counts, uint32_t timeMs, float scatter, float random, float norm,
                               const std::vector<Lor>& lors, int dummies = 0, int declaredNbLORs = -1) {
  std::string bytes;
  Append(bytes, counts);
  Append(bytes, timeMs);
  Append(bytes, scatter);
  Append(bytes, random);
  Append(bytes, norm);
  Append(bytes, static_cast<uint16_t>(declaredNbLORs < 0 ? lors.size() : declaredNbLORs));
  for (const Lor& lor : lors) {
    Append(bytes, lor.id1);
    Append(bytes, lor.id2);
    Append(bytes, lor.acf);
  }
  for (int k = 0; k < dummies; ++k) {
    Append(bytes, uint32_t{0});
    Append(bytes, uint32_t{0});
    Append(bytes, -1.0f);
  }
  return bytes;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own folder and its own log, and leaves nothing behind.
// The console precision is process-wide, so every test starts it at six.
class ListModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir = fs::temp_directory_path() /
          ("velqor_lm_" + std::to_string(Platform_ProcessId()) + "_" + std::to_string(counter++) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    manager = std::make_unique<oOutputManager>("___NO_LOG___", 0);
    manager->GetLogStream().open(dir / "run.log", std::ios::out | std::ios::trunc);
    SetConsolePrecision(6);
  }

  void TearDown() override {
    manager.reset();
    SetConsolePrecision(6);
    std::error_code error;
    fs::remove_all(dir, error);
  }

  // Paths handed to the list-mode classes use "/" on every platform, the only
  // folder separator of the header's data path rule.
  std::string PathOf(const std::string& name) const { return (dir / name).generic_string(); }

  std::string Log() {
    manager->GetLogStream().flush();
    return ReadBytes(dir / "run.log");
  }

  fs::path dir;
  std::unique_ptr<oOutputManager> manager;
};

// Runs body with standard output and standard error captured.
struct Captured {
  std::string out;
  std::string err;
};

template <typename Body>
Captured Capture(Body body) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  body();
  Captured captured;
  captured.err = ::testing::internal::GetCapturedStderr();
  captured.out = ::testing::internal::GetCapturedStdout();
  return captured;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace listmode_test

#endif
