// The table of bad inputs: each case breaks one input of a small acquisition
// (or the command line) and runs the real converter on it. The converter must
// end with the expected lines and status, never crash, hang, or leave a data
// file that looks whole after a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "oAcquisitionFixture.hh"
#include "oRunProgram.hh"

namespace {

namespace fs = std::filesystem;

const char kRoot[] = "out";
const char kInputsFailed[] = "***** Error while initializing input sinograms !";
const char kProcessFailed[] = "***** Error while processing the list-mode file !";
const char kProcessError[] = "***** oSinoModeCreation::ProcessListMode() -> ";
const char kPromptError[] = "***** oSinoModeCreation::InitPrompt() -> ";
const char kPromptsFailed[] =
    "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing prompts !";
const char kAttenuationFailed[] =
    "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing attenuation !";

struct Case {
  std::string name;
  // Breaks the acquisition written into the folder.
  std::function<void(const AcquisitionFixture&, const fs::path&)> breakInput;
  // Options beyond those of the run (full: every input; else prompts and normalization).
  bool isFullRun;
  std::vector<std::string> extraOptions;
  int expectedStatus;
  // Whole lines that standard error must hold.
  std::vector<std::string> expectedLines;
  AcquisitionShape shape = AcquisitionShape();
  // The run gets as far as its log, which must hold the expected lines too.
  bool hasLog = true;
  // The case needs an allocation to fail with std::bad_alloc.
  bool needsFailingNew = false;
  // The converter's address space in KiB where the platform sets one
  // (ProgramLimits::addressSpaceKiB); negative for none.
  long addressSpaceKiB = -1;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }


// The size is in bytes, while the messages count floats of 4 bytes: keeping 1247 of the 1248
// prompts bytes leaves 311 whole values. A size above the present one would lengthen the file
// instead of cutting it.
void Truncate(const fs::path& file, std::uintmax_t bytesKept) { fs::resize_file(file, bytesKept); }

// Takes the list by value, so the caller's header stays as it was. The index is not checked and
// must lie within the list.
std::vector<std::string> WithLine(std::vector<std::string> lines, std::size_t index, const std::string& line) {
  lines[index] = line;
  return lines;
}

// Index of the prompts header line that starts with the text.
std::size_t PromptsLine(const AcquisitionFixture& acquisition, const std::string& start) {
  // Searches the fixture's unbroken header, not the file on disk or a list that a case has already
  // edited. The index therefore fits an edited list only while no line has been inserted before
  // it.
  const std::vector<std::string> lines = acquisition.PromptsHeaderLines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, start.size(), start) == 0) return i;
  // Marks the test as failed but does not stop it. The index 0 returned next is valid for the
  // list, so the caller replaces the first header line and the run goes on.
  ADD_FAILURE() << "no prompts header line " << start;
  return 0;
}

// Builds the step that swaps one prompts header entry, found by its beginning because the position
// is looked up only when the test runs.
std::function<void(const AcquisitionFixture&, const fs::path&)> PromptsLineIs(const std::string& start,
                                                                            const std::string& line) {
  // Both strings are captured by value: the table is built long before the step runs, and
  // references to the arguments would dangle by then.
  return [start, line](const AcquisitionFixture& acquisition, const fs::path&) {
    acquisition.WritePromptsHeader(WithLine(acquisition.PromptsHeaderLines(), PromptsLine(acquisition, start), line));
  };
}

// For cases whose fault lies in the command line alone; the acquisition stays as the fixture wrote
// it.
void NoChange(const AcquisitionFixture&, const fs::path&) {}

// Not-a-number and infinite values in turn, then ordinary ones.
std::vector<float> NonFinite(int count, bool isNegativeInfinityAllowed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The list without negative infinity has 3 entries, the other 4. With 24 normalization values
  // this gives 8 each of not-a-number, infinity and 1. The ordinary value keeps some usable bins
  // in every file.
  const std::vector<float> cycle = isNegativeInfinityAllowed ? std::vector<float>{nan, inf, -inf, 1.0f}
                                                             : std::vector<float>{nan, inf, 1.0f};
  std::vector<float> values(count);
  // Index 3 of the longer cycle gives 1 and index 4 starts again with not-a-number.
  for (int i = 0; i < count; ++i) values[i] = cycle[i % cycle.size()];
  return values;
}

