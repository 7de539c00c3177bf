#ifndef VELQOR_FRAME_ONUMBERFORMAT_HH
#define VELQOR_FRAME_ONUMBERFORMAT_HH

#include <string>

// Every number of every message, log line and text header goes through here:
// the general format with `precision` significant digits (the C "%g" rules:
// exponent form for large and small magnitudes, trailing zeros dropped), with
// at least two exponent digits on every platform ("1e+06", "1.5e-07").
// A float argument is printed as the double it widens to.
std::string FormatNumber(double value, int precision = 6);

#endif
