/*
 * Checks how oSinoModeCreation reads a prompts sinogram, first the header alone and then the
 * header with its data file. ParsePrompts() runs ParsePromptHeader() on a text and copies the
 * filled members into a ParseResult. RunInitPrompt() calls InitPrompt() on a path and returns the
 * status and the captured output as a PromptRun, while the caller keeps the conversion object to
 * look at its arrays and times. Expected values come from hand-written headers or from an
 * oAcquisitionGenerator that shares its spec with the files. Header reading ends once ten key
 * matches are counted, and InitPrompt() fails when there are fewer.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"

namespace {

// The ten counted keys of a prompts header, one a line.
std::string MinimalPromptsHeader(const std::string& dataName, int elements = 5, int views = 4, int sinograms = 3) {
  // The isotope line is not one of the ten counted keys and has to stand before the last of them:
  // the reader stops at the tenth match and would not see it at the end.
  // LongerDataFileAndIsotopeWarning also relies on it being the first line.
  return "isotope name:=F-18\n!name of data file:=" + dataName + "\n" + "matrix size [1]:=" + std::to_string(elements) +
         "\n" + "matrix size [2]:=" + std::to_string(views) + "\n" + "matrix size [3]:=" + std::to_string(sinograms) +
         "\n" +
         "%axial compression:=11\n"
         "%maximum ring difference:=49\n"
         "!image relative start time (sec):=0\n"
         "!image duration (sec):=600\n"
         "total prompts:=1000\n"
         "%total randoms:=100\n";
}

// Holds copies of the members, because the conversion object that ParsePrompts() fills ends with
// that call.
struct ParseResult {
  int count;
  std::string dataName;
  int nbRadialElements, nbViews, nbSinograms, span, maxRingDiff;
  int64_t totalPrompts, totalDelays;
  uint32_t duration, startTime;
  std::string isotope;
};

// Every call starts from a new conversion object, so a key that is not matched shows up as a
// default: -1 for nbRadialElements and span, 0 for the total and the duration, "INF" for the
// isotope.
ParseResult ParsePrompts(const std::string& text) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  std::istringstream stream(text);
  ParseResult r;
  r.count = conversion.ParsePromptHeader(stream, r.dataName);
  r.nbRadialElements = conversion.nbRadialElements;
  r.nbViews = conversion.nbViews;
  r.nbSinograms = conversion.nbSinograms;
  r.span = conversion.span;
  r.maxRingDiff = conversion.maxRingDiff;
  r.totalPrompts = conversion.totalPrompts;
  r.totalDelays = conversion.totalDelays;
  r.duration = conversion.duration;
  r.startTime = conversion.startTime;
  r.isotope = conversion.isotopeName;
  return r;
}

// The count must be exactly ten, since an extra match early in the header would end the reading
// before the last values. The prompts total of 123456789012 does not fit in 32 bits and so checks
// that it is read as a 64-bit number.
TEST(PromptHeader, RealScannerHeaderHasExactlyTenCountedKeys) {
  oAcquisitionSpec spec;  // full mCT geometry
  spec.startTime = 12;
  const std::string text = oAcquisitionGenerator(spec).PromptsHeaderText("PET_ACQ_sino.s", {123456789012LL, 4567});
  const ParseResult r = ParsePrompts(text);
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(r.dataName, "PET_ACQ_sino.s");
  EXPECT_EQ(r.nbRadialElements, 400);
  EXPECT_EQ(r.nbViews, 168);
  EXPECT_EQ(r.nbSinograms, 621);
  EXPECT_EQ(r.span, 11);
  EXPECT_EQ(r.maxRingDiff, 49);
  EXPECT_EQ(r.totalPrompts, 123456789012LL);
  EXPECT_EQ(r.totalDelays, 4567);
  EXPECT_EQ(r.duration, 600u);
  EXPECT_EQ(r.startTime, 12u);
  EXPECT_EQ(r.isotope, "F-18");
}

TEST(PromptHeader, KeyRulesAndCounts) {
  struct Case {
    const char* name;
    std::string text;
    // Counts matches, not lines: "[1][2]" on one line gives 2, and a key that comes twice counts
    // twice.
    int count;
    int nbRadialElements;
    int64_t totalPrompts;
    uint32_t duration;
    int span;
  };
  // Unlike the net trues and float readers, this one also examines lines that begin with a hash
  // sign. Some cases depend on how lines are fetched: a last line without a line end is dropped, a
  // line of 1100 characters ends the reading, and a CR before the LF leaves the values unchanged.
  // A key without an equals sign still counts but stores 0 in place of the default -1.
  const std::vector<Case> cases = {
      {"matrix size [1] counts once", "matrix size [1]:=400\n", 1, 400, 0, 0, -1},
      {"matrix size [4] matches no key", "matrix size [4]:=400\n", 0, -1, 0, 0, -1},
      {"two indices on one line count twice", "matrix size [1][2]:=7\n", 2, 7, 0, 0, -1},
      {"bracketed prompts total is no key", "total prompts events [1]:=55\n", 0, -1, 0, 0, -1},
      {"prompts total without bracket", "total prompts:=1000\n", 1, -1, 1000, 0, -1},
      {"capital first letter matches too", "Total Prompts:=1000\n", 1, -1, 1000, 0, -1},
      {"duration from timing tags is ignored", "%image duration from timing tags (msec):=600012\n", 0, -1, 0, 0, -1},
      {"duration in seconds", "!image duration (sec):=600\n", 1, -1, 0, 600, -1},
      {"line without equals sign counts but reads 0", "%axial compression 11\n", 1, -1, 0, 0, 0},
      {"comment lines are examined", "#%axial compression:=11\n", 1, -1, 0, 0, 11},
      {"last line without line end is not seen", "%axial compression:=11\nmatrix size [1]:=400", 1, -1, 0, 0, 11},
      {"over-long line stops the reading",
       "%axial compression:=11\n" + std::string(1100, 'x') + "\nmatrix size [1]:=400\n", 1, -1, 0, 0, 11},
      {"CR LF line ends read the same values", "matrix size [1]:=400\r\n!image duration (sec):=600\r\n", 2, 400, 0, 600,
       -1},
      {"case matters for the rest of the key", "Matrix Size [1]:=400\n", 0, -1, 0, 0, -1},
      {"a later line replaces the value", "%axial compression:=9\n%axial compression:=11\n", 2, -1, 0, 0, 11},
      {"blanks inside a number are removed", "matrix size [1] := 4 00\n", 1, 400, 0, 0, -1},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParsePrompts(c.text);
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(r.nbRadialElements, c.nbRadialElements) << c.name;
    EXPECT_EQ(r.totalPrompts, c.totalPrompts) << c.name;
    EXPECT_EQ(r.duration, c.duration) << c.name;
    EXPECT_EQ(r.span, c.span) << c.name;
  }
}

TEST(PromptHeader, StopsOnceTenKeysAreCounted) {
  // A repeated key reaches ten before the others: the lines after it are not
  // read and their members keep their defaults.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "%axial compression:=11\n";
  text += "matrix size [1]:=400\n";
  ParseResult r = ParsePrompts(text);
  EXPECT_EQ(r.count, 10);
  EXPECT_EQ(r.nbRadialElements, -1);

  // One line taking the count from 9 to 11 ends the reading with 11.
  text.clear();
  for (int i = 0; i < 9; ++i) text += "%axial compression:=11\n";
  // The first of these lines matches for [1] and for [2], so the count goes from 9 to 11 within
  // one line. The second line is then not reached, which leaves nbSinograms at -1.
  text += "matrix size [1] [2]:=5\nmatrix size [3]:=9\n";
  r = ParsePrompts(text);
  EXPECT_EQ(r.count, 11);
  EXPECT_EQ(r.nbSinograms, -1);
}

// The value may come from an isotope name or from a dose type line. Blanks inside it and a CR at
// the end are dropped.
TEST(PromptHeader, IsotopeValue) {
  EXPECT_EQ(ParsePrompts("isotope name:=F - 18\n").isotope, "F-18");
  EXPECT_EQ(ParsePrompts("%dose type:=Ga-68\r\n").isotope, "Ga-68");
  EXPECT_EQ(ParsePrompts("matrix size [1]:=4\n").isotope, "INF");
}

// ---------------------------------------------------------------------------
// InitPrompt with files
// ---------------------------------------------------------------------------

struct PromptRun {
  // 0 when the sinogram was loaded, 1 on failure.
  int status;
  std::string out;
  std::string err;
};

// Calls InitPrompt() directly, so err holds its messages without the line that InitInputFiles()
// adds on failure. A caller that wants a time offset has to set timeOffsetMs on the conversion
// first.
PromptRun RunInitPrompt(oSinoModeCreation& conversion, const std::string& headerPath) {
  oCapturedOutput captured;
  const int status = conversion.InitPrompt(headerPath);
  captured.Stop();
  return {status, captured.Out(), captured.Err()};
}

TEST(InitPrompt, ReadsTheGeneratedAcquisition) {
  oTestFolder folder;
  const oAcquisitionSpec spec = TinyAcquisitionSpec();
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
  const oAcquisitionGenerator generator(spec);
  oSinoModeCreation conversion("mct", 1, true, 1, 2, 1.0);
  const PromptRun run = RunInitPrompt(conversion, files.prompts);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(conversion.hasPrompts);
  EXPECT_EQ(conversion.nbBinsPerSinogram, 20);
  for (int t = 0; t < 13; ++t) {
    for (int s = 0; s < 3; ++s) {
      for (int v = 0; v < 4; ++v) {
        for (int e = 0; e < 5; ++e) {
          // Order of the values in the file, with the TOF bin slowest and the radial element
          // fastest. Bin (12, 2, 3, 4) gives ((12 * 3 + 2) * 4 + 3) * 5 + 4 = 779, the last of the
          // 780 values.
          const int64_t index = ((int64_t(t) * 3 + s) * 4 + v) * 5 + e;
          // An ASSERT ends the test at the first wrong bin, where an EXPECT could report up to 780
          // of them.
          ASSERT_EQ(conversion.promptsPerTOF.At(t, s, v, e), generator.PromptsValue(index));
        }
      }
    }
  }
  for (int s = 0; s < 3; ++s) {
    for (int v = 0; v < 4; ++v) {
      for (int e = 0; e < 5; ++e) {
        float sum = 0.0f;
        // Adds the TOF bins in the order 0 to 12. The comparison is exact, and another order could
        // round differently in float.
        for (int t = 0; t < 13; ++t) sum += conversion.promptsPerTOF.At(t, s, v, e);
        EXPECT_EQ(conversion.promptsSummedOverTOF.At(s, v, e), sum);
      }
    }
  }
  // The whole output is compared, so a changed, added or missing line breaks this test. It also
  // shows that the data file is looked for in the folder of the header. The six lines agree with
  // the number VerboseThresholds expects at level 2.
  const std::string expectedOut =
      "oSinoModeCreation::InitPrompt() -> Initialize prompt sinogram from file '" + files.prompts + "'\n" +
      "  --> Reading header file '" + files.prompts + "' ...\n" + "  --> Reading data file '" + folder.Path() +
      "/prompts.s' ...\n" +
      "  --> Radial elements: 5 | Views: 4 | Sinograms: 3 | Span: 11 | Maximum ring difference: 49\n" +
      "  --> Number of prompts: " + std::to_string(conversion.totalPrompts) +
      " | Delays: " + std::to_string(conversion.totalDelays) +
      " | Net trues: " + std::to_string(conversion.totalPrompts - conversion.totalDelays) + "\n" +
      "  --> Start acquisition: 0 s | Duration: 600 s\n";
  EXPECT_EQ(run.out, expectedOut);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(conversion.startTimeMs, 0u);
  // The stop time is (0 + 600) * 1000, from the start time and duration in seconds.
  EXPECT_EQ(conversion.stopTimeMs, 600000u);
}

TEST(InitPrompt, VerboseThresholds) {
  oTestFolder folder;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  struct Case {
    int verbose;
    std::size_t nbLines;
  };
  // Level 1 prints the opening line alone, level 2 adds five lines on files, geometry, counts and
  // times, and level 3 adds nothing more.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 6}, {3, 6}}) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    conversion.verbose = c.verbose;
    const PromptRun run = RunInitPrompt(conversion, files.prompts);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SplitOutputLines(run.out).size(), c.nbLines) << c.verbose;
  }
}

TEST(InitPrompt, Failures) {
  oTestFolder folder;
  const std::vector<float> oneTOFRow(5, 1.0f);
  const int nbValues = 13 * 3 * 4 * 5;
  struct Case {
    const char* name;
    std::string header;
    int nbValuesInFile;  // -1: no data file
    std::string expectedError;
  };
  const std::string h = folder.File("p.s.hdr");
  const std::string d = folder.File("p.s");
  // The first case lacks the start time line, and its isotope line does not make up for it. The
  // last case asks for 13 * 100000 * 168 * 400 = 87360000000 values, far beyond 32 bits. Its data
  // file exists but is empty, yet the error is about the dimensions, so they are checked before
  // the values are read.
  const std::vector<Case> cases = {
      {"nine counted keys",
       "!name of data file:=p.s\nmatrix size [1]:=5\nmatrix size [2]:=4\nmatrix size [3]:=3\n"
       "%axial compression:=11\n%maximum ring difference:=49\n!image duration (sec):=600\n"
       "total prompts:=10\n%total randoms:=1\nisotope name:=F-18\n",
       nbValues,
       "***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in header file '" + h +
           "' (actually found: 9) !"},
      {"missing data file", MinimalPromptsHeader("p.s"), -1,
       "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram '" + d + "' is missing or corrupted !"},
      {"one row short", MinimalPromptsHeader("p.s"), nbValues - 5,
       "***** oSinoModeCreation::InitPrompt() -> Failed to read all data (780) in file '" + d + "' (775 read) !"},
      {"dimensions beyond the 32-bit count", MinimalPromptsHeader("p.s", 400, 168, 100000), 0,
       "***** oSinoModeCreation::InitPrompt() -> Dimensions [13;100000;168;400] of the prompt sinogram exceed the "
       "32-bit value count !"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WriteRawFile(h, c.header), 0);
    // Removes the data file of the case before, otherwise the missing data case would find the 780
    // values written for the first one.
    std::remove(d.c_str());
    if (c.nbValuesInFile >= 0) {
      ASSERT_EQ(WriteFloats(d, std::vector<float>(c.nbValuesInFile, 1.0f)), 0);
    }
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    const PromptRun run = RunInitPrompt(conversion, h);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.expectedError + "\n") << c.name;
    // The flag must stay false on every failure, including the short file, where part of the data
    // has already been read.
    EXPECT_FALSE(conversion.hasPrompts) << c.name;
  }
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  const PromptRun run = RunInitPrompt(conversion, folder.File("absent.hdr"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "***** oSinoModeCreation::InitPrompt() -> Input prompt sinogram header '" +
                         folder.File("absent.hdr") + "' is missing or corrupted !\n");
}

TEST(InitPrompt, FullSizeHeaderWithATinyDataFile) {
  // The array is sized for the header, but only what the file holds is read
  // and touched.
  oTestFolder folder;
  // The header asks for 13 * 621 * 168 * 400 = 542505600 floats, about 2.2 GB. Code that touched
  // the whole array, for instance to clear it, would make this test need that much memory.
  ASSERT_EQ(WriteRawFile(folder.File("p.s.hdr"), MinimalPromptsHeader("p.s", 400, 168, 621)), 0);
  ASSERT_EQ(WriteFloats(folder.File("p.s"), std::vector<float>(400, 1.0f)), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  const PromptRun run = RunInitPrompt(conversion, folder.File("p.s.hdr"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "***** oSinoModeCreation::InitPrompt() -> Failed to read all data (542505600) in file '" +
                         folder.File("p.s") + "' (400 read) !\n");
  // The 400 values fill exactly the first row of radial elements, so element 399 is the last one
  // read. It stays in the array although the call failed.
  EXPECT_EQ(conversion.promptsPerTOF.At(0, 0, 0, 399), 1.0f);
}

TEST(InitPrompt, LongerDataFileAndIsotopeWarning) {
  oTestFolder folder;
  std::string header = MinimalPromptsHeader("p.s");
  // Cuts off the first line, the isotope. The ten counted keys remain, so the header is still
  // accepted and the lack of an isotope leads to a warning, not to an error.
  header.erase(0, header.find('\n') + 1);
  ASSERT_EQ(WriteRawFile(folder.File("p.s.hdr"), header), 0);
  // The 7 values beyond the expected 780 are ignored.
  ASSERT_EQ(WriteFloats(folder.File("p.s"), std::vector<float>(780 + 7, 2.0f)), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  const PromptRun run = RunInitPrompt(conversion, folder.File("p.s.hdr"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "!!!!! oSinoModeCreation::InitPrompt() -> No real isotope definition found, will not correct for decay "
            "nor branching ratio !\n");
  // 13 TOF bins of 2.0 each.
  EXPECT_EQ(conversion.promptsSummedOverTOF.At(2, 3, 4), 26.0f);
  // The net trues are total prompts minus total randoms from the header, 1000 - 100, not a sum
  // over the data.
  EXPECT_EQ(conversion.totalNetTrues, 900);
}

TEST(InitPrompt, CrLfHeaderFileReadsTheSameValues) {
  oTestFolder folder;
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  spec.crlfHeaders = true;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
  // Makes sure the header really has CR LF line ends; without them the checks below would pass
  // without testing anything.
  ASSERT_NE(ReadFileBytes(files.prompts).find("\r\n"), std::string::npos);
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  const PromptRun run = RunInitPrompt(conversion, files.prompts);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(conversion.nbRadialElements, 5);
  EXPECT_EQ(conversion.duration, 600u);
  EXPECT_EQ(conversion.isotopeName, "F-18");
}

TEST(InitPrompt, TimeOffsetAndUnsignedStart) {
  oTestFolder folder;
  struct Case {
    int32_t startTime;
    int32_t offsetMs;
    uint32_t expectedStart;
  };
  // The offset is cut toward zero to whole seconds: 1500 ms adds 1, 999 ms adds 0 and -1500 ms
  // takes 1 away. A start time of -1 wraps to 4294967295 in the unsigned member.
  const std::vector<Case> cases = {{10, 1500, 11}, {10, 999, 10}, {10, -1500, 9}, {-1, 0, 4294967295u}};
  // One data file serves all cases, as they differ in start time and offset only.
  ASSERT_EQ(WriteFloats(folder.File("p.s"), std::vector<float>(780, 1.0f)), 0);
  for (const Case& c : cases) {
    std::string header = MinimalPromptsHeader("p.s");
    const std::string from = "start time (sec):=0";
    // The searched text must match the line in MinimalPromptsHeader(), including its value 0. If
    // it is not found, replace() gets an invalid position and throws.
    header.replace(header.find(from), from.size(), "start time (sec):=" + std::to_string(c.startTime));
    ASSERT_EQ(WriteRawFile(folder.File("p.s.hdr"), header), 0);
    oSinoModeCreation conversion("mct", 1, true, 1, 2, 1.0);
    conversion.timeOffsetMs = c.offsetMs;
    const PromptRun run = RunInitPrompt(conversion, folder.File("p.s.hdr"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(conversion.startTime, c.expectedStart);
    EXPECT_EQ(conversion.startTimeMs, c.expectedStart * 1000u);
    // The sum and the product wrap in 32 bits, as in the member. For the start of 4294967295,
    // adding 600 gives 599, so the stop time is 599000 ms and lies below the start time of
    // 4294966296 ms.
    EXPECT_EQ(conversion.stopTimeMs, (c.expectedStart + 600u) * 1000u);
    EXPECT_TRUE(
        HasLine(run.out, "  --> Start acquisition: " + std::to_string(c.expectedStart) + " s | Duration: 600 s"));
  }
}

}  // namespace
