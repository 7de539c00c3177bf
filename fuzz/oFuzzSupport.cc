/*
 * Gives the fuzz targets a scratch folder per process and a small valid input to build on. The
 * first path asked for creates the folder and clears those of ended processes; later calls reuse
 * it. NewConversion writes the shared data files before it builds its object, and
 * NewConversionWithPrompts then reads main.hdr from that set, so a target can start with either. A
 * file that cannot be opened, or a main header that is refused, aborts the process instead of
 * returning an error.
 */
#include "oFuzzSupport.hh"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "oFileCloser.hh"
#include "oSinoModeCreation.hh"

namespace {

const int kFuzzVerbose = 2;

void RemoveScratchFolder();

const char kFolderPrefix[] = "velqor_fuzz_";

// libFuzzer ends its processes with _Exit, past every exit handler: the
// folders of processes that are gone are removed here instead.
void RemoveFoldersOfEndedProcesses(const std::filesystem::path& temp) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, sizeof(kFolderPrefix) - 1, kFolderPrefix) != 0) continue;
    // The tail of the name is the process number: "velqor_fuzz_4321" gives 4321, while a tail
    // without digits gives 0 and is passed over below. sizeof counts the closing null character,
    // hence the - 1.
    const long pid = std::strtol(name.c_str() + sizeof(kFolderPrefix) - 1, nullptr, 10);
    // Signal 0 delivers nothing and just checks that the process exists. ESRCH alone proves it
    // gone; a refusal such as EPERM means it still runs, so its folder stays. The pid > 0 test
    // comes first because kill takes 0 and negative numbers as process groups.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    RemoveFoldersOfEndedProcesses(temp);
    const std::filesystem::path made = temp / (kFolderPrefix + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    std::atexit(RemoveScratchFolder);
    return made;
  }();
  return folder;
}

void RemoveScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

void WriteFloats(const std::string& name, const std::vector<float>& values) {
  oFileHandle file(std::fopen(FuzzPath(name).c_str(), "wb"));
  if (!file) std::abort();
  std::fwrite(values.data(), sizeof(float), values.size(), file.get());
}

}  // namespace

std::string FuzzPath(const std::string& name) { return (ScratchFolder() / name).string(); }

void WriteFuzzFile(const std::string& name, const uint8_t* data, std::size_t size) {
  oFileHandle file(std::fopen(FuzzPath(name).c_str(), "wb"));
  if (!file) std::abort();
  // An empty input still leaves an empty file, since opening with "wb" has already truncated it.
  if (size > 0) std::fwrite(data, 1, size, file.get());
}

void WriteFuzzFile(const std::string& name, const std::string& bytes) {
  WriteFuzzFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void WriteFuzzDataFiles() {
  static bool isWritten = false;
  if (isWritten) return;
  // Values that the arithmetic after reading must survive: the readers take
  // them as they stand.
  const float specials[] = {1.0f,
                            0.0f,
                            -1.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            2.5f,
                            1.0e-3f};
  std::vector<float> values(kFuzzDataValues);
  // The ten specials repeat through the file: value 13 is specials[3], a NaN.
  for (int i = 0; i < kFuzzDataValues; ++i) values[i] = specials[i % 10];
  WriteFloats("data.s", values);
  WriteFloats("short.s", std::vector<float>(5, 1.0f));
  // The small main input of NewConversionWithPrompts.
  WriteFloats("main.s", std::vector<float>(13 * kFuzzSinograms * kFuzzViews * kFuzzRadialElements, 2.0f));
  // The matrix sizes must agree with main.s: 13 x 2 x 3 x 4 = 312 floats, or 1248 bytes. The
  // counts agree too: 150 prompts less 50 randoms leave 100 net trues.
  WriteFuzzFile("main.hdr",
                "!INTERFILE:=\n"
                "isotope name:=F-18\n"
                "name of data file:=main.s\n"
                "matrix size[1]:=" + std::to_string(kFuzzRadialElements) + "\n"
                "matrix size[2]:=" + std::to_string(kFuzzViews) + "\n"
                "matrix size[3]:=" + std::to_string(kFuzzSinograms) + "\n"
                "axial compression:=11\n"
                "maximum ring difference:=49\n"
                "%total net trues:=100\n"
                "total prompts:=150\n"
                "%total randoms:=50\n"
                "image duration (sec):=10\n"
                "image relative start time (sec):=0\n");
  isWritten = true;
}

std::unique_ptr<oSinoModeCreation> NewConversion() {
  WriteFuzzDataFiles();
  return std::make_unique<oSinoModeCreation>("mct", 1, true, 1, kFuzzVerbose, 1.0);
}

std::unique_ptr<oSinoModeCreation> NewConversionWithPrompts() {
  std::unique_ptr<oSinoModeCreation> conversion = NewConversion();
  if (conversion->InitPrompt(FuzzPath("main.hdr")) != 0) std::abort();
  // What InitInputFiles marks once the main input is read: the correction
  // readers refuse to run before it.
  conversion->hasInputCounts = true;
  return conversion;
}
