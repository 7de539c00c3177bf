// The entry point: the built velqor_converter run as a process on generated
// acquisitions, its run sequence as its console and its log show it, and its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "oAcquisitionGenerator.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

namespace {

// Couples one generated acquisition to the converter runs made on it. The input files go to "in"
// below the scratch folder, and that folder is also handed to RunProgram, so a relative root such
// as "run1" is found again as Path("run1"). Several runs can share one object as long as each uses
// a root of its own or may write over the last one.
class ConverterRun {
 public:
  // The defaults give 20 x 8 x 40 = 6400 bins. A failed generation is only recorded, with EXPECT,
  // because a fatal gtest assertion cannot be used in a constructor; the test body still goes on.
  explicit ConverterRun(const std::string& tag, int nbSinograms = 20, int nbViews = 8, int nbRadialElements = 40)
      : folder_(tag) {
    oAcquisitionSpec spec;
    spec.nbSinograms = nbSinograms;
    spec.nbViews = nbViews;
    spec.nbRadialElements = nbRadialElements;
    // Arguments and RunWith both pass files_.acf, so the ACF sinogram has to be generated.
    spec.withACF = true;
    // A fixed seed gives the generator the same start for every object, so cases differ only in
    // what they set themselves.
    spec.seed = 11;
    oAcquisitionGenerator generator(spec);
    std::string error;
    EXPECT_EQ(generator.WriteAll((folder_ / "in").string(), files_, error), 0) << error;
  }

