/*
 * Checks how attenuation input is read, first the header parsing alone and then complete loads
 * through InitAttenuation. The parsing tests feed text through a string stream and check the
 * returned key count, the data file name and the fields left on the conversion object. The loading
 * tests put a header and raw floats in a test folder, set attenuationInputKind before the call,
 * and compare status, captured output and loaded values. RunMuMap bundles those steps for mu-maps
 * and copies the results out, because its conversion object and folder end with the call.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oAttenuationKind.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"

namespace {

// The text holds seven counted keys: one file name, three matrix sizes and three scaling factors.
// The extra text goes last and must bring its own line ends, so it can hold several lines or none.
// The default 2 x 2 x 2 size matches the eight floats that RunMuMap writes by default.
std::string InterfileMuMapHeader(const std::string& orientationLine, int x = 2, int y = 2, int z = 2) {
  return "!name of data file:=umap.v\n"
         "matrix size [1]:=" +
         std::to_string(x) + "\nmatrix size [2]:=" + std::to_string(y) + "\nmatrix size [3]:=" + std::to_string(z) +
         "\n"
         "scaling factor (mm/pixel) [1]:=2.0364\n"
         "scaling factor (mm/pixel) [2]:=2.0364\n"
         "scaling factor (mm/pixel) [3]:=2.027\n" +
         orientationLine;
}

// Parses from memory, so no header or data file is needed. The return value is the number of
// counted keys, not a zero-for-success status.
int ParseAttenuation(oSinoModeCreation& conversion, const std::string& text, std::string& dataName) {
  std::istringstream stream(text);
  return conversion.ParseAttenuationHeader(stream, dataName);
}

TEST(AttenuationHeader, CountsAndValues) {
  struct Case {
    const char* name;
    std::string text;
    int count;
    std::string dataName;
  };
  const std::vector<Case> cases = {
      {"Interfile mu-map header", InterfileMuMapHeader(""), 7, "umap.v"},
      {"one scaling factor missing",
       "!name of data file:=umap.v\nmatrix size [1]:=2\nmatrix size [2]:=2\n"
       "matrix size [3]:=2\nscaling factor [1]:=2\nscaling factor [2]:=2\n",
       6, "umap.v"},
      {"underscore header with a Windows path",
       "file_name C:\\e7\\umap\\umap.i\r\nx_dimension 2\r\ny_dimension 2\r\nz_dimension 2\r\npixel_size_x 2.0364\r\n"
       "pixel_size_y 2.0364\r\npixel_size_z 2.027\r\n",
       7, "umap.i"},
      {"acquisition_file_name is no data key", "acquisition_file_name a.l\n", 0, ""},
      {"comment lines are examined", "#matrix size [1]:=2\n#!name of data file:=u.v\n", 2, "u.v"},
      {"three indices on one scale factor line", "scale factor [1] [2] [3]:=2\n", 3, ""},
      {"orientation and half voxel shift are not counted", "%patient orientation:=HFS\nhalf voxel shift:=no\n", 0, ""},
      {"matrix size and x_dimension both count", "matrix size [1]:=4\nx_dimension 6\n", 2, ""},
  };
  for (const Case& c : cases) {
    // A new object per case is needed because parsed values stay on the object and would otherwise
    // carry over into the next case.
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    std::string dataName;
    EXPECT_EQ(ParseAttenuation(conversion, c.text, dataName), c.count) << c.name;
    EXPECT_EQ(dataName, c.dataName) << c.name;
  }
}

TEST(AttenuationHeader, VoxelSizePrecisionAndLastLineWins) {
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  std::string dataName;
  ParseAttenuation(conversion,
                   "pixel_size_x 2.0364\nscale factor (mm/pixel) [2]:=2.0364\nmatrix size [1]:=4\n"
                   "x_dimension 6\n",
                   dataName);
  // The pixel_size_x value passes through single precision, while the Interfile factor checked
  // below keeps the full double. The exact comparisons are deliberate: a tolerance would hide the
  // difference between 2.0364f and 2.0364.
  EXPECT_EQ(conversion.voxelSizeX, static_cast<double>(2.0364f));
  EXPECT_NE(conversion.voxelSizeX, 2.0364);
  EXPECT_EQ(conversion.voxelSizeY, 2.0364);
  // Both keys write the same field, so the later x_dimension 6 replaces the 4 from the matrix size
  // line.
  EXPECT_EQ(conversion.nbVoxelsX, 6);
}

TEST(AttenuationHeader, HalfVoxelShiftValues) {
  struct Case {
    std::string line;
    bool shift;
  };
  // The shift is on by default and goes off just for a lower-case "no". Blanks and the carriage
  // return are dropped before the comparison, so " n o" still counts as "no", whereas "No", "NO"
  // and "false" leave the shift on.
  const std::vector<Case> cases = {{"half voxel shift:=no\n", false},   {"Half voxel shift := n o\r\n", false},
                                   {"half voxel shift:=No\n", true},    {"half voxel shift:=NO\n", true},
                                   {"half voxel shift:=false\n", true}, {"", true}};
  for (const Case& c : cases) {
    oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
    std::string dataName;
    ParseAttenuation(conversion, c.line, dataName);
    EXPECT_EQ(conversion.hasHalfVoxelShift, c.shift) << c.line;
  }
}

// A 2 x 2 x 2 mu-map holding 0 to 7 (x fastest), read through InitAttenuation.
struct MuMapRun {
  int status;
  std::string out;
  std::string err;
  std::vector<float> muMap;
  // Both signs stay 0.0 when the orientation text is not a recognised one, which sets that case
  // apart from a real orientation without flips, where both are 1.0.
  double signX, signY;
  bool hasHalfVoxelShift;
};

// Passing fewer values than the header's dimensions call for produces a short data file. The
// checks in here are EXPECT rather than ASSERT because a fatal GoogleTest assertion can't be used
// in a function that returns a value.
MuMapRun RunMuMap(const std::string& header, int verbose, int nbValues = 8) {
  oTestFolder folder;
  // The header names its data file as plain umap.v, and the reader looks for it in the header's
  // own folder, so both files must be written side by side.
  EXPECT_EQ(WriteRawFile(folder.File("umap.v.hdr"), header), 0);
  std::vector<float> values(nbValues);
  for (int i = 0; i < nbValues; ++i) values[i] = static_cast<float>(i);
  EXPECT_EQ(WriteFloats(folder.File("umap.v"), values), 0);
  oSinoModeCreation conversion("mct", 1, true, 1, verbose, 1.0);
  conversion.attenuationInputKind = ATTENUATION_MU_MAP;
  oCapturedOutput captured;
  // Capture starts just before this call and stops right after it, so the texts hold the loader's
  // messages and not those of the setup.
  const int status = conversion.InitAttenuation(folder.File("umap.v.hdr"));
  captured.Stop();
  MuMapRun run{status,
               captured.Out(),
               captured.Err(),
               std::vector<float>(conversion.muMap.begin(), conversion.muMap.end()),
               conversion.orientationSignX,
               conversion.orientationSignY,
               conversion.hasHalfVoxelShift};
  // Ties the flag to the status for every mu-map run: a failed load must not leave hasAttenuation
  // set.
  EXPECT_EQ(conversion.hasAttenuation, status == 0);
  return run;
}

TEST(InitAttenuation, PatientOrientationTable) {
  // A voxel's index is x + 2y + 4z. Flipping y makes voxel 0 take the value from (0,1,0), which is
  // 2; flipping z takes it from (0,0,1), which is 4; flipping both gives 2 + 4 = 6. An x flip
  // would start with 1, and no expected image does.
  const std::vector<float> none = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<float> flipY = {2, 3, 0, 1, 6, 7, 4, 5};
  const std::vector<float> flipZ = {4, 5, 6, 7, 0, 1, 2, 3};
  const std::vector<float> flipYZ = {6, 7, 4, 5, 2, 3, 0, 1};
  struct Case {
    std::string line;
    std::vector<float> image;
    double signX, signY;
  };
  // A missing line, UNKNOWN and HFS share one result, the y flip with signs 1 and -1. The signs
  // say nothing about z: HFS and FFS have the same pair although only FFS flips z. Matching is
  // case-sensitive, so hfs falls in with LFS: the load succeeds, with no flip and zero signs.
  const std::vector<Case> cases = {
      {"%patient orientation:=HFS\n", flipY, 1.0, -1.0},     {"%patient orientation := H FS \r\n", flipY, 1.0, -1.0},
      {"%patient orientation:=UNKNOWN\n", flipY, 1.0, -1.0}, {"", flipY, 1.0, -1.0},
      {"Patient orientation:=Y\n", flipY, 1.0, -1.0},        {"%patient orientation:=FFS\n", flipYZ, 1.0, -1.0},
      {"%patient orientation:=HFP\n", none, 1.0, 1.0},       {"%patient orientation:=ORIGINAL\n", none, 1.0, 1.0},
      {"%patient orientation:=FFP\n", flipZ, 1.0, 1.0},      {"%patient orientation:=hfs\n", none, 0.0, 0.0},
      {"%patient orientation:=LFS\n", none, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const MuMapRun run = RunMuMap(InterfileMuMapHeader(c.line), 0);
    EXPECT_EQ(run.status, 0) << c.line << run.err;
    EXPECT_EQ(run.muMap, c.image) << c.line;
    EXPECT_EQ(run.signX, c.signX) << c.line;
    EXPECT_EQ(run.signY, c.signY) << c.line;
    EXPECT_EQ(run.out, "") << c.line;
  }
}

TEST(InitAttenuation, MuMapMessagesAtVerbose1) {
  const MuMapRun run = RunMuMap(InterfileMuMapHeader("half voxel shift:=no\n%patient orientation:=FFS\n"), 1);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.hasHalfVoxelShift);
  const std::vector<std::string> lines = SplitOutputLines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // This message comes before the InitAttenuation banner, so the order of the lines is part of
  // what is checked.
  EXPECT_EQ(lines[0], "  --> No half voxel shift applied here");
  // Calling rfind with position 0 tests for a prefix; the rest of the line holds a folder path
  // that the test does not spell out.
  EXPECT_EQ(lines[1].rfind("oSinoModeCreation::InitAttenuation() -> Initialize u-map from file '", 0), 0u);
  EXPECT_EQ(lines[2].rfind("  --> Reading file '", 0), 0u);
  EXPECT_EQ(lines[3], "  --> Dimensions [2;2;2]");
  EXPECT_EQ(lines[4], "  --> Voxel size [2.0364;2.0364;2.027] mm");
  // Field of view is dimension times voxel size: 2 * 2.0364 = 4.0728 and 2 * 2.027 = 4.054.
  EXPECT_EQ(lines[5], "  --> FOV size [4.0728;4.0728;4.054] mm");
  EXPECT_EQ(lines[6], "  --> Patient orientation: FFS");
  // Other values leave the shift on and print nothing about it.
  const MuMapRun other = RunMuMap(InterfileMuMapHeader("half voxel shift:=No\n"), 1);
  EXPECT_TRUE(other.hasHalfVoxelShift);
  EXPECT_FALSE(HasLine(other.out, "  --> No half voxel shift applied here"));
}

TEST(InitAttenuation, MuMapFailures) {
  struct Case {
    const char* name;
    std::string header;
    int nbValues;
    std::string errorEnd;
  };
  // The dimension cases still write eight floats, yet expect the dimension message and not a short
  // read, so the sizes must be checked before the data is read. 2000 * 2000 * 2000 is
  // 8,000,000,000, beyond even an unsigned 32-bit count.
  const std::vector<Case> cases = {
      {"six counted keys",
       "!name of data file:=umap.v\nmatrix size [1]:=2\nmatrix size [2]:=2\nmatrix size [3]:=2\n"
       "scaling factor [1]:=2\nscaling factor [2]:=2\n",
       8, "' (actually found: 6) !"},
      {"one value short", InterfileMuMapHeader(""), 7, "Failed to read all data (8) in u-map (7 read) !"},
      {"negative voxel count", InterfileMuMapHeader("", 2, -2, 2), 8,
       "Invalid u-map dimensions [2;-2;2] (negative, or more voxels than a 32-bit count holds) !"},
      {"voxel count overflow", InterfileMuMapHeader("", 2000, 2000, 2000), 8,
       "Invalid u-map dimensions [2000;2000;2000] (negative, or more voxels than a 32-bit count holds) !"},
  };
  for (const Case& c : cases) {
    const MuMapRun run = RunMuMap(c.header, 0, c.nbValues);
    EXPECT_EQ(run.status, 1) << c.name;
    // Drops the final line end so that the end of the message can be compared. With empty output
    // the length wraps to the largest value and substr simply returns an empty string.
    const std::string err = run.err.substr(0, run.err.size() - 1);
    EXPECT_EQ(err.rfind("***** oSinoModeCreation::InitAttenuation() -> ", 0), 0u) << c.name;
    // Fatal because a shorter message would make the start position below wrap round, and substr
    // would then throw.
    ASSERT_GE(err.size(), c.errorEnd.size()) << c.name;
    EXPECT_EQ(err.substr(err.size() - c.errorEnd.size()), c.errorEnd) << c.name << "\n" << err;
    EXPECT_EQ(SplitOutputLines(run.err).size(), 1u) << c.name;
  }
}

TEST(InitAttenuation, MissingFilesAndOtherKinds) {
  oTestFolder folder;
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  conversion.attenuationInputKind = ATTENUATION_MU_MAP;
  {
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitAttenuation(folder.File("none.hdr")), 1);
    captured.Stop();
    EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitAttenuation() -> Input attenuation header '" +
                                  folder.File("none.hdr") + "' is missing or corrupted !\n");
  }
  ASSERT_EQ(WriteRawFile(folder.File("umap.v.hdr"), InterfileMuMapHeader("")), 0);
  {
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitAttenuation(folder.File("umap.v.hdr")), 1);
    captured.Stop();
    EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitAttenuation() -> Input data file '" +
                                  folder.File("umap.v") + "' is missing or corrupted !\n");
  }
  // For these kinds the call succeeds without doing anything. The header exists but umap.v does
  // not, so trying to load it would fail, and verbose 1 would show a banner if one were printed.
  for (int kind : {ATTENUATION_NONE, 5}) {
    oSinoModeCreation other("mct", 1, true, 1, 1, 1.0);
    other.attenuationInputKind = kind;
    oCapturedOutput captured;
    EXPECT_EQ(other.InitAttenuation(folder.File("umap.v.hdr")), 0);
    captured.Stop();
    EXPECT_FALSE(other.hasAttenuation);
    EXPECT_TRUE(other.muMap.empty());
    EXPECT_EQ(captured.Out(), "");
  }
}

TEST(InitAttenuation, ACFSinogram) {
  oTestFolder folder;
  // The 9 x 9 x 9 size is not what gets read: the 60 values expected come from the 3 x 4 x 5
  // sinogram dimensions set on the object.
  const std::string header =
      "!name of data file:=acf.a\nmatrix size [1]:=9\nmatrix size [2]:=9\nmatrix size [3]:=9\n"
      "scale factor [1]:=1\nscale factor [2]:=1\nscale factor [3]:=1\n";
  ASSERT_EQ(WriteRawFile(folder.File("acf.a.hdr"), header), 0);
  struct Case {
    int nbValues;
    int status;
    std::string err;
  };
  // Extra data after the 60th value is accepted, while one value too few is an error.
  const std::vector<Case> cases = {
      {60, 0, ""},
      {61, 0, ""},
      {59, 1,
       "***** oSinoModeCreation::InitAttenuation() -> Failed to read all data (60) in ACF sinogram (59 read) !\n"},
  };
  for (const Case& c : cases) {
    std::vector<float> values(c.nbValues);
    for (int i = 0; i < c.nbValues; ++i) values[i] = 1.0f + i;
    ASSERT_EQ(WriteFloats(folder.File("acf.a"), values), 0);
    oSinoModeCreation conversion("mct", 1, true, 1, 1, 1.0);
    conversion.nbSinograms = 3;
    conversion.nbViews = 4;
    conversion.nbRadialElements = 5;
    conversion.attenuationInputKind = ATTENUATION_ACF_SINOGRAM;
    oCapturedOutput captured;
    EXPECT_EQ(conversion.InitAttenuation(folder.File("acf.a.hdr")), c.status);
    captured.Stop();
    EXPECT_EQ(captured.Err(), c.err);
    EXPECT_EQ(captured.Out(), "oSinoModeCreation::InitAttenuation() -> Initialize attenuation sinogram from file '" +
                                  folder.File("acf.a.hdr") + "'\n");
    EXPECT_EQ(conversion.hasAttenuation, c.status == 0);
    if (c.status == 0) {
      // The last element sits at 2 * 20 + 3 * 5 + 4 = 59, and the file holds 1 + index, hence 60.
      EXPECT_EQ(conversion.ACFSinogram.At(2, 3, 4), 60.0f);
    }
    // Neither flips nor orientation signs for this kind.
    EXPECT_EQ(conversion.orientationSignX, 0.0);
  }
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  conversion.nbSinograms = 3;
  conversion.nbViews = 4;
  conversion.nbRadialElements = 5;
  conversion.attenuationInputKind = ATTENUATION_ACF_SINOGRAM;
  // The header stays in place, so the failure can come from the missing data file alone.
  std::remove(folder.File("acf.a").c_str());
  oCapturedOutput captured;
  EXPECT_EQ(conversion.InitAttenuation(folder.File("acf.a.hdr")), 1);
  captured.Stop();
  EXPECT_EQ(captured.Err(), "***** oSinoModeCreation::InitAttenuation() -> Input sinogram data ACF file '" +
                                folder.File("acf.a") + "' is missing or corrupted !\n");
}

TEST(InitAttenuation, GeneratedUnderscoreMuMap) {
  oTestFolder folder;
  oAcquisitionSpec spec = TinyAcquisitionSpec();
  spec.dialect = DIALECT_UNDERSCORE;
  spec.muMapX = 6;
  spec.muMapY = 4;
  spec.muMapZ = 3;
  spec.voxelSizeX = spec.voxelSizeY = spec.voxelSizeZ = 2.0364;
  // HFP causes no flip, so the loaded voxels can be compared with the generator index by index.
  spec.patientOrientation = "HFP";
  const oAcquisitionFiles files = WriteAcquisition(folder.Path(), spec);
  oSinoModeCreation conversion("mct", 1, true, 1, 0, 1.0);
  conversion.attenuationInputKind = ATTENUATION_MU_MAP;
  oCapturedOutput captured;
  ASSERT_EQ(conversion.InitAttenuation(files.muMap), 0) << captured.Err();
  captured.Stop();
  // 6 * 4 = 24 voxels per plane, and 24 * 3 = 72 in the volume.
  EXPECT_EQ(conversion.nbVoxelsXY, 24);
  EXPECT_EQ(conversion.nbVoxelsXYZ, 72);
  EXPECT_EQ(conversion.voxelSizeZ, static_cast<double>(2.0364f));
  EXPECT_EQ(conversion.patientOrientation, "HFP");
  const oAcquisitionGenerator generator(spec);
  for (int i = 0; i < 72; ++i) EXPECT_EQ(conversion.muMap[i], generator.MuMapValue(i));
}

}  // namespace
