#ifndef VELQOR_FUZZ_OFUZZSUPPORT_HH
#define VELQOR_FUZZ_OFUZZSUPPORT_HH

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class oSinoModeCreation;

// Helpers shared by the fuzz targets. Every target turns its input into a file
// in a scratch folder of its own process (removed at exit) and hands that file
// to the real reader, so the whole path from open to close is exercised.

// Name of the file in the scratch folder (created on first use).
std::string FuzzPath(const std::string& name);
// Writes bytes to a file of the scratch folder, replacing it.
void WriteFuzzFile(const std::string& name, const uint8_t* data, std::size_t size);
void WriteFuzzFile(const std::string& name, const std::string& bytes);

// The data files that the seed headers name, written once per process:
// "data.s" holds kFuzzDataValues float32 values (finite, NaN, infinities and
// denormals mixed), "short.s" a few values only.
const int kFuzzDataValues = 20000;
void WriteFuzzDataFiles();

// Dimensions of the small main input that the correction readers take theirs
// from: 13 TOF bins x 2 sinograms x 3 views x 4 radial elements.
const int kFuzzSinograms = 2;
const int kFuzzViews = 3;
const int kFuzzRadialElements = 4;

// A conversion object for the mCT at verbose level 2 (messages go to the
// console, which the fuzz runs close with -close_fd_mask=3).
std::unique_ptr<oSinoModeCreation> NewConversion();
// The same, with the small main input above already read by InitPrompt.
std::unique_ptr<oSinoModeCreation> NewConversionWithPrompts();

#endif
