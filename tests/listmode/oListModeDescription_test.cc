/*
 * Checks the whole-file load of oListModeFile and its two statistics reports: Describe, which
 * works on loaded events, and ReadForDescription, which passes over the data once and leaves
 * nothing loaded. The fixture turns small Record tables into a data file and a header, and the
 * header has to be read before a load or a report. Reports go to the console with ten digits and
 * to the log with six, so tests capture the one and read the other from the log file. The last
 * tests cover the precision a report leaves behind and the interactive listing, which takes its
 * key presses from a stream.
 */
#include <algorithm>
#include <iostream>
#include <sstream>

#include "ListModeTestSupport.hh"
#include "oListModeFile.hh"
#include "oMessage.hh"
#include "oNumberFormat.hh"

namespace listmode_test {
namespace {

// There is one LOR per entry of acfs, and MakeFile derives the crystal IDs from positions. For
// sinogram input counts is the content of a bin; for list-mode input 1 marks a prompt and 0 a
// delay.
struct Record {
  int16_t counts;
  float scatter;
  float random;
  float norm;
  std::vector<float> acfs;
};

// Three sinogram records: mean ACFs 2, 1.5 and none (0/0).
const std::vector<Record> kSinogramRecords = {
    {4, 0.1f, 0.2f, 1.5f, {1.0f, 3.0f}},
    {0, 0.1f, 0.2f, 2.5f, {1.5f}},
    {7, 0.1f, 0.2f, 1.0f, {}},
};

// Three prompts and two delays.
const std::vector<Record> kListModeRecords = {
    {1, 0.0f, 0.0f, 1.0f, {1.0f}}, {0, 0.0f, 0.0f, 1.0f, {1.0f}}, {1, 0.0f, 0.0f, 1.0f, {2.0f}},
    {1, 0.0f, 0.0f, 1.0f, {1.0f}}, {0, 0.0f, 0.0f, 1.0f, {1.0f}},
};

// Start and stop give a duration of 3 s, the factor that turns summed rates into the expected
// totals. Span 11 and mashing 2 allow 12 LORs per record, the number MakeFile pads to, so these
// values must change together.
std::string HeaderText(int64_t nbEvents, bool sinogram, bool equal) {
  return "List-mode := scan.ilm\nNb events := " + std::to_string(nbEvents) +
         "\nStart time (sec) := 0\nStop time (sec) := 3\nSpan := 11\nMaxRingDiff := 49\nMashing := 2\n"
         "ECF := 1.5\nIsotope := F18\nInput := " +
         (sinogram ? "sinogram" : "list-mode") + "\nEqual number of LORs := " + (equal ? "YES" : "NO") + "\n";
}

class ListModeDescriptionTest : public ListModeTest {
 protected:
  // Writes the records (with their dummy LORs when equal) and a header; the
  // header announces `announced` records (all of them when negative).
  std::string MakeFile(const std::vector<Record>& records, bool sinogram, bool equal, int64_t announced = -1,
                       const std::string& extra = "") {
    std::string bytes;
    for (std::size_t r = 0; r < records.size(); ++r) {
      std::vector<Lor> lors;
      // The second LOR of record 0 gets IDs 1 and 1, and the first LOR of record 1 gets 100 and
      // 200.
      for (std::size_t k = 0; k < records[r].acfs.size(); ++k)
        lors.push_back({static_cast<uint32_t>(100 * r + k), static_cast<uint32_t>(200 * r + k), records[r].acfs[k]});
      // Times are 0, 10 and 20 ms for the first three records. A record without LORs still gets 12
      // dummies when equal, which keeps all records at 164 bytes.
      bytes += RecordBytes(records[r].counts, 10u * static_cast<uint32_t>(r), records[r].scatter, records[r].random,
                           records[r].norm, lors, equal ? 12 - static_cast<int>(lors.size()) : 0);
    }
    WriteBytes(dir / "scan.ilm", bytes + extra);
    const std::string header = PathOf("scan.ilm.hdr");
    WriteBytes(header, HeaderText(announced < 0 ? static_cast<int64_t>(records.size()) : announced, sinogram, equal));
    return header;
  }

  // Stops after the header, for tests that expect the load to fail or that never load.
  std::unique_ptr<oListModeFile> HeaderRead(const std::string& header, int verbose = 0) {
    auto file = std::make_unique<oListModeFile>(header, verbose);
    EXPECT_EQ(file->ReadListModeHeader(), 0);
    return file;
  }

