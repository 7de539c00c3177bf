#ifndef VELQOR_FRAME_ONUMBERPARSE_HH
#define VELQOR_FRAME_ONUMBERPARSE_HH

#include <cstdint>
#include <string>

// The one conversion of number texts for every reader of the program: the
// command line, the sinogram headers and the list-mode headers.

// Number conversions without error detection: leading white space skipped
// (as the C library's conversions do), an optional sign, then digits (and for
// decimals an optional point and an exponent with at least one digit), ending
// at the first other character. Text that does not begin with a number gives
// 0; decimals know no "inf", "nan" or hexadecimal forms, so both builds read
// the same values. Integers out of range saturate at the 64-bit limits; the
// 32-bit form keeps the low 32 bits, the same on every platform.
int64_t ParseHeaderInt64(const std::string& text);
int32_t ParseHeaderInt32(const std::string& text);
double ParseHeaderDouble(const std::string& text);

// Truncation toward zero into a 64-bit integer; NaN and values out of range
// give INT64_MIN, as the x86-64 conversion instruction does on both builds.
int64_t TruncateToInt64(double value);

#endif
