#ifndef VELQOR_CONVERSION_ODATAREADING_HH
#define VELQOR_CONVERSION_ODATAREADING_HH

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "oFileCloser.hh"
#include "oSinogramArray.hh"

// The file side of the input readers of the conversion: the 32-bit value
// counts, sizing a sinogram array before its read, opening a header file for
// its key loop, and the counted read of a sinogram's raw float32 data file.
// These operations write their own LogInfo and LogError lines.

// Product of the counts in 64-bit arithmetic; true when it lies within the
// 32-bit signed range, where the readers compute their expected value counts.
bool FitsInt32Count(int64_t a, int64_t b, int64_t c, int64_t d, int32_t& product);

// Low 32 bits of the product of two 32-bit counts, as 32-bit arithmetic gives
// it, without the undefined behaviour of a signed overflow.
int32_t WrapInt32Product(int32_t a, int32_t b);

// Sizes array for a reader (values left unset, for the read that follows),
// refusing first counts whose product leaves the 32-bit range of the expected
// value count: "***** oSinoModeCreation::METHOD() -> Dimensions [A;B;C;D] of
// the NAME exceed the 32-bit value count !", then a failed allocation:
// "***** oSinoModeCreation::METHOD() -> Not enough memory for the NAME
// [A;B;C;D] !". Returns 0, or 1 after its error line.
int AllocateSinogramArray(const std::string& method, const std::string& name, oSinogramArray& array, int nbFrames,
                          int nbSinograms, int nbViews, int nbRadialElements);

// Opens the data file at dataPath "rb". When it cannot be opened: the line
// missingStart + dataPath + "' is missing or corrupted !", and an empty handle.
oFileHandle OpenDataFile(const std::string& missingStart, const std::string& dataPath);

// What a sinogram reader writes around the reading of its data file.
struct oDataFileTexts {
  std::string method;            // the reader's method name, for the short-data line
  std::string missingDataStart;  // the missing-data line up to the data path
  std::string readingStart;      // the reading line up to the data path
};

// Opens the data file "rb" (the missing-data line and 1 when it cannot be),
// writes the reading line above verbose 1, reads every value of the array
// (ReadFloatValuesInPieces with nbThreads), closes the file and compares the
// count with expected (the short-data line and 1 when they differ). Values
// the file did not hold stay unset. Returns 0 when the count matches.
int ReadSinogramDataFile(const oDataFileTexts& texts, const std::string& dataPath, oSinogramArray& array,
                         int32_t expected, int verbose, int nbThreads);

// Reads the data file that the header at headerPath names (dataFileName, by
// ResolveDataFilePath) into array with ReadSinogramDataFile, expecting every
// value of the array's shape: frames x sinograms x views x radial elements,
// the 32-bit product that AllocateSinogramArray checked. Returns 0 when the
// count matches.
int ReadSinogramDataOfHeader(const oDataFileTexts& texts, const std::string& headerPath,
                             const std::string& dataFileName, oSinogramArray& array, int verbose, int nbThreads);

// A reader's key loop over an open header; returns the key count.
using oHeaderKeysParser = std::function<int(std::istream& header)>;

// Opens the header at headerPath as a text stream (when it cannot be opened:
// missingHeaderStart, the path and "' is missing or corrupted !", and 1),
// writes "  --> Reading header file 'PATH' ..." above verbose 1, runs
// parseKeys over it and closes it. Returns 0 with the key count in count.
int ReadHeaderFile(const std::string& headerPath, const std::string& missingHeaderStart, int verbose,
                   const oHeaderKeysParser& parseKeys, int& count);

#endif
