/*
 * Gives the scanner tests scratch folders, a temporary change of working directory and captured
 * console output. The two folder classes do their work in the constructor and undo it in the
 * destructor, so a test that stops early through a fatal assertion still cleans up. Both are
 * non-copyable, because a copy would undo the same change twice.
 */
#ifndef VELQOR_TESTS_SCANNER_SCANNERTESTSUPPORT_HH
#define VELQOR_TESTS_SCANNER_SCANNERTESTSUPPORT_HH

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "oPlatform.hh"

namespace scanner_test {

// A folder of its own for one test, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    // Needs a running test: outside one, current_test_info() is null. One test should hold one
    // folder at a time, since a second would get the same path and empty it.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "velqor_scanner_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                       std::to_string(Platform_ProcessId());
    // Names of parameterized tests contain '/', which would otherwise split the name into nested
    // folders.
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::error_code error;
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(path_, error);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  std::string WriteText(const std::string& name, const std::string& text) const {
    const std::string file = File(name);
    // The stream closes on return, so the caller can read the whole text at once.
    std::ofstream out(file);
    out << text;
    return file;
  }

  std::string WriteZeroBytes(const std::string& name, size_t size) const {
    const std::string file = File(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const std::string zeros(size, '\0');
    if (out != nullptr) {
      std::fwrite(zeros.data(), 1, zeros.size(), out);
      std::fclose(out);
    }
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Runs in another working directory and returns to the first one.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() {
    // The error code overload keeps the destructor from throwing.
    std::error_code error;
    std::filesystem::current_path(previous_, error);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Console text without the carriage returns that a text-mode console adds.
inline std::string WithoutCarriageReturns(std::string text) {
  std::string result;
  for (char c : text)
    if (c != '\r') result += c;
  return result;
}

// Captures what a piece of code writes to standard output and error.
struct CapturedOutput {
  std::string out;
  std::string err;
};

// Calls must not be nested: GoogleTest allows one active capture per stream.
template <typename Action>
CapturedOutput Capture(Action action) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  action();
  CapturedOutput captured;
  captured.err = WithoutCarriageReturns(::testing::internal::GetCapturedStderr());
  captured.out = WithoutCarriageReturns(::testing::internal::GetCapturedStdout());
  return captured;
}

}  // namespace scanner_test

#endif
