// The entry point: the built velqor_converter run as a process on generated
// acquisitions, its run sequence as its console shows it and its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oAcquisitionGenerator.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

namespace {

// Generates an acquisition in the subfolder "in" and runs the converter with the scratch folder as
// its working folder, so a relative root ends up under Path(root). One object can serve several
// runs on the same input, given different roots.
class ConverterRun {
 public:
  // The number of bins is the product of the three sizes, 20 x 8 x 40 = 6400 by default.
  explicit ConverterRun(const std::string& tag, int nbSinograms = 20, int nbViews = 8, int nbRadialElements = 40)
      : folder_(tag) {
    oAcquisitionSpec spec;
    spec.nbSinograms = nbSinograms;
    spec.nbViews = nbViews;
    spec.nbRadialElements = nbRadialElements;
    spec.withACF = true;
    spec.seed = 11;
    oAcquisitionGenerator generator(spec);
    std::string error;
    // An ASSERT macro returns from the function and cannot be used in a constructor, so a
    // generator failure is recorded here and the test body still runs.
    EXPECT_EQ(generator.WriteAll((folder_ / "in").string(), files_, error), 0) << error;
  }

  // Between two calls only the root and the thread count can differ, which is what makes the data
  // files of two runs comparable.
  std::vector<std::string> Arguments(const std::string& root, int threads) const {
    return {"-o", root, "-p", files_.prompts, "-r", files_.randoms, "-s", files_.scatter, "-n", files_.normalization,
            "-A", files_.acf, "-T", std::to_string(threads), "-S", "2024"};
  }
  ProgramResult Run(const std::string& root, int threads, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments = Arguments(root, threads);
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunProgram(BuiltProgram("velqor_converter"), arguments, folder_.path());
  }
  // A run with the prompts, the normalization and the ACF sinogram, plus the
  // randoms and the scatter when asked, at the given verbose level.
  ProgramResult RunWith(const std::string& root, bool withRandoms, bool withScatter, int verbose) const {
    std::vector<std::string> arguments = {"-o", root, "-p", files_.prompts, "-n", files_.normalization,
                                          "-A", files_.acf, "-T", "2", "-S", "2024", "-v", std::to_string(verbose)};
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

// Tells the platform by the line end that the test helpers report.
bool IsWindowsBuild() { return PlatformLineEnd() == "\r\n"; }

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared
  // with a list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ConverterProgram, SameDataFileForOneThreeAndEightThreads) {
  ConverterRun run("velqor_prog_threads");
  std::string reference;
  // One thread must come first, since its data file becomes the reference for the other two.
  for (int threads : {1, 3, 8}) {
    const std::string root = "run" + std::to_string(threads);
    const ProgramResult result = run.Run(root, threads);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The exact list also shows that no _th part file remains after a successful run.
    EXPECT_EQ(FilesIn(run.Path(root)), (std::vector<std::string>{root + ".log", root + ".vdf", root + ".vdh"}));
    const std::string data = ReadWholeFile(run.Path(root + "/" + root + ".vdf"));
    const std::vector<std::string> header = SplitOutputLines(ReadWholeFile(run.Path(root + "/" + root + ".vdh")));
    ASSERT_EQ(header.size(), 21u);
    EXPECT_EQ(header[0], "Data filename: " + root + ".vdf");
    // An event takes 218 bytes in the data file, so the header count must equal size / 218; the
    // next check makes sure that the division has no remainder.
    EXPECT_EQ(header[1], "Number of events: " + std::to_string(data.size() / 218));
    EXPECT_EQ(data.size() % 218, 0u);
    if (threads == 1) {
      reference = data;
    } else {
      // Compares inside EXPECT_TRUE so that a difference does not print two binary files.
      EXPECT_TRUE(data == reference) << threads << " threads";
    }
  }
}

TEST(ConverterProgram, FileSizeLimitFailsTheRun) {
  if (IsWindowsBuild() || !fs::exists("/bin/sh")) GTEST_SKIP() << "needs a POSIX shell with ulimit";
  // Each part holds more than its stdio buffer (256 KiB), so the limit shows in
  // the write check of an event.
  ConverterRun run("velqor_prog_fsize", 60);
  // Ignoring XFSZ makes a write past the limit return an error instead of killing the process, and
  // exec keeps that setting. The 64 blocks are 32 KiB or 64 KiB, depending on the shell's block
  // size, both below one stdio buffer. exec also makes the converter's exit status that of the
  // command.
  std::string command = "trap '' XFSZ; ulimit -f 64; exec '" + BuiltProgram("velqor_converter").string() + "'";
  // The single quotes keep each argument in one piece for the shell, provided it contains no
  // single quote itself.
  for (const std::string& argument : run.Arguments("limited", 2)) command += " '" + argument + "'";
  const ProgramResult result = RunProgram("/bin/sh", {"-c", command}, run.Folder());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("***** oSinoModeCreation::ProcessListMode() -> Failed to write all data (55 in output "
                            "idrovan file ("),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("***** One or multiple threads have failed in writing list-mode file !"),
            std::string::npos);
  EXPECT_NE(result.err.find("***** Error while processing the list-mode file !"), std::string::npos);
  // Nothing was joined: the parts stay, no data file and no header.
  EXPECT_TRUE(fs::exists(run.Path("limited/limited_th0")));
  // Both threads had a part file of their own, and a failed run leaves both in place.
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
  // The folder is made before the run so that the link can wait under the name of part 0; the
  // converter has to accept a folder that already exists.
  fs::create_directories(run.Path("full"));
  std::error_code error;
  // The error_code overload does not throw, so a system that refuses links leads to a skip and not
  // to a failure.
  fs::create_symlink("/dev/full", run.Path("full/full_th0"), error);
  if (error) GTEST_SKIP() << "cannot create a symbolic link";
  const ProgramResult result = run.Run("full", 2);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("***** oSinoModeCreation::ProcessListMode() -> Failed to write the end of output file "
                            "'full/full_th0' !"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("***** One or multiple threads have failed in writing list-mode file !"),
            std::string::npos);
  // The header must be missing, so a run that lost events cannot pass for a complete one.
  EXPECT_FALSE(fs::exists(run.Path("full/full.vdh")));
}

TEST(ConverterProgram, ZeroThreadsIsAClearError) {
  ConverterRun run("velqor_prog_zero");
  const ProgramResult result = run.Run("zero", 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(SplitOutputLines(result.err),
            (std::vector<std::string>{
                "***** oSinoModeCreation::ProcessListMode() -> Number of threads must be at least 1 (0 given) !",
                "***** Error while processing the list-mode file !"}));
  // The thread count is refused after the folder and the log were created, so the log is there but
  // no part or data file is.
  EXPECT_EQ(FilesIn(run.Path("zero")), std::vector<std::string>{"zero.log"});
}

// Thread 0 prints "bins to be treated" before every position of its share
// that is a multiple of 5000, whichever thread converts it, then the
// closing line; no other thread prints one.
TEST(ConverterProgram, ProgressLinesOfTheFirstShare) {
  // The value shown is the total minus position x threads. With 64000 bins on 8 threads the first
  // share has 8000 positions, of which 0 and 5000 are multiples of 5000: 64000 - 0 and 64000 -
  // 5000 x 8 = 24000. With 18 bins on 6 threads only position 0 qualifies.
  struct Case {
    const char* name;
    int nbSinograms;
    int nbViews;
    int nbRadialElements;
    int threads;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"20000 bins on 2 threads", 5, 10, 400, 2, {20000, 10000}},
      {"20000 bins on 1 thread", 5, 10, 400, 1, {20000, 15000, 10000, 5000}},
      {"18 bins on 6 threads", 1, 1, 18, 6, {18}},
      {"64000 bins on 8 threads", 10, 16, 400, 8, {64000, 24000}},
  };
  // The 57 backspaces are more than the 44 characters of a text with a five-digit value, so on a
  // terminal each text overwrites the one before.
  const std::string backspaces(57, '\b');
  for (const Case& c : cases) {
    ConverterRun run("velqor_prog_progress", c.nbSinograms, c.nbViews, c.nbRadialElements);
    std::string expected;
    for (int value : c.values)
      expected += backspaces + "      bins to be treated: " + std::to_string(value) + "             ";
    // Only the closing text ends the line; the earlier ones stay on it.
    expected += backspaces + "      bins to be treated: 0             " + PlatformLineEnd();
    // Repeated because thread scheduling can differ from run to run while the output must not. The
    // same root is reused, so later attempts also run over an existing folder.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const ProgramResult result = run.Run("progress", c.threads, {"-v", "2"});
      ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
      // At verbose 2 other messages surround the progress, so the comparison starts at the first
      // progress text and covers exactly the expected length.
      const size_t at = result.out.find(backspaces + "      bins to be treated: ");
      ASSERT_NE(at, std::string::npos) << c.name;
      EXPECT_EQ(result.out.substr(at, expected.size()), expected) << c.name << ", run " << attempt;
      // Nothing may follow the closing text, which would happen if another thread reported
      // progress too.
      EXPECT_EQ(result.out.find("bins to be treated", at + expected.size()), std::string::npos) << c.name;
    }
  }
}

