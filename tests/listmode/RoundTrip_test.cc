// A generated acquisition converted through the list-mode branch of the
// conversion, read back with oListModeFile: every record must carry the
// values of the sinogram bin it came from.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oAcquisitionGenerator.hh"
#include "oAttenuationKind.hh"
#include "oListModeFile.hh"
#include "oOutputManager.hh"
#include "oPlatform.hh"
#include "oSinoModeCreation.hh"
#include "oTableMct.hh"

namespace {

namespace fs = std::filesystem;

// The conversion writes ROOT/ in the working folder: each run works in a
// folder of its own and restores the working folder afterwards.
class ListModeRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir = fs::temp_directory_path() /
          ("velqor_lm_roundtrip_" + std::to_string(Platform_ProcessId()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(previous);
    std::error_code error;
    fs::remove_all(dir, error);
  }
  fs::path dir;
  fs::path previous;
};

// Counts with a fraction, so that a record's count shows whether they were
// truncated; ACFs of exactly 1, the smallest valid one, in every fifth bin.
oAcquisitionSpec RoundTripSpec() {
  oAcquisitionSpec spec = SmallAcquisitionSpec(5);
  spec.promptsValue = [](int64_t index) { return 0.75f + static_cast<float>(index % 4); };
  spec.acfValue = [](int64_t index) { return index % 5 == 0 ? 1.0f : 1.0f + 0.01f * static_cast<float>(index % 50); };
  return spec;
}

struct Bin {
  int sino;
  int view;
  int elem;
};

// The LORs of a record or of a bin, as one key.
using LorKey = std::vector<uint64_t>;

LorKey KeyOf(const uint32_t* ids1, const uint32_t* ids2, int nbLORs) {
  LorKey key;
  for (int k = 0; k < nbLORs; ++k) key.push_back((static_cast<uint64_t>(ids1[k]) << 32) | ids2[k]);
  return key;
}

LorKey KeyOf(const oListModeEvent& event) {
  LorKey key;
  for (uint16_t k = 0; k < event.GetNbLORs(); ++k)
    key.push_back((static_cast<uint64_t>(event.GetCrystalID1(k)) << 32) | event.GetCrystalID2(k));
  return key;
}

// Every bin that the conversion keeps (normalization factor above 0, at least
// one LOR), by its LORs.
std::map<LorKey, Bin> KeptBins(const oSinoModeCreation& conversion) {
  std::map<LorKey, Bin> bins;
  uint32_t ids1[100];
  uint32_t ids2[100];
  for (int s = 0; s < conversion.nbSinograms; ++s)
    for (int v = 0; v < conversion.nbViews; ++v)
      for (int e = 0; e < conversion.nbRadialElements; ++e) {
        if (!(conversion.ComputeNormalizationFactor(e, v, s) > 0.0f)) continue;
        const int nbLORs = conversion.conversionTable->GetLORsFromSinoBin(s, v, e, ids1, ids2);
        if (nbLORs == 0) continue;
        EXPECT_TRUE(bins.emplace(KeyOf(ids1, ids2, nbLORs), Bin{s, v, e}).second) << "bins share their LORs";
      }
  return bins;
}

// The record fields that the conversion derives from a bin; only the bin at
// position 0 of the shuffled list carries the start time.
void ExpectRecordOfBin(const oListModeEvent& event, const oSinoModeCreation& conversion, const Bin& bin,
                       int32_t firstShuffledBin) {
  const int s = bin.sino, v = bin.view, e = bin.elem;
  int64_t totalCounts = 0;
  for (int b = 0; b < conversion.promptsPerTOF.GetNbFrames(); ++b)
    totalCounts += static_cast<int64_t>(conversion.promptsPerTOF.At(b, s, v, e));
  EXPECT_EQ(event.GetCounts(), static_cast<int16_t>(static_cast<uint16_t>(totalCounts & 0xFFFF)));
  const float norm = conversion.ComputeNormalizationFactor(e, v, s);
  EXPECT_EQ(event.GetNormalizationFactor(), norm);
  EXPECT_EQ(event.GetRandomRate(), conversion.ComputeRandomRate(e, v, s));
  float scatter = 0.0f;
  for (int b = 0; b < conversion.promptsPerTOF.GetNbFrames(); ++b)
    scatter += conversion.ComputeScatterRate(e, v, s, b) / norm;
  EXPECT_EQ(event.GetScatterRate(), scatter);
  for (uint16_t k = 0; k < event.GetNbLORs(); ++k) EXPECT_EQ(event.GetACF(k), conversion.ACFSinogram.At(s, v, e));
  const bool isFirst = (s * conversion.nbViews + v) * conversion.nbRadialElements + e == firstShuffledBin;
  EXPECT_EQ(event.GetTimeMs(), isFirst ? conversion.startTimeMs : conversion.stopTimeMs - 1);
}

// Reads the converted files back and checks every record against its bin.
void CheckReadBack(const oSinoModeCreation& conversion, int seed) {
  const std::map<LorKey, Bin> bins = KeptBins(conversion);
  ASSERT_GT(bins.size(), 100u);
  const int32_t first =
      ShuffledOrder(conversion.nbSinograms * conversion.nbViews * conversion.nbRadialElements, seed)[0];
  const Bin firstBin{first / conversion.nbBinsPerSinogram,
                     (first % conversion.nbBinsPerSinogram) / conversion.nbRadialElements,
                     first % conversion.nbRadialElements};
  // The start time must be seen: the seed puts a kept bin at position 0 with
  // the generators of both the Linux and the Windows C library.
  uint32_t ids1[100];
  uint32_t ids2[100];
  ASSERT_GT(conversion.ComputeNormalizationFactor(firstBin.elem, firstBin.view, firstBin.sino), 0.0f)
      << "seed " << seed << " puts a skipped bin at position 0";
  const int firstBinLORs =
      conversion.conversionTable->GetLORsFromSinoBin(firstBin.sino, firstBin.view, firstBin.elem, ids1, ids2);
  ASSERT_GT(firstBinLORs, 0) << "seed " << seed << " puts a bin without LOR at position 0";

  oListModeFile file("rt/rt.ilm.hdr", 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  EXPECT_EQ(file.GetDataFileName(), "rt/rt.ilm");
  EXPECT_TRUE(file.IsInputSinogram());
  EXPECT_TRUE(file.HasEqualNbLORs());
  EXPECT_EQ(file.GetNbLORsMax(), 12);
  EXPECT_EQ(file.GetEventSize(), 164);
  EXPECT_EQ(file.GetStartTime(), 12.0f);
  EXPECT_EQ(file.GetStopTime(), 612.0f);
  ASSERT_EQ(file.GetNbEvents(), static_cast<int64_t>(bins.size()));
  EXPECT_EQ(static_cast<int64_t>(fs::file_size("rt/rt.ilm")), file.GetNbEvents() * 164);

  // Sequential reading: every kept bin once, each record carrying its values.
  ASSERT_EQ(file.OpenListMode(2), 0);
  std::vector<LorKey> order;
  std::map<LorKey, int> seen;
  for (int64_t i = 0; i < file.GetNbEvents(); ++i) {
    const oListModeEvent* event = file.ReturnNextEvent(1);
    ASSERT_NE(event, nullptr);
    const auto bin = bins.find(KeyOf(*event));
    ASSERT_NE(bin, bins.end()) << "record " << i << " matches no bin";
    ++seen[bin->first];
    order.push_back(bin->first);
    ExpectRecordOfBin(*event, conversion, bin->second, first);
  }
  EXPECT_EQ(seen.size(), bins.size());
  EXPECT_EQ(order[0], KeyOf(ids1, ids2, firstBinLORs)) << "the first record is not the first shuffled bin";

  // Random access on the other thread finds the same records by index.
  for (int64_t i : {file.GetNbEvents() - 1, int64_t{0}, file.GetNbEvents() / 2}) {
    const oListModeEvent* event = file.GetEvent(i, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(KeyOf(*event), order[i]);
  }

  // The whole-file load holds the same records, dummy LORs dropped.
  ASSERT_EQ(file.ReadListMode(), 0);
  for (int64_t i = 0; i < file.GetNbEvents(); ++i) {
    const oListModeEvent* event = file.GetEvent(i, 0);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(KeyOf(*event), order[i]);
    ExpectRecordOfBin(*event, conversion, bins.at(order[i]), first);
  }
  EXPECT_EQ(file.ReadForDescription(0.0f), 0);
}

TEST_F(ListModeRoundTripTest, ConvertedRecordsReadBackAsTheirBins) {
  oAcquisitionGenerator generator(RoundTripSpec());
  oAcquisitionFiles files;
  std::string error;
  ASSERT_EQ(generator.WriteAll((dir / "input").generic_string(), files, error), 0) << error;

  oOutputManager output("rt", 0);
  const int seed = 22;
  oSinoModeCreation conversion("mct", 1, true, seed, 0, 1.0);
  ASSERT_EQ(conversion.InitInputFiles("", "", files.prompts, "", files.randoms, files.scatter, files.normalization,
                                      files.acf, ATTENUATION_ACF_SINOGRAM, 0.0f, false),
            0);
  ASSERT_EQ(conversion.InitConversionTable(), 0);
  ASSERT_EQ(conversion.ComputeTotalRandom(), 0);
  ASSERT_EQ(conversion.ComputeTotalScatter(), 0);
  ASSERT_EQ(conversion.InitCrystalMap("", true), 0);
  // Two threads, equal number of LORs, list-mode output.
  ASSERT_EQ(conversion.ProcessListMode("rt", true, 2, false), 0);
  CheckReadBack(conversion, seed);
}

}  // namespace
