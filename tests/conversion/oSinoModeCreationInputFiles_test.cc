/*
 * Checks how oSinoModeCreation::InitInputFiles() picks the main input, stores the time offset and
 * the attenuation kind, and runs the readers in turn. A test fills a Names with the paths it
 * wants, where an empty string means no such input, and hands it with a new conversion object to
 * Select(). Select() returns the status and the captured output as a SelectionRun, and the test
 * compares these and the members left in the conversion object. Tests that need readable files
 * first write a small acquisition into an oTestFolder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VelqorTestSupport.hh"
#include "oAttenuationKind.hh"
#include "oSinoModeCreation.hh"

namespace {

struct Names {
  // The arguments follow the order of InitInputFiles(), so a braced list in a case table can stop
  // after the last name it needs: {"", "", "", "l.ilm"} sets the list mode alone. The time offset
  // is no argument here and has to be assigned afterwards.
  Names(std::string f = "", std::string n = "", std::string p = "", std::string l = "", std::string r = "",
        std::string s = "", std::string no = "", std::string a = "", int k = ATTENUATION_NONE)
      : floatName(f),
        netTrues(n),
        prompts(p),
        listMode(l),
        randoms(r),
        scatter(s),
        normalization(no),
        attenuation(a),
        kind(k) {}
  std::string floatName, netTrues, prompts, listMode, randoms, scatter, normalization, attenuation;
  int kind = ATTENUATION_NONE;
  float timeOffset = 0.0f;
};

struct SelectionRun {
  int status;
  std::string out;
  std::string err;
};

// The conversion comes in by reference because callers inspect its members after the call. The
// capture is stopped before its text is fetched, so what the assertions print later stays out of
// both strings.
SelectionRun Select(oSinoModeCreation& conversion, const Names& n) {
  oCapturedOutput captured;
  const int status = conversion.InitInputFiles(n.floatName, n.netTrues, n.prompts, n.listMode, n.randoms, n.scatter,
                                               n.normalization, n.attenuation, n.kind, n.timeOffset, false);
  captured.Stop();
  return {status, captured.Out(), captured.Err()};
}

const char* const ONLY_ONE =
    "***** oSinoModeCreation::InitInputFiles() -> Please provide only one sort of input file !\n";
const char* const NO_INPUT = "***** oSinoModeCreation::InitInputFiles() -> Please provide an input file !\n";

TEST(InitInputFiles, MainInputSelection) {
  struct Case {
    const char* name;
    Names names;
    std::string err;
    // True when the call gets far enough to store the time offset and the ECF multiplier before it
    // fails.
    bool timeSet;
  };
  const std::vector<Case> cases = {
      {"prompts and net trues", {"", "n.hdr", "p.hdr"}, ONLY_ONE, false},
      {"float and list mode", {"f.hdr", "", "", "l.ilm"}, ONLY_ONE, false},
      {"no main input", {"", "", "", "", "r.hdr", "s.hdr", "n.hdr"}, NO_INPUT, false},
      {"only list mode",
       {"", "", "", "l.ilm"},
       "***** oSinoModeCreation::InitInputFiles() -> Cannot use list-mode file !\n",
       true},
  };
  for (const Case& c : cases) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    Names names = c.names;
    // A nonzero offset shows where each case stops: the list-mode case is refused after the offset
    // is stored and gives 1500 ms, the other three are refused earlier and keep 0.
    names.timeOffset = 1.5f;
    const SelectionRun run = Select(conversion, names);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_FALSE(conversion.hasInputCounts) << c.name;
    EXPECT_EQ(conversion.timeOffsetMs, c.timeSet ? 1500 : 0) << c.name;
    EXPECT_EQ(conversion.ECFMultiplier, c.timeSet ? 1 : 0) << c.name;
  }
}

// List mode serves here because InitInputFiles() stores the offset before it refuses that input:
// no files are needed and the status can be ignored. The conversion to milliseconds cuts instead
// of rounding, so 1.9999 s gives 1999 and not 2000.
TEST(InitInputFiles, TimeOffsetTruncation) {
  struct Case {
    float seconds;
    int32_t ms;
  };
  for (const Case& c : std::vector<Case>{{1.9999f, 1999}, {-0.5f, -500}, {2.5f, 2500}, {0.0f, 0}}) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    Names names;
    names.listMode = "l.ilm";
    names.timeOffset = c.seconds;
    Select(conversion, names);
    EXPECT_EQ(conversion.timeOffsetMs, c.ms) << c.seconds;
  }
}

TEST(InitInputFiles, FullAcquisitionInOrder) {
  oTestFolder folder;
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  // The spec has to be complete before WriteAcquisition() runs, since the files are made from it.
  spec.muMapX = spec.muMapY = spec.muMapZ = 4;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  Names names;
  names.prompts = files.prompts;
  names.randoms = files.randoms;
  names.scatter = files.scatter;
  names.normalization = files.normalization;
  names.attenuation = files.muMap;
  names.kind = ATTENUATION_MU_MAP;
  const SelectionRun run = Select(conversion, names);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(conversion.hasInputCounts && conversion.hasPrompts && conversion.hasRandoms && conversion.hasScatter &&
              conversion.hasNormalization && conversion.hasAttenuation);
  EXPECT_EQ(conversion.attenuationInputKind, ATTENUATION_MU_MAP);
  EXPECT_EQ(conversion.ECFMultiplier, 1);
  const std::vector<std::string> lines = SplitOutputLines(run.out);
  // Seven lines are the opening line, one for each of the five readers and the closing line. The
  // test ends here if there are fewer, because entries 1 to 5 are indexed below.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines.front(), "oSinoModeCreation::InitInputFile() -> Initialize input file(s)");
  // With position 0, rfind() can match at the start of the line only, so this tests the prefix and
  // leaves the rest of the line free.
  EXPECT_EQ(lines[1].rfind("oSinoModeCreation::InitPrompt() ->", 0), 0u);
  EXPECT_EQ(lines[2].rfind("oSinoModeCreation::InitRandom() ->", 0), 0u);
  EXPECT_EQ(lines[3].rfind("oSinoModeCreation::InitScatter() ->", 0), 0u);
  EXPECT_EQ(lines[4].rfind("oSinoModeCreation::InitNormalization() ->", 0), 0u);
  EXPECT_EQ(lines[5].rfind("oSinoModeCreation::InitAttenuation() -> Initialize u-map", 0), 0u);
  EXPECT_EQ(lines.back(), "oSinoModeCreation::InitInputFile() -> Finish initializing input file(s)");
}

// Each case names one file that does not exist, and the flags show where the sequence halted. The
// order is main input, randoms, scatter, normalization, attenuation: when scatter is missing,
// randoms is already set, while normalization stays unset although its file is valid.
TEST(InitInputFiles, ReaderFailuresStopTheSequence) {
  oTestFolder folder;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  const std::string missing = folder.File("missing.hdr");
  struct Case {
    const char* name;
    Names names;
    std::string lastError;
    // Flags expected after the failure. They are also false for an input the case leaves out, like
    // randoms and scatter in the attenuation case.
    bool randoms, scatter, normalization;
  };
  const std::vector<Case> cases = {
      {"prompts fail",
       {"", "", missing, "", files.randoms},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !",
       false,
       false,
       false},
      {"net trues fail",
       {"", missing, ""},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing net-trues !",
       false,
       false,
       false},
      {"float fails",
       {missing, "", ""},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing float sinogram !",
       false,
       false,
       false},
      {"randoms fail",
       {"", "", files.prompts, "", missing, files.scatter, files.normalization},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !",
       false,
       false,
       false},
      {"scatter fails",
       {"", "", files.prompts, "", files.randoms, missing, files.normalization},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !",
       true,
       false,
       false},
      {"normalization fails",
       {"", "", files.prompts, "", files.randoms, files.scatter, missing},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !",
       true,
       true,
       false},
      {"attenuation fails",
       {"", "", files.prompts, "", "", "", files.normalization, missing, ATTENUATION_MU_MAP},
       "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing attenuation !",
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    const SelectionRun run = Select(conversion, c.names);
    EXPECT_EQ(run.status, 1) << c.name;
    const std::vector<std::string> errors = SplitOutputLines(run.err);
    // The reader that failed prints the first line and InitInputFiles() adds the second. The count
    // must hold before errors[1] is used.
    ASSERT_EQ(errors.size(), 2u) << c.name << "\n" << run.err;
    EXPECT_EQ(errors[1], c.lastError) << c.name;
    EXPECT_EQ(conversion.hasRandoms, c.randoms) << c.name;
    EXPECT_EQ(conversion.hasScatter, c.scatter) << c.name;
    EXPECT_EQ(conversion.hasNormalization, c.normalization) << c.name;
  }
}

TEST(InitInputFiles, FloatInputIgnoresRandomsAndScatter) {
  oTestFolder folder;
  ASSERT_EQ(WriteRawFile(folder.File("f.hdr"),
                         "!name of data file:=f.s\nmatrix size [1]:=5\nmatrix size [2]:=4\n"
                         "matrix size [3]:=3\n%axial compression:=11\n"
                         "%maximum ring difference:=49\n"),
            0);
  // The header above describes 13 TOF bins * 3 sinograms * 4 views * 5 radial elements = 780
  // values.
  ASSERT_EQ(WriteFloats(folder.File("f.s"), std::vector<float>(780, 1.0f)), 0);
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    Names names;
    names.floatName = folder.File("f.hdr");
    names.randoms = files.randoms;
    // This file does not exist, so a status of 0 proves that the scatter path is not opened when a
    // float sinogram is given. Normalization is still read.
    names.scatter = folder.File("missing-scatter.hdr");
    names.normalization = files.normalization;
    const SelectionRun run = Select(conversion, names);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "!!!!! oSinoModeCreation::InitInputFiles() -> Scatter and random corrections are ignored when providing "
              "a float sinogram !\n");
    EXPECT_FALSE(conversion.hasRandoms);
    EXPECT_FALSE(conversion.hasScatter);
    EXPECT_TRUE(conversion.hasNormalization);
    EXPECT_TRUE(conversion.hasFloatSinogram);
  }
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  // With no randoms or scatter name there is nothing to ignore, so the warning must not appear.
  Names names;
  names.floatName = folder.File("f.hdr");
  const SelectionRun run = Select(conversion, names);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(InitInputFiles, AttenuationKindStoredOnlyWithAName) {
  oTestFolder folder;
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  spec.withACF = true;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
  {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    Names names;
    names.prompts = files.prompts;
    // A kind without an attenuation path must not be stored, otherwise the conversion would claim
    // an attenuation input that was never read.
    names.kind = ATTENUATION_ACF_SINOGRAM;
    EXPECT_EQ(Select(conversion, names).status, 0);
    EXPECT_EQ(conversion.attenuationInputKind, ATTENUATION_NONE);
  }
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  Names names;
  names.prompts = files.prompts;
  names.attenuation = files.acf;
  names.kind = ATTENUATION_ACF_SINOGRAM;
  const SelectionRun run = Select(conversion, names);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(conversion.attenuationInputKind, ATTENUATION_ACF_SINOGRAM);
  EXPECT_TRUE(conversion.hasAttenuation);
  const oAcquisitionGenerator generator(spec);
  // A generator built from the same spec recomputes the value that was written to the file. Bin
  // (1, 2, 3) has the flat index (1 * 4 + 2) * 5 + 3 = 33, with the radial element running
  // fastest.
  EXPECT_EQ(conversion.ACFSinogram.At(1, 2, 3), generator.ACFValue((1 * 4 + 2) * 5 + 3));
}

}  // namespace
