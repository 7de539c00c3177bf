/*
 * Feeds small header texts to oListModeFile and compares the return code, the values behind the
 * getters and the error lines with expected ones. Most tests follow one path: take a list of
 * header lines, change one, join them into text, write it to a scratch path, build an
 * oListModeFile on that path and call ReadListModeHeader before asking any getter. The last tests
 * go the other way through WriteCustomHeader, one of them reading the written header back.
 * Expected numbers are tied to the two line lists at the top, so a change there shifts the
 * expectations of many cases.
 */
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "ListModeTestSupport.hh"
#include "oListModeFile.hh"

namespace listmode_test {
namespace {

// The eleven lines that WriteCustomHeader writes.
const std::vector<std::string> kCustomLines = {
    "List-mode := run.ilm", "Nb events := 3",      "Start time (sec) := 1.5", "Stop time (sec) := 11.5",
    "Span := 11",           "MaxRingDiff := 49",   "Mashing := 2",            "ECF := 2.5",
    "Isotope := F18",       "Input := sinogram",   "Equal number of LORs := YES"};

// The fifteen lines of the converter's Idrovan branch (twelve counted keys).
const std::vector<std::string> kConverterLines = {
    "List-mode := run.ilm",       "Frame := 4",
    "Nb events := 3",             "Start time (sec) := 0",
    "Stop time (sec) := 300",     "PET system := Mct",
    "Input := sinogram",          "Span := 11",
    "MaxRingDiff := 49",          "Mashing := 2",
    "ECF := 1.5",                 "Isotope := F-18",
    "Random generator seed := 5", "Equal number of LORs := NO",
    "Float precorrected data := YES"};

// rfind with position 0 can match just at the start of the line, so this is a starts-with test.
// The list comes in by value and the shared constant stays as it is. A prefix that matches nothing
// gives the full list back.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) != 0) kept.push_back(line);
  return kept;
}

// Keeps the number and order of lines, so the count of keys changes only if the new text holds
// other keys than the old. A prefix that is absent changes nothing, which is why lines not in the
// list have to go through With.
std::vector<std::string> Replaced(std::vector<std::string> lines, const std::string& prefix,
                                  const std::string& by) {
  for (std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) line = by;
  return lines;
}

std::vector<std::string> With(std::vector<std::string> lines, const std::string& extra) {
  lines.push_back(extra);
  return lines;
}

// The end also follows the last line. That matters because the reader drops a line without a line
// end, as one case below shows.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ListModeHeaderTest : public ListModeTest {};

TEST_F(ListModeHeaderTest, ReadsHeadersAsTheKeyTableSays) {
  using Check = std::function<void(const oListModeFile&)>;
  // One header text and what reading it must give. All cases share the loop below, so a new case
  // needs no code of its own.
  struct Case {
    const char* name;
    std::string text;
    int result;
    // The number of counted keys quoted in the error line; it is looked at only when result is not
    // 0.
    int foundWhenFailing;
    // Runs after failed reads too, since values read before the failure stay in the object. A
    // nullptr makes an empty function, which the loop skips.
    Check check;
  };
  const Case cases[] = {
      {"custom header, 11 counted keys", Joined(kCustomLines), 0, 0,
       [](const oListModeFile& f) {
         EXPECT_EQ(f.GetNbEvents(), 3);
         // 1.5, 11.5 and 2.5 have exact binary forms, so comparing floats with == is sound here.
         EXPECT_EQ(f.GetStartTime(), 1.5f);
         EXPECT_EQ(f.GetStopTime(), 11.5f);
         EXPECT_EQ(f.GetDuration(), 10.0f);
         EXPECT_EQ(f.GetSpan(), 11);
         EXPECT_EQ(f.GetMaxRingDiff(), 49);
         EXPECT_EQ(f.GetMashing(), 2);
         EXPECT_EQ(f.GetECF(), 2.5f);
         EXPECT_EQ(f.GetIsotopeName(), "F18");
         EXPECT_TRUE(f.IsInputSinogram());
         EXPECT_TRUE(f.HasEqualNbLORs());
         // Lines per event are (span / 2 + 1) * mashing in integer division: 11 / 2 + 1 = 6, times
         // 2 gives 12.
         EXPECT_EQ(f.GetNbLORsMax(), 12);
         // The sizes in this table fit 20 bytes plus 12 for each line: 20 + 12 * 12 = 164, and 20
         // + 2 * 12 = 44 where there are 2 lines.
         EXPECT_EQ(f.GetEventSize(), 164);
         // The custom lines hold no Frame, Dose fraction or Float precorrected key, so this and
         // the next two checks pin the defaults.
         EXPECT_EQ(f.GetFrameNumber(), -1);
         EXPECT_EQ(f.GetDoseFraction(), 1.0f);
         EXPECT_FALSE(f.IsFloatPrecorrected());
       }},
      {"converter header, 12 counted keys", Joined(kConverterLines), 0, 0,
       [](const oListModeFile& f) {
         EXPECT_EQ(f.GetFrameNumber(), 4);
         EXPECT_EQ(f.GetDuration(), 300.0f);
         EXPECT_EQ(f.GetIsotopeName(), "F-18");
         EXPECT_FALSE(f.HasEqualNbLORs());
         EXPECT_TRUE(f.IsFloatPrecorrected());
       }},
      {"converter header without its Span line", Joined(Without(kConverterLines, "Span")), 0, 0,
       [](const oListModeFile& f) {
         // Twelve counted keys less one still reach the 11 needed, so the read succeeds with the
         // span at its default. -1 / 2 truncates to 0, giving (0 + 1) * 2 = 2 lines and 44 bytes.
         EXPECT_EQ(f.GetSpan(), -1);
         EXPECT_EQ(f.GetNbLORsMax(), 2);
         EXPECT_EQ(f.GetEventSize(), 44);
       }},
      {"10 counted keys fail", Joined(Without(kCustomLines, "Isotope")), 1, 10, nullptr},
      {"Dose fraction and Float precorrected are not counted",
       Joined(With(With(Without(kCustomLines, "Isotope"), "Dose fraction := 0.5"), "Float precorrected data := YES")),
       1, 10,
       [](const oListModeFile& f) {
         // The value is stored although the read fails: lines take effect as they are met, and the
         // count is checked after them.
         EXPECT_EQ(f.GetDoseFraction(), 0.5f);
         EXPECT_TRUE(f.IsFloatPrecorrected());
       }},
      {"Sinogram and yes are not the flag words",
       Joined(Replaced(Replaced(kCustomLines, "Input", "Input := Sinogram"), "Equal", "Equal number of LORs := yes")),
       0, 0,
       [](const oListModeFile& f) {
         // The flag words are compared with their case. The keys themselves are found, so the
         // count stays 11 and the read succeeds with both flags false.
         EXPECT_FALSE(f.IsInputSinogram());
         EXPECT_FALSE(f.HasEqualNbLORs());
       }},
      {"blanks leave text values", Joined(Replaced(kCustomLines, "Isotope", "Isotope := F 18")), 0, 0,
       [](const oListModeFile& f) { EXPECT_EQ(f.GetIsotopeName(), "F18"); }},
      {"Span_scan.ilm counts for List-mode and Span",
       Joined(Replaced(Without(kCustomLines, "Span"), "List-mode", "List-mode := Span_scan.ilm")), 0, 0,
       [](const oListModeFile& f) {
         // A key is found anywhere in a line, not just at its start. The ten lines left give 11
         // counts because the first serves two keys, and its text is no number, so the span
         // becomes 0 and not the default -1.
         EXPECT_EQ(f.GetSpan(), 0);
         EXPECT_EQ(f.GetNbLORsMax(), 2);
       }},
      {"a bare Span line counts and gives 0", Joined(Replaced(kCustomLines, "Span", "Span")), 0, 0,
       [](const oListModeFile& f) { EXPECT_EQ(f.GetSpan(), 0); }},
      {"span 1 with mashing 2", Joined(Replaced(kCustomLines, "Span", "Span := 1")), 0, 0,
       [](const oListModeFile& f) {
         // 1 / 2 + 1 = 1 line per mashed view, times 2. An odd span of 1 thus gives the same size
         // as span 0.
         EXPECT_EQ(f.GetNbLORsMax(), 2);
         EXPECT_EQ(f.GetEventSize(), 44);
       }},
      {"a last line without line end is lost",
       Joined(Without(kCustomLines, "Equal")) + "Equal number of LORs := YES", 1, 10,
       [](const oListModeFile& f) { EXPECT_FALSE(f.HasEqualNbLORs()); }},
      {"CR LF line ends", Joined(Replaced(kCustomLines, "Isotope", "Isotope := F 18"), "\r\n"), 0, 0,
       [](const oListModeFile& f) {
         // The carriage return must go along with the blanks: left in place it would end up in the
         // isotope name and spoil the match of both flag words.
         EXPECT_EQ(f.GetIsotopeName(), "F18");
         EXPECT_TRUE(f.IsInputSinogram());
         EXPECT_TRUE(f.HasEqualNbLORs());
         EXPECT_EQ(f.GetSpan(), 11);
         EXPECT_EQ(f.GetStopTime(), 11.5f);
       }},
      {"a line over 1023 characters ends the header",
       Joined({kCustomLines[0], kCustomLines[1], std::string(1024, 'x')}) + Joined(kCustomLines), 1, 2, nullptr},
      {"a line of 1023 characters is read",
       std::string(1023, 'x') + "\n" + Joined(kCustomLines), 0, 0, nullptr},
      {"values that are not numbers give 0", Joined(Replaced(kCustomLines, "Nb events", "Nb events := many")), 0, 0,
       [](const oListModeFile& f) { EXPECT_EQ(f.GetNbEvents(), 0); }},
      {"64-bit number of events", Joined(Replaced(kCustomLines, "Nb events", "Nb events := 5000000000")), 0, 0,
       [](const oListModeFile& f) { EXPECT_EQ(f.GetNbEvents(), 5000000000LL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("run.ilm.hdr");
    WriteBytes(path, c.text);
    oListModeFile file(path, 0);
    // Neither 0 nor 1, so a result that was not set cannot pass for an expected one.
    int result = -1;
    const Captured captured = Capture([&] { result = file.ReadListModeHeader(); });
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      // The 11 in the text is the fixed minimum, not the number of lines in the header; the
      // converter header passes with 12.
      EXPECT_EQ(captured.err, "***** oListModeFile::ReadListModeHeader() -> Failed to get all data (11) in header file '" +
                                  path + "' (actually found: " + std::to_string(c.foundWhenFailing) + ") !\n");
    } else {
      EXPECT_TRUE(captured.err.empty()) << captured.err;
    }
    if (c.check) c.check(file);
  }
}

// Guards against a parser that takes the hexadecimal, inf and nan spellings strtod knows. Such
// text must give 0, while a number followed by other text keeps its leading part: 1.5e0x reads as
// 1.5.
TEST_F(ListModeHeaderTest, RealValuesArePlainDecimals) {
  struct Case {
    const char* name;
    std::string line;
    float startTime;
    float stopTime;
    float ecf;
    float doseFraction;
  };
  // The custom lines hold start 1.5, stop 11.5 and ECF 2.5; each case replaces one.
  const Case cases[] = {
      {"hexadecimal start time is no number", "Start time (sec) := 0x10", 0.0f, 11.5f, 2.5f, 1.0f},
      {"inf stop time is no number", "Stop time (sec) := inf", 1.5f, 0.0f, 2.5f, 1.0f},
      {"infinity stop time is no number", "Stop time (sec) := infinity", 1.5f, 0.0f, 2.5f, 1.0f},
      {"nan ECF is no number", "ECF := nan", 1.5f, 11.5f, 0.0f, 1.0f},
      {"nan dose fraction is no number", "Dose fraction := NAN", 1.5f, 11.5f, 2.5f, 0.0f},
      {"plain decimal", "ECF := 1.5", 1.5f, 11.5f, 1.5f, 1.0f},
      {"exponent", "Stop time (sec) := 1e3", 1.5f, 1000.0f, 2.5f, 1.0f},
      {"negative", "Start time (sec) := -0.5", -0.5f, 11.5f, 2.5f, 1.0f},
      {"text after the number ignored", "ECF := 1.5e0x", 1.5f, 11.5f, 1.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is the text before " :=", so "Stop time (sec) := inf" gives "Stop time (sec)", which
    // picks the line to replace.
    const std::string prefix = c.line.substr(0, c.line.find(" :="));
    // The custom lines have no Dose fraction line, so Replaced would leave them unchanged and the
    // case would test nothing.
    const std::vector<std::string> lines =
        prefix == "Dose fraction" ? With(kCustomLines, c.line) : Replaced(kCustomLines, prefix, c.line);
    const std::string path = PathOf("real.ilm.hdr");
    WriteBytes(path, Joined(lines));
    oListModeFile file(path, 0);
    // A failure here ends the whole test, so the cases after it do not run.
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    EXPECT_EQ(file.GetStartTime(), c.startTime);
    EXPECT_EQ(file.GetStopTime(), c.stopTime);
    // With a stop time that reads as 0 the duration is negative, 0 - 1.5 = -1.5; the reader
    // accepts that.
    EXPECT_EQ(file.GetDuration(), c.stopTime - c.startTime);
    EXPECT_TRUE(std::isfinite(file.GetDuration()));
    EXPECT_EQ(file.GetECF(), c.ecf);
    EXPECT_EQ(file.GetDoseFraction(), c.doseFraction);
  }
}

// A real value is read as a double, and that double is narrowed to the
// nearest float: below the rounding boundary between FLT_MAX and infinity
// (FLT_MAX plus half its last place, 2^128 - 2^103, a double itself) it gives
// FLT_MAX, from the boundary on infinity, as the tie rounds to the even
// infinity. A decimal that reads as the boundary gives infinity.
TEST_F(ListModeHeaderTest, RealValuesRoundToTheNearestFloat) {
  struct Case {
    const char* name;
    std::string value;
    float expected;
  };
  const float kInfinity = std::numeric_limits<float>::infinity();
  // Floats near FLT_MAX lie 2^104 apart, about 2.03e31. 3.4028235e38 is some 3.4e30 above FLT_MAX,
  // less than half that step, so it rounds back. 3.4028233e38 is about 0.4e31 above the float
  // before FLT_MAX and 1.7e31 below FLT_MAX, so it goes down.
  const Case cases[] = {
      {"FLT_MAX written in full", "3.40282346638528859811704183484516925440e38", FLT_MAX},
      {"FLT_MAX to eight digits, just above it", "3.4028235e38", FLT_MAX},
      {"just below the rounding boundary", "3.4028235677e38", FLT_MAX},
      {"the double just below the rounding boundary", "3.4028235677973362e38", FLT_MAX},
      {"the rounding boundary itself", "340282356779733661637539395458142568448", kInfinity},
      {"just above the rounding boundary", "3.4028236e38", kInfinity},
      {"far beyond the float range", "1e39", kInfinity},
      {"negative FLT_MAX to eight digits", "-3.4028235e38", -FLT_MAX},
      {"negative, just below the rounding boundary", "-3.4028235677e38", -FLT_MAX},
      {"negative, the double just below the rounding boundary", "-3.4028235677973362e38", -FLT_MAX},
      {"negative, the rounding boundary itself", "-340282356779733661637539395458142568448", -kInfinity},
      {"negative, just above the rounding boundary", "-3.4028236e38", -kInfinity},
      {"negative, far beyond the float range", "-1e39", -kInfinity},
      {"below FLT_MAX the nearest float, here the one before FLT_MAX", "3.4028233e38", 3.40282326e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("rounding.ilm.hdr");
    // The same value goes to both keys, so two real fields are checked with one read. The added
    // Dose fraction line does not change the count of 11.
    WriteBytes(path, Joined(With(Replaced(kCustomLines, "ECF", "ECF := " + c.value), "Dose fraction := " + c.value)));
    oListModeFile file(path, 0);
    ASSERT_EQ(file.ReadListModeHeader(), 0);
    EXPECT_EQ(file.GetECF(), c.expected);
    EXPECT_EQ(file.GetDoseFraction(), c.expected);
  }
}

TEST_F(ListModeHeaderTest, DataFileIsNamedFromTheHeadersFolder) {
  fs::create_directories(dir / "data");
  // Lets the backslash case open its header where the platform takes a backslash as a separator.
  // Elsewhere the backslash is part of a plain file name; the expected data name is the same.
  fs::create_directories(dir / "a");
  const fs::path previous = fs::current_path();
  // Cases with relative header paths need the scratch folder as working directory. This is state
  // of the whole process, so it must be put back at the end.
  fs::current_path(dir);
  struct Case {
    const char* name;
    std::string headerPath;
    std::string value;
    std::string expected;
  };
  // Forward slashes on every platform, to match the expected names built from it.
  const std::string folder = dir.generic_string();
  const Case cases[] = {
      {"relative folder", "data/run.ilm.hdr", "run.ilm", "data/run.ilm"},
      {"no folder", "run.ilm.hdr", "run.ilm", "run.ilm"},
      {"absolute value after the folder", folder + "/b.hdr", "/c/d.ilm", folder + "//c/d.ilm"},
      {"backslash is no separator", "a\\run.ilm.hdr", "run.ilm", "run.ilm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.headerPath, Joined(Replaced(kCustomLines, "List-mode", "List-mode := " + c.value)));
    oListModeFile file(c.headerPath, 0);
    // EXPECT and not ASSERT: an early return would skip the restoring of the working directory
    // below.
    EXPECT_EQ(file.ReadListModeHeader(), 0);
    // Folder, slash and value are simply put together, so an absolute value yields a double slash.
    // No data file is written here, so reading the header does not depend on one.
    EXPECT_EQ(file.GetDataFileName(), c.expected);
    fs::remove(c.headerPath);
  }
  fs::current_path(previous);
}

// Two keys are too few, and the count is checked before the folder is put in front of the name and
// before the sizes are derived. The name and span are therefore as read, while event size and line
// count keep their initial -1 and 0.
TEST_F(ListModeHeaderTest, FailedReadKeepsTheUnjoinedDataName) {
  const std::string path = PathOf("short.ilm.hdr");
  WriteBytes(path, Joined({"List-mode := run.ilm", "Span := 3"}));
  oListModeFile file(path, 0);
  Capture([&] { EXPECT_EQ(file.ReadListModeHeader(), 1); });
  EXPECT_EQ(file.GetDataFileName(), "run.ilm");
  EXPECT_EQ(file.GetSpan(), 3);
  EXPECT_EQ(file.GetEventSize(), -1);
  EXPECT_EQ(file.GetNbLORsMax(), 0);
}

TEST_F(ListModeHeaderTest, MissingHeaderIsReported) {
  const std::string path = PathOf("absent.ilm.hdr");
  oListModeFile file(path, 0);
  const Captured captured = Capture([&] { EXPECT_EQ(file.ReadListModeHeader(), 1); });
  const std::string line =
      "***** oListModeFile::ReadListModeHeader() -> Input header file '" + path + "' is missing or corrupted !";
  EXPECT_EQ(captured.err, line + "\n");
  EXPECT_TRUE(Contains(Log(), line));
  // Nothing was read, so unlike after a read with too few keys there is no name left.
  EXPECT_TRUE(file.GetDataFileName().empty());
}

// 2147483647 / 2 + 1 = 1073741824, times mashing 2 is 2^31, one more than a 32-bit int holds. All
// 11 keys are present, so it is the size check and not the key count that refuses the header.
TEST_F(ListModeHeaderTest, SpanAndMashingBeyond32BitSizesAreRefused) {
  const std::string path = PathOf("huge.ilm.hdr");
  WriteBytes(path, Joined(Replaced(kCustomLines, "Span", "Span := 2147483647")));
  oListModeFile file(path, 0);
  const Captured captured = Capture([&] { EXPECT_EQ(file.ReadListModeHeader(), 1); });
  EXPECT_EQ(captured.err, "***** oListModeFile::ReadListModeHeader() -> Span (2147483647) and mashing (2) give an "
                          "event size out of range in header file '" + path + "' !\n");
}

TEST_F(ListModeHeaderTest, VerboseLinesDescribeTheHeader) {
  const std::string path = PathOf("run.ilm.hdr");
  WriteBytes(path, Joined(kCustomLines));
  const Captured captured = Capture([&] {
    // Declared inside the captured block so that the destructor runs there too; its line is the
    // last one expected.
    oListModeFile file(path, 1);
    EXPECT_EQ(file.ReadListModeHeader(), 0);
  });
  const std::vector<std::string> expected = {
      "oListModeFile::Constructor() -> Build new listmode",
      "oListModeFile::ReadListModeHeader() -> Read from file '" + path + "' ...",
      "  --> Event size in bytes: 164",
      "  --> Reconstruction from: sinogram",
      "  --> Span: 11 | Mash: 2 | Max ring diff: 49",
      "  --> Number of events: 3",
      "oListModeFile::Destructor() -> Destroy this listmode"};
  EXPECT_EQ(Lines(captured.out), expected);
  // The log must hold the same lines in the same order as standard output, and nothing else.
  EXPECT_EQ(Lines(Log()), expected);
}

TEST_F(ListModeHeaderTest, WrittenHeaderReadsBack) {
  const std::string path = PathOf("custom.ilm.hdr");
  oListModeFile writer("unused.hdr", 0);
  ASSERT_EQ(writer.WriteCustomHeader(path, "custom.ilm", 1234567890123LL, 1.23456789f, 600.0f, 11, 49, 2, 0.000125f,
                                     "F18", false, true),
            0);
  // Reals are written with six significant digits: 1.23456789 becomes 1.23457, while 0.000125
  // still fits without an exponent.
  const std::vector<std::string> expected = {
      "List-mode := custom.ilm", "Nb events := 1234567890123", "Start time (sec) := 1.23457",
      "Stop time (sec) := 600",  "Span := 11",                  "MaxRingDiff := 49",
      "Mashing := 2",            "ECF := 0.000125",             "Isotope := F18",
      "Input := list-mode",      "Equal number of LORs := YES"};
  EXPECT_EQ(Lines(ReadBytes(path)), expected);
  oListModeFile reader(path, 0);
  ASSERT_EQ(reader.ReadListModeHeader(), 0);
  // The header holds the bare name; the folder of the header's own path is added on reading.
  EXPECT_EQ(reader.GetDataFileName(), PathOf("custom.ilm"));
  EXPECT_EQ(reader.GetNbEvents(), 1234567890123LL);
  // Equal to the rounded text, not to the value passed to the writer: a round trip loses the
  // digits beyond the sixth.
  EXPECT_EQ(reader.GetStartTime(), 1.23457f);
  EXPECT_EQ(reader.GetStopTime(), 600.0f);
  EXPECT_EQ(reader.GetECF(), 0.000125f);
  EXPECT_FALSE(reader.IsInputSinogram());
  EXPECT_TRUE(reader.HasEqualNbLORs());
  EXPECT_EQ(reader.GetEventSize(), 164);
}

TEST_F(ListModeHeaderTest, HeaderThatCannotBeCreatedIsReported) {
  const std::string path = PathOf("no_such_folder/x.ilm.hdr");
  const Captured captured = Capture([&] {
    oListModeFile writer("unused.hdr", 1);
    EXPECT_EQ(writer.WriteCustomHeader(path, "x.ilm", 1, 0.0f, 1.0f, 11, 49, 2, 1.0f, "F18", true, true), 1);
  });
  // Index 0 is the constructor's line, printed as the verbosity is 1. The announcement comes
  // before the file is opened, so it appears even though creating the file fails.
  EXPECT_EQ(Lines(captured.out)[1], "oListModeFile::WriteCustomHeader() -> Write header file '" + path + "' ...");
  EXPECT_EQ(captured.err,
            "***** oListModeFile::WriteCustomHeader() -> Failed to create output header file '" + path + "' !\n");
}

// Opening the device works, so this reaches the failure after the one for creating a file. A few
// short lines can wait in the stream's buffer, so the error may show only once they are flushed.
TEST_F(ListModeHeaderTest, HeaderLinesThatCannotBeWrittenAreReported) {
  // A device that takes no byte: the lines fail when they reach it.
  const std::string path = "/dev/full";
  if (!fs::exists(path)) GTEST_SKIP() << "no full device on this platform";
  oListModeFile writer("unused.hdr", 0);
  int result = 0;
  const Captured captured = Capture([&] {
    result = writer.WriteCustomHeader(path, "x.ilm", 1, 0.0f, 1.0f, 11, 49, 2, 1.0f, "F18", true, true);
  });
  // The full device refuses every write, so a success means that the writer
  // did not look at the state of its stream.
  EXPECT_EQ(result, 1) << "the lines written to the full device were reported as written";
  EXPECT_EQ(captured.err,
            "***** oListModeFile::WriteCustomHeader() -> Failed to write all lines of output header file '" + path +
                "' !\n");
}

}  // namespace
}  // namespace listmode_test
