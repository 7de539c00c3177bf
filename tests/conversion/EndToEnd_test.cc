// Whole conversions of small generated acquisitions, in process: the run
// sequence of the converter on the conversion object, then the output files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "oAcquisitionGenerator.hh"
#include "oAttenuationKind.hh"
#include "VelqorTestSupport.hh"
#include "oHistogramEvent.hh"
#include "oOutputManager.hh"
#include "oRunProgram.hh"
#include "oScanner.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace fs = std::filesystem;

namespace {

// Returned by value, so a test can change its copy (drop an input, replace the normalization
// function) without touching the spec of another test.
oAcquisitionSpec SmallSpec() { return SmallAcquisitionSpec(3); }

// Settings that one run may vary on the same input files. The defaults give one thread, the
// histogram format with every event filled to 12 LOR slots, and attenuation from the ACF sinogram.
struct RunOptions {
  int nbThread = 1;
  int seed = 1234;
  bool histogramOutput = true;
  int attenuationKind = ATTENUATION_ACF_SINOGRAM;
  bool equalNbLORs = true;
};

// Status is 0 when each step that ran succeeded, otherwise the value of the first step that
// failed. Errors holds what was written to stderr during the run, so a clean run leaves it empty.
struct RunResult {
  int status = -1;
  std::string errors;
};

// One generated set of input files in its own scratch folder. Run may be called several times on
// it, each time with a new conversion object, so that outputs of different thread counts come from
// identical inputs.
class Acquisition {
 public:
  // The files are written once, here. A constructor can't use the ASSERT macros, so a generator
  // failure is recorded with EXPECT and the test goes on to its first run.
  Acquisition(const std::string& tag, const oAcquisitionSpec& spec) : folder_(tag), generator_(spec) {
    std::string error;
    EXPECT_EQ(generator_.WriteAll((folder_ / "input").string(), files_, error), 0) << error;
  }

  const fs::path& Folder() const { return folder_.path(); }
  const oAcquisitionFiles& Files() const { return files_; }
  fs::path Output(const std::string& name) const { return folder_ / ("run/" + name); }

  // The run sequence of the converter on root "run" in the scratch folder;
  // `check` sees the conversion object after a successful ProcessListMode.
  RunResult Run(const RunOptions& options, const std::function<void(const oSinoModeCreation&)>& check = {}) {
    // The root "run" is a relative name, and Output() looks under the scratch folder for the
    // results, so the working folder must be in place before the output manager is built.
    WorkingFolder here(folder_.path());
    RunResult result;
    // Capturing must end in the same call, since GoogleTest allows one stderr capture at a time.
    // The inner block destroys the conversion and the output manager before the text is collected,
    // so anything they print on destruction is included.
    testing::internal::CaptureStderr();
    {
      oOutputManager output("run", 0);
      oSinoModeCreation conversion("mct", 1, true, options.seed, 0, 1.0);
      std::string attenuation;
      if (options.attenuationKind == ATTENUATION_ACF_SINOGRAM) attenuation = files_.acf;
      if (options.attenuationKind == ATTENUATION_MU_MAP) attenuation = files_.muMap;
      // An input that the spec left out has an empty name. The kind then falls back to none, so a
      // spec without ACF also runs under the default options.
      const int kind = attenuation.empty() ? ATTENUATION_NONE : options.attenuationKind;
      result.status = conversion.InitInputFiles("", "", files_.prompts, "", files_.randoms, files_.scatter,
                                                files_.normalization, attenuation, kind, 0.0f, false);
      // Each step needs the ones before it and is entered only while the status is 0, so the first
      // failure is kept. The random and scatter totals are computed only for inputs that exist,
      // and the scatter total also requires a normalization.
      if (result.status == 0) result.status = conversion.InitConversionTable();
      if (result.status == 0 && !files_.randoms.empty()) result.status = conversion.ComputeTotalRandom();
      if (result.status == 0 && !files_.scatter.empty() && !files_.normalization.empty())
        result.status = conversion.ComputeTotalScatter();
      if (result.status == 0) result.status = conversion.InitCrystalMap("", true);
      if (result.status == 0)
        result.status =
            conversion.ProcessListMode("run", options.equalNbLORs, options.nbThread, options.histogramOutput);
      // Called while the conversion object is still alive and after its output is complete, so a
      // check can compare the tables in memory with the data file on disk.
      if (result.status == 0 && check) check(conversion);
    }
    result.errors = testing::internal::GetCapturedStderr();
    return result;
  }