namespace {

// These texts are compared with whole lines, so they must match the program's messages character
// for character.
const char kRandomTotalBanner[] = "oSinoModeCreation::ComputeTotalRandom() -> Compute total random counts";
const char kScatterTotalBanner[] = "oSinoModeCreation::ComputeTotalScatter() -> Compute total scatter counts";
const char kCrystalMapBanner[] = "oScanner::ComputeUniformCrystalMap() -> Start computation";
const char kDestroyLine[] = "oOutputManager::Destructor() -> Destroy";

// Index of the first line that is exactly `line`, or -1.
int LineIndex(const std::vector<std::string>& lines, const std::string& line) {
  const auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}

// Index of the first line that begins with `start`, or -1.
int LineStartIndex(const std::vector<std::string>& lines, const std::string& start) {
  // compare() clips the range to the line's length, so a line shorter than the prefix does not
  // match.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, start.size(), start) == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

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
    // Each case gets its own root, totals0 to totals3, so that its log holds that run alone.
    const std::string root = "totals" + std::to_string(number++);
    const ProgramResult result = run.RunWith(root, c.withRandoms, c.withScatter, 1);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    const std::string log = ReadWholeFile(run.Path(root + "/" + root + ".log"));
    // The console and the log must both carry the same sequence, so each goes through the same
    // checks.
    for (const std::string& text : {result.out, log}) {
      const std::vector<std::string> lines = SplitOutputLines(text);
      const int randomAt = LineIndex(lines, kRandomTotalBanner);
      const int scatterAt = LineIndex(lines, kScatterTotalBanner);
      const int mapAt = LineIndex(lines, kCrystalMapBanner);
      ASSERT_GE(mapAt, 0) << c.name << "\n" << text;
      // Works in both directions: the banner must appear with the input and must be absent without
      // it.
      EXPECT_EQ(randomAt >= 0, c.withRandoms) << c.name << "\n" << text;
      EXPECT_EQ(scatterAt >= 0, c.withScatter) << c.name << "\n" << text;
      EXPECT_EQ(LineStartIndex(lines, "  --> Total un-normalized counts: ") >= 0, c.withRandoms) << c.name;
      EXPECT_EQ(LineStartIndex(lines, "  --> Total un-normalized scatter counts: ") >= 0, c.withScatter) << c.name;
      // Order is checked only for an expected banner: an absent one has index -1, which would pass
      // as earlier than the map.
      if (c.withRandoms) {
        EXPECT_LT(randomAt, mapAt) << c.name;
        // The randoms total directly follows its banner; for scatter only its presence is
        // required.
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
    // The root carries the verbose level, so the three runs do not share a folder.
    const std::string root = "destroy" + std::to_string(c.verbose);
    const ProgramResult result = run.RunWith(root, true, true, c.verbose);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    const std::vector<std::string> lines = SplitOutputLines(result.out);
    // The run ends with an empty line on the console.
    ASSERT_GE(result.out.size(), eol.size()) << c.name;
    EXPECT_EQ(result.out.substr(result.out.size() - eol.size()), eol) << c.name;
    ASSERT_FALSE(lines.empty()) << c.name;
    // The final empty line comes back from the split as an empty last element.
    EXPECT_EQ(lines.back(), "") << c.name;
    EXPECT_EQ(LineIndex(lines, kDestroyLine) >= 0, c.isDestroyLineShown) << c.name << "\n" << result.out;
    if (c.isDestroyLineShown) {
      ASSERT_GE(lines.size(), 2u) << c.name;
      // Counted from the end, the output is the destruction line, its line end, and the line end
      // of the empty line, hence two line ends plus the length of the text. So nothing is printed
      // between the destruction and the closing empty line.
      EXPECT_EQ(result.out.substr(result.out.size() - 2 * eol.size() - std::string(kDestroyLine).size()),
                kDestroyLine + eol + eol)
          << c.name;
    }
    // The destruction line stays on the console.
    EXPECT_FALSE(HasLine(ReadWholeFile(run.Path(root + "/" + root + ".log")), kDestroyLine)) << c.name;
  }
}
