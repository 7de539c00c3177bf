// The main-input readers (prompts, net trues, float sinogram) and the input
// selection of oSinoModeCreation.
#include "oDataReading.hh"
#include "oHeaderKeys.hh"
#include "oHeaderText.hh"
#include "oMessage.hh"
#include "oNumberParse.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"

namespace {

// Keeps the low 32 bits and never fails: 5 stays 5, -1 becomes 4294967295 and 4294967301 (2^32 +
// 5) becomes 5.
uint32_t ToUInt32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// A 64-bit integer value skip characters after the key, blanks kept.
int MatchRawInt64Key(const std::string& line, const char* key, int skip, int64_t& value) {
  // A line without the key leaves value as it was, so the caller's field keeps its earlier
  // content. The 0 or 1 returned is what the header parsers add to their key count.
  if (!LineHas(line, key)) return 0;
  value = ParseHeaderInt64(ExtractHeaderValue(line, key, skip, HEADER_VALUE_RAW));
  return 1;
}

// A decimal number of seconds skip characters after the key, truncated toward
// zero to the low 32 bits of a 64-bit integer.
int MatchTruncatedSecondsKey(const std::string& line, const char* key, int skip, uint32_t& seconds) {
  if (!LineHas(line, key)) return 0;
  // For example 12.9 is stored as 12, and -3.5 is cut to -3, which wraps to 4294967293.
  seconds = ToUInt32(TruncateToInt64(UnderscoreDouble(line, key, skip)));
  return 1;
}

// Subtracts in unsigned arithmetic because signed overflow is undefined behaviour. The wrapped
// result reads back as a signed number: 5 - 7 gives 2^64 - 2, which is -2.
int64_t WrappingDifference(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

// Shifts the start by the whole seconds of the offset, then derives both millisecond times from
// it. With start 100, duration 60 and an offset of 2500 ms, the start becomes 102 and the times
// 102000 and 162000. The shift is added in place, so a second call without a fresh header parse
// would apply it twice.
void oSinoModeCreation::ApplyTimeOffset() {
  // Unsigned 32-bit arithmetic throughout: the times wrap modulo 2^32.
  startTime += static_cast<uint32_t>(timeOffsetMs / 1000);
  // Must follow the shift above, or the offset would be absent from the millisecond times. The
  // product wraps once the start passes 4294967 s.
  startTimeMs = startTime * 1000u;
  stopTimeMs = (startTime + duration) * 1000u;
}

// ---------------------------------------------------------------------------
// Prompts
// ---------------------------------------------------------------------------

int oSinoModeCreation::ParsePromptHeader(std::istream& header, std::string& dataFileName) {
  // Adds up matches and does not record which key was seen, so a repeated key counts again. The
  // full set is one data file name, three matrix sizes, span, ring difference, two totals,
  // duration and start: 1 + 3 + 1 + 1 + 2 + 1 + 1 = 10.
  int count = 0;
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    count += MatchInterfileDataFileKey(line, dataFileName);
    // The loop ends at the tenth counted key, so an isotope line takes effect only if it stands no
    // later than the line that completes the ten.
    MatchIsotopeKey(line, isotopeName);  // not counted here
    count += MatchMatrixSizeKeys(line, nbRadialElements, nbViews, nbSinograms);
    count += MatchInterfileInt32Key(line, "axial compression", span);
    count += MatchInterfileInt32Key(line, "maximum ring difference", maxRingDiff);
    count += MatchTotalKeys(line, totalPrompts, totalDelays);
    count += MatchImageDurationKey(line, duration);
    count += MatchImageStartKey(line, startTime);
    // The prompts header is read only until its ten keys have been seen.
    if (count >= 10) break;
  }
  return count;
}

namespace {

// Reads only the object's fields, so the readers call it after the totals have their final values.
// For a float sinogram the three totals print as 0.
void LogMainInputSummary(const oSinoModeCreation& conversion) {
  LogInfo("  --> Radial elements: " + std::to_string(conversion.nbRadialElements) +
          " | Views: " + std::to_string(conversion.nbViews) +
          " | Sinograms: " + std::to_string(conversion.nbSinograms) + " | Span: " + std::to_string(conversion.span) +
          " | Maximum ring difference: " + std::to_string(conversion.maxRingDiff));
  LogInfo("  --> Number of prompts: " + std::to_string(conversion.totalPrompts) + " | Delays: " +
          std::to_string(conversion.totalDelays) + " | Net trues: " + std::to_string(conversion.totalNetTrues));
}

// The readers call this after ApplyTimeOffset, so the start shown already includes the time
// offset.
std::string StartAndDuration(const oSinoModeCreation& conversion) {
  return "Start acquisition: " + std::to_string(conversion.startTime) +
         " s | Duration: " + std::to_string(conversion.duration) + " s";
}

}  // namespace

// Parses the header into the object's fields, sizes the arrays from them, reads the data and sums
// it over TOF. Each failing step returns 1 at once; fields parsed by then stay changed, but
// hasPrompts is not set. The scanner must exist beforehand, as its TOF bin count sizes the array.
int oSinoModeCreation::InitPrompt(const std::string& promptsFileName) {
  const std::string method = "InitPrompt";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitPrompt() -> Initialize prompt sinogram from file '" + promptsFileName + "'");
  }
  std::string dataFileName;
  int count = 0;
  if (ReadHeaderFile(
          promptsFileName, "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header '", verbose,
          [&](std::istream& header) { return ParsePromptHeader(header, dataFileName); }, count) != 0) {
    return 1;
  }
  // An exact match works here because the parser stops as soon as it reaches ten. A smaller count
  // means the header ended before the set was complete.
  if (count != 10) {
    LogError(CountedKeysMessage(method, 10, promptsFileName, count));
    return 1;
  }
  // Only a warning: the prompts are still loaded and the method can still succeed.
  if (isotopeName == "INF") {
    LogWarning(
        "!!!!! oSinoModeCreation::InitPrompt() -> No real isotope definition found, will not correct for decay nor "
        "branching ratio !");
  }
  nbBinsPerSinogram = WrapInt32Product(nbRadialElements, nbViews);
  // Taken from the two header totals, not from the data as InitNetTrue does. The result is signed:
  // 900 prompts and 1000 delays give -100.
  totalNetTrues = WrappingDifference(totalPrompts, totalDelays);