// Round brackets are needed: with braces the compiler would take the two arguments as a list of
// characters.
std::string Repeated(char c, std::size_t count) { return std::string(count, c); }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // ---- Truncated data files of every input ----
      {"PromptsDataOneRowShort",
       [](const AcquisitionFixture& a, const fs::path& f) {
         Truncate(f / "prompts.s", 4 * (a.PromptsCount() - a.shape().nbRadialElements));
       },
       false, {}, 1,
       {"***** oSinoModeCreation::InitPrompt() -> Failed to read all data (312) in file 'prompts.s' (308 read) !",
        kPromptsFailed, kInputsFailed}},
      {"PromptsDataEmpty", [](const AcquisitionFixture&, const fs::path& f) { Truncate(f / "prompts.s", 0); }, false,
       {}, 1, {"***** oSinoModeCreation::InitPrompt() -> Failed to read all data (312) in file 'prompts.s' (0 read) !",
               kInputsFailed}},
      {"PromptsDataEndsInsideAValue",
       [](const AcquisitionFixture& a, const fs::path& f) { Truncate(f / "prompts.s", 4 * a.PromptsCount() - 1); },
       false, {}, 1,
       {"***** oSinoModeCreation::InitPrompt() -> Failed to read all data (312) in file 'prompts.s' (311 read) !",
        kInputsFailed}},
      {"RandomsDataOneRowShort",
       [](const AcquisitionFixture& a, const fs::path& f) {
         Truncate(f / "randoms.s", 4 * (a.SinogramCount() - a.shape().nbRadialElements));
       },
       true, {}, 1,
       {"***** oSinoModeCreation::InitRandom() -> Failed to read all data (24) in file 'randoms.s' (20 read) !",
        "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing randoms !", kInputsFailed}},
      {"ScatterDataOneValueShort",
       [](const AcquisitionFixture& a, const fs::path& f) { Truncate(f / "scatter.s", 4 * (a.ScatterCount() - 1)); },
       true, {}, 1,
       {"***** oSinoModeCreation::InitScatter() -> Failed to read all data (17004) in file 'scatter.s' (17003 read) !",
        "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing scatters !", kInputsFailed}},
      {"NormalizationDataEmpty", [](const AcquisitionFixture&, const fs::path& f) { Truncate(f / "norm.n", 0); },
       false, {}, 1,
       {"***** oSinoModeCreation::InitNormalization() -> Failed to read all data (24) in file 'norm.n' (0 read) !",
        "***** oSinoModeCreation::InitInputFiles() -> An error occured while initalizing normalization !",
        kInputsFailed}},
      {"MuMapDataOneValueShort",
       [](const AcquisitionFixture&, const fs::path& f) {
         Truncate(f / "mumap.v", 4 * (AcquisitionFixture::MuMapCount() - 1));
       },
       true, {}, 1,
       {"***** oSinoModeCreation::InitAttenuation() -> Failed to read all data (256) in u-map (255 read) !",
        kAttenuationFailed,
        kInputsFailed}},
      {"ACFDataOneRowShort",
       [](const AcquisitionFixture& a, const fs::path& f) {
         Truncate(f / "acf.a", 4 * (a.SinogramCount() - a.shape().nbRadialElements));
       },
       false, {"-A", "acf.a.hdr"}, 1,
       {"***** oSinoModeCreation::InitAttenuation() -> Failed to read all data (24) in ACF sinogram (20 read) !",
        kAttenuationFailed,
        kInputsFailed}},

      // ---- Negative, zero, huge and overflowing dimensions ----
      // A negative count allocates no row: nothing is read, and the count of
      // values expected is negative.
      {"PromptsNegativeRadialElements", PromptsLineIs("matrix size[1]", "matrix size[1]:=-4"), false, {}, 1,
       {std::string(kPromptError) + "Failed to read all data (-312) in file 'prompts.s' (0 read) !", kPromptsFailed,
        kInputsFailed}},
      {"PromptsTwoNegativeDimensionsWithPositiveProduct",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = a.PromptsHeaderLines();
         lines[PromptsLine(a, "matrix size[1]")] = "matrix size[1]:=-4";
         lines[PromptsLine(a, "matrix size[2]")] = "matrix size[2]:=-3";
         a.WritePromptsHeader(lines);
       },
       false, {}, 1,
       {std::string(kPromptError) + "Failed to read all data (312) in file 'prompts.s' (0 read) !", kPromptsFailed,
        kInputsFailed}},
      {"PromptsZeroViews", PromptsLineIs("matrix size[2]", "matrix size[2]:=0"), false, {}, 1,
       {std::string(kProcessError) + "The input sinogram holds no bin (dimensions [4;0;2]) !", kProcessFailed}},
      {"PromptsZeroSinograms", PromptsLineIs("matrix size[3]", "matrix size[3]:=0"), false, {}, 1,
       {std::string(kProcessError) + "The input sinogram holds no bin (dimensions [4;3;0]) !", kProcessFailed}},
      {"PromptsHugeDimensionOverflowingWithTheTOFBins",
       PromptsLineIs("matrix size[3]", "matrix size[3]:=2147483647"), false, {}, 1,
       {std::string(kPromptError) + "Dimensions [13;2147483647;3;4] of the prompt sinogram exceed the 32-bit value "
                                    "count !",
        kPromptsFailed, kInputsFailed}},
      // 65536 x 65536 wraps to 0 in 32 bits: nothing may be read into an empty array.
      {"PromptsDimensionsWrappingToZero",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = a.PromptsHeaderLines();
         lines[PromptsLine(a, "matrix size[1]")] = "matrix size[1]:=65536";
         lines[PromptsLine(a, "matrix size[2]")] = "matrix size[2]:=65536";
         lines[PromptsLine(a, "matrix size[3]")] = "matrix size[3]:=1";
         a.WritePromptsHeader(lines);
       },
       false, {}, 1,
       {std::string(kPromptError) + "Dimensions [13;1;65536;65536] of the prompt sinogram exceed the 32-bit value "
                                    "count !",
        kPromptsFailed, kInputsFailed}},
      // Header integers keep their low 32 bits: 2^32 + 4 reads as 4, which the data match.
      {"PromptsDimensionBeyond32BitsKeepsItsLow32Bits",
       PromptsLineIs("matrix size[1]", "matrix size[1]:=4294967300"), false, {}, 0, {}},
      // Extreme but valid voxel sizes: the ray tracing must stay inside the image.
      {"MuMapTinyVoxelSize",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = AcquisitionFixture::MuMapHeaderLines();
         lines[4] = "scaling factor (mm/pixel) [1]:=1e-30";
         lines[6] = "scaling factor (mm/pixel) [3]:=1e-300";
         a.WriteMuMapHeader(lines);
       },
       true, {}, 0, {}},
      {"MuMapHugeVoxelSize",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = AcquisitionFixture::MuMapHeaderLines();
         lines[4] = "scaling factor (mm/pixel) [1]:=1e30";
         lines[5] = "scaling factor (mm/pixel) [2]:=1e300";
         a.WriteMuMapHeader(lines);
       },
       true, {}, 0, {}},

      // ---- Header lines of 1023 and 1024 characters, garbage headers ----
      {"PromptsHeaderLineOf1023CharactersIsRead",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = a.PromptsHeaderLines();
         lines.insert(lines.begin() + 1, "%comment:=" + Repeated('x', 1023 - 10));
         a.WritePromptsHeader(lines);
       },
       false, {}, 0, {}},
      {"PromptsHeaderLineOf1024CharactersEndsTheHeader",
       [](const AcquisitionFixture& a, const fs::path&) {
         std::vector<std::string> lines = a.PromptsHeaderLines();
         lines.insert(lines.begin() + 3, "%comment:=" + Repeated('x', 1024 - 10));
         a.WritePromptsHeader(lines);
       },
       false, {}, 1,
       {"***** oSinoModeCreation::InitPrompt() -> Failed to get all data (10) in header file 'prompts.s.hdr' "
        "(actually found: 1) !",
        kInputsFailed}},
      {"NormalizationHeaderLineOf1024CharactersBeforeItsKey",
       [](const AcquisitionFixture&, const fs::path& f) {
         WriteTextFile(f / "norm.n.hdr", Repeated('#', 1024) + "\nname of data file:=norm.n\n");
       },
       false, {}, 1,
       {"***** oSinoModeCreation::InitNormalization() -> Failed to get all data in header file 'norm.n.hdr' !",
        kInputsFailed}},
      {"PromptsHeaderOfBinaryGarbage",
       [](const AcquisitionFixture&, const fs::path& f) {
         std::string garbage;
         uint32_t state = 12345;
         for (int i = 0; i < 5000; ++i) {
           state = state * 1103515245u + 12345u;
           garbage += static_cast<char>((state >> 16) & 0xff);
         }
         WriteWholeFile(f / "prompts.s.hdr", garbage);
       },
       false, {}, 1,
       {std::string(kPromptError) + "Failed to get all data (10) in header file 'prompts.s.hdr' (actually found: 0) !",
        kPromptsFailed, kInputsFailed}},
      {"MuMapHeaderOfBinaryGarbage",
       [](const AcquisitionFixture&, const fs::path& f) {
         std::string garbage;
         for (int i = 0; i < 3000; ++i) garbage += static_cast<char>((i * 37 + 11) & 0xff);
         WriteWholeFile(f / "mumap.v.hdr", garbage);
       },
       true, {}, 1,
       {"***** oSinoModeCreation::InitAttenuation() -> Failed to get all data (7) in header file 'mumap.v.hdr' "
        "(actually found: 0) !",
        kAttenuationFailed, kInputsFailed}},

      // ---- Not-a-number and infinite values: used as they stand ----
      {"NonFiniteValuesInEverySinogramAndTheMuMap",
       [](const AcquisitionFixture& a, const fs::path& f) {
         WriteFloatFile(f / "prompts.s", NonFinite(a.PromptsCount(), true));
         WriteFloatFile(f / "randoms.s", NonFinite(a.SinogramCount(), true));
         WriteFloatFile(f / "scatter.s", NonFinite(a.ScatterCount(), true));
         WriteFloatFile(f / "norm.n", NonFinite(a.SinogramCount(), false));
         WriteFloatFile(f / "mumap.v", NonFinite(AcquisitionFixture::MuMapCount(), true));
       },
       true, {}, 0, {}},
      {"NonFiniteValuesInTheACFSinogram",
       [](const AcquisitionFixture& a, const fs::path& f) {
         WriteFloatFile(f / "acf.a", NonFinite(a.SinogramCount(), true));
       },
       false, {"-A", "acf.a.hdr"}, 0, {}},

      // ---- A span other than 11 ----
      // Span 3 allows 4 lines per event: enough for sinograms 0 and 1 (at most
      // 4 LORs a bin), too few for sinogram 5 (12 LORs a bin).
      {"PromptsSpanThreeWithFewLORsPerBin", PromptsLineIs("axial compression", "axial compression:=3"), false, {}, 0,
       {}},
      {"PromptsSpanThreeWithTwelveLORsPerBin", PromptsLineIs("axial compression", "axial compression:=3"), false,
       {}, 1,
       {"***** oSinoModeCreation::ProcessListMode() -> A sinogram bin can have 12 LORs, but the maximum number of "
        "lines per event is 4 (span 3, mashing 2) !",
        kProcessFailed}, AcquisitionShape{4, 3, 6}},
      // Lines per event are span / 2 + 1 per mashed view: 0 and -8 for these.
      {"PromptsSpanZero", PromptsLineIs("axial compression", "axial compression:=0"), false, {}, 1,
       {std::string(kProcessError) +
            "A sinogram bin can have 4 LORs, but the maximum number of lines per event is 2 (span 0, mashing 2) !",
        kProcessFailed}},
      {"PromptsSpanNegative", PromptsLineIs("axial compression", "axial compression:=-11"), false, {}, 1,
       {std::string(kProcessError) +
            "A sinogram bin can have 4 LORs, but the maximum number of lines per event is -8 (span -11, mashing 2) !",
        kProcessFailed}},

      // ---- Thread counts ----
      {"ZeroThreads", NoChange, false, {"-T", "0"}, 1,
       {std::string(kProcessError) + "Number of threads must be at least 1 (0 given) !", kProcessFailed}},
      {"NegativeThreads", NoChange, false, {"-T", "-3"}, 1,
       {std::string(kProcessError) + "Number of threads must be at least 1 (-3 given) !", kProcessFailed}},
      // The states of 2^31 - 1 threads (some 687 GB) cannot be had: refused
      // before the first part file is made. The address space of 1 GiB
      // refuses them where the system would promise that much (overcommit
      // always) or has it.
      {"LargestThreadCountIsRefusedBeforeAnyPartFile", NoChange, false, {"-T", "2147483647"}, 1,
       {std::string(kProcessError) + "Not enough memory for the buffers of 2147483647 threads !", kProcessFailed},
       AcquisitionShape(), true, true, long{1} << 20},

      // ---- The output root ----
      {"OutputRootIsAnExistingPlainFile",
       [](const AcquisitionFixture&, const fs::path& f) { WriteTextFile(f / kRoot, "not a folder\n"); }, false, {}, 1,
       {"***** oOutputManager::InitOutputDirectory() -> Failed to correctly create the output directory 'out' !",
        "***** oOutputManager::Constructor() -> Failed to initialize output directory !"},
       AcquisitionShape(), false},
  };
  return cases;
}