  // The list strictly alternates option and value; ReversedOptionPairs depends on that when it
  // regroups the list. The thread count is passed on unchecked, which lets a test ask for 0.
  std::vector<std::string> Arguments(const std::string& root, int threads) const {
    return {"-o", root, "-p", files_.prompts, "-r", files_.randoms, "-s", files_.scatter, "-n", files_.normalization,
            "-A", files_.acf, "-T", std::to_string(threads), "-S", "2024"};
  }
  ProgramResult Run(const std::string& root, int threads, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = Arguments(root, threads);
    // Extra arguments come last, so an option given again here stands after its first occurrence
    // on the command line.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunProgram(BuiltProgram("velqor_converter"), arguments, folder_.path());
  }
  // A run with the prompts, the normalization and the ACF sinogram, plus the
  // randoms and the scatter when asked, at the given verbose level.
  ProgramResult RunWith(const std::string& root, bool withRandoms, bool withScatter, int verbose) const {
    std::vector<std::string> arguments = {"-o", root, "-p", files_.prompts, "-n", files_.normalization,
                                          "-A", files_.acf, "-T", "2", "-S", "2024", "-v", std::to_string(verbose)};
    // An input that is not wanted is left out together with its option, rather than passed with an
    // empty value.
    if (withRandoms) arguments.insert(arguments.end(), {"-r", files_.randoms});
    if (withScatter) arguments.insert(arguments.end(), {"-s", files_.scatter});
    return RunProgram(BuiltProgram("velqor_converter"), arguments, folder_.path());
  }
  fs::path Path(const std::string& name) const { return folder_ / name; }
  const fs::path& Folder() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
  oAcquisitionFiles files_;
};

// The platform is told from its line end, so no preprocessor test is needed here.
bool IsWindowsBuild() { return PlatformLineEnd() == "\r\n"; }

// Lists the names directly inside the folder, subfolders included but not entered. The sort is
// needed because directory_iterator gives no fixed order, and the callers compare whole lists. A
// missing folder throws.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The bytes of the data file must not depend on how the bins are shared among threads. The run on
// one thread comes first because its file is the reference for the other two.
TEST(ConverterProgram, SameDataFileForOneThreeAndEightThreads) {
  ConverterRun run("velqor_prog_threads");
  std::string reference;
  for (int threads : {1, 3, 8}) {
    const std::string root = "run" + std::to_string(threads);
    const ProgramResult result = run.Run(root, threads);
    // Fatal, since the files read below are only expected after a successful run.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The exact list also shows that the per-thread part files are gone once joined: a leftover
    // "run3_th0" would fail here.
    EXPECT_EQ(FilesIn(run.Path(root)), (std::vector<std::string>{root + ".log", root + ".vdf", root + ".vdh"}));
    const std::string data = ReadWholeFile(run.Path(root + "/" + root + ".vdf"));
    const std::vector<std::string> header = SplitOutputLines(ReadWholeFile(run.Path(root + "/" + root + ".vdh")));
    // Fatal, so that the header lines can be indexed below.
    ASSERT_EQ(header.size(), 21u);
    EXPECT_EQ(header[0], "Data filename: " + root + ".vdf");
    // An event takes 218 bytes, so a file of 654 bytes would have to declare 3 events. The
    // remainder check that follows makes sure the division drops no partial event.
    EXPECT_EQ(header[1], "Number of events: " + std::to_string(data.size() / 218));
    EXPECT_EQ(data.size() % 218, 0u);
    if (threads == 1) {
      reference = data;
    } else {
      // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files into the
      // failure message.
      EXPECT_TRUE(data == reference) << threads << " threads";
    }
  }
}

// With 60 x 8 x 40 = 19200 bins on 2 threads, a share is 9600 bins, or up to about 2 MB at 218
// bytes an event, far above the limit set by the shell.
TEST(ConverterProgram, FileSizeLimitFailsTheRun) {
  if (IsWindowsBuild() || !fs::exists("/bin/sh")) GTEST_SKIP() << "needs a POSIX shell with ulimit";
  // Each part holds more than its stdio buffer (256 KiB), so the limit shows in
  // the write check of an event.
  ConverterRun run("velqor_prog_fsize", 60);
  // Exceeding the limit normally kills a process with SIGXFSZ. An ignored signal stays ignored
  // across exec, so the write returns an error that the converter can report. exec also makes the
  // converter replace the shell, so the status seen is its own.
  std::string command = "trap '' XFSZ; ulimit -f 64; exec '" + BuiltProgram("velqor_converter").string() + "'";
  // The single quotes keep each argument whole for the shell; this holds for arguments without a
  // single quote in them.
  for (const std::string& argument : run.Arguments("limited", 2)) command += " '" + argument + "'";
  const ProgramResult result = RunProgram("/bin/sh", {"-c", command}, run.Folder());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("***** oSinoModeCreation::ProcessListMode() -> Failed to write all data (55 in output "
                            "idrovan file ("),
            std::string::npos)
      << result.err;
  // The failure must be passed upwards: first the write itself, then the summary over the threads,
  // then the program's closing error.
  EXPECT_NE(result.err.find("***** One or multiple threads have failed in writing list-mode file !"),
            std::string::npos);
  EXPECT_NE(result.err.find("***** Error while processing the list-mode file !"), std::string::npos);
  // Nothing was joined: the parts stay, no data file and no header.
  EXPECT_TRUE(fs::exists(run.Path("limited/limited_th0")));
  EXPECT_TRUE(fs::exists(run.Path("limited/limited_th1")));
  EXPECT_FALSE(fs::exists(run.Path("limited/limited.vdf")));
  EXPECT_FALSE(fs::exists(run.Path("limited/limited.vdh")));
}

