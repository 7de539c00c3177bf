// Every output name of a run, from the path prefix and the output root.

#include <gtest/gtest.h>

#include <string>

#include "oOutputNames.hh"

TEST(OutputNames, EveryFileOfTheRun) {
  // The table fills these fields by position, so a new field needs its value at the same place in
  // every row.
  struct Case {
    const char* name;
    std::string pathPrefix;
    std::string rootName;
    std::string folder;
    std::string part0;
    std::string part12;
    std::string histogramData;
    std::string histogramHeader;
    std::string listModeData;
    std::string listModeHeader;
    std::string log;
    std::string efficiencyMap;
  };
  const Case cases[] = {
      {"empty prefix", "", "run1", "run1", "run1/run1_th0", "run1/run1_th12", "run1/run1.vdf", "run1/run1.vdh",
       "run1/run1.ilm", "run1/run1.ilm.hdr", "run1/run1.log", "run1/run1_eff.dat"},
      {"prefix with its separator", "out/", "a", "out/a", "out/a/a_th0", "out/a/a_th12", "out/a/a.vdf",
       "out/a/a.vdh", "out/a/a.ilm", "out/a/a.ilm.hdr", "out/a/a.log", "out/a/a_eff.dat"},
      {"prefix glued to the root", "x_", "r", "x_r", "x_r/r_th0", "x_r/r_th12", "x_r/r.vdf", "x_r/r.vdh",
       "x_r/r.ilm", "x_r/r.ilm.hdr", "x_r/r.log", "x_r/r_eff.dat"},
  };
  for (const Case& c : cases) {
    // The prefix is put before the root as it stands, without adding a separator: "x_" and "r"
    // give the folder x_r. The files inside are named from the root alone, as in x_r/r.log.
    EXPECT_EQ(OutputFolderName(c.pathPrefix, c.rootName), c.folder) << c.name;
    // The part number is appended without padding, so 0 gives _th0 and 12 gives _th12.
    EXPECT_EQ(PartFileName(c.pathPrefix, c.rootName, 0), c.part0) << c.name;
    EXPECT_EQ(PartFileName(c.pathPrefix, c.rootName, 12), c.part12) << c.name;
    // The flag selects the kind of output. With true the data and header differ in extension, .vdf
    // and .vdh; with false the header adds .hdr to the full data name, giving .ilm and .ilm.hdr.
    EXPECT_EQ(DataFileName(c.pathPrefix, c.rootName, true), c.histogramData) << c.name;
    EXPECT_EQ(DataHeaderName(c.pathPrefix, c.rootName, true), c.histogramHeader) << c.name;
    EXPECT_EQ(DataFileName(c.pathPrefix, c.rootName, false), c.listModeData) << c.name;
    EXPECT_EQ(DataHeaderName(c.pathPrefix, c.rootName, false), c.listModeHeader) << c.name;
    EXPECT_EQ(LogFileName(c.pathPrefix, c.rootName), c.log) << c.name;
    EXPECT_EQ(EfficiencyMapName(c.pathPrefix, c.rootName), c.efficiencyMap) << c.name;
  }
}
