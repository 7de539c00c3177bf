/*
 * Turns the fields of an oDataHeaderInfo into the text lines of two header formats and writes such
 * lines to disk. The two line builders only read the info and return a fresh vector in a fixed
 * line order, so they touch no file and cannot report an error. WriteTextHeader takes any list of
 * lines, and it is the one place here that reports failures.
 */
#include "oDataHeader.hh"

#include <fstream>

#include "oMessage.hh"
#include "oNumberFormat.hh"

namespace {

// Both error lines of WriteTextHeader start with this prefix, so the log names ProcessListMode and
// not the function that met the error.
const char kWhere[] = "***** oSinoModeCreation::ProcessListMode() -> ";

void Fail(const std::string& text) { LogError(kWhere + text); }

// The two formats spell booleans differently: 1 or 0 in the Velqor lines, YES or NO in the Idrovan
// ones.
std::string Flag(bool value) { return value ? "1" : "0"; }
std::string YesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

int WriteTextHeader(const std::string& headerName, const std::vector<std::string>& lines) {
  std::ofstream header(headerName, std::ios::out | std::ios::trunc);
  if (!header.is_open() || header.fail()) {
    Fail("Failed to create output header file '" + headerName + "' !");
    return 1;
  }
  // No check is needed inside the loop: once an insertion fails the stream stays failed and later
  // insertions do nothing, so the test after the close still sees it.
  for (const std::string& line : lines) header << line << '\n';
  // Closing comes before the test because it flushes the buffer. A short header may reach the disk
  // only here, and testing earlier would miss a full disk.
  header.close();
  if (header.fail()) {
    Fail("Failed to write output header file '" + headerName + "' !");
    return 1;
  }
  return 0;
}

std::vector<std::string> VelqorDataHeaderLines(const oDataHeaderInfo& info) {
  std::vector<std::string> lines = {
      "Data filename: " + info.rootName + ".vdf",
      "Number of events: " + std::to_string(info.nbEvents),
      "Data mode: histogram",
      "Data type: pet",
      "Start time (s): " + std::to_string(info.startTime),
      "Duration (s): " + std::to_string(info.duration),
      "Scanner name: PET_SIEMENS_BIOGRAPH_MCT",
      "Maximum number of lines per event: " + std::to_string(info.maxLines),
      "Axial compression: " + std::to_string(info.span),
      "Azymutal compression: " + std::to_string(info.mashing),
      "Max ring diff: " + std::to_string(info.maxRingDiff),
      "Calibration factor: " + FormatNumber(info.calibrationFactor),
      "Isotope: " + info.isotopeName,
      "Attenuation correction flag: " + Flag(info.hasAttenuation),
      "Normalization correction flag: " + Flag(info.hasNormalization),
      "Scatter correction flag: " + Flag(info.hasScatter),
      "Random correction flag: " + Flag(info.hasRandoms),
  };
  // A single bin means no TOF, and then even the flag line is left out rather than written as 0.
  if (info.nbTOFBins > 1) {
    lines.push_back("TOF information flag: 1");
    lines.push_back("TOF resolution (ps): " + FormatNumber(info.tofResolution));
    lines.push_back("Histo TOF number of bins: " + std::to_string(info.nbTOFBins));
    lines.push_back("Histo TOF bin size (ps): " + FormatNumber(info.tofBinSize));
  }
  return lines;
}

std::vector<std::string> IdrovanListModeHeaderLines(const oDataHeaderInfo& info) {
  // The stop time is an unsigned 32-bit sum: a start of 3600 and a duration of 600 give 4200.
  std::vector<std::string> lines = {
      "List-mode := " + info.rootName + ".ilm",
      "Frame := " + std::to_string(info.frameNumber),
      "Nb events := " + std::to_string(info.nbEvents),
      "Start time (sec) := " + std::to_string(info.startTime),
      "Stop time (sec) := " + std::to_string(static_cast<unsigned>(info.startTime + info.duration)),
  };
  if (info.isMct) lines.push_back("PET system := Mct");
  lines.push_back("Input := sinogram");
  lines.push_back("Span := " + std::to_string(info.span));
  lines.push_back("MaxRingDiff := " + std::to_string(info.maxRingDiff));
  lines.push_back("Mashing := " + std::to_string(info.mashing));
  // The factor is scaled here, whereas the Velqor header records it unscaled: multiplier 2 and
  // calibration factor 1.5 give 3.
  lines.push_back("ECF := " + FormatNumber(info.ecfMultiplier * info.calibrationFactor));
  lines.push_back("Isotope := " + info.isotopeName);
  lines.push_back("Random generator seed := " + std::to_string(info.seed));
  lines.push_back("Equal number of LORs := " + YesNo(info.equalNbLORs));
  lines.push_back("Float precorrected data := " + YesNo(info.hasFloatSinogram));
  return lines;
}
