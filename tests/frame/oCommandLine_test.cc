/*
 * Checks the converter's command line along two routes. The built program is run as a separate
 * process in a scratch folder to check exit status, output streams and files left behind, since
 * help requests and option errors end the process. Option values are checked in-process, by
 * calling ReadCommandLine on a hand-made argument list and looking at the options it fills. The
 * last test follows one value through a full conversion into the data header.
 */
#include "oCommandLine.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>

#include "oAcquisitionGenerator.hh"
#include "oBuildDate.hh"
#include "oRunProgram.hh"

namespace {

namespace fs = std::filesystem;

const char kUsage[] = "Usage:  velqor_converter  -o output_root  -n sino_nm.h33";

// The whole help page: line number and text. Line 29 holds the build date
// and is matched by kBuildDateLine instead.
struct HelpLine {
  // Counted from 1, so the index in the output is first + number - 1.
  int number;
  // Null for the build date line alone, which ExpectHelpPage skips before comparing texts.
  const char* text;
};
const HelpLine kHelpLines[] = {
    {1, ""},
    {2, kUsage},
    {3, "                          -p sino_pt.s.hdr  -r sino_de.h33"},
    {4, "                         [-s sino_sc.h33]"},
    {5, "                         [-a mumap.h33] OR [-A sino_at.h33]"},
    {6, "                         [-S seed] [-v verbose]"},
    {7, "                         [-T nbThread]"},
    {8, ""},
    {9, "   [Mandatory options]:"},
    {10, "   -o  value: give the root output file name"},
    {11, "   -n  value: give the normalisation sinogram header file name"},
    {12, "   -p  value: give the prompts sinogram header file name directly provided by the scanner, in which the "
     "field name of the data file is modified to point on the e7 tools binary prompts sinogram. (alternative to -t)"},
    {13, "   -r  value: give the randoms sinogram header file name (useful when -p is used)"},
    {14, ""},
    {15, "   [Options]:"},
    {16, "   -s  value: give the scatter sinogram header file name"},
    {17, "   -a  value: give the file name of the mu-map interfile header (have to provide a crystal map -c) "
     "(alternative to -A)"},
    {18, "   -A  value: give the attenuation sinogram data file (supposed to have same dimensions as other sinograms) "
     "(alternative to -a)"},
    {19, "   -T  value: give the number of threads for computation (default: 1)"},
    {20, "   -S  value: random generator seed (negative seeds will take time and pid) (used to shuffle the histogram "
     "bins order)"},
    {21, "   -c  value: scanner quantification factor (can be found in the header of the normalisation file "
     "norm.n.hdr; don't take the one in the header of the reconstructed image!) (default: 1)"},
    {22, "   -v  value: give the verbose level"},
    {23, "   -h       : print this help page and quit"},
    {24, ""},
    {25, "  This program is used to create generic Velqor data-files from Siemens Biograph mCT sinograms resulting "
     "from the use of the e7 tools."},
    {26, ""},
    {27, "  Compiled with OpenMP"},
    {28, ""},
    {29, nullptr},
    {30, ""},
};
const int kBuildDateLineNumber = 29;

// Weekday, day, month, year and time of day in UTC.
const char kBuildDateLine[] =
    "  Build date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun) (0[1-9]|[12][0-9]|3[01]) "
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] \\+0000";

// Checks that lines[first..] is exactly the help page, all 30 lines. The date
// is the one written when this build ran, which the test binary links too:
// not a date fixed when the build was configured.
void ExpectHelpPage(const std::vector<std::string>& lines, size_t first, const std::string& context) {
  // Fatal, because the lines are indexed below without further checks. The exact size also rejects
  // text printed after the page.
  ASSERT_EQ(lines.size(), first + 30) << context;
  ASSERT_EQ(std::size(kHelpLines), 30u);
  for (const HelpLine& help : kHelpLines) {
    if (help.number == kBuildDateLineNumber) continue;
    EXPECT_EQ(lines[first + help.number - 1], help.text) << context << ", line " << help.number;
  }
  const std::string& dateLine = lines[first + kBuildDateLineNumber - 1];
  // The pattern checks the form of the date and the comparison after it the value; equality alone
  // would accept a malformed date shared by both binaries.
  EXPECT_TRUE(std::regex_match(dateLine, std::regex(kBuildDateLine))) << context << ": " << dateLine;
  EXPECT_EQ(dateLine, std::string("  Build date: ") + Velqor_BuildDate()) << context;
}