// Holds no state: everything a test needs comes from its Case, so the cases do not depend on their
// order.
class BadInputTest : public ::testing::TestWithParam<Case> {};

fs::path OutputPath(const fs::path& folder, const std::string& suffix) {
  return folder / kRoot / (std::string(kRoot) + suffix);
}

fs::path PartFile(const fs::path& folder, long thread) { return OutputPath(folder, "_th" + std::to_string(thread)); }

// The part files ("out_thN") in the output folder.
std::vector<std::string> PartFilesLeft(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder / kRoot)) return names;
  for (const auto& entry : fs::directory_iterator(folder / kRoot)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_th") != std::string::npos) names.push_back(name);
  }
  return names;
}

// After a failure neither a data file nor a part file may be there; after a
// success the data file must hold exactly the number of events that its
// header gives, and no part file is left.
// eventSize: the bytes of an event beyond its fill pairs, which follow the
// data header's maximum number of lines per event.
void CheckOutput(const Case& c, const fs::path& folder, const ProgramResult& result, long eventSize) {
  const fs::path data = OutputPath(folder, ".vdf");
  const fs::path header = OutputPath(folder, ".vdh");
  EXPECT_EQ(PartFilesLeft(folder), std::vector<std::string>()) << c.name;
  if (result.status != 0) {
    EXPECT_FALSE(fs::exists(data)) << "a data file is left after a failure";
    return;
  }
  ASSERT_TRUE(fs::exists(data));
  ASSERT_TRUE(fs::exists(header));
  const std::string headerText = ReadWholeFile(header);
  const long events = HeaderNumber(headerText, "Number of events");
  const long maxLines = HeaderNumber(headerText, "Maximum number of lines per event");
  ASSERT_GT(events, 0) << c.name;
  ASSERT_GT(maxLines, 0) << c.name;
  EXPECT_EQ(static_cast<long>(fs::file_size(data)), events * (eventSize + 8 * maxLines)) << c.name;
}

