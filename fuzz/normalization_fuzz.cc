// Fuzz target: the input is a normalization sinogram header; InitNormalization reads it and the
// data file it names (the seeds name data.s or short.s beside it).
#include <cstddef>
#include <cstdint>

#include "oFuzzSupport.hh"
#include "oSinoModeCreation.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<oSinoModeCreation> conversion = NewConversionWithPrompts();
  WriteFuzzFile("header.hdr", data, size);
  conversion->InitNormalization(FuzzPath("header.hdr"));
  return 0;
}
