/*
 * Recognises header keys on a single line and converts their values, for readers that pass their
 * lines one at a time. A matcher tests for its key, has the value text cut out by the Interfile
 * rule (after the first "=") or the underscore rule (a fixed distance from the key), and converts
 * it if it is a number. Outputs are written only on a match, so a default survives a missing key
 * and a repeated key keeps its last value.
 */
#include "oHeaderKeys.hh"

#include "oNumberParse.hh"

// "matrix size [1] := 400" yields "400": the cut is at the first "=" and blanks are dropped before
// parsing.
int32_t InterfileInt32(const std::string& line) {
  return ParseHeaderInt32(ExtractInterfileValue(line, HEADER_VALUE_NUMBER));
}

int64_t InterfileInt64(const std::string& line) {
  return ParseHeaderInt64(ExtractInterfileValue(line, HEADER_VALUE_NUMBER));
}

double InterfileDouble(const std::string& line) {
  return ParseHeaderDouble(ExtractInterfileValue(line, HEADER_VALUE_NUMBER));
}

// skip counts from the first character of the key, not from its end, so it must cover the key and
// any separator: key "span" with skip 5 reads 11 from "span 11". A skip of -1 would select the
// Interfile rule instead.
int32_t UnderscoreInt32(const std::string& line, const char* key, int skip) {
  return ParseHeaderInt32(ExtractHeaderValue(line, key, skip, HEADER_VALUE_NUMBER));
}

double UnderscoreDouble(const std::string& line, const char* key, int skip) {
  return ParseHeaderDouble(ExtractHeaderValue(line, key, skip, HEADER_VALUE_NUMBER));
}

int MatchInterfileDataFileKey(const std::string& line, std::string& dataFileName) {
  if (!LineHas(line, "name of data file")) return 0;
  dataFileName = ExtractInterfileValue(line, HEADER_VALUE_TEXT);
  return 1;
}

int MatchUnderscoreDataFileKey(const std::string& line, std::string& dataFileName) {
  // "acquisition_file_name" contains "file_name", so without the second test that line would
  // replace the data file name.
  if (!LineHas(line, "file_name") || LineHas(line, "acquisition_file_name")) return 0;
  // 9 is the length of "file_name"; the blank that follows is removed with the others.
  dataFileName = ExtractHeaderValue(line, "file_name", 9, HEADER_VALUE_FILE_NAME);
  return 1;
}

int MatchDataFileKeys(const std::string& line, std::string& dataFileName) {
  const int count = MatchInterfileDataFileKey(line, dataFileName);
  return count + MatchUnderscoreDataFileKey(line, dataFileName);
}

int MatchIsotopeKey(const std::string& line, std::string& isotopeName) {
  // Leaving out the first letter lets "Dose type" and "dose type" both match.
  if (!LineHas(line, "ose type") && !LineHas(line, "sotope name")) return 0;
  isotopeName = ExtractInterfileValue(line, HEADER_VALUE_TEXT);
  return 1;
}

int MatchMatrixSizeKeys(const std::string& line, int32_t& size1, int32_t& size2, int32_t& size3) {
  if (!LineHas(line, "matrix size")) return 0;
  // "matrix size [2] := 168" sets size2 to 168, returns 1 and leaves the other two sizes alone.
  return MatchIndexKeys(line, InterfileInt32, size1, size2, size3);
}

// The key is a plain substring, so it also matches inside a longer key; choose one that no other
// header line contains.
int MatchInterfileInt32Key(const std::string& line, const char* key, int32_t& value) {
  if (!LineHas(line, key)) return 0;
  value = InterfileInt32(line);
  return 1;
}

int MatchUnderscoreInt32Key(const std::string& line, const char* key, int skip, int32_t& value) {
  if (!LineHas(line, key)) return 0;
  value = UnderscoreInt32(line, key, skip);
  return 1;
}

int MatchTotalKeys(const std::string& line, int64_t& totalPrompts, int64_t& totalDelays) {
  if (!LineHas(line, "otal")) return 0;
  int count = 0;
  // The bracket test keeps indexed prompts lines from overwriting the overall total.
  if (LineHas(line, "rompts") && !LineHas(line, "[")) {
    totalPrompts = InterfileInt64(line);
    ++count;
  }
  if (LineHas(line, "andoms")) {
    totalDelays = InterfileInt64(line);
    ++count;
  }
  return count;
}

int MatchImageDurationKey(const std::string& line, uint32_t& duration) {
  if (!LineHas(line, "image duration") || LineHas(line, "from timing tags")) return 0;
  // A negative value wraps: -1 becomes 4294967295.
  duration = static_cast<uint32_t>(InterfileInt32(line));
  return 1;
}

int MatchImageStartKey(const std::string& line, uint32_t& startTime) {
  // Both tests are needed, since "image relative start time" does not contain "image start time".
  if (!LineHas(line, "image start time") && !LineHas(line, "image relative start time")) return 0;
  startTime = static_cast<uint32_t>(InterfileInt32(line));
  return 1;
}