TEST(CommandLineProcess, NoArgumentPrintsHelpOnly) {
  oTestFolder folder;
  const ProgramResult result = RunProgram(BuiltProgram("velqor_converter"), {}, fs::path(folder.Path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ExpectHelpPage(SplitOutputLines(result.out), 0, "no argument");
  // The program runs with this folder as its working directory, so a file written under a relative
  // name would show up here.
  EXPECT_TRUE(fs::is_empty(fs::path(folder.Path())));
  // Every console line ends with the platform's line end.
  std::string rebuilt;
  // Rejoining the split lines must give back the raw text, which catches a differing line end or a
  // last line without one.
  for (const std::string& line : SplitOutputLines(result.out)) rebuilt += line + PlatformLineEnd();
  EXPECT_EQ(result.out, rebuilt);
}

// One run of the program, its arguments given without the program name. Options are read from left
// to right and the first help request or error ends the run, so --help before -t succeeds. Missing
// mandatory options are reported one at a time: output root, prompts, then normalization.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string errLine;  // empty: nothing on standard error
};

// Option errors and help requests: an empty line, the error line on standard
// error, then the help page; nothing is created.
const Case kCases[] = {
    {"help alone", {"-h"}, 0, ""},
    {"long help", {"--help"}, 0, ""},
    {"help after options", {"-o", "r", "-v", "2", "-h"}, 0, ""},
    {"help before a bad option", {"--help", "-t"}, 0, ""},
    {"output root missing its value", {"-p", "p.hdr", "-o"}, 1, "***** Not enaugh arguments after option -o !"},
    {"threads missing its value", {"-T"}, 1, "***** Not enaugh arguments after option -T !"},
    {"unknown -t", {"-t", "x"}, 1, "***** Unknown option -t !"},
    {"stray value", {"-o", "r", "stray"}, 1, "***** Unknown option stray !"},
    {"help in upper case", {"-H"}, 1, "***** Unknown option -H !"},
    {"nothing mandatory", {"-v", "1"}, 1, "***** Please provide a root output file name !"},
    {"no root", {"-p", "p.hdr", "-n", "n.hdr"}, 1, "***** Please provide a root output file name !"},
    {"no prompts", {"-o", "r", "-n", "n.hdr"}, 1, "***** Please provide an input prompts sinogram !"},
    {"no normalisation", {"-o", "r", "-p", "p.hdr", "-r", "r.hdr"}, 1,
     "***** Please provide a normalization sinogram !"},
};

TEST(CommandLineProcess, ErrorsAndHelpRequests) {
  for (const Case& c : kCases) {
    // Each case gets its own folder, so a file left by one run cannot be blamed on another.
    oTestFolder folder;
    const ProgramResult result = RunProgram(BuiltProgram("velqor_converter"), c.arguments, fs::path(folder.Path()));
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(SplitOutputLines(result.err), c.errLine.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.errLine})
        << c.name;
    const std::vector<std::string> out = SplitOutputLines(result.out);
    ASSERT_FALSE(out.empty()) << c.name;
    EXPECT_EQ(out[0], "") << c.name << ": the empty line before the options are read";
    ExpectHelpPage(out, 1, c.name);
    EXPECT_TRUE(fs::is_empty(fs::path(folder.Path()))) << c.name;
  }
}

TEST(CommandLineProcess, HelpAsAValueIsAValue) {
  // -o takes the next word whatever it looks like, so -h becomes the output root and the log is
  // expected at -h/-h.log. The exit status is not checked, just shown when the log is missing.
  oTestFolder folder;
  const ProgramResult result =
      RunProgram(BuiltProgram("velqor_converter"), {"-o", "-h", "-p", "p.hdr", "-n", "n.hdr"}, fs::path(folder.Path()));
  EXPECT_TRUE(fs::is_regular_file(folder.File("-h/-h.log")))
      << "the output root is -h; status " << result.status << ", stderr: " << result.err;
  EXPECT_EQ(result.out.find(kUsage), std::string::npos) << "no help page";
}

// Values are read in-process: only the help and option errors end the process.
ConverterOptions Read(std::vector<std::string> arguments) {
  // ReadCommandLine takes a main-style list, so the program name goes first. It is inserted before
  // the pointers below are taken, because growing the vector could move the strings.
  arguments.insert(arguments.begin(), "velqor_converter");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  ConverterOptions options;
  testing::internal::CaptureStdout();
  ReadCommandLine(static_cast<int>(argv.size()), argv.data(), options);
  testing::internal::GetCapturedStdout();
  return options;
}

