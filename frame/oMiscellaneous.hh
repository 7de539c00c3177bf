#ifndef VELQOR_FRAME_OMISCELLANEOUS_HH
#define VELQOR_FRAME_OMISCELLANEOUS_HH

#include <cstdint>
#include <string>

// Free helpers owned by no class. None prints a message.

// Seeds the C library's generator once; a negative seed is replaced by the low
// 32 bits of (time in seconds x process id). Returns the seed used.
int32_t Misc_InitRandomGenerator(int32_t seed);

// The float whose four bytes are those of value in reverse order.
float Misc_EndianSwap(float value);

// Half-life (s) and branching ratio of a PET isotope; 0 when found, 1 when the
// name is not in the table (outputs then 0 and 1).
int Misc_GetIsotopeCharacteristics(const std::string& isotope, float& halfLife, float& branchingRatio);

// In-place reversal of a 3-D image (x fastest) along the axes in the name.
void Misc_FlipX(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipY(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipZ(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipXY(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipXZ(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipYZ(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipXYZ(float* image, int dimX, int dimY, int dimZ);
void Misc_FlipX(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipY(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipZ(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipXY(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipXZ(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipYZ(double* image, int dimX, int dimY, int dimZ);
void Misc_FlipXYZ(double* image, int dimX, int dimY, int dimZ);
// Applies the flip named by axes ("NONE", "X", ..., "XYZ"); any other text
// leaves the image unchanged.
void Misc_FlipImage(const std::string& axes, float* image, int dimX, int dimY, int dimZ);

// Floor, plus one when the fraction is strictly above 0.5 (compared in float).
int Round_Me(float value);

#endif