TEST_P(BadInputTest, EndsWithItsLinesAndStatus) {
  const Case& c = GetParam();
  if (c.needsFailingNew && kIsAddressSanitized)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the process instead of throwing std::bad_alloc";
  if (c.addressSpaceKiB >= 0 && kIsAddressSanitized)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory and cannot start under an address-space limit";
  ScratchFolder folder("bad_input_" + c.name);
  AcquisitionFixture acquisition(folder.path(), c.shape);
  c.breakInput(acquisition, folder.path());
  const std::vector<std::string> options =
      c.isFullRun ? acquisition.FullOptions(kRoot, c.extraOptions) : acquisition.Options(kRoot, c.extraOptions);
  ProgramLimits limits;
  limits.addressSpaceKiB = c.addressSpaceKiB;
  const ProgramResult result = RunProgram(BuiltProgram("velqor_converter"), options, folder.path(), limits);
  EXPECT_EQ(result.status, c.expectedStatus) << result.err;
  for (const std::string& line : c.expectedLines) EXPECT_TRUE(HasLine(result.err, line)) << line << "\n" << result.err;
  if (c.hasLog) {
    const std::string log = ReadWholeFile(OutputPath(folder.path(), ".log"));
    for (const std::string& line : c.expectedLines) EXPECT_TRUE(HasLine(log, line)) << "log: " << line << "\n" << log;
  }
  // Events with randoms, scatter (13 rates) and the ACF, or with the
  // normalization factor alone (plus the ACF for -A).
  const bool hasACF = c.isFullRun || (!c.extraOptions.empty() && c.extraOptions[0] == "-A");
  const long eventSize = kEventSizeWithoutLines + (hasACF ? 4 : 0) + (c.isFullRun ? 4 + 13 * 4 : 0);
  CheckOutput(c, folder.path(), result, eventSize);
}