  const int nbTOFBins = scanner->nbTOFBins;
  // Both arrays take their dimensions from the header, so this cannot move above the parse. They
  // share one geometry, but the summed array has a single frame where the other has one for each
  // TOF bin.
  if (AllocateSinogramArray(method, "prompt sinogram", promptsPerTOF, nbTOFBins, nbSinograms, nbViews,
                            nbRadialElements) != 0 ||
      AllocateSinogramArray(method, "TOF-summed prompt sinogram", promptsSummedOverTOF, 1, nbSinograms, nbViews,
                            nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram '",
                             "  --> Reading data file '"};
  if (ReadSinogramDataOfHeader(texts, promptsFileName, dataFileName, promptsPerTOF, verbose, nbReadingThreads) != 0) {
    return 1;
  }
  // Needs the data read above. When the writing mode is not 1, the conversion uses this sum to
  // drop bins whose count is zero or negative.
  SumOverFrames(promptsPerTOF, promptsSummedOverTOF, nbReadingThreads);
  ApplyTimeOffset();
  if (verbose > 1) {
    LogMainInputSummary(*this);
    LogInfo("  --> " + StartAndDuration(*this));
  }
  // Set last, so that it stands for a complete load; ProcessListMode refuses to run unless one of
  // the main-input flags is set.
  hasPrompts = true;
  return 0;
}

// ---------------------------------------------------------------------------
// Net trues
// ---------------------------------------------------------------------------

int oSinoModeCreation::ParseNetTrueHeader(std::istream& header, std::string& dataFileName) {
  // Two spellings of the keys, Interfile and underscore, fill the same fields, so one parser
  // serves both header styles. It reads to the end of the header, and when a field is given twice
  // the later line wins.
  int count = 0;
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    if (!line.empty() && line[0] == '#') continue;
    count += MatchDataFileKeys(line, dataFileName);
    MatchUnderscoreInt32Key(line, "frame ", 6, frameNumber);  // not counted
    // Unlike in the prompts header, the isotope counts towards the required keys here.
    count += MatchIsotopeKey(line, isotopeName);
    count += MatchMatrixSizeKeys(line, nbRadialElements, nbViews, nbSinograms);
    // The key has 11 characters and the skip is 12, which also steps over the separator after it.
    // The same holds for "span" with 5 and "ring_difference" with 16, while keys written with
    // their trailing blank use their exact length.
    count += MatchUnderscoreInt32Key(line, "x_dimension", 12, nbRadialElements);
    count += MatchUnderscoreInt32Key(line, "y_dimension", 12, nbViews);
    count += MatchInterfileInt32Key(line, "axial compression", span);
    count += MatchUnderscoreInt32Key(line, "span", 5, span);
    count += MatchInterfileInt32Key(line, "maximum ring difference", maxRingDiff);
    count += MatchUnderscoreInt32Key(line, "ring_difference", 16, maxRingDiff);
    count += MatchTotalKeys(line, totalPrompts, totalDelays);
    // The header's net trues total is counted but not kept: the total is
    // computed from the data.
    if (LineHas(line, "otal") && LineHas(line, "rues") && !LineHas(line, "[")) ++count;
    // These three values keep their blanks: a blank inside ends the number.
    count += MatchRawInt64Key(line, "prompts ", 8, totalPrompts);
    count += MatchRawInt64Key(line, "delays ", 7, totalDelays);
    // The match counts as a key, but InitNetTrue later replaces the value with the sum of the
    // data.
    count += MatchRawInt64Key(line, "trues ", 6, totalNetTrues);
    count += MatchImageDurationKey(line, duration);
    // Fills the same field as the image duration key above, in whole seconds: 59.9 becomes 59.
    count += MatchTruncatedSecondsKey(line, "frame_duration ", 15, duration);
    count += MatchImageStartKey(line, startTime);
    count += MatchTruncatedSecondsKey(line, "frame_start ", 12, startTime);
    if (LineHas(line, "deadtime_correction ")) {
      deadTimeFactor = static_cast<float>(UnderscoreDouble(line, "deadtime_correction ", 20));
      ++count;
    }
  }
  return count;
}