  // Names in the output folder that contain "_th", the mark of a thread's part file. A successful
  // run is expected to leave none. The iterator throws if the folder doesn't exist.
  std::vector<std::string> PartFilesLeft() const {
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(folder_ / "run"))
      if (entry.path().filename().string().find("_th") != std::string::npos)
        parts.push_back(entry.path().filename().string());
    return parts;
  }

  oAcquisitionGenerator& Generator() { return generator_; }

 private:
  // Declared first, so the folder is built before the generator and file names, and destroyed
  // after them.
  ScratchFolder folder_;
  oAcquisitionGenerator generator_;
  oAcquisitionFiles files_;
};

// Decodes the whole data file and compares every field with the values the
// conversion object holds, in shuffled order, bins without event left out.
void ExpectEventsOfTheShuffledBins(const oSinoModeCreation& c, const std::string& data, int seed) {
  // The seed must be the one given to the conversion, because the shuffled order is rebuilt here
  // and the events are read back strictly in that order. A failed ASSERT leaves this function
  // only, not the calling test.
  const int32_t nbBins = c.nbSinograms * c.nbViews * c.nbRadialElements;
  const std::vector<int32_t> order = ShuffledOrder(nbBins, seed);
  ByteReader reader(data);
  // The lookup writes without testing the array size. A bin has at most 12 LORs (mashing 2 x 6
  // ring pairs), so 100 entries leave ample room.
  uint32_t ids1[100];
  uint32_t ids2[100];
  int events = 0;
  for (int32_t position = 0; position < nbBins; ++position) {
    const int32_t b = order[position];
    // Splits the bin number, in which the radial element runs fastest, then the view, then the
    // sinogram. With 400 elements and 168 views (67200 bins per sinogram), bin 67605 is sinogram
    // 1, remainder 405, hence view 1 and element 5.
    const int s = b / c.nbBinsPerSinogram;
    const int v = (b % c.nbBinsPerSinogram) / c.nbRadialElements;
    const int e = b % c.nbRadialElements;
    const float norm = c.normalization.At(s, v, e);
    // Skipped bins take no bytes in the file, so the reader must not advance for them. The
    // comparison is false for NaN, which therefore doesn't count as skipped.
    if (norm <= 0.0f) continue;
    const int nbLORs = c.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
    if (nbLORs == 0) continue;
    ++events;
    const std::string where = "position " + std::to_string(position);
    // The start time belongs to position 0 of the shuffled list, not to the first event written:
    // if that bin is skipped, no event carries it. Later events hold the last millisecond before
    // the stop time.
    ASSERT_EQ(reader.Next<uint32_t>(), position == 0 ? c.startTimeMs : c.stopTimeMs - 1) << where;
    ASSERT_EQ(reader.Next<float>(), c.ACFSinogram.At(s, v, e)) << where;
    // Fields are compared for exact equality, so the expected value has to be computed with the
    // same float division by the duration, not merely to a close result.
    ASSERT_EQ(reader.Next<float>(), c.randoms.At(s, v, e) / static_cast<float>(c.duration)) << where;
    ASSERT_EQ(reader.Next<float>(), norm) << where;
    for (int k = 0; k < 13; ++k) {
      // Slot k of the file doesn't have to hold TOF bin k: the helper gives the bin it is taken
      // from. Prompts and scatter alternate slot by slot, and the scatter rate is divided by the
      // normalization factor.
      const int tof = TofSlotSource(k, 13);
      ASSERT_EQ(reader.Next<float>(), c.promptsPerTOF.At(tof, s, v, e)) << where << " slot " << k;
      ASSERT_EQ(reader.Next<float>(), c.ComputeScatterRate(e, v, s, tof) / norm) << where << " slot " << k;
    }
    ASSERT_EQ(reader.Next<uint16_t>(), nbLORs) << where;
    // All 12 slots are present even when the bin has fewer LORs. The unused ones must be zero in
    // both crystal IDs, while the count before them keeps the real number.
    for (int l = 0; l < 12; ++l) {
      ASSERT_EQ(reader.Next<uint32_t>(), l < nbLORs ? ids1[l] : 0u) << where << " LOR " << l;
      ASSERT_EQ(reader.Next<uint32_t>(), l < nbLORs ? ids2[l] : 0u) << where << " LOR " << l;
    }
  }
  // Proves that nothing follows the last expected event, which the field comparisons alone would
  // not notice.
  EXPECT_EQ(reader.offset(), data.size());
  // An event takes 16 bytes for time, ACF, randoms and normalization, 13 x 8 = 104 for the TOF
  // slots, 2 for the LOR count and 12 x 8 = 96 for the LORs: 218 in all.
  EXPECT_EQ(static_cast<int64_t>(data.size()), int64_t{events} * 218);
}