  std::unique_ptr<oListModeFile> Loaded(const std::string& header, int verbose = 0) {
    auto file = HeaderRead(header, verbose);
    EXPECT_EQ(file->ReadListMode(), 0);
    return file;
  }

  std::vector<std::string> LogLinesAfter(std::size_t start) {
    std::vector<std::string> lines = Lines(Log());
    // The minimum keeps the erased range inside the vector when the log has fewer lines than
    // `start`.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(start, lines.size())));
    return lines;
  }

  // `after` includes the record that could not be read: with three complete records in the file,
  // the expected number is 4.
  std::string EndLine(const char* method, int64_t after, int64_t announced) {
    return std::string("***** oListModeFile::") + method + "() -> Reach end of list-mode after " +
           std::to_string(after) + " events while header says there are " + std::to_string(announced) + " events !\n";
  }
};

TEST_F(ListModeDescriptionTest, LoadingDropsDummyAndNonPositiveLORs) {
  struct Case {
    const char* name;
    bool equal;
  };
  for (const Case& c : {Case{"equal number of LORs", true}, Case{"plain records", false}}) {
    SCOPED_TRACE(c.name);
    auto file = Loaded(MakeFile(kSinogramRecords, true, c.equal));
    EXPECT_TRUE(file->IsLoaded());
    for (std::size_t r = 0; r < kSinogramRecords.size(); ++r) {
      const oListModeEvent* event = file->GetEvent(static_cast<int64_t>(r), 0);
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(event->GetCounts(), kSinogramRecords[r].counts);
      EXPECT_EQ(event->GetTimeMs(), 10u * r);
      ASSERT_EQ(event->GetNbLORs(), kSinogramRecords[r].acfs.size());
      // A loaded event has room for its real LORs only, so the capacity is 2, 1 and 0 here and not
      // the 12 of the padded record.
      EXPECT_EQ(event->GetCapacity(), kSinogramRecords[r].acfs.size());
      for (uint16_t k = 0; k < event->GetNbLORs(); ++k) {
        EXPECT_EQ(event->GetACF(k), kSinogramRecords[r].acfs[k]);
        EXPECT_EQ(event->GetCrystalID1(k), 100u * r + k);
        EXPECT_EQ(event->GetCrystalID2(k), 200u * r + k);
      }
    }
  }
}

TEST_F(ListModeDescriptionTest, LoadingTalliesPromptsDelaysAndRates) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    bool sinogram;
    int64_t prompts;
    int64_t delays;
    float scatter;
    float random;
  };
  // Sinogram counts add up to 4 + 0 + 7 = 11 prompts and no delays. The rates are compared for
  // equality, so the expected values repeat the float additions and the multiplication by 3 s; a
  // plain 0.9f could differ in its last bit.
  const Case cases[] = {
      {"sinogram counts 4, 0 and 7", kSinogramRecords, true, 11, 0, (0.1f + 0.1f + 0.1f) * 3.0f,
       (0.2f + 0.2f + 0.2f) * 3.0f},
      {"3 prompts and 2 delays", kListModeRecords, false, 3, 2, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Loaded(MakeFile(c.records, c.sinogram, true));
    EXPECT_EQ(file->GetTotalPrompts(), c.prompts);
    EXPECT_EQ(file->GetTotalDelays(), c.delays);
    EXPECT_EQ(file->GetTotalScatter(), c.scatter);
    EXPECT_EQ(file->GetTotalRandom(), c.random);
  }
}

TEST_F(ListModeDescriptionTest, ListModeTypeOtherThanPromptOrDelayIsWarned) {
  std::vector<Record> records = kListModeRecords;
  // Record 1 was one of the two delays. With counts of -1 it is neither prompt nor delay, so the
  // tallies become 3 and 1, while the load still succeeds.
  records[1].counts = -1;
  const std::string header = MakeFile(records, false, true);
  auto file = HeaderRead(header);
  const Captured captured = Capture([&] { EXPECT_EQ(file->ReadListMode(), 0); });
  const std::string warning =
      "!!!!! oListModeFile::ReadListMode() -> Found some events with values probably coming from sinograms !\n"
      "                                       Should you use option -S ? See help.\n";
  EXPECT_EQ(captured.err, warning);
  const std::vector<std::string> logLines = Lines(Log());
  // The warning must reach the log as well as standard error, as its last two lines.
  EXPECT_EQ(std::vector<std::string>(logLines.end() - 2, logLines.end()), Lines(warning));
  EXPECT_EQ(file->GetTotalPrompts(), 3);
  EXPECT_EQ(file->GetTotalDelays(), 1);
}

TEST_F(ListModeDescriptionTest, LoadingFailuresAreReported) {
  std::vector<Record> zeroACF = kSinogramRecords;
  // The loader keeps LORs with a positive ACF, so it finds two useful ones where the record
  // declares three.
  zeroACF[0].acfs = {1.0f, 0.0f, 2.0f};
  struct Case {
    const char* name;
    std::vector<Record> records;
    int64_t announced;
    std::string extra;
    std::string line;
  };
  // The cut record has its 20 fixed bytes and one LOR, 32 of the 164 bytes. The huge count would
  // need about 1.6e17 bytes, so the load has to meet the end of the data before it asks for room
  // for all announced records.
  const Case cases[] = {
      {"a real LOR with ACF 0", zeroACF, -1, "",
       "***** oListModeFile::ReadListMode() -> Number of useful lors found (2) differs from the read number of lors "
       "(3) !\n"},
      {"header announces more records", kSinogramRecords, 5, "", EndLine("ReadListMode", 4, 5)},
      {"last record cut inside its LORs", kSinogramRecords, 4, RecordBytes(1, 0u, 0.0f, 0.0f, 1.0f, {{1, 2, 1.0f}}),
       EndLine("ReadListMode", 4, 4)},
      {"a huge announced count", kSinogramRecords, 1000000000000000LL, "",
       EndLine("ReadListMode", 4, 1000000000000000LL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = HeaderRead(MakeFile(c.records, true, true, c.announced, c.extra));
    const Captured captured = Capture([&] { EXPECT_EQ(file->ReadListMode(), 1); });
    EXPECT_EQ(captured.err, c.line);
    // A failed load must not pass for a loaded file, even though three good records came first.
    EXPECT_FALSE(file->IsLoaded());
  }
}

TEST_F(ListModeDescriptionTest, LoadingNeedsTheHeaderAndTheData) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  oListModeFile unread(header, 0);
  Captured captured = Capture([&] { EXPECT_EQ(unread.ReadListMode(), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::ReadListMode() -> Must read the header file before reading the list-mode !\n");
  captured = Capture([&] { EXPECT_EQ(unread.ReadForDescription(0.0f), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::ReadForDescription() -> Must read the header file before reading the list-mode !\n");
  auto file = HeaderRead(header);
  // The header is already read when the data file goes, so both calls get past the header check
  // and fail on opening the data.
  fs::remove(dir / "scan.ilm");
  const std::string data = PathOf("scan.ilm");
  captured = Capture([&] { EXPECT_EQ(file->ReadListMode(), 1); });
  EXPECT_EQ(captured.err, "***** oListModeFile::ReadListMode() -> Input file '" + data + "' is missing or corrupted !\n");
  captured = Capture([&] { EXPECT_EQ(file->ReadForDescription(0.0f), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::ReadForDescription() -> Input file '" + data + "' is missing or corrupted !\n");
}

TEST_F(ListModeDescriptionTest, NoRecordLoadsAnEmptyFile) {
  // A header that announces 0 records is valid. The file then counts as loaded although it holds
  // no event, so IsLoaded does not promise that GetEvent(0, 0) gives one.
  auto file = Loaded(MakeFile({}, true, true));
  EXPECT_TRUE(file->IsLoaded());
  EXPECT_EQ(file->GetEvent(0, 0), nullptr);
}

TEST_F(ListModeDescriptionTest, ProgressGoesToTheConsoleOnly) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  // The backspaces move the cursor back over the previous percentage, so the progress stays on one
  // line. Their number is part of the expected text, as is the jump from 0 to 100 for so few
  // records.
  const std::string backspaces(56, '\b');
  const Captured captured = Capture([&] { Loaded(header, 2); });
  EXPECT_TRUE(Contains(captured.out, backspaces + "      0 %             " + backspaces + "      100 %             \n"));
  EXPECT_FALSE(Contains(Log(), "%"));
}

// Console and log are kept apart because the same numbers appear with ten digits in one and six in
// the other.
struct ReportCase {
  const char* name;
  float threshold;
  std::vector<std::string> console;
  std::vector<std::string> log;
};

// Several arguments carry the rest of their line, such as scatterRandom with its "| Total random:"
// part. An empty `trues` leaves that line out, because Describe prints 8 lines and
// ReadForDescription 9.
std::vector<std::string> ReportLines(const std::string& data, const std::string& events, const std::string& counts,
                                     const std::string& scatterRandom, const std::string& trues,
                                     const std::string& nec, const std::string& means) {
  std::vector<std::string> lines = {"  --> List-mode file name: " + data,
                                    "  --> Start time: 0 sec | Stop time: 3 sec | Duration: 3 sec",
                                    "  --> Span: 11 | Maximum ring difference: 49 | Mashing: 2",
                                    "  --> Number of events: " + events,
                                    "  --> Total counts: " + counts,
                                    "  --> Total scatter: " + scatterRandom};
  if (!trues.empty()) lines.push_back("  --> Trues/Prompts: " + trues);
  lines.push_back("  --> Total NEC (T*T/P): " + nec);
  lines.push_back("  --> Mean normalization factor: " + means);
  return lines;
}

TEST_F(ListModeDescriptionTest, DescribeReportsTheLoadedEvents) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  const std::string data = PathOf("scan.ilm");
  // With threshold 0, scatter is 3 * 0.1 * 3 s = 0.9 and random 1.8, so trues are 11 - 2.7 = 8.3
  // and NEC is 8.3 * 8.3 / 11 = 6.2627. With threshold 2 the second record goes (1.5 < 2), but the
  // one without LORs stays: its mean is 0/0, and a comparison with NaN is false. Trues are then 11
  // - 1.8 = 9.2 and the mean normalization factor (1.5 + 1) / 2 = 1.25.
  const ReportCase cases[] = {
      {"threshold 0 selects every event", 0.0f,
       ReportLines(data, "3 (Null: 1 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.9000000134 | Total random: 1.800000027", "", "6.262727212",
                   "1.666666667 | ECF: 1.5 | Mean number of contributing LORs: 1"),
       ReportLines(data, "3 (Null: 1 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.9 | Total random: 1.8", "", "6.26273", "1.66667 | ECF: 1.5 | Mean number of contributing LORs: 1")},
      {"threshold 2 leaves out a mean ACF of 1.5", 2.0f,
       ReportLines(data, "2 (Null: 0 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.6000000089 | Total random: 1.200000018", "", "7.69454541",
                   "1.25 | ECF: 1.5 | Mean number of contributing LORs: 1.5"),
       ReportLines(data, "2 (Null: 0 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.6 | Total random: 1.2", "", "7.69455", "1.25 | ECF: 1.5 | Mean number of contributing LORs: 1.5")},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = Loaded(header);
    // The log grows over both cases, so the line count is taken after loading and just before the
    // report.
    const std::size_t logStart = Lines(Log()).size();
    std::istringstream input;
    const Captured captured = Capture([&] { EXPECT_EQ(file->Describe(c.threshold, input), 0); });
    EXPECT_EQ(Lines(captured.out), c.console);
    EXPECT_EQ(LogLinesAfter(logStart), c.log);
  }
}

TEST_F(ListModeDescriptionTest, ReadForDescriptionReportsInOnePass) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  const std::string data = PathOf("scan.ilm");
  // Trues/Prompts is the mean over records with positive counts: (4 - 0.9) / 4 = 0.775 and (7 -
  // 0.9) / 7 = 0.8714 average to 82.32 %. Both thresholds keep these two records, hence the same
  // figure. The mean number of LORs at threshold 2 is (2 + 0) / 2 = 1, where Describe expects 3 /
  // 2 = 1.5. The last console digits differ from those of Describe because the sums are rounded
  // differently.
  const ReportCase cases[] = {
      {"threshold 0", 0.0f,
       ReportLines(data, "3 (Null: 1 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.9000000358 | Total random: 1.800000072", "82.32142787", "6.262727261",
                   "1.666666627 | ECF: 1.5 | Mean number of contributing LORs: 1"),
       ReportLines(data, "3 (Null: 1 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.9 | Total random: 1.8", "82.3214", "6.26273",
                   "1.66667 | ECF: 1.5 | Mean number of contributing LORs: 1")},
      {"threshold 2 counts LORs of the selected records only", 2.0f,
       ReportLines(data, "2 (Null: 0 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.6000000238 | Total random: 1.200000048", "82.32142787", "7.694545269",
                   "1.25 | ECF: 1.5 | Mean number of contributing LORs: 1"),
       ReportLines(data, "2 (Null: 0 | Positive: 2 | Negative: 0)", "11 | Positive counts: 11",
                   "0.6 | Total random: 1.2", "82.3214", "7.69455",
                   "1.25 | ECF: 1.5 | Mean number of contributing LORs: 1")},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = HeaderRead(header);
    const std::size_t logStart = Lines(Log()).size();
    const Captured captured = Capture([&] { EXPECT_EQ(file->ReadForDescription(c.threshold), 0); });
    EXPECT_EQ(Lines(captured.out), c.console);
    EXPECT_EQ(LogLinesAfter(logStart), c.log);
    // The pass leaves the object as it was after the header: no events and no tallies.
    EXPECT_FALSE(file->IsLoaded());
    EXPECT_EQ(file->GetTotalPrompts(), 0);
  }
}

TEST_F(ListModeDescriptionTest, ListModeFilesHaveNoNullOrPositiveCounts) {
  const std::string header = MakeFile(kListModeRecords, false, true);
  auto file = Loaded(header);
  std::istringstream input;
  Captured captured = Capture([&] { EXPECT_EQ(file->Describe(0.0f, input), 0); });
  std::vector<std::string> lines = Lines(captured.out);
  ASSERT_EQ(lines.size(), 8u);
  // For list-mode input all five events are expected under Negative, prompts included, and the
  // total counts are the 3 prompts.
  EXPECT_EQ(lines[3], "  --> Number of events: 5 (Null: 0 | Positive: 0 | Negative: 5)");
  EXPECT_EQ(lines[4], "  --> Total counts: 3 | Positive counts: 0");
  captured = Capture([&] { EXPECT_EQ(file->ReadForDescription(0.0f), 0); });
  lines = Lines(captured.out);
  ASSERT_EQ(lines.size(), 9u);
  // Searching backwards from position 0 makes rfind a test for the start of the line. No record
  // has positive counts here, so the mean is 0/0; the sign of a printed NaN varies, hence the
  // search for "nan" only.
  EXPECT_EQ(lines[6].rfind("  --> Trues/Prompts: ", 0), 0u);
  EXPECT_TRUE(Contains(lines[6], "nan")) << lines[6];
}

TEST_F(ListModeDescriptionTest, DescribeNeedsALoadedFile) {
  auto file = HeaderRead(MakeFile(kSinogramRecords, true, true));
  const Captured captured = Capture([&] { EXPECT_EQ(file->Describe(0.0f), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::Describe() -> Cannot describe the list-mode if not loaded as a whole !\n");
}

TEST_F(ListModeDescriptionTest, ReadForDescriptionStopsAtTheEndOfTheData) {
  auto file = HeaderRead(MakeFile(kSinogramRecords, true, true, 4));
  const Captured captured = Capture([&] { EXPECT_EQ(file->ReadForDescription(0.0f), 1); });
  EXPECT_EQ(captured.err, EndLine("ReadForDescription", 4, 4));
  // No report line may appear before the whole pass has succeeded.
  EXPECT_TRUE(captured.out.empty());
}

TEST_F(ListModeDescriptionTest, ConsoleKeepsTenDigitsAfterTheStatistics) {
  auto file = Loaded(MakeFile(kSinogramRecords, true, true));
  std::istringstream input;
  // The precision is process-wide and SetUp puts it at six, so this report is what raises it to
  // ten; its own output does not matter. At six digits, the rate checked below would read
  // 0.333333.
  Capture([&] { file->Describe(0.0f, input); });
  const oListModeEvent event(int16_t{1}, 0u, 1.0f / 3.0f, 0.0f, 1.0f, 0);
  const Captured captured = Capture([&] { event.Describe(false, false); });
  EXPECT_EQ(Lines(captured.out)[2], "Scatter rate (count/s): 0.3333333433 | Random rate (count/s): 0");
}

TEST_F(ListModeDescriptionTest, LaterLinesOnStandardOutputKeepTenDigits) {
  auto file = HeaderRead(MakeFile(kSinogramRecords, true, true));
  Capture([&] { EXPECT_EQ(file->ReadForDescription(0.0f), 0); });
  // A line of another subsystem, its number formatted through the message sink.
  const Captured captured = Capture([] {
    // The callable formats the number once per destination, with that destination's precision: ten
    // digits on the console after the report, six in the log.
    LogInfoNumbers([](int precision) { return "  --> Some value: " + FormatNumber(2.0 / 3.0, precision); });
  });
  EXPECT_EQ(Lines(captured.out), std::vector<std::string>{"  --> Some value: 0.6666666667"});
  EXPECT_EQ(Lines(Log()).back(), "  --> Some value: 0.666667");
}

TEST_F(ListModeDescriptionTest, ListingWaitsForOneCharacterPerEvent) {
  const std::string prompt = "=================================  Press enter see the event # ";
  const std::string promptEnd = "  =================================";
  struct Case {
    const char* name;
    int verbose;
    std::string input;
    std::string left;
    bool withLORs;
  };
  // Each of the three events takes one character, whatever it is: "abcd" leaves "d". When the
  // input runs out, as with "x", the listing goes on to the end without waiting.
  const Case cases[] = {
      {"verbose 2 without LOR lines", 2, "\n\n\nrest", "rest", false},
      {"verbose 4 with LOR lines", 4, "abcd", "d", true},
      {"input that ends goes on", 2, "x", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = MakeFile(kSinogramRecords, true, true);
    std::istringstream input(c.input);
    std::string log;
    const Captured captured = Capture([&] {
      auto file = Loaded(header, c.verbose);
      EXPECT_EQ(file->Describe(0.0f, input), 0);
    });
    std::string left;
    // A null delimiter, which does not occur in the input, makes getline take everything left,
    // line breaks included.
    std::getline(input, left, '\0');
    EXPECT_EQ(left, c.left);
    // Events are numbered from 1 while times start at 0, so event 3 shows 20 ms. No line break
    // follows the prompt, because the user's Enter key normally supplies it.
    for (int e = 1; e <= 3; ++e)
      EXPECT_TRUE(Contains(captured.out, prompt + std::to_string(e) + promptEnd + "Time (msec): " +
                                             std::to_string(10 * (e - 1)) + "\n"))
          << e;
    EXPECT_TRUE(Contains(captured.out, "Counts: 4 | Number of contributing LORs: 2\n"));
    EXPECT_EQ(Contains(captured.out, "  --> LOR 2 | ACF: 3 | crystal ID1: 1 | crystal ID2: 1\n"), c.withLORs)
        << captured.out;
    EXPECT_TRUE(Contains(captured.out, "Mean ACF: 2\n"));
    EXPECT_FALSE(Contains(Log(), "Press enter"));
    EXPECT_FALSE(Contains(Log(), "Time (msec)"));
  }
}

TEST_F(ListModeDescriptionTest, ListingReadsStandardInput) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  std::istringstream piped("\n\n\nleft");
  // Without a stream argument Describe reads std::cin, so its buffer is swapped for the prepared
  // text. It must be put back before `piped` goes out of scope, or std::cin would point to a
  // destroyed buffer.
  std::streambuf* const previous = std::cin.rdbuf(piped.rdbuf());
  const Captured captured = Capture([&] {
    auto file = Loaded(header, 2);
    EXPECT_EQ(file->Describe(0.0f), 0);
  });
  std::cin.rdbuf(previous);
  EXPECT_TRUE(Contains(captured.out, "Press enter see the event # 3  ================================="));
  std::string left;
  std::getline(piped, left);
  EXPECT_EQ(left, "left");
}

TEST_F(ListModeDescriptionTest, NoListingAtVerboseOne) {
  const std::string header = MakeFile(kSinogramRecords, true, true);
  std::unique_ptr<oListModeFile> file;
  // Loading has its own capture, so the first line checked below comes from Describe and not from
  // construction or header reading.
  Capture([&] { file = Loaded(header, 1); });
  std::istringstream input("abc");
  const Captured captured = Capture([&] {
    EXPECT_EQ(file->Describe(0.0f, input), 0);
    // Destroying the object here keeps its verbose lines inside the capture.
    file.reset();
  });
  EXPECT_FALSE(Contains(captured.out, "Press enter"));
  EXPECT_EQ(Lines(captured.out)[0], "oListModeFile::Describe() -> Analyze global content ...");
  // The first character is still there, so the listing took nothing from the input.
  EXPECT_EQ(input.get(), 'a');
}

}  // namespace
}  // namespace listmode_test
