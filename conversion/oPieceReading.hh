#ifndef VELQOR_CONVERSION_OPIECEREADING_HH
#define VELQOR_CONVERSION_OPIECEREADING_HH

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Counted reads of float32 values from an open data file: in one sequence, or
// in pieces read at once by several threads.

// Reads up to nbValues float32 values from data into values, in large blocks,
// and returns how many were read. The count equals what reading the same
// values row by row would count: once a block comes back short the file has
// ended, and every later row read would obtain nothing.
int32_t ReadFloatValues(std::FILE* data, float* values, std::size_t nbValues);

// Reads up to nbValues float32 values of the data file at path, open as data
// ("rb", at its start), into values, and returns how many were read: the count
// that ReadFloatValues(data, ...) gives. With nbThreads above 1, a regular
// file that holds every value, when they make at least two pieces, is read
// in contiguous pieces at once, one per thread, each through a handle of its
// own: the copy out of the system's cache and the first writes into the
// array's pages are spread over the threads. Anything else (a short file, a
// pipe, a device, a piece whose handle cannot be opened or placed) is read
// through data alone. data's position is left undefined. smallestPiece is
// the fewest values a piece may hold (pieces of 2 MiB or more begin on
// multiples of 2 MiB from the start of values).
constexpr std::size_t kSmallestReadPiece = std::size_t(1) << 22;  // 16 MiB
int32_t ReadFloatValuesInPieces(std::FILE* data, const std::string& path, float* values, std::size_t nbValues,
                                int nbThreads, std::size_t smallestPiece = kSmallestReadPiece);

#endif
