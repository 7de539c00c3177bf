#ifndef VELQOR_CONVERSION_OHEADERKEYS_HH
#define VELQOR_CONVERSION_OHEADERKEYS_HH

#include <cstdint>
#include <string>

#include "oHeaderText.hh"

// The header keys that several input readers share. Each matcher tests its
// key on one line (case-sensitive substring tests), stores the value when the
// key matches and returns how many of its keys matched on the line; a reader
// adds that to its key count when the key is a counted one. Every reader
// still lists its own keys, in its own order, with its own stop rule: a
// matcher only saves writing the same test and value rule again.

// Interfile values of a line (the text after the first "="), as numbers.
int32_t InterfileInt32(const std::string& line);
int64_t InterfileInt64(const std::string& line);
double InterfileDouble(const std::string& line);
// Underscore-style values (skip characters after the key), as numbers.
int32_t UnderscoreInt32(const std::string& line, const char* key, int skip);
double UnderscoreDouble(const std::string& line, const char* key, int skip);

// "name of data file": the data file name, as Interfile text.
int MatchInterfileDataFileKey(const std::string& line, std::string& dataFileName);
// "file_name" on a line without "acquisition_file_name": the data file name,
// from the end of the key, after its last backslash.
int MatchUnderscoreDataFileKey(const std::string& line, std::string& dataFileName);
// The two above in this order: 0, 1 or 2 matches; on a line holding both, the
// underscore-style name is kept.
int MatchDataFileKeys(const std::string& line, std::string& dataFileName);

// "ose type" or "sotope name" (one match when both stand on the line).
int MatchIsotopeKey(const std::string& line, std::string& isotopeName);

// For a line whose key text has matched: "[1]", "[2]" and "[3]", each index
// that the line holds matches and sets its value, convert(line).
template <typename T>
int MatchIndexKeys(const std::string& line, T (*convert)(const std::string&), T& value1, T& value2, T& value3) {
  int count = 0;
  T* const values[] = {&value1, &value2, &value3};
  const char* const indices[] = {"[1]", "[2]", "[3]"};
  for (int i = 0; i < 3; ++i) {
    if (!LineHas(line, indices[i])) continue;
    *values[i] = convert(line);
    ++count;
  }
  return count;
}

// "matrix size" with "[1]", "[2]" and "[3]": each index that the line holds
// matches and sets its size.
int MatchMatrixSizeKeys(const std::string& line, int32_t& size1, int32_t& size2, int32_t& size3);

// A key with an integer value after the "=".
int MatchInterfileInt32Key(const std::string& line, const char* key, int32_t& value);
// A key with an integer value skip characters after the key.
int MatchUnderscoreInt32Key(const std::string& line, const char* key, int skip, int32_t& value);

// "otal" with "rompts" and without "[": totalPrompts; "otal" with "andoms":
// totalDelays (64-bit integers).
int MatchTotalKeys(const std::string& line, int64_t& totalPrompts, int64_t& totalDelays);

// "image duration" without "from timing tags": the duration in seconds.
int MatchImageDurationKey(const std::string& line, uint32_t& duration);
// "image start time" or "image relative start time" (one match when both
// stand on the line): the start in seconds.
int MatchImageStartKey(const std::string& line, uint32_t& startTime);

#endif
