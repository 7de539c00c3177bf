#ifndef VELQOR_CONVERSION_OBINSHUFFLE_HH
#define VELQOR_CONVERSION_OBINSHUFFLE_HH

#include <cstdint>

// Puts the bin list into the seeded random order of the conversion, in place.
// Step i (i = 0 .. N - 2) draws g from the platform's generator and picks
// entry g mod (N - 1 - i) of the entries still in play for position i; the
// last entry in play moves into the picked one. Position N - 1 takes the one
// entry left. N - 1 draws in all, none for N <= 1. With verbose above 1 it
// prints the console-only progress lines of the shuffle.
//
// Only one array of N entries exists: the picked entries are parked at the
// end of the array (position i at N - 1 - i) and the array is reversed at the
// end, which gives exactly the order of a separate output list.
void ShuffleBinList(int32_t* bins, int32_t nbBins, int verbose);

#endif
