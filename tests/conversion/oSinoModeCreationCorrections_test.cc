/*
 * Checks how an oSinoModeCreation object loads randoms, scatter and normalization from a text
 * header and the raw float file that the header names. The tests fill the size fields by hand,
 * since the readers refuse to run before the main input, and then call a reader through one helper
 * that returns its status with the captured output. They compare these with exact messages, with
 * the loaded flags and with array values that reveal their position in the file. Further tests
 * cover the state a failed reader leaves behind and the calibration factor worked out while a
 * normalization is read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"

namespace {

// A conversion object whose main input (3 sinograms, 4 views, 5 radial
// elements) is taken as loaded.
void SetMainInput(oSinoModeCreation& conversion) {
  conversion.hasInputCounts = true;
  conversion.nbSinograms = 3;
  conversion.nbViews = 4;
  conversion.nbRadialElements = 5;
  // Has to stay the product of the two sizes above, 4 x 5. The data files and the counts in the
  // expected messages (60 and 28340) follow from these sizes, so they change together.
  conversion.nbBinsPerSinogram = 20;
}

struct ReaderRun {
  int status;
  std::string out;
  std::string err;
};

enum Reader { RANDOM, SCATTER, NORMALIZATION };

// Runs the one reader selected by the enum while standard output and standard error are captured.
// The capture is stopped before its text is fetched, so the result holds what that single call
// wrote.
ReaderRun RunReader(oSinoModeCreation& conversion, Reader reader, const std::string& header) {
  oCapturedOutput captured;
  // Starts as a failure, so a Reader value without a branch below cannot pass for a successful
  // read.
  int status = 1;
  if (reader == RANDOM) status = conversion.InitRandom(header);
  if (reader == SCATTER) status = conversion.InitScatter(header);
  if (reader == NORMALIZATION) status = conversion.InitNormalization(header);
  captured.Stop();
  return {status, captured.Out(), captured.Err()};
}

const int SINOGRAM_VALUES = 3 * 4 * 5;
// Scatter is stored per time-of-flight bin and plane, 13 x 109 of them, and not per sinogram. Its
// 28340 values therefore do not depend on the 3 sinograms of the main input, only on the 4 views
// and 5 radial elements.
const int SCATTER_VALUES = 13 * 109 * 4 * 5;

struct ReaderCase {
  const char* name;
  Reader reader;
  std::string header;
  // An empty name means that no data file is written, which gives the missing data cases.
  const char* dataName;  // data file written under this name
  // Number of floats really written. It is one less or nine more than the reader needs in the
  // cases about short and long files.
  int nbValues;
  int status;
  std::string error;  // expected standard error; "$H" and "$D" stand for the header and data paths
};

// Builds the expected message once the temporary paths are known. Each search restarts at the
// beginning of the text, so a path must not contain a marker itself or the loop would find it
// again.
std::string Expand(std::string text, const std::string& header, const std::string& data) {
  for (std::string::size_type p; (p = text.find("$H")) != std::string::npos;) text.replace(p, 2, header);
  for (std::string::size_type p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, data);
  return text;
}

// Runs each header through its reader in a folder of its own. The table fixes the parsing rules: a
// key counts even behind a comment sign, a last line without a line end is not used, surplus data
// is accepted and missing data is an error. Scatter stops at its first name line, whereas
// normalization rejects a header with two.
TEST(CorrectionReaders, HeaderAndDataCases) {
  const std::string longLine(1500, 'z');
  const std::vector<ReaderCase> cases = {
      {"randoms: key before an over-long line", RANDOM, "!name of data file:=r.s\n" + longLine + "\n", "r.s",
       SINOGRAM_VALUES, 0, ""},
      {"randoms: CR LF header", RANDOM, "!INTERFILE:=\r\n!name of data file:=r.s\r\n", "r.s", SINOGRAM_VALUES, 0, ""},
      {"randoms: a comment line is examined", RANDOM, "# !name of data file:=r.s\n", "r.s", SINOGRAM_VALUES, 0, ""},
      {"normalization: a comment line is examined", NORMALIZATION, "#file_name norm.n\n", "norm.n", SINOGRAM_VALUES, 0,
       ""},
      {"randoms: no key", RANDOM, "!INTERFILE:=\nfile_name r.s\n", "r.s", SINOGRAM_VALUES, 1,
       "***** oSinoModeCreation::InitRandom() -> Failed to get all data in header file '$H' !\n"},
      {"randoms: key on a last line without line end", RANDOM, "!INTERFILE:=\n!name of data file:=r.s", "r.s",
       SINOGRAM_VALUES, 1, "***** oSinoModeCreation::InitRandom() -> Failed to get all data in header file '$H' !\n"},
      {"randoms: one value short", RANDOM, "!name of data file:=r.s\n", "r.s", SINOGRAM_VALUES - 1, 1,
       "***** oSinoModeCreation::InitRandom() -> Failed to read all data (60) in file '$D' (59 read) !\n"},
      {"randoms: longer data file", RANDOM, "!name of data file:=r.s\n", "r.s", SINOGRAM_VALUES + 9, 0, ""},
      {"randoms: missing data", RANDOM, "!name of data file:=r.s\n", "", 0, 1,
       "***** oSinoModeCreation::InitRandom() -> Input random sinogram '$D' is missing or corrupted !\n"},
      {"scatter: only acquisition_file_name", SCATTER, "acquisition_file_name s.s\n", "s.s", SCATTER_VALUES, 1,
       "***** oSinoModeCreation::InitScatter() -> Failed to get all data in header file '$H' !\n"},
      {"scatter: Windows path", SCATTER, "acquisition_file_name C:\\x\\l.l\nfile_name C:\\data\\scat.s\r\n", "scat.s",
       SCATTER_VALUES, 0, ""},
      {"scatter: both keys on the first line", SCATTER, "!name of data file:=s.s file_name s.s\n", "s.s",
       SCATTER_VALUES, 1, "***** oSinoModeCreation::InitScatter() -> Failed to get all data in header file '$H' !\n"},
      {"scatter: a second name line is never read", SCATTER, "!name of data file:=s.s\nfile_name other.s\n", "s.s",
       SCATTER_VALUES, 0, ""},
      {"scatter: one value short", SCATTER, "!name of data file:=s.s\n", "s.s", SCATTER_VALUES - 1, 1,
       "***** oSinoModeCreation::InitScatter() -> Failed to read all data (28340) in file '$D' (28339 read) !\n"},
      {"normalization: underscore header", NORMALIZATION, "file_name norm.n\ncalibration_factor 1.5\n", "norm.n",
       SINOGRAM_VALUES, 0, ""},
      {"normalization: two data file keys", NORMALIZATION, "!name of data file:=norm.n\nfile_name norm.n\n", "norm.n",
       SINOGRAM_VALUES, 1,
       "***** oSinoModeCreation::InitNormalization() -> Failed to get all data in header file '$H' !\n"},
      {"normalization: no data file key", NORMALIZATION, "calibration_factor 1.5\n", "norm.n", SINOGRAM_VALUES, 1,
       "***** oSinoModeCreation::InitNormalization() -> Failed to get all data in header file '$H' !\n"},
      {"normalization: missing data", NORMALIZATION, "!name of data file:=norm.n\n", "", 0, 1,
       "***** oSinoModeCreation::InitNormalization() -> Input normalization sinogram '$D' is missing or corrupted "
       "!\n"},
  };
  for (const ReaderCase& c : cases) {
    oTestFolder folder;
    const std::string header = folder.File("input.hdr");
    ASSERT_EQ(WriteRawFile(header, c.header), 0);
    // Without a data file the path is still needed, because the expected message quotes it through
    // "$D". The name must then match the one in the case's header: r.s for randoms, norm.n for
    // normalization.
    std::string dataPath = folder.File(c.dataName[0] != '\0' ? c.dataName : "r.s");
    if (c.reader == NORMALIZATION && c.dataName[0] == '\0') dataPath = folder.File("norm.n");
    if (c.dataName[0] != '\0') {
      std::vector<float> values(c.nbValues);
      // Each value gives away its index, and multiples of 0.25 of this size are exact in single
      // precision, so the checks below can compare with EXPECT_EQ.
      for (int i = 0; i < c.nbValues; ++i) values[i] = 0.25f * i;
      ASSERT_EQ(WriteFloats(dataPath, values), 0);
    }
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    SetMainInput(conversion);
    const ReaderRun run = RunReader(conversion, c.reader, header);
    EXPECT_EQ(run.status, c.status) << c.name;
    // For a normalization that should succeed, standard error is not compared here; the status,
    // the flag and the sample value decide.
    if (c.reader != NORMALIZATION || c.status != 0) {
      EXPECT_EQ(run.err, Expand(c.error, header, dataPath)) << c.name;
    }
    const bool loaded = c.reader == RANDOM
                            ? conversion.hasRandoms
                            : (c.reader == SCATTER ? conversion.hasScatter : conversion.hasNormalization);
    EXPECT_EQ(loaded, c.status == 0) << c.name;
    // Array contents are only defined by a successful read, so failing cases end here.
    if (c.status != 0) continue;
    if (c.reader == RANDOM) {
      // The last element of the file: (2 x 4 + 3) x 5 + 4 = 59. Reaching it with the right value
      // shows that the sinogram runs slowest and the radial element fastest.
      EXPECT_EQ(conversion.randoms.At(2, 3, 4), 0.25f * 59) << c.name;
    } else if (c.reader == SCATTER) {
      // Plane 1, view 0, element 2 of the first time bin lies at (1 x 4 + 0) x 5 + 2 = 22.
      EXPECT_EQ(conversion.scatterPerTOF.At(0, 1, 0, 2), 0.25f * 22) << c.name;
    } else {
      // The first value of sinogram 1 follows the 20 bins of sinogram 0.
      EXPECT_EQ(conversion.normalization.At(1, 0, 0), 0.25f * 20) << c.name;
    }
  }
}

// Fixes the full text and order of the progress messages: banner, header path, then data path. The
// data files are named in the headers and are found in the headers' own folder. Normalization
// differs by saying "Reading file" and by adding the calibration factor line.
TEST(CorrectionReaders, MessagesInOrderAtVerbose2) {
  oTestFolder folder;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  oSinoModeCreation conversion("mct", 1, true, 1, 2, 1.0);
  SetMainInput(conversion);
  ReaderRun run = RunReader(conversion, RANDOM, files.randoms);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "oSinoModeCreation::InitRandom() -> Initialize random sinogram from file '" + files.randoms +
                         "'\n  --> Reading header file '" + files.randoms + "' ...\n  --> Reading data file '" +
                         folder.File("randoms.s") + "' ...\n");
  run = RunReader(conversion, SCATTER, files.scatter);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "oSinoModeCreation::InitScatter() -> Initialize scatter sinogram from file '" + files.scatter +
                         "'\n  --> Reading header file '" + files.scatter + "' ...\n  --> Reading data file '" +
                         folder.File("scatter.s") + "' ...\n");
  run = RunReader(conversion, NORMALIZATION, files.normalization);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "oSinoModeCreation::InitNormalization() -> Initialize normalization sinogram from file '" +
                         files.normalization + "'\n  --> Reading header file '" + files.normalization +
                         "' ...\n  --> Reading file '" + folder.File("norm.n") +
                         "' ...\n      Calibration factor: 0.509105 (tabke radial bin size, LOR-DOI factor and a "
                         "correction on crystal efficiencies into account)\n");
  // The variable is overwritten by each call, so this looks at the normalization run.
  EXPECT_EQ(run.err, "");
}

// SetMainInput is left out on purpose, so each reader has to stop at its precondition. The headers
// and data are valid, which rules out a file problem as the cause of the failure.
TEST(CorrectionReaders, PreconditionsAllocateNothing) {
  oTestFolder folder;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
  struct Case {
    Reader reader;
    std::string header;
    std::string banner;
    std::string error;
  };
  const std::vector<Case> cases = {
      {RANDOM, files.randoms, "oSinoModeCreation::InitRandom() -> Initialize random sinogram from file '",
       "***** oSinoModeCreation::InitRandom() -> Cannot initialize random before input counts !"},
      {SCATTER, files.scatter, "oSinoModeCreation::InitScatter() -> Initialize scatter sinogram from file '",
       "***** oSinoModeCreation::InitScatter() -> Cannot initialize scatter before input counts !"},
      {NORMALIZATION, files.normalization,
       "oSinoModeCreation::InitNormalization() -> Initialize normalization sinogram from file '",
       "***** oSinoModeCreation::InitNormalization() -> Cannot initialize normalization before net trues !"},
  };
  for (const Case& c : cases) {
    const ReaderRun run = RunReader(conversion, c.reader, c.header);
    EXPECT_EQ(run.status, 1);
    // The banner comes before the precondition is tested, so it appears even though the call
    // fails.
    EXPECT_EQ(run.out, c.banner + c.header + "'\n");
    EXPECT_EQ(run.err, c.error + "\n");
  }
  // The refusal must come before the allocation; otherwise a call made too early would leave an
  // array of the wrong size.
  EXPECT_FALSE(conversion.randoms.IsAllocated());
  EXPECT_FALSE(conversion.scatterPerTOF.IsAllocated());
  EXPECT_FALSE(conversion.normalization.IsAllocated());
}

TEST(CorrectionReaders, UnknownScannerModel) {
  oTestFolder folder;
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), TinyAcquisitionSpec());
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  SetMainInput(conversion);
  // Replaces the model that the constructor set up for "mct", so that the object is valid except
  // for this number.
  conversion.scanner->scannerModelID = 3;
  ReaderRun run = RunReader(conversion, SCATTER, files.scatter);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "***** oSinoModeCreation::InitScatter() -> Unknown scanner model !\n");
  // Scatter tests the model before it allocates, unlike the normalization reader below.
  EXPECT_FALSE(conversion.scatterPerTOF.IsAllocated());
  // The normalization reader tests the model only after a complete read.
  run = RunReader(conversion, NORMALIZATION, files.normalization);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "***** oSinoModeCreation::InitNormalization() -> Unknown scanner model !\n");
  // The flag is already set when the model test fails, so a true flag does not prove success here
  // and callers have to look at the status. The factor keeps the value 1.0 given to the
  // constructor.
  EXPECT_TRUE(conversion.hasNormalization);
  EXPECT_EQ(conversion.calibrationFactor, 1.0);
}

// The header exists but holds no key, so the reader fails after it has reserved its 3 x 4 x 5
// values. The array stays allocated while the flag stays false: the flag, not the allocation,
// tells whether randoms are usable.
TEST(CorrectionReaders, ReaderFailingAfterAllocationKeepsItsArray) {
  oTestFolder folder;
  ASSERT_EQ(WriteRawFile(folder.File("r.hdr"), "nothing\n"), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  SetMainInput(conversion);
  EXPECT_EQ(RunReader(conversion, RANDOM, folder.File("r.hdr")).status, 1);
  EXPECT_TRUE(conversion.randoms.IsAllocated());
  EXPECT_EQ(conversion.randoms.GetNbValues(), 60u);
  EXPECT_FALSE(conversion.hasRandoms);
}

// Shows which header lines change the factor. The key needs a blank after it, so
// "calibration_factor=1.5" is ignored and the default stays; in the Interfile form the word after
// the blank is ":=", which reads as 0 and makes the whole factor 0.
TEST(CalibrationFactor, NormalizationHeaderRule) {
  struct Case {
    const char* name;
    std::string calibrationLine;
    double commandLineFactor;
    double expected;
    // The factor as the console shows it, with six significant digits: 1.018209175 becomes
    // 1.01821.
    std::string printed;
  };
  // Each expected factor is the decimal product f * 2.005 * 1.01567 / 4
  // rounded to the nearest double, worked out apart from the program (f is
  // the factor of the header or of the command line). For f = 1.14 the
  // products rounded one after the other in the program's order,
  // (2.005 * f) * 1.01567, give that double, 0.58037922975; the other orders,
  // (2.005 * 1.01567) * f and (f * 1.01567) * 2.005, give the double below
  // it, 0.5803792297499999, so that case tells the orders apart.
  const std::vector<Case> cases = {
      {"default", "", 1.0, 0.5091045875, "0.509105"},
      {"calibration_factor 1.5", "calibration_factor 1.5\n", 1.0, 0.76365688125, "0.763657"},
      {"no blank after the key", "calibration_factor=1.5\n", 1.0, 0.5091045875, "0.509105"},
      {"Interfile form reads 0", "calibration_factor := 1.5\n", 1.0, 0.0, "0"},
      {"command line factor 2", "", 2.0, 1.018209175, "1.01821"},
      {"last line wins", "calibration_factor 3\ncalibration_factor 1.5\r\n", 1.0, 0.76365688125, "0.763657"},
      {"command line factor 1.14: products in the program's order", "", 1.14, 0.58037922975, "0.580379"},
  };
  for (const Case& c : cases) {
    oTestFolder folder;
    ASSERT_EQ(WriteRawFile(folder.File("norm.n.hdr"), "file_name norm.n\n" + c.calibrationLine), 0);
    // The reader needs all 60 values to succeed; their size does not matter to the factor.
    ASSERT_EQ(WriteFloats(folder.File("norm.n"), std::vector<float>(SINOGRAM_VALUES, 1.0f)), 0);
    // Verbosity 2 is needed for the calibration line checked below, and the last argument is the
    // command line factor.
    oSinoModeCreation conversion("mct", 1, true, 1, 2, c.commandLineFactor);
    SetMainInput(conversion);
    const ReaderRun run = RunReader(conversion, NORMALIZATION, folder.File("norm.n.hdr"));
    EXPECT_EQ(run.status, 0) << c.name;
    // Compared exactly, not within a tolerance, because a change in the order of the products may
    // show only in the last bit.
    EXPECT_EQ(conversion.calibrationFactor, c.expected) << c.name;
    EXPECT_TRUE(HasLine(run.out, "      Calibration factor: " + c.printed +
                                     " (tabke radial bin size, LOR-DOI factor and a correction on crystal "
                                     "efficiencies into account)"))
        << c.name << "\n"
        << run.out;
  }
}

}  // namespace
