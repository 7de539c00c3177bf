/*
 * Checks how oSinoModeCreation reads net trues and float sinograms. The header tests feed text
 * through a string stream to ParseNetTrueHeader() or ParseFloatHeader() and compare the number of
 * key matches, the data file name and the members filled. The file tests write a header and a data
 * file into an oTestFolder, then call InitNetTrue() or InitFloat() directly for failures, or go
 * through InitInputFiles() where a time offset is involved. The two readers fill the same geometry
 * members but differ in their key rules and in the matches they require, 12 for net trues and 6
 * for float.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oSinoModeCreation.hh"

namespace {

// Every underscore-style key of the net trues reader once: 11 counted keys
// ("frame " is not counted).
const char* const UNDERSCORE_NET_TRUES =
    "file_name nt.s\n"
    "frame 3\n"
    "x_dimension 5\n"
    "y_dimension 4\n"
    "span 11\n"
    "ring_difference 49\n"
    "prompts 1000\n"
    "delays 100\n"
    "trues 900\n"
    "frame_duration 600\n"
    "frame_start 20\n"
    "deadtime_correction 1.25\n";

// Returns the number of key matches, while the values go into the members of conversion and the
// data file name into dataName. Values from an earlier text would stay in the members, so each
// text needs a new conversion.
int ParseNetTrues(oSinoModeCreation& conversion, const std::string& text, std::string& dataName) {
  std::istringstream stream(text);
  return conversion.ParseNetTrueHeader(stream, dataName);
}

// The frame line stores its 3 although it does not raise the count. No line gives the number of
// sinograms, so nbSinograms keeps its default of -1.
TEST(NetTrueHeader, UnderscoreKeysCountEleven) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  std::string dataName;
  EXPECT_EQ(ParseNetTrues(conversion, UNDERSCORE_NET_TRUES, dataName), 11);
  EXPECT_EQ(dataName, "nt.s");
  EXPECT_EQ(conversion.frameNumber, 3);
  EXPECT_EQ(conversion.nbRadialElements, 5);
  EXPECT_EQ(conversion.nbViews, 4);
  EXPECT_EQ(conversion.nbSinograms, -1);
  EXPECT_EQ(conversion.span, 11);
  EXPECT_EQ(conversion.maxRingDiff, 49);
  EXPECT_EQ(conversion.totalPrompts, 1000);
  EXPECT_EQ(conversion.totalDelays, 100);
  EXPECT_EQ(conversion.totalNetTrues, 900);
  EXPECT_EQ(conversion.duration, 600u);
  EXPECT_EQ(conversion.startTime, 20u);
  EXPECT_EQ(conversion.deadTimeFactor, 1.25f);
}

// A member whose key does not occur keeps its default, -1 for nbRadialElements and 0 for the total
// and the times. A key with nothing after it stores 0, so for nbRadialElements the result tells a
// missing key from a missing value.
TEST(NetTrueHeader, KeyRulesAndCounts) {
  struct Case {
    const char* name;
    std::string text;
    // Counts key matches, not lines: "Total prompts := 1000" gives 2 and leaves the total at 0,
    // while the same line without the blanks gives 1 and stores 1000. Some keys share one count
    // when they stand on the same line.
    int count;
    int64_t totalPrompts;
    uint32_t duration;
    uint32_t startTime;
    int nbRadialElements;
    std::string dataName;
  };
  std::string twelveSpans;
  // Twelve is the number InitNetTrue() asks for. A single repeated key reaches it here, so the
  // count alone does not prove that every value was found.
  for (int i = 0; i < 12; ++i) twelveSpans += "span 11\n";
  const std::vector<Case> cases = {
      {"twelve span lines", twelveSpans, 12, 0, 0, 0, -1, ""},
      {"frame is not counted", "frame 2\n", 0, 0, 0, 0, -1, ""},
      {"deadtime_correction is counted", "deadtime_correction 1.0\n", 1, 0, 0, 0, -1, ""},
      {"dose type and isotope name on one line count once", "ose type sotope name:=F-18\n", 1, 0, 0, 0, -1, ""},
      {"both start time keys on one line count once", "image start time image relative start time:=5\n", 1, 0, 0, 5, -1,
       ""},
      {"comment line is skipped", "#file_name x.s\n# span 3\n", 0, 0, 0, 0, -1, ""},
      {"hash later on a line is text", "file_name a#b .s\n", 1, 0, 0, 0, -1, "a#b.s"},
      {"acquisition_file_name is no data key", "acquisition_file_name l.l\n", 0, 0, 0, 0, -1, ""},
      {"Windows path keeps the last part", "file_name C:\\e7\\data\\nt.s\r\n", 1, 0, 0, 0, -1, "nt.s"},
      {"Interfile prompts line also matches prompts-blank", "Total prompts := 1000\n", 2, 0, 0, 0, -1, ""},
      {"Interfile prompts line without the blank", "total prompts:=1000\n", 1, 1000, 0, 0, -1, ""},
      {"net trues total with a blank counts twice", "%total net trues := 5\n", 2, 0, 0, 0, -1, ""},
      {"blank inside a blank-keeping value ends it", "prompts 1 234\n", 1, 1, 0, 0, -1, ""},
      {"blanks removed in other integers", "matrix size [1]:=4 00\n", 1, 0, 0, 0, 400, ""},
      {"frame_duration is truncated", "frame_duration 299.9\n", 1, 0, 299, 0, -1, ""},
      {"frame_start -0.5 gives 0", "frame_start -0.5\n", 1, 0, 0, 0, -1, ""},
      {"span at the line end reads 0", "x_dimension\n", 1, 0, 0, 0, 0, ""},
      {"final line without line end is not read", "x_dimension 5\ny_dimension 4", 1, 0, 0, 0, 5, ""},
      {"image duration from timing tags ignored", "%image duration from timing tags (msec):=5\n", 0, 0, 0, 0, -1, ""},
  };
  for (const Case& c : cases) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    std::string dataName;
    EXPECT_EQ(ParseNetTrues(conversion, c.text, dataName), c.count) << c.name;
    EXPECT_EQ(conversion.totalPrompts, c.totalPrompts) << c.name;
    EXPECT_EQ(conversion.duration, c.duration) << c.name;
    EXPECT_EQ(conversion.startTime, c.startTime) << c.name;
    EXPECT_EQ(conversion.nbRadialElements, c.nbRadialElements) << c.name;
    EXPECT_EQ(dataName, c.dataName) << c.name;
  }
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  std::string dataName;
  // The default is -1, so the 0 shows that the key was matched at the line end and read an empty
  // value.
  ParseNetTrues(conversion, "span\n", dataName);
  EXPECT_EQ(conversion.span, 0);
}

TEST(InitNetTrue, ReadsDataTotalsAndTimes) {
  oTestFolder folder;
  // The added line is the twelfth match and supplies the number of sinograms that the shared
  // header text lacks.
  ASSERT_EQ(WriteRawFile(folder.File("nt.hdr"), std::string(UNDERSCORE_NET_TRUES) + "matrix size [3]:=3\n"), 0);
  std::vector<float> values(13 * 3 * 4 * 5, 0.6f);
  values[5] = -20.0f;  // bin (0, 0, 1, 0) then sums to about -12.8
  ASSERT_EQ(WriteFloats(folder.File("nt.s"), values), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, 2, 1.0);
  oCapturedOutput captured;
  // Goes through InitInputFiles() so that the offset of 2.5 s is stored as 2500 ms before the net
  // trues are read.
  const int status = conversion.InitInputFiles("", folder.File("nt.hdr"), "", "", "", "", "", "", -1, 2.5f, false);
  captured.Stop();
  ASSERT_EQ(status, 0) << captured.Err();
  EXPECT_TRUE(conversion.hasNetTrues);
  EXPECT_EQ(conversion.nbBinsPerSinogram, 20);
  float expectedSum = 0.0f;
  // Repeats the addition in float, because the comparison is exact and 13 * 0.6f may round
  // differently from a running sum.
  for (int t = 0; t < 13; ++t) expectedSum += 0.6f;
  EXPECT_EQ(conversion.netTruesSummedOverTOF.At(2, 3, 4), expectedSum);
  // 59 bins of about 7.8 add 7 each, the other adds its truncation -12.
  EXPECT_EQ(conversion.totalNetTrues, 59 * 7 - 12);
  // The offset of 2500 ms adds 2 whole seconds to the header's 20. The half second is also gone
  // from the millisecond times, which are 22 * 1000 and (22 + 600) * 1000.
  EXPECT_EQ(conversion.startTime, 22u);
  EXPECT_EQ(conversion.startTimeMs, 22000u);
  EXPECT_EQ(conversion.stopTimeMs, 622000u);
  EXPECT_TRUE(HasLine(captured.Out(),
                      "  --> Radial elements: 5 | Views: 4 | Sinograms: 3 | Span: 11 | Maximum ring "
                      "difference: 49"));
  // The 401 is 59 * 7 - 12, summed from the data. It replaces the 900 trues given in the header,
  // whereas prompts and delays are printed as the header has them.
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Number of prompts: 1000 | Delays: 100 | Net trues: 401"));
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Frame: 3 | Start acquisition: 22 s | Duration: 600 s"));
}

TEST(InitNetTrue, Failures) {
  oTestFolder folder;
  const std::string h = folder.File("nt.hdr");
  const std::string d = folder.File("nt.s");
  struct Case {
    const char* name;
    std::string header;
    // Number of floats written to the data file; -1 writes no file.
    int nbValues;
    std::string error;
  };
  const std::string complete = std::string(UNDERSCORE_NET_TRUES) + "matrix size [3]:=3\n";
  // The first case comes with a complete data file of 780 values, so its error can only stem from
  // the header count.
  const std::vector<Case> cases = {
      {"eleven keys", UNDERSCORE_NET_TRUES, 780,
       "***** oSinoModeCreation::InitNetTrue() -> Failed to get all data (12) in header file '" + h +
           "' (actually found: 11) !"},
      {"one value short", complete, 779,
       "***** oSinoModeCreation::InitNetTrue() -> Failed to read all data (780) in file '" + d + "' (779 read) !"},
      {"missing data", complete, -1,
       "***** oSinoModeCreation::InitNetTrue() -> Input net true sinogram '" + d + "' is missing or corrupted !"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WriteRawFile(h, c.header), 0);
    // Clears the file of the case before. Without this, the missing data case would still find the
    // 779 values written for the short one.
    std::remove(d.c_str());
    if (c.nbValues >= 0) {
      ASSERT_EQ(WriteFloats(d, std::vector<float>(c.nbValues, 1.0f)), 0);
    }
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    oCapturedOutput captured;
    // A direct call yields the reader's own message alone, so the whole error text can be
    // compared. Through InitInputFiles() a second line would follow.
    EXPECT_EQ(conversion.InitNetTrue(h), 1) << c.name;
    captured.Stop();
    EXPECT_EQ(captured.Err(), c.error + "\n") << c.name;
    EXPECT_FALSE(conversion.hasNetTrues);
  }
  // The missing header stands outside the table because the loop writes a header for every case.
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  oCapturedOutput captured;
  EXPECT_EQ(conversion.InitNetTrue(folder.File("none.hdr")), 1);
  captured.Stop();
  EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitNetTrue() -> Input net true sinogram header '" +
                                folder.File("none.hdr") + "' is missing or corrupted !\n");
}

// ---------------------------------------------------------------------------
// Float sinogram
// ---------------------------------------------------------------------------

const char* const INTERFILE_FLOAT =
    "!name of data file:=f.s\n"
    "matrix size [1]:=3\n"
    "matrix size [2]:=2\n"
    "matrix size [3]:=4\n"
    "%axial compression:=11\n"
    "%maximum ring difference:=49\n"
    "!image duration (sec):=600\n";

// The Interfile text has seven lines but counts six, as the image duration is not a counted key
// for this reader. The underscore text has no line for the number of sinograms and counts five.
TEST(FloatHeader, CountsAndSpanRule) {
  struct Case {
    const char* name;
    std::string text;
    int count;
    // The default of -1 means that no span key was matched.
    int span;
  };
  const std::vector<Case> cases = {
      {"Interfile header counts six", INTERFILE_FLOAT, 6, 11},
      {"underscore header counts five", "file_name f.s\nx_dimension 3\ny_dimension 2\nspan 11\nring_difference 49\n", 5,
       11},
      {"span after the equals sign is no key", "!name of data file:=myspan.s\n", 1, -1},
      {"span on a line without equals sign", "span 7\n", 1, 7},
      {"comment line skipped", "#span 7\n", 0, -1},
  };
  for (const Case& c : cases) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    std::istringstream stream(c.text);
    std::string dataName;
    EXPECT_EQ(conversion.ParseFloatHeader(stream, dataName), c.count) << c.name;
    EXPECT_EQ(conversion.span, c.span) << c.name;
  }
  // The net trues reader counts the same "span" inside a value.
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  // The two matches are the data file name and the "span" in myspan.s. ParseFloatHeader() gives 1
  // for the same line, since it ignores a span after the equals sign.
  std::istringstream stream("!name of data file:=myspan.s\n");
  std::string dataName;
  EXPECT_EQ(conversion.ParseNetTrueHeader(stream, dataName), 2);
}

// A float sinogram gets a fixed duration of 1 s, even though the header says 600, and its prompts,
// delays and net trues are reported as 0.
TEST(InitFloat, ReadsWithFixedTimes) {
  oTestFolder folder;
  ASSERT_EQ(WriteRawFile(folder.File("f.hdr"), INTERFILE_FLOAT), 0);
  // One value more than the 13 * 4 * 2 * 3 = 312 that the header asks for: a longer file is
  // accepted.
  ASSERT_EQ(WriteFloats(folder.File("f.s"), std::vector<float>(13 * 4 * 2 * 3 + 1, 1.5f)), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, 2, 1.0);
  oCapturedOutput captured;
  const int status = conversion.InitInputFiles(folder.File("f.hdr"), "", "", "", "", "", "", "", -1, -1.5f, false);
  captured.Stop();
  ASSERT_EQ(status, 0) << captured.Err();
  EXPECT_TRUE(conversion.hasFloatSinogram);
  EXPECT_EQ(conversion.duration, 1u);
  // The offset of -1.5 s is cut to -1 whole second, and 0 - 1 wraps to 4294967295 in the unsigned
  // 32-bit member.
  EXPECT_EQ(conversion.startTime, 4294967295u);
  EXPECT_EQ(conversion.totalPrompts, 0);
  // This is the last bin, flat index 311, so the data was read up to its expected end.
  EXPECT_EQ(conversion.floatSinogramPerTOF.At(12, 3, 1, 2), 1.5f);
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Number of prompts: 0 | Delays: 0 | Net trues: 0"));
  EXPECT_TRUE(HasLine(captured.Out(), "  --> Start acquisition: 4294967295 s | Duration: 1 s"));
}

TEST(InitFloat, GeometryOverrideAndFailures) {
  oTestFolder folder;
  ASSERT_EQ(WriteRawFile(folder.File("f.hdr"), INTERFILE_FLOAT), 0);
  ASSERT_EQ(WriteFloats(folder.File("f.s"), std::vector<float>(13 * 4 * 2 * 3, 1.5f)), 0);
  {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    // With the override set, the header's 4 sinograms, span 11 and ring difference 49 are not
    // used; the members end as -1, 3 and 1, as checked below.
    conversion.hasFloatGeometryOverride = true;
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitFloat(folder.File("f.hdr")), 1);
    captured.Stop();
    // The count of -78 is 13 TOF bins * -1 sinograms * 2 views * 3 radial elements. Nothing is
    // read, although the file holds 312 values.
    EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitFloat() -> Failed to read all data (-78) in file '" +
                                  folder.File("f.s") + "' (0 read) !\n");
    EXPECT_EQ(conversion.nbSinograms, -1);
    EXPECT_EQ(conversion.span, 3);
    EXPECT_EQ(conversion.maxRingDiff, 1);
  }
  {
    // Five matches, one fewer than required, because no line gives the number of sinograms.
    ASSERT_EQ(WriteRawFile(folder.File("g.hdr"),
                           "file_name f.s\nx_dimension 3\ny_dimension 2\nspan 1\n"
                           "ring_difference 1\n"),
              0);
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitFloat(folder.File("g.hdr")), 1);
    captured.Stop();
    EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitFloat() -> Failed to get all data (6) in header file '" +
                                  folder.File("g.hdr") + "' (actually found: 5) !\n");
    // The fixed duration is stored even when the header is refused.
    EXPECT_EQ(conversion.duration, 1u);
  }
}

}  // namespace
