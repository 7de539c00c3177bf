#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "oPartFileJoin.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> MakeParts(const ScratchFolder& folder, const std::vector<std::string>& contents) {
  std::vector<std::string> names;
  for (size_t t = 0; t < contents.size(); ++t) {
    const fs::path part = folder / ("run_th" + std::to_string(t));
    WriteWholeFile(part, contents[t]);
    names.push_back(part.string());
  }
  return names;
}

}  // namespace

TEST(PartFileJoin, OnePartIsRenamedOverAnEarlierDataFile) {
  ScratchFolder folder("velqor_join_one");
  const std::vector<std::string> parts = MakeParts(folder, {"event bytes"});
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(data, "an earlier and longer data file");
  EXPECT_EQ(JoinPartFiles(parts, data.string()), 0);
  EXPECT_EQ(ReadWholeFile(data), "event bytes");
  EXPECT_FALSE(fs::exists(parts[0]));
}

TEST(PartFileJoin, PartsAreAppendedInThreadOrderAndRemoved) {
  ScratchFolder folder("velqor_join_many");
  const std::vector<std::string> parts = MakeParts(folder, {"AAA", "BB", "", ""});
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(data, "an earlier data file that must not stay in front");
  EXPECT_EQ(JoinPartFiles(parts, data.string()), 0);
  EXPECT_EQ(ReadWholeFile(data), "AAABB");
  for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << part;
}

TEST(PartFileJoin, LargePartsAreCopiedWhole) {
  ScratchFolder folder("velqor_join_large");
  std::string big(9u << 20, 'x');
  big[0] = 'a';
  big.back() = 'z';
  const std::vector<std::string> parts = MakeParts(folder, {big, "tail"});
  const fs::path data = folder / "run.vdf";
  EXPECT_EQ(JoinPartFiles(parts, data.string()), 0);
  EXPECT_EQ(ReadWholeFile(data), big + "tail");
}

TEST(PartFileJoin, ParallelCopyGivesTheBytesOfTheAppend) {
  ScratchFolder folder("velqor_join_parallel");
  std::vector<std::string> contents;
  std::string expected;
  for (int t = 0; t < 7; ++t) {
    std::string part(t == 3 ? 0 : (t + 1) * 300000 + t, static_cast<char>('a' + t));
    if (!part.empty()) part.back() = '#';
    contents.push_back(part);
    expected += part;
  }
  const std::vector<std::string> parts = MakeParts(folder, contents);
  const fs::path data = folder / "run.vdf";
  WriteWholeFile(data, std::string(expected.size() * 2, 'x'));
  EXPECT_EQ(JoinPartFiles(parts, data.string(), oJoinFileOps::Default(), 4), 0);
  EXPECT_TRUE(ReadWholeFile(data) == expected);
  for (const std::string& part : parts) EXPECT_FALSE(fs::exists(part)) << part;
}

