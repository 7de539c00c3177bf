#ifndef VELQOR_FRAME_OATTENUATIONKIND_HH
#define VELQOR_FRAME_OATTENUATIONKIND_HH

// Which attenuation input a run has, as the command line chooses it (-a or
// -A) and the conversion reads it (attenuationInputKind).
const int ATTENUATION_NONE = -1;
const int ATTENUATION_MU_MAP = 0;
const int ATTENUATION_ACF_SINOGRAM = 1;

#endif