// Follows the same path as InitPrompt, with a different key rule and with the net trues total
// computed from the data instead of from header totals.
int oSinoModeCreation::InitNetTrue(const std::string& netTruesFileName) {
  const std::string method = "InitNetTrue";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitNetTrue() -> Initialize net true sinogram from file '" + netTruesFileName + "'");
  }
  std::string dataFileName;
  int count = 0;
  if (ReadHeaderFile(
          netTruesFileName, "***** oSinoModeCreation::InitNetTrue() -> Input net true sinogram header '", verbose,
          [&](std::istream& header) { return ParseNetTrueHeader(header, dataFileName); }, count) != 0) {
    return 1;
  }
  // A minimum, not an exact count as for prompts, because the parser does not stop early and may
  // meet further keys beyond the twelfth.
  if (count < 12) {
    LogError(CountedKeysMessage(method, 12, netTruesFileName, count));
    return 1;
  }
  nbBinsPerSinogram = WrapInt32Product(nbRadialElements, nbViews);
  const int nbTOFBins = scanner->nbTOFBins;
  if (AllocateSinogramArray(method, "net true sinogram", netTruesPerTOF, nbTOFBins, nbSinograms, nbViews,
                            nbRadialElements) != 0 ||
      AllocateSinogramArray(method, "TOF-summed net true sinogram", netTruesSummedOverTOF, 1, nbSinograms, nbViews,
                            nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitNetTrue() -> Input net true sinogram '",
                             "  --> Reading data file '"};
  if (ReadSinogramDataOfHeader(texts, netTruesFileName, dataFileName, netTruesPerTOF, verbose,
                               nbReadingThreads) != 0) {
    return 1;
  }
  // Must come before the total below, which is computed from this summed array.
  SumOverFrames(netTruesPerTOF, netTruesSummedOverTOF, nbReadingThreads);
  ApplyTimeOffset();
  // Each summed value is truncated before it is added.
  totalNetTrues = SumTruncatedValues(netTruesSummedOverTOF);
  if (verbose > 1) {
    LogMainInputSummary(*this);
    LogInfo("  --> Frame: " + std::to_string(frameNumber) + " | " + StartAndDuration(*this));
  }
  hasNetTrues = true;
  return 0;
}

// ---------------------------------------------------------------------------
// Float sinogram
// ---------------------------------------------------------------------------