TEST(CommandLine, ValuesDefaultsAndConversions) {
  const std::vector<std::string> base = {"-o", "r", "-p", "p.hdr", "-n", "n.hdr"};
  // The extra arguments follow the mandatory ones, so a second -o comes last and can replace the
  // first.
  auto with = [&base](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return Read(more);
  };
  const ConverterOptions defaults = Read(base);
  EXPECT_EQ(defaults.outputRoot, "r");
  EXPECT_EQ(defaults.promptName, "p.hdr");
  EXPECT_EQ(defaults.normalizationName, "n.hdr");
  EXPECT_EQ(defaults.randomName, "");
  EXPECT_EQ(defaults.attenuationKind, ATTENUATION_NONE);
  EXPECT_EQ(defaults.verbose, 0);
  EXPECT_EQ(defaults.nbThread, 1);
  EXPECT_EQ(defaults.seed, -1);
  EXPECT_EQ(defaults.calibrationFactor, 1.0);
  EXPECT_EQ(defaults.scannerName, "mct");

  // The level is capped at 3 from above, but a negative level passes through unchanged.
  EXPECT_EQ(with({"-v", "7"}).verbose, 3);
  EXPECT_EQ(with({"-v", "3"}).verbose, 3);
  EXPECT_EQ(with({"-v", "-2"}).verbose, -2);
  // Integers are read from the start of the text: a leading blank is skipped, reading stops at the
  // first character that does not fit, and text without a number gives 0.
  EXPECT_EQ(with({"-v", "abc"}).verbose, 0);
  EXPECT_EQ(with({"-v", " 2xyz"}).verbose, 2);
  EXPECT_EQ(with({"-T", "8"}).nbThread, 8);
  EXPECT_EQ(with({"-T", "-3"}).nbThread, -3);
  EXPECT_EQ(with({"-S", "12345"}).seed, 12345);
  EXPECT_EQ(with({"-S", "99999999999"}).seed, 2147483647) << "saturates instead of wrapping";
  EXPECT_EQ(with({"-c", "abc"}).calibrationFactor, 0.0);
  EXPECT_EQ(with({"-o", "second"}).outputRoot, "second") << "the last value wins";
  EXPECT_EQ(with({"-s", "-scatter"}).scatterName, "-scatter") << "a value may begin with '-'";

  // -a and -A fill the same name and kind, so the later one decides both; a name from one with the
  // kind of the other would mislabel the file.
  const ConverterOptions muThenAcf = with({"-a", "mu.h33", "-A", "acf.h33"});
  EXPECT_EQ(muThenAcf.attenuationName, "acf.h33");
  EXPECT_EQ(muThenAcf.attenuationKind, ATTENUATION_ACF_SINOGRAM);
  const ConverterOptions acfThenMu = with({"-A", "acf.h33", "-a", "mu.h33"});
  EXPECT_EQ(acfThenMu.attenuationName, "mu.h33");
  EXPECT_EQ(acfThenMu.attenuationKind, ATTENUATION_MU_MAP);
}

TEST(CommandLine, CalibrationFactorIsAPlainDecimal) {
  struct Case {
    const char* name;
    const char* value;
    double expected;
  };
  // The C library's strtod would take 0x10 as 16 and accept inf and nan, while these must give 0.
  // In the last case the exponent e0 is read and the x dropped, leaving 1.5.
  const Case cases[] = {
      {"hexadecimal is no number", "0x10", 0.0},
      {"inf is no number", "inf", 0.0},
      {"nan is no number", "nan", 0.0},
      {"infinity is no number", "infinity", 0.0},
      {"plain decimal", "1.5", 1.5},
      {"leading blank skipped", " 2", 2.0},
      {"exponent", "1e3", 1000.0},
      {"negative", "-0.5", -0.5},
      {"text after the number ignored", "1.5e0x", 1.5},
  };
  for (const Case& c : cases) {
    const ConverterOptions options = Read({"-o", "r", "-p", "p.hdr", "-n", "n.hdr", "-c", c.value});
    // The same text goes through the option reader and the parser itself, so a value changed
    // between the two shows up.
    EXPECT_EQ(options.calibrationFactor, c.expected) << c.name;
    EXPECT_EQ(ParseDecimalValue(c.value), c.expected) << c.name;
  }
}

// Through the program: the factor that reaches the data header. A
// hexadecimal -c value is 0, not 16, so the header's product is 0 as well.
TEST(CommandLineProcess, HexadecimalFactorReachesTheHeaderAsZero) {
  ScratchFolder folder("velqor_cmdline_factor");
  oAcquisitionSpec spec;
  spec.nbSinograms = 4;
  spec.nbViews = 4;
  spec.nbRadialElements = 20;
  // With randoms and scatter left out, the run needs just the prompts and normalization headers.
  spec.withRandoms = false;
  spec.withScatter = false;
  spec.seed = 5;
  oAcquisitionFiles files;
  std::string error;
  ASSERT_EQ(oAcquisitionGenerator(spec).WriteAll((folder / "in").string(), files, error), 0) << error;
  const ProgramResult result = RunProgram(
      BuiltProgram("velqor_converter"),
      {"-o", "run", "-p", files.prompts, "-n", files.normalization, "-S", "1", "-c", "0x10"}, folder.path());
  ASSERT_EQ(result.status, 0) << result.err;
  // An output root of run puts the header at run/run.vdh, inside a folder of the same name.
  const std::vector<std::string> header = SplitOutputLines(ReadWholeFile(folder / "run/run.vdh"));
  // Whole lines are compared, so a factor such as 0.5 would not pass for 0.
  EXPECT_NE(std::find(header.begin(), header.end(), "Calibration factor: 0"), header.end());
}

}  // namespace