TEST(ConverterProgram, LastBytesThatCannotBeWrittenFailTheRun) {
  // The first part file, which every thread writes into, is a link to
  // /dev/full: the events wait in the threads' buffers, and the loss shows
  // when a buffer is written out, at the latest when the handles are closed.
  if (IsWindowsBuild() || !fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  ConverterRun run("velqor_prog_full");
  // The folder has to exist before the run so that the link can already stand under the name of
  // the first part file.
  fs::create_directories(run.Path("full"));
  std::error_code error;
  // The error_code overload turns a refused link into a skipped test instead of an exception.
  fs::create_symlink("/dev/full", run.Path("full/full_th0"), error);
  if (error) GTEST_SKIP() << "cannot create a symbolic link";
  const ProgramResult result = run.Run("full", 2);
  EXPECT_EQ(result.status, 1);
  // The path in the message is relative because the root was given as "full".
  EXPECT_NE(result.err.find("***** oSinoModeCreation::ProcessListMode() -> Failed to write the end of output file "
                            "'full/full_th0' !"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("***** One or multiple threads have failed in writing list-mode file !"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(run.Path("full/full.vdh")));
}

TEST(ConverterProgram, ZeroThreadsIsAClearError) {
  ConverterRun run("velqor_prog_zero");
  const ProgramResult result = run.Run("zero", 0);
  EXPECT_EQ(result.status, 1);
  // Standard error is compared as a whole, so an additional message would fail the test too.
  EXPECT_EQ(SplitOutputLines(result.err),
            (std::vector<std::string>{
                "***** oSinoModeCreation::ProcessListMode() -> Number of threads must be at least 1 (0 given) !",
                "***** Error while processing the list-mode file !"}));
  // The log is already there when the thread count is refused, but no part file, data file or
  // header has been created.
  EXPECT_EQ(FilesIn(run.Path("zero")), std::vector<std::string>{"zero.log"});
}

// Thread 0 prints "bins to be treated" before every position of its share
// that is a multiple of 5000, whichever thread converts it, then the
// closing line; no other thread prints one.
TEST(ConverterProgram, ProgressLinesOfTheFirstShare) {
  // The expected values follow total - position x threads, for positions 0, 5000, 10000 and so on
  // within the first share. With 64000 bins on 8 threads the share is 8000 bins, so positions 0
  // and 5000 give 64000 and 64000 - 5000 x 8 = 24000. With 18 bins on 6 threads the share is 3
  // bins, and only position 0 prints.
  struct Case {
    const char* name;
    int nbSinograms;
    int nbViews;
    int nbRadialElements;
    int threads;
    std::vector<int> values;
  };
  // The bin totals are the products of the three sizes: 5 x 10 x 400 = 20000, 1 x 1 x 18 = 18 and
  // 10 x 16 x 400 = 64000.
  const Case cases[] = {
      {"20000 bins on 2 threads", 5, 10, 400, 2, {20000, 10000}},
      {"20000 bins on 1 thread", 5, 10, 400, 1, {20000, 15000, 10000, 5000}},
      {"18 bins on 6 threads", 1, 1, 18, 6, {18}},
      {"64000 bins on 8 threads", 10, 16, 400, 8, {64000, 24000}},
  };
  // Each counter starts with these backspaces, which move the cursor back so that it overwrites
  // the one before.
  const std::string backspaces(57, '\b');
  for (const Case& c : cases) {
    ConverterRun run("velqor_prog_progress", c.nbSinograms, c.nbViews, c.nbRadialElements);
    std::string expected;
    for (int value : c.values)
      expected += backspaces + "      bins to be treated: " + std::to_string(value) + "             ";
    // The closing counter is the only one followed by a line end; the others run on in the same
    // console line.
    expected += backspaces + "      bins to be treated: 0             " + PlatformLineEnd();
    // Repeated because thread scheduling can change from run to run, while the output must not.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const ProgramResult result = run.Run("progress", c.threads, {"-v", "2"});
      ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
      const size_t at = result.out.find(backspaces + "      bins to be treated: ");
      ASSERT_NE(at, std::string::npos) << c.name;
      // One comparison over the full expected length checks values, order and spacing, and also
      // that no other output comes between the counters.
      EXPECT_EQ(result.out.substr(at, expected.size()), expected) << c.name << ", run " << attempt;
      // A counter printed twice, or by another thread after the closing line, would be found here.
      EXPECT_EQ(result.out.find("bins to be treated", at + expected.size()), std::string::npos) << c.name;
    }
  }
}

namespace {

// These texts are matched as whole lines by LineIndex, so a change of wording or spacing in the
// program must be repeated here.
const char kRandomTotalBanner[] = "oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts";
const char kScatterTotalBanner[] = "oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts";
const char kCrystalMapBanner[] = "oScanner::ComputeUniformCrystalMap() -> Start computation";
const char kDestroyLine[] = "oOutputManager::Destructor() -> Destroy";

// Index of the first line that is exactly `line`, or -1.
int LineIndex(const std::vector<std::string>& lines, const std::string& line) {
  // The -1 for an absent line is smaller than every real index and would satisfy an "is before"
  // check, so the callers test presence as well.
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

// Index of the first line that begins with `start`, or -1.
int LineStartIndex(const std::vector<std::string>& lines, const std::string& start) {
  // A line shorter than `start` simply compares unequal, so no length check is needed. Matching
  // the beginning suits lines that end in a computed total.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, start.size(), start) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The expected order is random total, scatter total, crystal map, each total present only when its
// input was given. Console and log are both held to it.
TEST(ConverterProgram, TotalsRunOnlyForTheirInputsAndBeforeTheCrystalMap) {
  struct Case {
    const char* name;
    bool withRandoms;
    bool withScatter;
  };
  const Case cases[] = {
      {"neither randoms nor scatter", false, false},
      {"randoms alone", true, false},
      {"scatter alone", false, true},
      {"randoms and scatter", true, true},
  };
  ConverterRun run("velqor_prog_totals");
  int number = 0;
  for (const Case& c : cases) {
    // A root of its own for each case keeps one case's log from being read as another's.
    const std::string root = "totals" + std::to_string(number++);
    const ProgramResult result = run.RunWith(root, c.withRandoms, c.withScatter, 1);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    const std::string log = ReadWholeFile(run.Path(root + "/" + root + ".log"));
    for (const std::string& text : {result.out, log}) {
      const std::vector<std::string> lines = SplitOutputLines(text);
      const int randomAt = LineIndex(lines, kRandomTotalBanner);
      const int scatterAt = LineIndex(lines, kScatterTotalBanner);
      const int mapAt = LineIndex(lines, kCrystalMapBanner);
      ASSERT_GE(mapAt, 0) << c.name << "\n" << text;
      EXPECT_EQ(randomAt >= 0, c.withRandoms) << c.name << "\n" << text;
      EXPECT_EQ(scatterAt >= 0, c.withScatter) << c.name << "\n" << text;
      // This prefix does not match the scatter line, which has "scatter" before "counts".
      EXPECT_EQ(LineStartIndex(lines, "  --> Total un-normalized counts: ") >= 0, c.withRandoms) << c.name;
      EXPECT_EQ(LineStartIndex(lines, "  --> Total un-normalized scatter counts: ") >= 0, c.withScatter) << c.name;
      if (c.withRandoms) {
        EXPECT_LT(randomAt, mapAt) << c.name;
        // The total must come directly after its banner, with no other message in between.
        EXPECT_EQ(LineStartIndex(lines, "  --> Total un-normalized counts: "), randomAt + 1) << c.name;
      }
      if (c.withScatter) {
        EXPECT_LT(scatterAt, mapAt) << c.name;
      }
      if (c.withRandoms && c.withScatter) {
        EXPECT_LT(randomAt, scatterAt) << c.name;
      }
    }
  }
}

// The line is expected at verbose 3 and absent at 2 and 0, but the empty last line is expected at
// every level.
TEST(ConverterProgram, DestroyLineEndsTheConsoleAtVerboseThree) {
  struct Case {
    const char* name;
    int verbose;
    bool isDestroyLineShown;
  };
  const Case cases[] = {
      {"verbose 3", 3, true},
      {"verbose 2", 2, false},
      {"verbose 0", 0, false},
  };
  ConverterRun run("velqor_prog_destroy");
  const std::string eol = PlatformLineEnd();
  for (const Case& c : cases) {
    const std::string root = "destroy" + std::to_string(c.verbose);
    const ProgramResult result = run.RunWith(root, true, true, c.verbose);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    const std::vector<std::string> lines = SplitOutputLines(result.out);
    // The run ends with an empty line on the console.
    ASSERT_GE(result.out.size(), eol.size()) << c.name;
    EXPECT_EQ(result.out.substr(result.out.size() - eol.size()), eol) << c.name;
    ASSERT_FALSE(lines.empty()) << c.name;
    // SplitOutputLines adds no element for a final line end, so an empty last element means a real
    // empty line: the output ends in two line ends, not one.
    EXPECT_EQ(lines.back(), "") << c.name;
    EXPECT_EQ(LineIndex(lines, kDestroyLine) >= 0, c.isDestroyLineShown) << c.name << "\n" << result.out;
    if (c.isDestroyLineShown) {
      ASSERT_GE(lines.size(), 2u) << c.name;
      // Takes the tail of the output: the 39 characters of the line plus two line ends, so 41
      // characters with "\n" and 43 with "\r\n". Nothing can then follow the destruction line but
      // the empty line.
      EXPECT_EQ(result.out.substr(result.out.size() - 2 * eol.size() - std::string(kDestroyLine).size()),
                kDestroyLine + eol + eol)
          << c.name;
    }
    // The destruction line stays on the console.
    EXPECT_FALSE(HasLine(ReadWholeFile(run.Path(root + "/" + root + ".log")), kDestroyLine)) << c.name;
  }
}

namespace {

const char kLogRule[] =
    "==================================================================================================";
// The block is a rule, the title, a rule, the command line, the start time, the precision and a
// closing rule.
const int kLogContextLines = 7;

// The command line as the log's context block writes it: every argument
// followed by one space.
std::string CommandLineText(const std::vector<std::string>& arguments) {
  // Arguments are joined without quotes, so a root "with space" reads like two words, and the text
  // ends with a space.
  std::string text = BuiltProgram("velqor_converter").string() + " ";
  for (const std::string& argument : arguments) text += argument + " ";
  return text;
}

// The options of a command line, each with its value, last first.
std::vector<std::string> ReversedOptionPairs(const std::vector<std::string>& arguments) {
  std::vector<std::string> reversed;
  // Walks back two at a time while keeping each option before its value: {-o, a, -p, b} becomes
  // {-p, b, -o, a}. The list must have an even length, and the bound of 2 keeps the unsigned index
  // from wrapping.
  for (size_t i = arguments.size(); i >= 2; i -= 2)
    reversed.insert(reversed.end(), {arguments[i - 2], arguments[i - 1]});
  return reversed;
}

// Standard output of a run less what the program keeps off the log: the empty
// line that opens the run, the progress counters (rewritten in place with
// backspaces), and the destruction line and the empty line that close it.
std::vector<std::string> LoggedOutputLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitOutputLines(out))
    if (line.find('\b') == std::string::npos) lines.push_back(line);
  // One line at most is removed at each step, so a surplus empty line still shows as a difference.
  // The closing empty line has to go before the destruction line, which stands just above it.
  if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (!lines.empty() && lines.back() == kDestroyLine) lines.pop_back();
  return lines;
}

// A console line holding backspaces is made of progress counters only, so
// leaving it out of the comparison hides no message.
bool IsProgressLine(const std::string& line) {
  // In this ordinary string literal "\b" is the backspace character itself, not the word boundary
  // of a regular expression. The whole line must be made of counters, either "bins to be treated:
  // N" or "N %", so a message mixed in with them is refused.
  static const std::regex counters("(\b+ +(bins to be treated: [0-9]+|[0-9]+ %) +)+");
  return std::regex_match(line, counters);
}

// The log's lines after its context block.
std::vector<std::string> LogMessageLines(const std::vector<std::string>& logLines) {
  // A log shorter than its context block gives an empty list instead of iterators past the end,
  // and the caller's comparison then fails.
  if (logLines.size() < static_cast<size_t>(kLogContextLines)) return {};
  return std::vector<std::string>(logLines.begin() + kLogContextLines, logLines.end());
}

// True when every line of `part` appears in `whole`, in the same order.
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  // One pass is enough, taking each line at its first chance: {a, b} is found in {a, x, b}, but
  // {b, a} stops after b. Repeated lines need as many occurrences, and an empty `part` is always
  // found.
  size_t at = 0;
  for (const std::string& line : whole)
    if (at < part.size() && line == part[at]) ++at;
  return at == part.size();
}

// Where the log's messages and the console's lines first part, for a failure message.
std::string FirstDifference(const std::vector<std::string>& log, const std::vector<std::string>& console) {
  size_t i = 0;
  while (i < log.size() && i < console.size() && log[i] == console[i]) ++i;
  // Counts from 1 and writes "(end)" for the list that ran out: {a, b} against {a} gives message
  // 2, log "b", console "(end)".
  return "message " + std::to_string(i + 1) + ": log \"" + (i < log.size() ? log[i] : "(end)") + "\", console \"" +
         (i < console.size() ? console[i] : "(end)") + "\"";
}

// The last line gets its line end too, so the result equals the original text only if every line
// was ended with `eol`.
std::string JoinedLines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

}  // namespace

TEST(ConverterProgram, LogContextHoldsTheWholeCommandLineAndTheStartTime) {
  ConverterRun run("velqor_prog_context");
  struct Case {
    const char* name;
    std::string root;
    std::vector<std::string> arguments;
  };
  const std::vector<std::string> usual = run.Arguments("usual", 2);
  std::vector<std::string> repeated = run.Arguments("with space", 1);
  // -T now appears twice, first with 1 and then with 2; the log has to show both, not just the
  // setting in force.
  repeated.insert(repeated.end(), {"-T", "2", "-v", "1", "-c", "1.5"});
  const Case cases[] = {
      {"the options in their usual order", "usual", usual},
      {"the options in reverse order", "reversed", ReversedOptionPairs(run.Arguments("reversed", 3))},
      {"a repeated option and a root with a space", "with space", repeated},
  };
  const std::string eol = PlatformLineEnd();
  const std::regex startTime("Date of execution \\(since Epoch\\): ([0-9]+)");
  for (const Case& c : cases) {
    // The clock is read on both sides of the run, so the logged start time can be bounded without
    // knowing it exactly.
    const std::time_t before = std::time(nullptr);
    const ProgramResult result = RunProgram(BuiltProgram("velqor_converter"), c.arguments, run.Folder());
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    const std::string log = ReadWholeFile(run.Path(c.root + "/" + c.root + ".log"));
    const std::vector<std::string> lines = SplitOutputLines(log);
    // Splitting and joining again restores the log only if no line has a different line end and
    // the last one is complete.
    EXPECT_EQ(JoinedLines(lines, eol), log) << c.name << ": every log line ends with the platform line end";
    ASSERT_GE(lines.size(), static_cast<size_t>(kLogContextLines)) << c.name << "\n" << log;
    EXPECT_EQ(lines[0], kLogRule) << c.name;
    EXPECT_EQ(lines[1], std::string(38, ' ') + "COMMAND LINE CONTEXT") << c.name;
    EXPECT_EQ(lines[2], kLogRule) << c.name;
    EXPECT_EQ(lines[3], CommandLineText(c.arguments)) << c.name;
    std::smatch match;
    // The match must cover the whole line, so the time is plain digits with nothing after them.
    ASSERT_TRUE(std::regex_match(lines[4], match, startTime)) << c.name << "\n" << lines[4];
    const long long started = std::stoll(match[1].str());
    EXPECT_GE(started, static_cast<long long>(before)) << c.name;
    EXPECT_LE(started, static_cast<long long>(after)) << c.name;
    EXPECT_EQ(lines[5], "Code precision in bytes: 4") << c.name;
    EXPECT_EQ(lines[6], kLogRule) << c.name;
  }
}

// Outside the context block, the log must equal the filtered console line for line, with nothing
// missing, added or moved, at three verbose levels and with several threads.
TEST(ConverterProgram, LogHoldsTheConsoleLinesOfACompleteRunInOrder) {
  struct Case {
    const char* name;
    int verbose;
    int threads;
  };
  const Case cases[] = {
      {"verbose 2 on 3 threads", 2, 3},
      {"verbose 3 on 4 threads", 3, 4},
      {"verbose 1 on 2 threads", 1, 2},
  };
  ConverterRun run("velqor_prog_logged");
  for (const Case& c : cases) {
    const std::string root = "logged" + std::to_string(c.verbose);
    const ProgramResult result = run.Run(root, c.threads, {"-v", std::to_string(c.verbose)});
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    // Only standard output is compared with the log below, so a line on standard error would upset
    // the comparison.
    ASSERT_EQ(result.err, "") << c.name;
    // Checks what LoggedOutputLines takes for granted: each line it drops for its backspaces holds
    // counters and no message.
    for (const std::string& line : SplitOutputLines(result.out))
      EXPECT_TRUE(line.find('\b') == std::string::npos || IsProgressLine(line)) << c.name << "\n" << line;
    const std::vector<std::string> logged = LoggedOutputLines(result.out);
    // Keeps the comparison from passing on two empty lists.
    EXPECT_FALSE(logged.empty()) << c.name;
    const std::vector<std::string> log = SplitOutputLines(ReadWholeFile(run.Path(root + "/" + root + ".log")));
    const std::vector<std::string> messages = LogMessageLines(log);
    EXPECT_EQ(messages, logged) << c.name << ", " << FirstDifference(messages, logged);
  }
}

TEST(ConverterProgram, LogHoldsTheErrorLinesOfAFailedRunInOrder) {
  struct Case {
    const char* name;
    int threads;
    // Called between the generation of the inputs and the run, to damage the files on disk; the
    // zero threads case leaves them intact.
    std::function<void(const ConverterRun&)> breakInputs;
    std::string lastErrorLine;
  };
  const Case cases[] = {
      {"normalization data file too short", 3,
       [](const ConverterRun& run) { fs::resize_file(run.Path("in/norm.n"), 100); },
       "***** Error while initializing input sinograms !"},
      {"randoms data file missing", 3, [](const ConverterRun& run) { fs::remove(run.Path("in/randoms.s")); },
       "***** Error while initializing input sinograms !"},
      {"zero threads", 0, [](const ConverterRun&) {}, "***** Error while processing the list-mode file !"},
  };
  for (const Case& c : cases) {
    // Built inside the loop because the damage stays on disk: each case starts from newly
    // generated inputs.
    ConverterRun run("velqor_prog_failed");
    c.breakInputs(run);
    const ProgramResult result = run.Run("failed", c.threads, {"-v", "2"});
    EXPECT_EQ(result.status, 1) << c.name;
    const std::vector<std::string> errors = SplitOutputLines(result.err);
    // At least one specific error must come before the general closing line checked below.
    ASSERT_GE(errors.size(), 2u) << c.name << "\n" << result.err;
    for (const std::string& line : errors) EXPECT_EQ(line.compare(0, 6, "***** "), 0) << c.name << "\n" << line;
    EXPECT_EQ(errors.back(), c.lastErrorLine) << c.name;
    const std::vector<std::string> outputs = LoggedOutputLines(result.out);
    const std::string log = ReadWholeFile(run.Path("failed/failed.log"));
    const std::vector<std::string> messages = LogMessageLines(SplitOutputLines(log));
    // The two streams are captured separately, so how they were interleaved is lost and the log
    // cannot be compared with one list. Each stream is looked for in order instead.
    EXPECT_TRUE(IsSubsequence(errors, messages)) << c.name << ": standard error in order in the log\n" << log;
    EXPECT_TRUE(IsSubsequence(outputs, messages)) << c.name << ": standard output in order in the log\n" << log;
    // Closes the gap left by the two order checks: with 2 error lines and 10 output lines the log
    // must hold exactly 12 messages, so a duplicate or a line seen only in the log fails.
    EXPECT_EQ(messages.size(), errors.size() + outputs.size()) << c.name << "\n" << log;
  }
}
