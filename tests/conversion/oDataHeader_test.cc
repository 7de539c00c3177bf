// The data header lines and their writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oDataHeader.hh"
#include "oRunProgram.hh"

namespace fs = std::filesystem;

TEST(DataHeader, VelqorLinesOfAnMctRun) {
  oDataHeaderInfo info;
  info.rootName = "run1";
  info.nbEvents = 41731200;
  // The largest unsigned 32-bit value: printed through a signed 32-bit type it would come out as
  // -1.
  info.startTime = 4294967295u;
  info.duration = 600;
  info.maxLines = 12;
  info.span = 11;
  info.mashing = 2;
  info.maxRingDiff = 49;
  // The product is 0.5091045875, which the header shows with six significant digits as 0.509105.
  info.calibrationFactor = ((2.005 * 1.0) * 1.01567) * 0.25;
  info.isotopeName = "F-18";
  info.hasAttenuation = true;
  info.hasNormalization = true;
  info.hasScatter = false;
  info.hasRandoms = false;
  // More than one TOF bin sets the TOF flag to 1 and adds the resolution, bin count and bin size
  // lines after it.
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
  // With a single bin the 21 lines shrink to 17, which is the number left when the flag line goes
  // along with the three TOF lines that follow it.
  info.nbTOFBins = 1;
  EXPECT_EQ(VelqorDataHeaderLines(info).size(), 17u);
}

TEST(DataHeader, IdrovanLines) {
  oDataHeaderInfo info;
  info.rootName = "run1";
  info.nbEvents = 7;
  info.startTime = 10;
  // The stop time in the header is not a field of its own: it is start plus duration, 10 + 600 =
  // 610.
  info.duration = 600;
  info.span = 11;
  info.mashing = 2;
  info.maxRingDiff = 49;
  info.calibrationFactor = 0.5;
  info.ecfMultiplier = 3;  // the ECF is the calibration factor times it
  info.isotopeName = "INF";
  info.seed = 4294967295u;
  info.equalNbLORs = true;
  // Laid out two to a row to save space, but compared as 15 separate lines, read from left to
  // right and then down.
  const std::vector<std::string> expected = {
      "List-mode := run1.ilm",     "Frame := 0",
      "Nb events := 7",            "Start time (sec) := 10",
      "Stop time (sec) := 610",    "PET system := Mct",
      "Input := sinogram",         "Span := 11",
      "MaxRingDiff := 49",         "Mashing := 2",
      "ECF := 1.5",                "Isotope := INF",
      "Random generator seed := 4294967295", "Equal number of LORs := YES",
      "Float precorrected data := NO",
  };
  EXPECT_EQ(IdrovanListModeHeaderLines(info), expected);
}

TEST(DataHeader, WrittenWithTheTextLineEnd) {
  ScratchFolder folder("velqor_header");
  const fs::path header = folder / "run.vdh";
  // The old text is longer than the two new lines, so a write that did not empty the file first
  // would leave a tail behind and fail the comparison.
  WriteWholeFile(header, "old content that is longer than the new one\n\n\n");
  EXPECT_EQ(WriteTextHeader(header.string(), {"a: 1", "b: 2"}), 0);
  // Every line gets a line end, the last one too, and it is the platform's own rather than a fixed
  // LF.
  EXPECT_EQ(ReadWholeFile(header), "a: 1" + PlatformLineEnd() + "b: 2" + PlatformLineEnd());
}

TEST(DataHeader, HeaderThatCannotBeCreated) {
  ScratchFolder folder("velqor_header_fail");
  // The parent folder is not created, which makes opening the header fail without depending on
  // file permissions.
  const fs::path header = folder / "missing_folder" / "run.vdh";
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteTextHeader(header.string(), {"a: 1"}), 1);
  // The whole message is compared, including its prefix and the final line feed, so a change of
  // wording in the writer has to be made here as well.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output header file '" + header.string() +
                "' !\n");
}