int oSinoModeCreation::ParseFloatHeader(std::istream& header, std::string& dataFileName) {
  // Looks for no times, totals or isotope; InitFloat sets the times and totals itself. The six
  // keys it requires match one data file name, three matrix sizes, span and ring difference.
  int count = 0;
  oHeaderLineReader reader(header);
  std::string line;
  while (reader.Next(line)) {
    if (!line.empty() && line[0] == '#') continue;
    count += MatchDataFileKeys(line, dataFileName);
    count += MatchMatrixSizeKeys(line, nbRadialElements, nbViews, nbSinograms);
    count += MatchUnderscoreInt32Key(line, "x_dimension", 12, nbRadialElements);
    count += MatchUnderscoreInt32Key(line, "y_dimension", 12, nbViews);
    count += MatchInterfileInt32Key(line, "axial compression", span);
    // Unlike the net trues reader, a "span" after the "=" (inside a value) is
    // no key here.
    const std::string::size_type spanPosition = line.find("span");
    // Without an "=" in the line, find returns npos, the largest value, so a plain "span 11" is
    // still accepted. A line such as "name := span11" is refused, since "span" comes after the
    // "=".
    if (spanPosition != std::string::npos && spanPosition < line.find('=')) {
      span = UnderscoreInt32(line, "span", 5);
      ++count;
    }
    count += MatchInterfileInt32Key(line, "maximum ring difference", maxRingDiff);
    count += MatchUnderscoreInt32Key(line, "ring_difference", 16, maxRingDiff);
  }
  return count;
}

int oSinoModeCreation::InitFloat(const std::string& floatSinogramFileName) {
  const std::string method = "InitFloat";
  if (verbose > 0) {
    LogInfo("oSinoModeCreation::InitFloat() -> Initialize float sinogram from file '" + floatSinogramFileName + "'");
  }
  std::string dataFileName;
  int count = 0;
  // No header key gives the times; they are set once the header is open.
  const auto parseKeys = [&](std::istream& header) {
    // With no time offset, this start of 0 and duration of 1 give a start of 0 ms and a stop of
    // 1000 ms.
    duration = 1;
    startTime = 0;
    return ParseFloatHeader(header, dataFileName);
  };
  if (ReadHeaderFile(floatSinogramFileName, "***** oSinoModeCreation::InitFloat() -> Input float sinogram header '",
                     verbose, parseKeys, count) != 0) {
    return 1;
  }
  if (count < 6) {
    LogError(CountedKeysMessage(method, 6, floatSinogramFileName, count));
    return 1;
  }
  // Applied after the key check, so the header must still provide its six keys, and before the
  // sizes are used below.
  if (hasFloatGeometryOverride) {
    maxRingDiff = 1;
    span = 3;
    nbSinograms = -1;
  }
  // The float header gives no totals, so they are cleared here; otherwise values from an earlier
  // load would remain and be logged.
  totalPrompts = 0;
  totalDelays = 0;
  totalNetTrues = 0;
  nbBinsPerSinogram = WrapInt32Product(nbRadialElements, nbViews);
  const int nbTOFBins = scanner->nbTOFBins;
  // No TOF-summed array is made: the conversion's bin list takes every bin of a float sinogram
  // without looking at its counts.
  if (AllocateSinogramArray(method, "float sinogram", floatSinogramPerTOF, nbTOFBins, nbSinograms, nbViews,
                            nbRadialElements) != 0) {
    return 1;
  }
  const oDataFileTexts texts{method, "***** oSinoModeCreation::InitFloat() -> Input float sinogram '",
                             "  --> Reading data file '"};
  if (ReadSinogramDataOfHeader(texts, floatSinogramFileName, dataFileName, floatSinogramPerTOF, verbose,
                               nbReadingThreads) != 0) {
    return 1;
  }
  ApplyTimeOffset();
  if (verbose > 1) {
    LogMainInputSummary(*this);
    LogInfo("  --> " + StartAndDuration(*this));
  }
  hasFloatSinogram = true;
  return 0;
}

// ---------------------------------------------------------------------------
// Input selection
// ---------------------------------------------------------------------------

namespace {

// The one main input that was named: net trues, prompts or a float sinogram
// (a list-mode file is refused).
int InitMainInput(oSinoModeCreation& conversion, const std::string& floatSinogramFileName,
                  const std::string& netTruesFileName, const std::string& promptsFileName,
                  const std::string& listModeFileName, bool hasRandomsOrScatter) {
  // The caller has checked that exactly one name is given, so the order of these tests does not
  // affect which input is loaded, and the float sinogram is what remains at the end.
  if (!netTruesFileName.empty()) {
    if (conversion.InitNetTrue(netTruesFileName) != 0) {
      LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing net-trues !");
      return 1;
    }
    return 0;
  }
  if (!promptsFileName.empty()) {
    if (conversion.InitPrompt(promptsFileName) != 0) {
      LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !");
      return 1;
    }
    return 0;
  }
  // A list-mode name counts as a main input in the caller, so giving it alone reaches this message
  // and not the one about a missing input.
  if (!listModeFileName.empty()) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> Cannot use list-mode file !");
    return 1;
  }
  // The names are not cleared here; InitCorrectionInputs skips both files when the input is a
  // float sinogram.
  if (hasRandomsOrScatter) {
    LogWarning(
        "!!!!! oSinoModeCreation::InitInputFiles() -> Scatter and random corrections are ignored when providing a "
        "float sinogram !");
  }
  if (conversion.InitFloat(floatSinogramFileName) != 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing float sinogram !");
    return 1;
  }
  return 0;
}

