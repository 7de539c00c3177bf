// Fuzz target: the input is a prompts header; the whole conversion runs on it
// as the converter runs it (normalization from data.s, the conversion table,
// the computed crystal map, two threads), writing its part files, data file
// and header into the folder "___NO_LOG___" of the working folder (the fuzz
// script runs every target in its artifact folder). Dimensions, span, maximum
// ring difference and times all come from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "oAttenuationKind.hh"
#include "oFuzzSupport.hh"
#include "oOutputManager.hh"
#include "oSinoModeCreation.hh"

namespace {

// The reserved root writes no log: the output files go to a folder of that
// name in the working folder, made here. (The working folder is not changed:
// libFuzzer names its corpus folders relative to it.)
const char kRoot[] = "___NO_LOG___";

void PrepareOutput() {
  static std::unique_ptr<oOutputManager> manager;
  if (manager) return;
  WriteFuzzDataFiles();
  std::filesystem::create_directories(kRoot);
  WriteFuzzFile("norm.hdr", "!INTERFILE:=\nname of data file:=data.s\n");
  manager = std::make_unique<oOutputManager>(kRoot, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrepareOutput();
  WriteFuzzFile("prompts.hdr", data, size);
  std::unique_ptr<oSinoModeCreation> conversion = NewConversion();
  if (conversion->InitInputFiles("", "", FuzzPath("prompts.hdr"), "", "", "", FuzzPath("norm.hdr"), "",
                                 ATTENUATION_NONE, 0.0f, false) != 0)
    return 0;
  if (conversion->InitConversionTable() != 0) return 0;
  if (conversion->InitCrystalMap("", true) != 0) return 0;
  conversion->ProcessListMode(kRoot, true, 2, true);
  return 0;
}