std::vector<std::string> HeaderLines(const fs::path& header) { return SplitOutputLines(ReadWholeFile(header)); }

}  // namespace

// The single-thread file is checked field by field against the conversion object and then becomes
// the reference. The other thread counts need only match it byte for byte.
TEST(EndToEnd, DataFileIsTheSameForOneThreeAndEightThreads) {
  Acquisition acquisition("velqor_e2e_threads", SmallSpec());
  std::string reference;
  for (int threads : {1, 3, 8}) {
    RunOptions options;
    options.nbThread = threads;
    const RunResult result = acquisition.Run(options, [&](const oSinoModeCreation& c) {
      if (threads == 1) ExpectEventsOfTheShuffledBins(c, ReadWholeFile(acquisition.Output("run.vdf")), options.seed);
    });
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
    if (threads == 1) {
      reference = data;
      // More than 1000 events, so that eight threads have real shares to divide; equality of
      // nearly empty files would prove little.
      EXPECT_GT(reference.size(), 218u * 1000);
    } else {
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary files on a
      // mismatch.
      EXPECT_TRUE(data == reference) << threads << " threads";
    }
    EXPECT_TRUE(acquisition.PartFilesLeft().empty()) << threads << " threads";
  }
}

// The threads write their shares into one file, each from an offset that
// it counts before converting; any error in that count would show as a
// shifted or overwritten share. Event sizes vary with the number of LORs
// when the events are not filled, and skipped bins (factors of 0 or below,
// and not a NaN factor) change the share sizes.
TEST(EndToEnd, DataFileDoesNotDependOnTheThreadCountWhateverTheEventSizes) {
  // One output format with one filling choice. The data name and the header key go with the
  // format, since the two formats use different file names and wording.
  struct Case {
    const char* name;
    bool histogramOutput;
    bool equalNbLORs;
    const char* dataName;
    const char* eventCountKey;
  };
  const Case cases[] = {
      {"histogram, filled", true, true, "run.vdf", "Number of events: "},
      {"histogram, not filled", true, false, "run.vdf", "Number of events: "},
      {"idrovan, filled", false, true, "run.ilm", "Nb events := "},
      {"idrovan, not filled", false, false, "run.ilm", "Nb events := "},
  };
  oAcquisitionSpec spec = SmallSpec();
  // Indices below 600 are all skipped, by 0 or by -1, which leaves the start of the normalization
  // without events. Beyond that 602 (7 x 86) gives 0, 611 (13 x 47) gives NaN and 637 gives 0,
  // because the test for 7 comes before the one for 13.
  spec.normalizationValue = [](int64_t index) {
    if (index < 600) return index % 3 == 0 ? 0.0f : -1.0f;  // most of the first sinograms skipped
    if (index % 7 == 0) return 0.0f;
    if (index % 13 == 0) return std::numeric_limits<float>::quiet_NaN();
    return 1.25f;
  };
  Acquisition acquisition("velqor_e2e_shares", spec);
  for (const Case& c : cases) {
    std::string reference;
    std::string referenceCount;
    for (int threads : {1, 2, 5, 8}) {
      RunOptions options;
      options.nbThread = threads;
      options.histogramOutput = c.histogramOutput;
      options.equalNbLORs = c.equalNbLORs;
      const RunResult result = acquisition.Run(options);
      ASSERT_EQ(result.status, 0) << c.name << ", " << threads << " threads\n" << result.errors;
      const std::string data = ReadWholeFile(acquisition.Output(c.dataName));
      std::string count;
      // The event count is taken from the header as a whole line. It is compared separately from
      // the data, since the threads' counts could be summed wrongly while the bytes are right.
      for (const std::string& line : HeaderLines(acquisition.Output(c.histogramOutput ? "run.vdh" : "run.ilm.hdr")))
        if (line.rfind(c.eventCountKey, 0) == 0) count = line;
      if (threads == 1) {
        reference = data;
        referenceCount = count;
        // Two empty files would compare equal, so the reference must hold something before the
        // other thread counts are measured against it.
        ASSERT_FALSE(reference.empty()) << c.name;
      } else {
        EXPECT_EQ(data.size(), reference.size()) << c.name << ", " << threads << " threads";
        EXPECT_TRUE(data == reference) << c.name << ", " << threads << " threads";
        EXPECT_EQ(count, referenceCount) << c.name << ", " << threads << " threads";
      }
      EXPECT_TRUE(acquisition.PartFilesLeft().empty()) << c.name << ", " << threads << " threads";
    }
  }
}

