#ifndef VELQOR_CONVERSION_OHEADERTEXT_HH
#define VELQOR_CONVERSION_OHEADERTEXT_HH

#include <cstdint>
#include <istream>
#include <string>

// The text rules shared by every header reader of the conversion: line
// reading from a stream, key tests, value extraction, the count message texts
// and the data path of a named data file. Pure text: nothing here opens a
// file or prints (the message functions return their text); the numbers are
// converted by oNumberParse.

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

#endif