// The names become part of the test names, so googletest accepts only letters, digits and
// underscores in them, and no name twice.
INSTANTIATE_TEST_SUITE_P(Robustness, BadInputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- The mu-map's geometry ----
// Every comparison of the checks of the voxel counts and sizes has a case
// that it alone refuses, so that each one is needed to pass: a negative count
// of each axis, a slice and a volume beyond a 32-bit count, no voxel, and a
// size of each axis that is not above 0 or not finite. The fixture's mu-map
// has 8 x 8 x 4 voxels of 100 x 100 x 60 mm.

struct MuMapGeometry {
  std::string name;
  std::string nbVoxels[3];
  std::string voxelSize[3];
  // The line of the check that refuses it, after the reader's prefix.
  std::string line;
};

std::vector<Case> MuMapGeometryCases() {
  const std::string invalid = " (negative, or more voxels than a 32-bit count holds) !";
  const auto invalidSize = [](const std::string& sizes) {
    return "Invalid u-map voxel size [" + sizes + "] mm (must be positive and finite) !";
  };
  const std::vector<MuMapGeometry> geometries = {
      {"MuMapNegativeXDimension", {"-8", "8", "4"}, {"100", "100", "60"},
       "Invalid u-map dimensions [-8;8;4]" + invalid},
      {"MuMapNegativeYDimension", {"8", "-8", "4"}, {"100", "100", "60"},
       "Invalid u-map dimensions [8;-8;4]" + invalid},
      {"MuMapNegativeZDimension", {"8", "8", "-4"}, {"100", "100", "60"},
       "Invalid u-map dimensions [8;8;-4]" + invalid},
      // 65536 x 65536 wraps to 0 in 32 bits.
      {"MuMapSliceBeyond32Bits", {"65536", "65536", "1"}, {"100", "100", "60"},
       "Invalid u-map dimensions [65536;65536;1]" + invalid},
      // 2048 x 2048 fits, times 1024 is 2^32.
      {"MuMapVolumeBeyond32Bits", {"2048", "2048", "1024"}, {"100", "100", "60"},
       "Invalid u-map dimensions [2048;2048;1024]" + invalid},
      {"MuMapZeroXDimension", {"0", "8", "4"}, {"100", "100", "60"}, "Empty u-map dimensions [0;8;4] !"},
      {"MuMapZeroZDimension", {"8", "8", "0"}, {"100", "100", "60"}, "Empty u-map dimensions [8;8;0] !"},
      {"MuMapZeroXVoxelSize", {"8", "8", "4"}, {"0", "100", "60"}, invalidSize("0;100;60")},
      {"MuMapNegativeYVoxelSize", {"8", "8", "4"}, {"100", "-5", "60"}, invalidSize("100;-5;60")},
      {"MuMapNegativeZVoxelSize", {"8", "8", "4"}, {"100", "100", "-60"}, invalidSize("100;100;-60")},
      // A decimal beyond the doubles reads as infinity.
      {"MuMapInfiniteXVoxelSize", {"8", "8", "4"}, {"1e400", "100", "60"}, invalidSize("inf;100;60")},
      {"MuMapInfiniteYVoxelSize", {"8", "8", "4"}, {"100", "1e400", "60"}, invalidSize("100;inf;60")},
      {"MuMapInfiniteZVoxelSize", {"8", "8", "4"}, {"100", "100", "1e400"}, invalidSize("100;100;inf")},
      // The text "inf" is no number to the header reader: it reads as 0.
      {"MuMapVoxelSizeTextInfReadsAsZero", {"8", "8", "4"}, {"100", "inf", "60"},
       invalidSize("100;0;60")},
  };
  std::vector<Case> cases;
  for (const MuMapGeometry& g : geometries) {
    std::vector<std::string> lines = AcquisitionFixture::MuMapHeaderLines();
    for (int axis = 0; axis < 3; ++axis) {
      const std::string index = "[" + std::to_string(axis + 1) + "]";
      lines[1 + axis] = "matrix size" + index + ":=" + g.nbVoxels[axis];
      lines[4 + axis] = "scaling factor (mm/pixel) " + index + ":=" + g.voxelSize[axis];
    }
    cases.push_back({g.name,
                     [lines](const AcquisitionFixture& a, const fs::path&) { a.WriteMuMapHeader(lines); },
                     true,
                     {},
                     1,
                     {"***** oSinoModeCreation::InitAttenuation() -> " + g.line,
                      kAttenuationFailed,
                      kInputsFailed}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(MuMapGeometry, BadInputTest, ::testing::ValuesIn(MuMapGeometryCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- Thousands of threads ----
// Each thread holds its part file open during the conversion, and the part
// files are made one after the other before it: the first one that cannot be
// opened stops the run, and those made so far stay. Whether 10000 threads run
// is therefore a matter of the files the process may hold open, and of the
// system starting that many threads: where it cannot, the OpenMP runtime ends
// the process itself, after every part file is made.

enum class ThreadOutcome {
  // The only outcome that starts the threads: the stops come before them,
  // and the fixture's inputs are too small to be read in pieces.
  kCompleteRun,
  // RLIMIT_NOFILE: the descriptors already open (the standard streams, the
  // log, any the test program passes on) leave a number of part files that
  // the case does not pin down; the open that fails makes no file.
  kStopsAtTheOpenFileLimit,
  // Windows: the C runtime holds 512 streams. With the three standard
  // streams and the log, part files 0 to 507 get one. Whether out_th508 is
  // left (empty) is the runtime's: Wine's creates the file before it finds
  // no stream for it, Windows' own msvcrt takes the stream first.
  kStopsAtTheStreamsOfTheCRuntime,
};

struct ThreadCase {
  std::string name;
  int nbThread;
  // The child's limit of open files; -1 where the platform has none.
  long openFiles;
  ThreadOutcome outcome;
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

const int kThreadsInTheCases = 10000;
// Part files of the run stopped by the C runtime's streams.
const long kPartFilesWithAStream = 508;
// At least the three standard streams and the log are open beside the part
// files; more than this many others would be a leak.
const long kOtherDescriptorsAtMost = 64;
// Tasks that run beside the converter's threads while it runs: the test
// program, the shell that starts the converter, the tests run beside this one.
const long kTasksBesideTheRun = 100;

const std::vector<ThreadCase>& ThreadCases() {
  static const std::vector<ThreadCase> cases = {
      {"TenThousandThreadsRunWithADescriptorForEveryPartFile", kThreadsInTheCases, kThreadsInTheCases + 100,
       ThreadOutcome::kCompleteRun},
      {"TenThousandThreadsStopCleanlyAtAnOpenFileLimitOf1024", kThreadsInTheCases, 1024,
       ThreadOutcome::kStopsAtTheOpenFileLimit},
      {"TenThousandThreadsStopCleanlyAtTheStreamsOfTheCRuntime", kThreadsInTheCases, -1,
       ThreadOutcome::kStopsAtTheStreamsOfTheCRuntime},
  };
  return cases;
}

const char kFailedPartStart[] =
    "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file 'out/out_th";

// The N of the line that reports part file N could not be made; -1 when there is none.
long FailedPartFile(const std::string& err) {
  const std::string start = kFailedPartStart;
  const std::string end = "' !";
  for (const std::string& line : SplitOutputLines(err)) {
    if (line.size() <= start.size() + end.size() || line.compare(0, start.size(), start) != 0 ||
        line.compare(line.size() - end.size(), end.size(), end) != 0)
      continue;
    const std::string number = line.substr(start.size(), line.size() - start.size() - end.size());
    if (number.find_first_not_of("0123456789") == std::string::npos) return std::stol(number);
  }
  return -1;
}

// A complete run: status 0, the header with every bin's event, a data file
// of exactly that many events, no part file left.
void CheckCompleteRun(const AcquisitionFixture& acquisition, const fs::path& folder, const ProgramResult& result) {
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string header = ReadWholeFile(OutputPath(folder, ".vdh"));
  EXPECT_EQ(HeaderNumber(header, "Number of events"), acquisition.SinogramCount()) << header;
  // Span 11, mashing 2: 12 lines per event.
  std::error_code error;
  EXPECT_EQ(static_cast<long>(fs::file_size(OutputPath(folder, ".vdf"), error)),
            acquisition.SinogramCount() * (kEventSizeWithoutLines + 8 * 12));
  EXPECT_EQ(PartFilesLeft(folder), std::vector<std::string>());
}

// What a stop leaves of the part file that could not be made.
enum class FileAtTheStop {
  kNotMade,
  // Left by the C runtime or not, and empty when left.
  kNotMadeOrEmpty,
};

// A clean stop at part file `failed`: status 1, its lines on standard error
// and in the log, part files 0 to failed - 1 kept, nothing beyond, no data
// file and no header.
void CheckStopAtPartFile(const fs::path& folder, const ProgramResult& result, long failed, FileAtTheStop atTheStop) {
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string failedLine = kFailedPartStart + std::to_string(failed) + "' !";
  const std::string log = ReadWholeFile(OutputPath(folder, ".log"));
  for (const std::string& line : {failedLine, std::string(kProcessFailed)}) {
    EXPECT_TRUE(HasLine(result.err, line)) << line << "\n" << result.err;
    EXPECT_TRUE(HasLine(log, line)) << "log: " << line;
  }
  long missing = 0;
  for (long t = 0; t < failed; ++t) missing += fs::exists(PartFile(folder, t)) ? 0 : 1;
  EXPECT_EQ(missing, 0) << "part files made before the failure are gone";
  const bool isFailedFileLeft = fs::exists(PartFile(folder, failed));
  if (isFailedFileLeft && atTheStop == FileAtTheStop::kNotMadeOrEmpty) {
    std::error_code error;
    EXPECT_EQ(static_cast<long>(fs::file_size(PartFile(folder, failed), error)), 0) << PartFile(folder, failed);
  } else {
    EXPECT_FALSE(isFailedFileLeft) << PartFile(folder, failed);
  }
  EXPECT_FALSE(fs::exists(PartFile(folder, failed + 1))) << PartFile(folder, failed + 1);
  EXPECT_EQ(PartFilesLeft(folder).size(), static_cast<size_t>(failed + (isFailedFileLeft ? 1 : 0)));
  EXPECT_FALSE(fs::exists(OutputPath(folder, ".vdf"))) << "a data file is left after a failure";
  EXPECT_FALSE(fs::exists(OutputPath(folder, ".vdh"))) << "a data header is left after a failure";
}

// Why the case cannot be run on this platform or system; empty when it can.
std::string WhyNotRunHere(const ThreadCase& c) {
  const bool isStreamCase = c.outcome == ThreadOutcome::kStopsAtTheStreamsOfTheCRuntime;
  if (isStreamCase && HasOpenFileLimit())
    return "the open-file limit of this platform bounds the part files, not the C runtime's streams";
  if (!isStreamCase && !HasOpenFileLimit()) return "this platform has no open-file limit to set";
  if (!isStreamCase && !CanSetOpenFileLimit(c.openFiles))
    return "the hard open-file limit is below " + std::to_string(c.openFiles) + " and the tests do not run as root";
  if (c.outcome != ThreadOutcome::kCompleteRun) return "";
  const std::string threads = WhyThreadsCannotStart(c.nbThread + kTasksBesideTheRun);
  if (threads.empty()) return "";
  return "the system cannot start " + std::to_string(c.nbThread) + " threads beside " +
         std::to_string(kTasksBesideTheRun) + " other tasks: " + threads +
         "; the OpenMP runtime would end the run (\"libgomp: Thread creation failed\", status 1)";
}

class BadInputThreadsTest : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(BadInputThreadsTest, RunOrStopCleanlyAsTheirLimitSays) {
  const ThreadCase& c = GetParam();
  const std::string whyNot = WhyNotRunHere(c);
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  ScratchFolder folder("bad_input_threads");
  AcquisitionFixture acquisition(folder.path());
  ProgramLimits limits;
  limits.openFiles = c.openFiles;
  const ProgramResult result =
      RunProgram(BuiltProgram("velqor_converter"),
                 acquisition.Options(kRoot, {"-T", std::to_string(c.nbThread)}), folder.path(), limits);
  switch (c.outcome) {
    case ThreadOutcome::kCompleteRun:
      CheckCompleteRun(acquisition, folder.path(), result);
      break;
    case ThreadOutcome::kStopsAtTheOpenFileLimit: {
      const long failed = FailedPartFile(result.err);
      ASSERT_GE(failed, c.openFiles - kOtherDescriptorsAtMost) << result.err;
      ASSERT_LE(failed, c.openFiles - 4) << result.err;
      CheckStopAtPartFile(folder.path(), result, failed, FileAtTheStop::kNotMade);
      break;
    }
    case ThreadOutcome::kStopsAtTheStreamsOfTheCRuntime:
      CheckStopAtPartFile(folder.path(), result, kPartFilesWithAStream, FileAtTheStop::kNotMadeOrEmpty);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, BadInputThreadsTest, ::testing::ValuesIn(ThreadCases()),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return info.param.name; });

}  // namespace