// Without a normalization every bin with LORs makes an event (its factor
// counts as 1): the planned places must say so, or the shares of the later
// threads do not fit them.
TEST(EndToEnd, RunWithoutNormalizationDoesNotDependOnTheThreadCount) {
  // Scatter is dropped with the normalization, as its total is only computed when both are there.
  // Randoms and ACF stay in the input.
  oAcquisitionSpec spec = SmallSpec();
  spec.withNormalization = false;
  spec.withScatter = false;
  Acquisition acquisition("velqor_e2e_no_norm", spec);
  std::string reference;
  for (int threads : {1, 3}) {
    RunOptions options;
    options.nbThread = threads;
    const RunResult result = acquisition.Run(options);
    ASSERT_EQ(result.status, 0) << threads << " threads\n" << result.errors;
    const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
    if (threads == 1) {
      reference = data;
      ASSERT_FALSE(reference.empty());
    } else {
      EXPECT_TRUE(data == reference) << threads << " threads";
    }
    EXPECT_TRUE(acquisition.PartFilesLeft().empty()) << threads << " threads";
  }
}

TEST(EndToEnd, HeaderHasItsTwentyOneLines) {
  Acquisition acquisition("velqor_e2e_header", SmallSpec());
  RunOptions options;
  options.nbThread = 2;
  ASSERT_EQ(acquisition.Run(options).status, 0);
  const std::vector<std::string> lines = HeaderLines(acquisition.Output("run.vdh"));
  // With all inputs present and filled events the size is fixed at 218 bytes, so the count in the
  // header is checked against the file itself, not against another count made by the conversion.
  const int64_t nbEvents = static_cast<int64_t>(fs::file_size(acquisition.Output("run.vdf"))) / 218;
  const std::vector<std::string> expected = {
      "Data filename: run.vdf",
      "Number of events: " + std::to_string(nbEvents),
      "Data mode: histogram",
      "Data type: pet",
      "Start time (s): 12",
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
      "Scatter correction flag: 1",
      "Random correction flag: 1",
      "TOF information flag: 1",
      "TOF resolution (ps): 580",
      "Histo TOF number of bins: 13",
      "Histo TOF bin size (ps): 312.5",
  };
  EXPECT_EQ(lines, expected);
  // Comparing the split lines may not show a blank line in the text, so the raw file is searched
  // for one.
  EXPECT_EQ(ReadWholeFile(acquisition.Output("run.vdh")).find("\n\n"), std::string::npos);
}

// Absent inputs are left out of the event, not written as zeros. Without ACF (4 bytes), randoms
// (4) and the 13 scatter values (52), the 218 bytes shrink to 158.
TEST(EndToEnd, NormalizationAloneGivesTheShortEvent) {
  oAcquisitionSpec spec = SmallSpec();
  spec.withRandoms = false;
  spec.withScatter = false;
  spec.withACF = false;
  Acquisition acquisition("velqor_e2e_short", spec);
  RunOptions options;
  options.nbThread = 3;
  options.attenuationKind = ATTENUATION_NONE;
  ASSERT_EQ(acquisition.Run(options).status, 0);
  const std::vector<std::string> lines = HeaderLines(acquisition.Output("run.vdh"));
  // Must stop the test on failure, as the lines below are read by index. Indices 13 to 16 are the
  // four correction flags, of which only normalization is 1 here.
  ASSERT_EQ(lines.size(), 21u);
  const int64_t size = static_cast<int64_t>(fs::file_size(acquisition.Output("run.vdf")));
  EXPECT_EQ(size % 158, 0);
  EXPECT_EQ(lines[1], "Number of events: " + std::to_string(size / 158));
  EXPECT_EQ(lines[13], "Attenuation correction flag: 0");
  EXPECT_EQ(lines[14], "Normalization correction flag: 1");
  EXPECT_EQ(lines[15], "Scatter correction flag: 0");
  EXPECT_EQ(lines[16], "Random correction flag: 0");
}

