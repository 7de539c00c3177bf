/*
 * Cuts header text into lines and values, and builds the error texts and data path that go with
 * them. Next hands out one line per call, and ExtractHeaderValue takes the value from such a line
 * and cleans it in stages chosen by the kind. Only the line reader keeps state between calls.
 */
#include "oHeaderText.hh"

bool oHeaderLineReader::Next(std::string& line) {
  if (m_isFinished) return false;
  m_header.getline(m_buffer, HEADER_LINE_BUFFER_SIZE);
  // getline sets failbit for a line that does not fit the buffer, and eofbit
  // when the stream ends before a line end: both end the header.
  if (m_header.eof() || m_header.fail()) {
    m_isFinished = true;
    return false;
  }
  // The copy stops at the first NUL byte in the buffer. When Next returns false, the caller's
  // string keeps its old content.
  line.assign(m_buffer);
  return true;
}

namespace {

void RemoveCharacter(std::string& text, char character) {
  std::string::size_type kept = 0;
  for (char c : text) {
    // Compacts in place: kept never passes the read position, so a character is read before its
    // place is overwritten.
    if (c != character) text[kept++] = c;
  }
  text.resize(kept);
}

}  // namespace

std::string ExtractHeaderValue(const std::string& line, const char* key, int skip, oHeaderValueKind kind) {
  std::string value;
  if (skip == HEADER_SKIP_AFTER_EQUALS) {
    const std::string::size_type equals = line.find('=');
    value = equals == std::string::npos ? line : line.substr(equals + 1);
  } else {
    const std::string::size_type keyPosition = line.find(key);
    if (keyPosition != std::string::npos) {
      const std::string::size_type start = keyPosition + static_cast<std::string::size_type>(skip);
      // substr throws when its start lies past the end of the line, so a line cut short leaves the
      // value empty.
      if (start < line.size()) value = line.substr(start);
    }
  }
  if (kind == HEADER_VALUE_RAW) return value;
  // Blanks inside the value go too: the file name value " C:\data\a b.s" becomes "C:\data\ab.s"
  // here and "ab.s" below.
  RemoveCharacter(value, ' ');
  if (kind == HEADER_VALUE_NUMBER) return value;
  RemoveCharacter(value, '\r');
  if (kind == HEADER_VALUE_FILE_NAME) {
    const std::string::size_type backslash = value.rfind('\\');
    if (backslash != std::string::npos) value.erase(0, backslash + 1);
  }
  return value;
}

std::string CountedKeysMessage(const std::string& method, int required, const std::string& headerPath, int count) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to get all data (" + std::to_string(required) +
         ") in header file '" + headerPath + "' (actually found: " + std::to_string(count) + ") !";
}

std::string MissingKeysMessage(const std::string& method, const std::string& headerPath) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to get all data in header file '" + headerPath + "' !";
}

std::string ShortDataMessage(const std::string& method, int32_t expected, const std::string& dataPath, int32_t read) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to read all data (" + std::to_string(expected) +
         ") in file '" + dataPath + "' (" + std::to_string(read) + " read) !";
}

std::string ResolveDataFilePath(const std::string& headerPath, const std::string& dataFileName) {
  const std::string::size_type slash = headerPath.rfind('/');
  // "/d/scan.hdr" with "scan.s" gives "/d/scan.s"; an empty name gives "/d/".
  if (slash == std::string::npos || (!dataFileName.empty() && dataFileName[0] == '/')) return dataFileName;
  return headerPath.substr(0, slash) + "/" + dataFileName;
}
