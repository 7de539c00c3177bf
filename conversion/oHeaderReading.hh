#ifndef VELQOR_CONVERSION_OHEADERREADING_HH
#define VELQOR_CONVERSION_OHEADERREADING_HH

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <string>

#include "oFileCloser.hh"
#include "oNumberParse.hh"
#include "oSinogramArray.hh"

// The header and data reading rules shared by every input reader of the
// conversion: line reading, key tests, value extraction (the numbers are
// converted by oNumberParse), the count messages, the data path and the
// counted reading of raw float32 data. The text functions print nothing (the
// message functions return their text); AllocateSinogramArray,
// ReadSinogramDataFile, ReadSinogramDataOfHeader and ReadHeaderFile write their
// own LogInfo and LogError lines.

// Header lines are read into a buffer of this size: at most 1023 characters.
const int HEADER_LINE_BUFFER_SIZE = 1024;

// Reads the lines of a header stream. Next() returns true with the next line
// to examine; it returns false, for good, once a read reached the end of the
// stream or failed. A line of 1024 characters or more fails its read, and a
// last line without a line end reaches the end: neither is examined.
class oHeaderLineReader {
 public:
  explicit oHeaderLineReader(std::istream& header) : m_header(header) {}
  bool Next(std::string& line);

 private:
  std::istream& m_header;
  bool m_isFinished = false;
  char m_buffer[HEADER_LINE_BUFFER_SIZE];
};

// Case-sensitive substring tests on a whole line.
inline bool LineHas(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// How ExtractHeaderValue treats the value text once it has been cut out.
enum oHeaderValueKind {
  HEADER_VALUE_NUMBER,     // blanks removed; carriage returns stay (a number stops at one)
  HEADER_VALUE_TEXT,       // blanks and carriage returns removed
  HEADER_VALUE_FILE_NAME,  // as text, then only what follows the last backslash
  HEADER_VALUE_RAW         // nothing removed (three net trues values keep their blanks)
};

// Value skip for Interfile keys: the value is the text after the first "=".
const int HEADER_SKIP_AFTER_EQUALS = -1;

// The value of a key on a line. With skip HEADER_SKIP_AFTER_EQUALS the value is
// the text after the first "=" of the line (the whole line when it holds none).
// Otherwise the value starts skip characters after the first occurrence of key
// on the line (empty when the line ends before that position); underscore-style
// keys use their length as skip for "file_name" and keys ending in a blank, one
// more for the others.
std::string ExtractHeaderValue(const std::string& line, const char* key, int skip, oHeaderValueKind kind);
// Interfile form of the above.
inline std::string ExtractInterfileValue(const std::string& line, oHeaderValueKind kind) {
  return ExtractHeaderValue(line, "", HEADER_SKIP_AFTER_EQUALS, kind);
}

// "***** oSinoModeCreation::METHOD() -> Failed to get all data (REQ) in header
// file 'PATH' (actually found: COUNT) !"
std::string CountedKeysMessage(const std::string& method, int required, const std::string& headerPath, int count);
// "***** oSinoModeCreation::METHOD() -> Failed to get all data in header file 'PATH' !"
std::string MissingKeysMessage(const std::string& method, const std::string& headerPath);
// "***** oSinoModeCreation::METHOD() -> Failed to read all data (EXPECTED) in file 'PATH' (READ read) !"
std::string ShortDataMessage(const std::string& method, int32_t expected, const std::string& dataPath, int32_t read);

// Data path of a data file named in a header: taken in the header's folder when
// the header path holds a "/" and the name does not begin with one. A
// backslash is no folder separator here.
std::string ResolveDataFilePath(const std::string& headerPath, const std::string& dataFileName);

// Product of the counts in 64-bit arithmetic; true when it lies within the
// 32-bit signed range, where the readers compute their expected value counts.
bool FitsInt32Count(int64_t a, int64_t b, int64_t c, int64_t d, int32_t& product);

// Reads up to nbValues float32 values from data into values, in large blocks,
// and returns how many were read. The count equals what reading the same
// values row by row would count: once a block comes back short the file has
// ended, and every later row read would obtain nothing.
int32_t ReadFloatValues(std::FILE* data, float* values, std::size_t nbValues);

// Low 32 bits of the product of two 32-bit counts, as 32-bit arithmetic gives
// it, without the undefined behaviour of a signed overflow.
int32_t WrapInt32Product(int32_t a, int32_t b);

// Sizes array for a reader (values left unset, for the read that follows),
// refusing first counts whose product leaves the
// 32-bit range of the expected value count: "***** oSinoModeCreation::METHOD()
// -> Dimensions [A;B;C;D] of the NAME exceed the 32-bit value count !", then
// a failed allocation: "***** oSinoModeCreation::METHOD() -> Not enough memory
// for the NAME [A;B;C;D] !". Returns 0, or 1 after its error line.
int AllocateSinogramArray(const std::string& method, const std::string& name, oSinogramArray& array, int nbFrames,
                          int nbSinograms, int nbViews, int nbRadialElements);

// What a sinogram reader writes around the reading of its data file.
struct oDataFileTexts {
  std::string method;            // the reader's method name, for the short-data line
  std::string missingDataStart;  // the missing-data line up to the data path
  std::string readingStart;      // the reading line up to the data path
};

// Opens the data file "rb" (the missing-data line and 1 when it cannot be),
// writes the reading line above verbose 1, reads every value of the array
// (ReadFloatValuesInPieces with nbThreads), closes the file and compares the
// count with expected (the short-data line and 1 when they differ). Values the file did not hold stay unset.
// Returns 0 when the count matches.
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

// The per-bin sum over the frames of perFrame into summed (one frame, same
// sinogram shape; its values need not be set): 0, plus frame 0, plus frame 1,
// ... in float32, the sinograms shared among nbThreads threads.
void SumOverFrames(const oSinogramArray& perFrame, oSinogramArray& summed, int nbThreads);

// The sum of every value of array, each truncated toward zero to a 64-bit
// integer (TruncateToInt64) before it is added; the sum wraps modulo 2^64.
int64_t SumTruncatedValues(const oSinogramArray& array);

#endif