TEST(EndToEnd, SkippedFirstBinLeavesNoEventWithTheStartTime) {
  oAcquisitionSpec spec = SmallSpec();
  const int seed = 99;
  const int32_t nbBins = spec.nbSinograms * spec.nbViews * spec.nbRadialElements;
  // The bin that this seed shuffles to position 0. The same seed must be passed to the run,
  // otherwise the zero factor would fall on a bin somewhere else in the list.
  const int32_t first = ShuffledOrder(nbBins, seed)[0];
  // Captures the bin number by value, so the function kept in the spec holds its own copy.
  spec.normalizationValue = [first](int64_t index) { return index == first ? 0.0f : 1.5f; };
  Acquisition acquisition("velqor_e2e_time", spec);
  RunOptions options;
  options.seed = seed;
  options.nbThread = 2;
  ASSERT_EQ(acquisition.Run(options).status, 0);
  const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
  ASSERT_EQ(data.size() % 218, 0u);
  for (size_t offset = 0; offset < data.size(); offset += 218) {
    // The time is the first field of an event. It is copied out with memcpy because offsets in
    // steps of 218 are not all multiples of 4. Start 12 s plus 600 s is 612000 ms, less 1 gives
    // 611999.
    uint32_t time;
    std::memcpy(&time, data.data() + offset, 4);
    ASSERT_EQ(time, 611999u) << "event at " << offset;
  }
}

TEST(EndToEnd, FirstEventCarriesTheStartTime) {
  oAcquisitionSpec spec = SmallSpec();
  // A factor above 0 for every bin leaves the number of LORs as the only reason why position 0
  // could have no event.
  spec.normalizationValue = [](int64_t) { return 1.5f; };
  Acquisition acquisition("velqor_e2e_start", spec);
  RunOptions options;
  options.seed = 1234;
  // Only the bin at position 0 of the shuffled list carries the start time,
  // so that bin must have an event: a factor above 0 and at least one LOR.
  int firstBinLORs = -1;
  float firstBinFactor = 0.0f;
  // Only records the values. They are asserted after the run, so that an unsuitable seed is
  // reported as such and not as a wrong start time.
  const auto lookAtPositionZero = [&](const oSinoModeCreation& c) {
    const int32_t b = ShuffledOrder(c.nbSinograms * c.nbViews * c.nbRadialElements, options.seed)[0];
    const int s = b / c.nbBinsPerSinogram;
    const int v = (b % c.nbBinsPerSinogram) / c.nbRadialElements;
    const int e = b % c.nbRadialElements;
    uint32_t ids1[100];
    uint32_t ids2[100];
    firstBinFactor = c.normalization.At(s, v, e);
    firstBinLORs = c.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
  };
  ASSERT_EQ(acquisition.Run(options, lookAtPositionZero).status, 0);
  ASSERT_GT(firstBinFactor, 0.0f) << "seed " << options.seed << " puts a skipped bin at position 0";
  ASSERT_GT(firstBinLORs, 0) << "seed " << options.seed << " puts a bin without LOR at position 0";
  const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
  // More than two events of 218 bytes, so reading the second time at offset 218 stays inside the
  // data.
  ASSERT_GT(data.size(), 436u);
  uint32_t first;
  uint32_t second;
  std::memcpy(&first, data.data(), 4);
  std::memcpy(&second, data.data() + 218, 4);
  EXPECT_EQ(first, 12000u);
  EXPECT_EQ(second, 611999u);
}

// A stop time of 0 (start 0, duration 0) gives the later events time 0, not
// 0 - 1 wrapped to 4294967295; the first event has the start time, 0 too.
TEST(EndToEnd, ZeroStopTimeGivesEveryEventTimeZero) {
  // Only the time field is compared in this test; the rates are left alone because the duration is
  // 0.
  oAcquisitionSpec spec = SmallSpec();
  spec.startTime = 0;
  spec.duration = 0;
  Acquisition acquisition("velqor_e2e_zero_stop", spec);
  RunOptions options;
  options.nbThread = 2;
  ASSERT_EQ(acquisition.Run(options).status, 0);
  const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
  ASSERT_GT(data.size(), 218u);
  ASSERT_EQ(data.size() % 218, 0u);
  for (size_t offset = 0; offset < data.size(); offset += 218) {
    uint32_t time;
    std::memcpy(&time, data.data() + offset, 4);
    ASSERT_EQ(time, 0u) << "event at " << offset;
  }
}

// The expected content comes from a run into an empty folder. One and four threads are both tried,
// as a single part and several parts reach the data file in different ways.
TEST(EndToEnd, EarlierDataFileIsReplaced) {
  Acquisition acquisition("velqor_e2e_replace", SmallSpec());
  ASSERT_EQ(acquisition.Run(RunOptions()).status, 0);
  const std::string expected = ReadWholeFile(acquisition.Output("run.vdf"));
  for (int threads : {1, 4}) {
    // The old file is 5000 bytes longer than the new one and filled with a visible letter, so a
    // run that overwrote without truncating, or appended, would give a different file.
    WriteWholeFile(acquisition.Output("run.vdf"), std::string(expected.size() + 5000, 'x'));
    RunOptions options;
    options.nbThread = threads;
    ASSERT_EQ(acquisition.Run(options).status, 0);
    EXPECT_TRUE(ReadWholeFile(acquisition.Output("run.vdf")) == expected) << threads << " threads";
  }
}