TEST(PartFileJoin, ParallelCopyFailureKeepsEveryPart) {
  ScratchFolder folder("velqor_join_parallel_fail");
  const std::vector<std::string> parts = MakeParts(folder, {"aaaa", "bbbb", "cccc"});
  const fs::path data = folder / "run.vdf";
  oJoinFileOps ops = oJoinFileOps::Default();
  const oJoinFileOps real = oJoinFileOps::Default();
  ops.write = [&](const void* bytes, size_t size, std::FILE* file) -> size_t {
    if (size > 0 && static_cast<const char*>(bytes)[0] == 'b') return 0;
    return real.write(bytes, size, file);
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(JoinPartFiles(parts, data.string(), ops, 3), 1);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Failed to append thread file '" + parts[1] + "'"), std::string::npos) << errors;
  EXPECT_NE(errors.find("is incomplete ! Thread files are kept."), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(data));
  for (const std::string& part : parts) EXPECT_TRUE(fs::exists(part)) << part;
}

TEST(PartFileJoin, EveryFailingStepIsReportedAndKeepsTheParts) {
  struct Case {
    const char* name;
    int nbParts;
    // Which operation fails.
    bool failOpenData;
    int failWriteOnCall;  // 0: never
    bool failCloseData;
    bool failRemove;
    bool failRename;
    bool partsKept;
  };
  const Case cases[] = {
      {"data file cannot be created", 2, true, 0, false, false, false, true},
      {"disk full while appending the second part", 3, false, 2, false, false, false, true},
      {"last bytes lost at close", 2, false, 0, true, false, false, true},
      {"a part cannot be removed", 2, false, 0, false, true, false, true},
      {"single part cannot be renamed", 1, false, 0, false, false, true, true},
  };
  for (const Case& c : cases) {
    ScratchFolder folder("velqor_join_fail");
    std::vector<std::string> contents;
    for (int t = 0; t < c.nbParts; ++t) contents.push_back("part" + std::to_string(t));
    const std::vector<std::string> parts = MakeParts(folder, contents);
    const fs::path data = folder / "run.vdf";
    oJoinFileOps ops = oJoinFileOps::Default();
    const oJoinFileOps real = oJoinFileOps::Default();
    std::FILE* dataHandle = nullptr;
    int writes = 0;
    ops.open = [&](const std::string& name, const char* mode) -> std::FILE* {
      if (name == data.string() && c.failOpenData) return nullptr;
      std::FILE* file = real.open(name, mode);
      if (name == data.string()) dataHandle = file;
      return file;
    };
    ops.write = [&](const void* bytes, size_t size, std::FILE* file) -> size_t {
      if (++writes == c.failWriteOnCall) return size / 2;
      return real.write(bytes, size, file);
    };
    ops.close = [&](std::FILE* file) -> int {
      const int status = real.close(file);
      return (c.failCloseData && file == dataHandle) ? EOF : status;
    };
    ops.remove = [&](const std::string& name) { return c.failRemove ? false : real.remove(name); };
    ops.rename = [&](const std::string& from, const std::string& to) {
      return c.failRename ? false : real.rename(from, to);
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(JoinPartFiles(parts, data.string(), ops), 1) << c.name;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("***** oSinoModeCreation::ProcessListMode() -> "), std::string::npos) << c.name;
    for (const std::string& part : parts) EXPECT_EQ(fs::exists(part), c.partsKept) << c.name << " " << part;
  }
}

TEST(DataHeader, VelqorLinesOfAnMctRun) {
  oDataHeaderInfo info;
  info.rootName = "run1";
  info.nbEvents = 41731200;
  info.startTime = 4294967295u;
  info.duration = 600;
  info.maxLines = 12;
  info.span = 11;
  info.mashing = 2;
  info.maxRingDiff = 49;
  info.calibrationFactor = ((2.005 * 1.0) * 1.01567) * 0.25;
  info.isotopeName = "F-18";
  info.hasAttenuation = true;
  info.hasNormalization = true;
  info.hasScatter = false;
  info.hasRandoms = false;
  info.nbTOFBins = 13;
  info.tofResolution = 580.0f;
  info.tofBinSize = 312.5f;
  const std::vector<std::string> expected = {
      "Data filename: run1.vdf",
      "Number of events: 41731200",
      "Data mode: histogram",
      "Data type: pet",
      "Start time (s): 4294967295",
      "Duration (s): 600",
      "Scanner name: PET_SIEMENS_BIOGRAPH_MCT",
      "Maximum number of lines per event: 12",
      "Axial compression: 11",
      "Azymutal compression: 2",
      "Max ring diff: 49",
      "Calibration factor: 0.509105",
      "Isotope: F-18",
      "Attenuation correction flag: 1",
      "Normalization correction flag: 1",
      "Scatter correction flag: 0",
      "Random correction flag: 0",
      "TOF information flag: 1",
      "TOF resolution (ps): 580",
      "Histo TOF number of bins: 13",
      "Histo TOF bin size (ps): 312.5",
  };
  EXPECT_EQ(VelqorDataHeaderLines(info), expected);
  info.nbTOFBins = 1;
  EXPECT_EQ(VelqorDataHeaderLines(info).size(), 17u);
}

TEST(DataHeader, IdrovanLines) {
  oDataHeaderInfo info;
  info.rootName = "run1";
  info.nbEvents = 7;
  info.startTime = 10;
  info.duration = 600;
  info.span = 11;
  info.mashing = 2;
  info.maxRingDiff = 49;
  info.calibrationFactor = 0.5;
  info.ecfMultiplier = 1;
  info.isotopeName = "INF";
  info.seed = 4294967295u;
  info.equalNbLORs = true;
  const std::vector<std::string> expected = {
      "List-mode := run1.ilm",     "Frame := 0",
      "Nb events := 7",            "Start time (sec) := 10",
      "Stop time (sec) := 610",    "PET system := Mct",
      "Input := sinogram",         "Span := 11",
      "MaxRingDiff := 49",         "Mashing := 2",
      "ECF := 0.5",                "Isotope := INF",
      "Random generator seed := 4294967295", "Equal number of LORs := YES",
      "Float precorrected data := NO",
  };
  EXPECT_EQ(IdrovanListModeHeaderLines(info), expected);
}

TEST(DataHeader, WrittenWithTheTextLineEnd) {
  ScratchFolder folder("velqor_header");
  const fs::path header = folder / "run.vdh";
  WriteWholeFile(header, "old content that is longer than the new one\n\n\n");
  EXPECT_EQ(WriteTextHeader(header.string(), {"a: 1", "b: 2"}), 0);
  EXPECT_EQ(ReadWholeFile(header), "a: 1" + PlatformLineEnd() + "b: 2" + PlatformLineEnd());
}

TEST(DataHeader, HeaderThatCannotBeCreated) {
  ScratchFolder folder("velqor_header_fail");
  const fs::path header = folder / "missing_folder" / "run.vdh";
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTextHeader(header.string(), {"a: 1"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file '" + header.string() +
                "' !\n");
}
