/*
 * Pins down the artificial acquisitions that a spec describes, from single values up to whole
 * files. The tests start at the hash that turns seed, stream and index into a number, go on to
 * values chosen by callbacks, and then write data files and headers to disk and pass them through
 * oSinoModeCreation. That round trip compares the members filled by the conversion with numbers
 * taken from the same spec, so it relies on two generators built from one spec giving equal
 * values.
 */
#include "oAcquisitionGenerator.hh"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oSinoModeCreation.hh"

namespace {

TEST(AcquisitionGenerator, SeededValuesAreReproducible) {
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  const oAcquisitionGenerator a(spec);
  const oAcquisitionGenerator b(spec);
  // Generators a and b are built before the seed changes and c after it, so a must keep the old
  // seed for the comparison with c to mean anything.
  spec.seed = 8;
  const oAcquisitionGenerator c(spec);
  int nbDifferent = 0;
  for (int64_t i = 0; i < 200; ++i) {
    EXPECT_EQ(a.PromptsValue(i), b.PromptsValue(i));
    EXPECT_EQ(a.NormalizationValue(i), b.NormalizationValue(i));
    if (a.RandomsValue(i) != c.RandomsValue(i)) ++nbDifferent;
    EXPECT_GE(a.PromptsValue(i), 0.0f);
    EXPECT_LE(a.PromptsValue(i), 3.0f);
    EXPECT_GE(a.ACFValue(i), 1.0f);
  }
  // Two seeds may give the same value at some index by chance, so up to 49 equal pairs out of 200
  // are accepted.
  EXPECT_GT(nbDifferent, 150);
  // Only the stream number differs here: the same seed and index must still give unrelated values
  // to different quantities.
  EXPECT_NE(HashUniform(1, 1, 0), HashUniform(1, 2, 0));
}

// A few values worked out apart from the code guard the hash against changes
// that would alter every generated acquisition. Each one follows the
// definition step by step in unsigned 64-bit arithmetic (every sum and
// product modulo 2^64):
//   x = index * 0x9E3779B97F4A7C15 + (seed + 1) * 0xBF58476D1CE4E5B9 + stream * 0x94D049BB133111EB,
//   x ^= x >> 30, x *= 0xBF58476D1CE4E5B9, x ^= x >> 27, x *= 0x94D049BB133111EB, x ^= x >> 31,
// and the value is the top 53 bits, x >> 11, over 2^53, which a double holds
// exactly. The table keeps x >> 11, so each value is compared bit for bit.
TEST(AcquisitionGenerator, HashGivesTheValuesOfItsDefinition) {
  struct Case {
    const char* name;
    uint32_t seed;
    uint32_t stream;
    int64_t index;
    // Kept as an integer because a rounded decimal literal could hide a change in the lowest bits.
    // The divisor 9007199254740992 is 2^53, so the first case, 3623397756358298, stands for about
    // 0.402.
    uint64_t top53Bits;
  };
  const Case cases[] = {
      {"seed 1, prompts stream, first index", 1, 1, 0, 3623397756358298ULL},
      {"seed 1, randoms stream, first index", 1, 2, 0, 1314851318670745ULL},
      {"seed 1, prompts stream, second index", 1, 1, 1, 602461093577444ULL},
      {"seed 0, normalization stream, index 7", 0, 4, 7, 1818299873695158ULL},
      {"seed 7, ACF stream, last bin of a full-size acquisition", 7, 6, 41731199, 4950118672540866ULL},
      {"largest seed: seed + 1 does not wrap in 64 bits", 4294967295u, 5, 0, 4119455255963870ULL},
      {"index -1 taken modulo 2^64", 3, 3, -1, 6731114780282399ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HashUniform(c.seed, c.stream, c.index), static_cast<double>(c.top53Bits) / 9007199254740992.0)
        << c.name;
}

TEST(AcquisitionGenerator, ChosenValues) {
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  // The value depends on the index, which shows that the generator passes it on: 7 % 3 gives the
  // 1.0 expected below.
  spec.promptsValue = [](int64_t index) { return static_cast<float>(index % 3); };
  spec.normalizationValue = [](int64_t) { return 2.0f; };
  const oAcquisitionGenerator generator(spec);
  EXPECT_EQ(generator.PromptsValue(7), 1.0f);
  EXPECT_EQ(generator.NormalizationValue(7), 2.0f);
  EXPECT_EQ(generator.NbPromptsValues(), 780);
  // The product is 28340, the same number of scatter values that the file size check in the next
  // test uses.
  EXPECT_EQ(generator.NbScatterValues(), 13 * 109 * 20);
}

TEST(AcquisitionGenerator, WritesFilesThatTheReadersAccept) {
  struct Case {
    const char* name;
    oHeaderDialect dialect;
    bool crlf;
  };
  for (const Case& c : std::vector<Case>{{"Interfile", DIALECT_INTERFILE, false},
                                         {"underscore", DIALECT_UNDERSCORE, false},
                                         {"underscore CR LF", DIALECT_UNDERSCORE, true}}) {
    oTestFolder folder;
    oAcquisitionSpec spec = TinyAcquisitionSpec();
    spec.dialect = c.dialect;
    spec.crlfHeaders = c.crlf;
    // The mu map has 5 * 5 * 2 = 50 voxels, the number the conversion must report in nbVoxelsXYZ.
    spec.muMapX = spec.muMapY = 5;
    spec.muMapZ = 2;
    spec.calibrationFactor = 1.5;
    const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
    // Each value takes 4 bytes in the file, so a header or padding written into the data would
    // change the size.
    EXPECT_EQ(ReadFileBytes(folder.File("prompts.s")).size(), 780u * 4u) << c.name;
    EXPECT_EQ(ReadFileBytes(folder.File("scatter.s")).size(), 28340u * 4u) << c.name;
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    oCapturedOutput captured;
    const int status = conversion.InitInputFiles("", "", files.prompts, "", files.randoms, files.scatter,
                                                 files.normalization, files.muMap, 0, 0.0f, false);
    captured.Stop();
    // A fatal check, since the members compared below mean nothing after a failed initialisation.
    // The captured error text goes into the message to show the reason.
    ASSERT_EQ(status, 0) << c.name << "\n" << captured.Err();
    // 1.5 * 2.005 * 1.01567 / 4 rounded to the nearest double.
    EXPECT_EQ(conversion.calibrationFactor, 0.76365688125) << c.name;
    EXPECT_EQ(conversion.nbVoxelsXYZ, 50) << c.name;
    EXPECT_EQ(conversion.patientOrientation, "HFS") << c.name;
    // The header totals are the rounded sums of the values written.
    const oAcquisitionGenerator generator(spec);
    double prompts = 0.0;
    for (int64_t i = 0; i < generator.NbPromptsValues(); ++i) prompts += generator.PromptsValue(i);
    // Adding 0.5 and cutting off the fraction rounds to the nearest integer, which works because
    // the prompts are not negative: a sum of 2.5 gives 3.
    EXPECT_EQ(conversion.totalPrompts, static_cast<int64_t>(prompts + 0.5)) << c.name;
  }
}

TEST(AcquisitionGenerator, HeaderTextsOfBothDialects) {
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  spec.dialect = DIALECT_UNDERSCORE;
  spec.muMapX = spec.muMapY = spec.muMapZ = 3;
  const oAcquisitionGenerator underscore(spec);
  // The doubled backslashes are C++ escapes, so the line holds single ones. The bare name passed
  // in comes out with a Windows folder before it.
  EXPECT_TRUE(HasLine(underscore.ScatterHeaderText("scatter.s"), "file_name C:\\e7\\output\\scatter.s"));
  EXPECT_TRUE(HasLine(underscore.MuMapHeaderText("umap.i"), "x_dimension 3"));
  spec.dialect = DIALECT_INTERFILE;
  const oAcquisitionGenerator interfile(spec);
  const std::string prompts = interfile.PromptsHeaderText("prompts.s", {1000, 10});
  EXPECT_TRUE(HasLine(prompts, "!name of data file:=prompts.s"));
  EXPECT_TRUE(HasLine(prompts, "matrix size [1]:=5"));
  EXPECT_TRUE(HasLine(prompts, "%axial compression:=11"));
  EXPECT_TRUE(HasLine(prompts, "total prompts:=1000"));
  // This line carries 1017 while the plain total above is 1000, so a mix-up of the two would show.
  EXPECT_TRUE(HasLine(prompts, "total prompts events [1]:=1017"));
  EXPECT_TRUE(HasLine(prompts, "%image duration from timing tags (msec):=600012"));
  EXPECT_TRUE(HasLine(interfile.MuMapHeaderText("umap.v"), "matrix size [3]:=3"));
}

}  // namespace