// The bins of the small acquisition lie near the edge of the field of view
// (their mean lines pass some 300 to 340 mm from the axis), so the mu-map
// spans the whole detector ring (880 x 880 x 224 mm) and holds no zero: every
// compared line crosses it, and its ACF tells where the line runs.
TEST(EndToEnd, MuMapRunTracesTheMeanLineOfEachBin) {
  oAcquisitionSpec spec = SmallSpec();
  // Every sinogram: the oblique ones join rings apart, so that their lines
  // also climb in z.
  spec.nbSinograms = 621;
  // Without an ACF sinogram the attenuation in the events can only come from the mu-map.
  spec.withACF = false;
  spec.muMapX = 110;
  spec.muMapY = 110;
  spec.muMapZ = 28;
  spec.voxelSizeX = 8.0;
  spec.voxelSizeY = 8.0;
  spec.voxelSizeZ = 8.0;
  // Values vary from voxel to voxel, so a line moved by a voxel or more
  // crosses other values.
  spec.muMapValue = [](int64_t index) { return 0.01f + 0.002f * static_cast<float>(index % 37); };
  Acquisition acquisition("velqor_e2e_mumap", spec);
  std::string reference;
  for (int threads : {1, 3}) {
    RunOptions options;
    options.nbThread = threads;
    options.attenuationKind = ATTENUATION_MU_MAP;
    const RunResult result = acquisition.Run(options, [&](const oSinoModeCreation& c) {
      if (threads != 1) return;
      // The first event's ACF is one trace along the mean line of its LORs.
      const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
      const int32_t nbBins = c.nbSinograms * c.nbViews * c.nbRadialElements;
      const std::vector<int32_t> order = ShuffledOrder(nbBins, options.seed);
      uint32_t ids1[100];
      uint32_t ids2[100];
      // Position of the next event in the file. It moves on only for bins that make an event, by
      // the same two skip tests as in the full check above, and so stays in step with the shuffled
      // list.
      size_t offset = 0;
      int checked = 0;
      int attenuated = 0;
      for (int32_t position = 0; position < nbBins && checked < 50; ++position) {
        const int32_t b = order[position];
        const int s = b / c.nbBinsPerSinogram;
        const int v = (b % c.nbBinsPerSinogram) / c.nbRadialElements;
        const int e = b % c.nbRadialElements;
        if (c.normalization.At(s, v, e) <= 0.0f) continue;
        const int n = c.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
        if (n == 0) continue;
        const oScanner& sc = *c.scanner;
        // Sums for the two ends of the mean line: x, y, z of the first crystals in entries 0 to 2,
        // of the second crystals in 3 to 5. They become means when divided by n in the projection
        // call.
        double p[6] = {0, 0, 0, 0, 0, 0};
        for (int l = 0; l < n; ++l) {
          // The crystal centre is the midpoint of its two stored limits. The result is compared
          // exactly later, so the order matters: the limits are added in their stored type, then
          // widened to double and halved.
          p[0] += 0.5 * static_cast<double>(sc.crystalX1[ids1[l]] + sc.crystalX2[ids1[l]]);
          p[1] += 0.5 * static_cast<double>(sc.crystalY1[ids1[l]] + sc.crystalY2[ids1[l]]);
          p[2] += 0.5 * static_cast<double>(sc.crystalZ1[ids1[l]] + sc.crystalZ2[ids1[l]]);
          p[3] += 0.5 * static_cast<double>(sc.crystalX1[ids2[l]] + sc.crystalX2[ids2[l]]);
          p[4] += 0.5 * static_cast<double>(sc.crystalY1[ids2[l]] + sc.crystalY2[ids2[l]]);
          p[5] += 0.5 * static_cast<double>(sc.crystalZ1[ids2[l]] + sc.crystalZ2[ids2[l]]);
        }
        const float expected = static_cast<float>(
            c.SiddonAttenuationProjection(p[0] / n, p[1] / n, p[2] / n, p[3] / n, p[4] / n, p[5] / n));
        float acf;
        // The ACF follows the 4-byte time. Because the comparison is exact, the double result of
        // the projection is first rounded to float, as stored in the file.
        std::memcpy(&acf, data.data() + offset + 4, 4);
        EXPECT_EQ(acf, expected) << "position " << position;
        // All mu values are positive, so attenuation can only raise the factor above 1; exactly 1
        // means that the line missed the map.
        EXPECT_GE(acf, 1.0f);
        if (acf > 1.0f) ++attenuated;
        offset += 218;
        ++checked;
      }
      // The loop also ends when the bins run out, so this makes sure that the full 50 lines were
      // compared.
      EXPECT_EQ(checked, 50);
      // Lines that miss the map all give 1.0 and would compare equal
      // whatever line was traced.
      EXPECT_GE(attenuated, 45) << "of the " << checked << " lines compared, only these cross the mu-map";
    });
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string data = ReadWholeFile(acquisition.Output("run.vdf"));
    if (threads == 1) {
      reference = data;
    } else {
      EXPECT_TRUE(data == reference);
    }
  }
}