// The correction inputs that were named, in their fixed order; a float
// sinogram takes neither randoms nor scatter.
int InitCorrectionInputs(oSinoModeCreation& conversion, bool isFloatInput, const std::string& randomsFileName,
                         const std::string& scatterFileName, const std::string& normalizationFileName,
                         const std::string& attenuationFileName, int attenuationInputKind) {
  // The conditions are evaluated left to right, so the reader runs only for a named file with a
  // non-float input. A skipped correction is not an error.
  if (!randomsFileName.empty() && !isFloatInput && conversion.InitRandom(randomsFileName) != 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !");
    return 1;
  }
  if (!scatterFileName.empty() && !isFloatInput && conversion.InitScatter(scatterFileName) != 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !");
    return 1;
  }
  // Normalization and attenuation have no float test, so they are loaded for every kind of main
  // input.
  if (!normalizationFileName.empty() && conversion.InitNormalization(normalizationFileName) != 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !");
    return 1;
  }
  if (!attenuationFileName.empty()) {
    // InitAttenuation receives only the file name, so the kind is stored on the object first. It
    // stays unchanged when no attenuation file is named.
    conversion.attenuationInputKind = attenuationInputKind;
    if (conversion.InitAttenuation(attenuationFileName) != 0) {
      LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing attenuation !");
      return 1;
    }
  }
  // Repeats the condition of the scatter load, whose failure has already returned, so the fraction
  // is applied only to scatter that was loaded.
  if (!scatterFileName.empty() && !isFloatInput && conversion.ApplyScatterFraction() != 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> An error occured while applying scatter fraction !");
    return 1;
  }
  return 0;
}

}  // namespace

// Checks that one main input is named, stores the options, loads that input and then the
// corrections. It returns 1 at the first failure without undoing what was already loaded, so a
// caller must rely on the return value.
int oSinoModeCreation::InitInputFiles(const std::string& floatSinogramFileName, const std::string& netTruesFileName,
                                      const std::string& promptsFileName, const std::string& listModeFileName,
                                      const std::string& randomsFileName, const std::string& scatterFileName,
                                      const std::string& normalizationFileName, const std::string& attenuationFileName,
                                      int attenuationInputKindArg, float timeOffset, bool floatGeometryOverride) {
  if (verbose > 0) LogInfo("oSinoModeCreation::InitInputFile() -> Initialize input file(s)");
  // Each test adds 0 or 1, so prompts together with a list-mode file give 2 and are refused.
  const int nbMainInputs =
      !netTruesFileName.empty() + !promptsFileName.empty() + !listModeFileName.empty() + !floatSinogramFileName.empty();
  if (nbMainInputs > 1) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> Please provide only one sort of input file !");
    return 1;
  }
  if (nbMainInputs == 0) {
    LogError("***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !");
    return 1;
  }
  // Must be set before the main input is loaded, because InitFloat reads it while preparing its
  // dimensions.
  hasFloatGeometryOverride = floatGeometryOverride;
  ECFMultiplier = 1;
  // Also needed before the load, as each main reader calls ApplyTimeOffset. An offset of 2.5 s is
  // stored as 2500 ms, of which ApplyTimeOffset uses 2 whole seconds.
  timeOffsetMs = static_cast<int32_t>(TruncateToInt64(static_cast<double>(timeOffset) * 1000.0));

  const bool hasRandomsOrScatter = !randomsFileName.empty() || !scatterFileName.empty();
  if (InitMainInput(*this, floatSinogramFileName, netTruesFileName, promptsFileName, listModeFileName,
                    hasRandomsOrScatter) != 0) {
    return 1;
  }
  // Marks the main input as loaded before the corrections are tried, so it stays true if one of
  // them fails. ProcessListMode requires it.
  hasInputCounts = true;
  if (InitCorrectionInputs(*this, !floatSinogramFileName.empty(), randomsFileName, scatterFileName,
                           normalizationFileName, attenuationFileName, attenuationInputKindArg) != 0) {
    return 1;
  }
  if (verbose > 0) LogInfo("oSinoModeCreation::InitInputFile() -> Finish initializing input file(s)");
  return 0;
}
