// Fuzz target: the input is an attenuation header; InitAttenuation reads it
// and its data file twice, once as a mu-map and once as an ACF sinogram (the
// latter shaped by the small main input).
#include <cstddef>
#include <cstdint>

#include "oAttenuationKind.hh"
#include "oFuzzSupport.hh"
#include "oSinoModeCreation.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile("header.hdr", data, size);
  for (int kind : {ATTENUATION_MU_MAP, ATTENUATION_ACF_SINOGRAM}) {
    std::unique_ptr<oSinoModeCreation> conversion = NewConversionWithPrompts();
    conversion->attenuationInputKind = kind;
    conversion->InitAttenuation(FuzzPath("header.hdr"));
  }
  return 0;
}