// The list-mode branch has its own record of 164 bytes, 20 for the fields and 12 x 12 for the LOR
// slots, and its own header, which also reports the seed and the filling choice.
TEST(EndToEnd, IdrovanBranchWritesRecordsAndItsHeader) {
  Acquisition acquisition("velqor_e2e_idrovan", SmallSpec());
  for (int threads : {1, 3}) {
    RunOptions options;
    options.nbThread = threads;
    options.histogramOutput = false;
    options.seed = 77;
    ASSERT_EQ(acquisition.Run(options).status, 0);
    const std::string data = ReadWholeFile(acquisition.Output("run.ilm"));
    ASSERT_EQ(data.size() % 164, 0u);
    const std::vector<std::string> lines = HeaderLines(acquisition.Output("run.ilm.hdr"));
    const std::vector<std::string> expected = {
        "List-mode := run.ilm",
        "Frame := 0",
        "Nb events := " + std::to_string(data.size() / 164),
        "Start time (sec) := 12",
        "Stop time (sec) := 612",
        "PET system := Mct",
        "Input := sinogram",
        "Span := 11",
        "MaxRingDiff := 49",
        "Mashing := 2",
        "ECF := 0.509105",
        "Isotope := F-18",
        "Random generator seed := 77",
        "Equal number of LORs := YES",
        "Float precorrected data := NO",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(acquisition.PartFilesLeft().empty());
    // Every record: 20 bytes of fields, then nbLORs LORs and dummies to 12.
    for (size_t offset = 0; offset < data.size(); offset += 164) {
      // The LOR count is the last of the leading fields, at bytes 18 and 19. It is at least 1, as
      // a bin without LORs makes no record.
      uint16_t nbLORs;
      std::memcpy(&nbLORs, data.data() + offset + 18, 2);
      ASSERT_GE(nbLORs, 1);
      ASSERT_LE(nbLORs, 12);
      if (nbLORs < 12) {
        // Slots are filled from the front, so with fewer than 12 LORs the last one, bytes 152 to
        // 163, must be a dummy. The length is given explicitly because the expected bytes begin
        // with zeros, which would otherwise end the string.
        ASSERT_EQ(data.substr(offset + 152, 12), std::string("\0\0\0\0\0\0\0\0\0\0\x80\xbf", 12));
      }
    }
  }
}

TEST(EndToEnd, SpanOutOfRangeIsRefusedBeforeConverting) {
  struct Case {
    const char* name;
    int span;
    std::string error;
  };
  // The expected maxima fit (span / 2 + 1) x mashing with division towards zero: 9 gives 5 x 2 =
  // 10, -5 gives -1 x 2 = -2 and 200001 gives 100001 x 2 = 200002. The first two are below the 12
  // LORs a bin can have; the third doesn't fit the 16-bit count of an event.
  const Case cases[] = {
      {"span below eleven", 9,
       "***** oSinoModeCreation::ProcessListMode() -> A sinogram bin can have 12 LORs, but the maximum number of "
       "lines per event is 10 (span 9, mashing 2) !"},
      {"negative span", -5,
       "***** oSinoModeCreation::ProcessListMode() -> A sinogram bin can have 12 LORs, but the maximum number of "
       "lines per event is -2 (span -5, mashing 2) !"},
      {"lines beyond the 16-bit count", 200001,
       "***** oSinoModeCreation::ProcessListMode() -> The maximum number of lines per event (200002, span 200001) "
       "exceeds 65535 !"},
  };
  for (const Case& c : cases) {
    oAcquisitionSpec spec = SmallSpec();
    spec.span = c.span;
    Acquisition acquisition("velqor_e2e_span", spec);
    const RunResult result = acquisition.Run(RunOptions());
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << c.name << ": " << result.errors;
    EXPECT_TRUE(acquisition.PartFilesLeft().empty()) << c.name;
    // The refusal has to come before any output: neither part files nor a data file may exist
    // afterwards.
    EXPECT_FALSE(fs::exists(acquisition.Output("run.vdf"))) << c.name;
  }
}

TEST(EndToEnd, ThreadCountBelowOneIsRefused) {
  Acquisition acquisition("velqor_e2e_threads0", SmallSpec());
  for (int threads : {0, -3}) {
    RunOptions options;
    options.nbThread = threads;
    const RunResult result = acquisition.Run(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("***** oSinoModeCreation::ProcessListMode() -> Number of threads must be at least 1 (" +
                                 std::to_string(threads) + " given) !"),
              std::string::npos)
        << result.errors;
    // A refused run must leave no part file, which would also disturb the check of the second
    // thread count.
    EXPECT_TRUE(acquisition.PartFilesLeft().empty());
  }
}

TEST(EndToEnd, InputWithoutBinIsRefused) {
  ScratchFolder folder("velqor_e2e_nobin");
  WorkingFolder here(folder.path());
  oOutputManager output("run", 0);
  oSinoModeCreation conversion("mct", 1, true, 5, 0, 1.0);
  // No input files are read here: the fields are set by hand to describe an input with counts but
  // no sinogram, so 400 x 168 x 0 gives no bin.
  conversion.hasInputCounts = true;
  conversion.hasPrompts = true;
  conversion.span = 11;
  conversion.nbSinograms = 0;
  conversion.nbViews = 168;
  conversion.nbRadialElements = 400;
  ASSERT_EQ(conversion.InitConversionTable(), 0);
  // Capturing starts after the set-up, so the whole text can be compared and any further message
  // would fail the test.
  testing::internal::CaptureStderr();
  EXPECT_EQ(conversion.ProcessListMode("run", true, 2, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> The input sinogram holds no bin (dimensions [400;168;0]) !\n");
  EXPECT_FALSE(fs::exists(folder / "run/run_th0"));
}

TEST(EndToEnd, DataFileThatCannotBeWrittenFailsTheRun) {
  // A folder in the place of the data file: neither the rename of a single
  // part nor the append of several can write it. The parts stay.
  Acquisition acquisition("velqor_e2e_blocked", SmallSpec());
  // A normal run first, to create the output folder and the data file that the blocking folder
  // then replaces.
  ASSERT_EQ(acquisition.Run(RunOptions()).status, 0);
  fs::remove(acquisition.Output("run.vdf"));
  // The inner folder keeps the blocking one from being empty, so it can't be removed by a plain
  // single remove either.
  fs::create_directories(acquisition.Output("run.vdf/blocker"));
  for (int threads : {1, 3}) {
    RunOptions options;
    options.nbThread = threads;
    const RunResult result = acquisition.Run(options);
    EXPECT_EQ(result.status, 1) << threads << " threads";
    EXPECT_NE(result.errors.find("***** oSinoModeCreation::ProcessListMode() -> "), std::string::npos);
    EXPECT_EQ(acquisition.PartFilesLeft().size(), static_cast<size_t>(threads));
    // Removed so that the count for the next number of threads starts at none. The list is
    // complete before the first removal, so deleting doesn't disturb the folder iteration.
    for (const std::string& part : acquisition.PartFilesLeft()) fs::remove(acquisition.Output(part));
  }
}

TEST(EndToEnd, ReservedRootCannotCreateThePartFiles) {
  Acquisition acquisition("velqor_e2e_nolog", SmallSpec());
  WorkingFolder here(acquisition.Folder());
  // The same root goes to the output manager and to ProcessListMode. Part files are named
  // root/root_th0, and no folder of this reserved name is there to hold them.
  oOutputManager output("___NO_LOG___", 0);
  oSinoModeCreation conversion("mct", 1, true, 5, 0, 1.0);
  const oAcquisitionFiles& f = acquisition.Files();
  // Only prompts and normalization are given, so the steps for the random and scatter totals are
  // not needed before the conversion.
  ASSERT_EQ(conversion.InitInputFiles("", "", f.prompts, "", "", "", f.normalization, "", ATTENUATION_NONE, 0.0f,
                                      false),
            0);
  ASSERT_EQ(conversion.InitConversionTable(), 0);
  ASSERT_EQ(conversion.InitCrystalMap("", true), 0);
  testing::internal::CaptureStderr();
  // Two threads are asked for, but the exact text below allows one message only: the run must stop
  // at the first part file.
  EXPECT_EQ(conversion.ProcessListMode("___NO_LOG___", true, 2, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "***** oSinoModeCreation::ProcessListMode() -> Failed to create output file "
            "'___NO_LOG___/___NO_LOG____th0' !\n");
}
