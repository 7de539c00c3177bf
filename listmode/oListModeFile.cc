#include "oListModeFile.hh"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <fstream>
#include <istream>

#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oNumberParse.hh"

namespace {

// Header lines longer than this are not read; the read that meets one ends
// the header.
const int kMaxHeaderLine = 1023;
// A header is accepted with more counted key lines than this.
const int kMinCountedKeys = 11;

// The text after the first "=" (the whole line without one), blanks removed;
// text values lose their carriage returns too.
std::string ValueOf(const std::string& line, bool isText) {
  const std::string::size_type equal = line.find('=');
  std::string value = equal == std::string::npos ? line : line.substr(equal + 1);
  value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
  if (isText) value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
  return value;
}

// The leading decimal integer; no error detection (text that is not a number
// gives 0), values beyond the range saturate instead of wrapping.
int64_t Integer64Of(const std::string& line) { return ParseHeaderInt64(ValueOf(line, false)); }

int Integer32Of(const std::string& line) {
  const int64_t value = Integer64Of(line);
  return static_cast<int>(std::min<int64_t>(INT_MAX, std::max<int64_t>(INT_MIN, value)));
}

// The leading decimal number, read as a double, then that double narrowed to
// float32 and rounded to the nearest float as the narrowing does: magnitudes
// above FLT_MAX but below the rounding boundary (FLT_MAX plus half its last
// place, 2^128 - 2^103, itself a double) give FLT_MAX, the boundary and
// larger ones infinities (the tie goes to the even infinity), without an
// undefined conversion. It is the double that is rounded, not the decimal: a
// decimal a hair below the boundary that reads as the boundary gives
// infinity. The sinogram headers' conversion, not strtod: hexadecimal, "inf"
// and "nan" texts give 0, so no header text makes a time or a factor NaN or
// infinite by name.
float RealOf(const std::string& line) {
  const double kRoundsToInfinity = 3.40282356779733661637539395458142568448e38;
  const double value = ParseHeaderDouble(ValueOf(line, false));
  if (value >= kRoundsToInfinity) return HUGE_VALF;
  if (value <= -kRoundsToInfinity) return -HUGE_VALF;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

bool Holds(const std::string& line, const char* key) { return line.find(key) != std::string::npos; }

}  // namespace

oListModeFile::oListModeFile(const std::string& headerFile, int verboseLevel)
    : headerFileName(headerFile), verbose(verboseLevel) {
  if (verbose > 0) LogInfo("oListModeFile::Constructor() -> Build new listmode");
}

oListModeFile::~oListModeFile() {
  if (verbose > 0) LogInfo("oListModeFile::Destructor() -> Destroy this listmode");
  events.clear();
  if (hasThreadStorage) CloseListMode();
}

int oListModeFile::ReadListModeHeader() {
  if (verbose > 0) LogInfo("oListModeFile::ReadListModeHeader() -> Read from file '" + headerFileName + "' ...");
  std::ifstream header(headerFileName);
  if (!header.is_open()) {
    LogError("***** oListModeFile::ReadListModeHeader() -> Input header file '" + headerFileName +
             "' is missing or corrupted !");
    return 1;
  }
  const int found = ParseHeaderLines(header);
  header.close();
  if (found < kMinCountedKeys) {
    LogError("***** oListModeFile::ReadListModeHeader() -> Failed to get all data (" +
             std::to_string(kMinCountedKeys) + ") in header file '" + headerFileName +
             "' (actually found: " + std::to_string(found) + ") !");
    return 1;
  }
  // The header's span and mashing are outside input: their product must not
  // overflow the 32-bit sizes derived from it.
  const int64_t maxLORs = static_cast<int64_t>(span / 2 + 1) * mashing;
  const int64_t recordSize = (maxLORs > INT_MAX || maxLORs < INT_MIN) ? 0 : 20 + 12 * maxLORs;
  if (maxLORs > INT_MAX || maxLORs < INT_MIN || recordSize > INT_MAX || recordSize < INT_MIN) {
    LogError("***** oListModeFile::ReadListModeHeader() -> Span (" + std::to_string(span) + ") and mashing (" +
             std::to_string(mashing) + ") give an event size out of range in header file '" + headerFileName +
             "' !");
    return 1;
  }
  nbLORsMax = static_cast<int>(maxLORs);
  eventSize = static_cast<int>(recordSize);
  if (verbose > 0) {
    LogInfo("  --> Event size in bytes: " + std::to_string(eventSize));
    LogInfo(std::string("  --> Reconstruction from: ") + (isInputSinogram ? "sinogram" : "list-mode"));
    LogInfo("  --> Span: " + std::to_string(span) + " | Mash: " + std::to_string(mashing) +
            " | Max ring diff: " + std::to_string(maxRingDiff));
    LogInfo("  --> Number of events: " + std::to_string(nbEvents));
  }
  duration = stopTime - startTime;
  // The data file is named relative to the header's folder; only "/"
  // separates folders, on every platform.
  const std::string::size_type slash = headerFileName.rfind('/');
  if (slash != std::string::npos) dataFileName = headerFileName.substr(0, slash) + "/" + dataFileName;
  return 0;
}

int oListModeFile::ParseHeaderLines(std::istream& input) {
  int found = 0;
  char buffer[kMaxHeaderLine + 1];
  for (;;) {
    input.getline(buffer, sizeof(buffer));
    // The read that meets the end of the file is not handled, so a last line
    // without a line end is lost; an over-long line fails and ends the header.
    if (input.fail() || input.eof()) break;
    ParseHeaderLine(buffer, found);
  }
  return found;
}

void oListModeFile::ParseHeaderLine(const std::string& line, int& found) {
  // Every key is tested on every line, in this order; a line holding two keys
  // counts for both.
  if (Holds(line, "List-mode")) { dataFileName = ValueOf(line, true); ++found; }
  if (Holds(line, "Span")) { span = Integer32Of(line); ++found; }
  if (Holds(line, "Mash")) { mashing = Integer32Of(line); ++found; }
  if (Holds(line, "MaxRingDiff")) { maxRingDiff = Integer32Of(line); ++found; }
  if (Holds(line, "ECF")) { ECF = RealOf(line); ++found; }
  if (Holds(line, "Nb events")) { nbEvents = Integer64Of(line); ++found; }
  if (Holds(line, "Start time (sec)")) { startTime = RealOf(line); ++found; }
  if (Holds(line, "Stop time (sec)")) { stopTime = RealOf(line); ++found; }
  if (Holds(line, "Isotope")) { isotopeName = ValueOf(line, true); ++found; }
  if (Holds(line, "Dose fraction")) doseFraction = RealOf(line);
  if (Holds(line, "Input")) { isInputSinogram = ValueOf(line, true) == "sinogram"; ++found; }
  if (Holds(line, "Equal number of LORs")) { hasEqualNbLORs = ValueOf(line, true) == "YES"; ++found; }
  if (Holds(line, "Float precorrected data")) isFloatPrecorrected = ValueOf(line, true) == "YES";
  if (Holds(line, "Frame")) { frameNumber = Integer32Of(line); ++found; }
}

int oListModeFile::WriteCustomHeader(const std::string& headerPath, const std::string& dataFile, int64_t nbRecords,
                                     float start, float stop, int spanValue, int maxRingDiffValue,
                                     int mashingValue, float ecf, const std::string& isotope, bool inputIsSinogram,
                                     bool equalNbLORs) {
  if (verbose > 0) LogInfo("oListModeFile::WriteCustomHeader() -> Write header file '" + headerPath + "' ...");
  std::ofstream header(headerPath, std::ios::out | std::ios::trunc);
  if (!header.is_open()) {
    LogError("***** oListModeFile::WriteCustomHeader() -> Failed to create output header file '" + headerPath +
             "' !");
    return 1;
  }
  header << "List-mode := " << dataFile << '\n';
  header << "Nb events := " << std::to_string(nbRecords) << '\n';
  header << "Start time (sec) := " << FormatNumber(start) << '\n';
  header << "Stop time (sec) := " << FormatNumber(stop) << '\n';
  header << "Span := " << std::to_string(spanValue) << '\n';
  header << "MaxRingDiff := " << std::to_string(maxRingDiffValue) << '\n';
  header << "Mashing := " << std::to_string(mashingValue) << '\n';
  header << "ECF := " << FormatNumber(ecf) << '\n';
  header << "Isotope := " << isotope << '\n';
  header << (inputIsSinogram ? "Input := sinogram" : "Input := list-mode") << '\n';
  header << (equalNbLORs ? "Equal number of LORs := YES" : "Equal number of LORs := NO") << '\n';
  // A full disk shows only when the buffered lines reach the file, at the
  // latest on closing.
  header.close();
  if (header.fail()) {
    LogError("***** oListModeFile::WriteCustomHeader() -> Failed to write all lines of output header file '" +
             headerPath + "' !");
    return 1;
  }
  return 0;
}
