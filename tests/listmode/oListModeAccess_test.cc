/*
 * Checks how oListModeFile hands out records through per-thread handles, in sequence and by index,
 * and how it answers reads that cannot succeed. The fixture writes a data file and its header,
 * reads the header, then opens one handle per thread; the order matters, since opening before the
 * header is read is refused. A record's content follows from its index alone, so ExpectRecord can
 * rebuild what a read should yield without looking at the bytes. Many checks compare the whole
 * error line, so rewording a message breaks them.
 */
#include <functional>
#include <thread>

#include "ListModeTestSupport.hh"
#include "oListModeFile.hh"

namespace listmode_test {
namespace {

// Span 11 and mashing 2: at most 12 LORs per record, 164 bytes with equal
// number of LORs.
const int kMaxLORs = 12;

// Record r has r % 4 LORs, counts r + 1, time 1000 + r; its LORs are
// (10r + k, 20r + k, 1 + k).
std::vector<Lor> LorsOfRecord(int r) {
  std::vector<Lor> lors;
  // The remainder makes the LOR counts cycle through 0, 1, 2 and 3. Record 7 has three: (70, 140,
  // 1), (71, 141, 2) and (72, 142, 3). ACFs start at 1, so no real LOR looks like a dummy, whose
  // ACF is -1.
  for (int k = 0; k < r % 4; ++k)
    lors.push_back({static_cast<uint32_t>(10 * r + k), static_cast<uint32_t>(20 * r + k), 1.0f + k});
  return lors;
}

std::string RecordOf(int r, bool equal) {
  const std::vector<Lor> lors = LorsOfRecord(r);
  // Record 5 has one LOR: plain, it takes 20 + 12 = 32 bytes; with 11 dummies it takes 20 + 12 *
  // 12 = 164. The rates are multiples of 0.25, which float holds exactly at this size, so
  // ExpectRecord can compare for equality.
  return RecordBytes(static_cast<int16_t>(r + 1), 1000u + r, 0.5f * r, 0.25f * r, 1.0f + r, lors,
                     equal ? kMaxLORs - static_cast<int>(lors.size()) : 0);
}

class ListModeAccessTest : public ListModeTest {
 protected:
  // A header and a data file of nbRecords records (plus extra raw bytes);
  // the header announces `announced` records (nbRecords when negative).
  std::string MakeFile(int nbRecords, bool equal, const std::string& extra = "", int64_t announced = -1) {
    std::string bytes;
    for (int r = 0; r < nbRecords; ++r) bytes += RecordOf(r, equal);
    // Each call rewrites the same scan.ilm, so a file object from an earlier call must have
    // finished its reads.
    WriteBytes(dir / "scan.ilm", bytes + extra);
    const std::string header = PathOf("scan.ilm.hdr");
    oListModeFile writer("unused", 0);
    // A record passed in `extra` has to be counted in `announced`, because nbRecords covers the
    // generated ones only.
    writer.WriteCustomHeader(header, "scan.ilm", announced < 0 ? nbRecords : announced, 0.0f, 10.0f, 11, 49, 2,
                             1.0f, "F18", true, equal);
    return header;
  }

  // ASSERT needs a function that returns void, so a failure here is only recorded and the object
  // is still returned.
  std::unique_ptr<oListModeFile> Opened(const std::string& header, int threads, int verbose = 0) {
    auto file = std::make_unique<oListModeFile>(header, verbose);
    EXPECT_EQ(file->ReadListModeHeader(), 0);
    EXPECT_EQ(file->OpenListMode(threads), 0);
    return file;
  }
};

// A failed ASSERT leaves this helper, not the calling test. The two used here prevent a null
// dereference and a LOR loop that runs past what the event holds.
void ExpectRecord(const oListModeEvent* event, int r) {
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetCounts(), r + 1);
  EXPECT_EQ(event->GetTimeMs(), 1000u + r);
  EXPECT_EQ(event->GetScatterRate(), 0.5f * r);
  EXPECT_EQ(event->GetRandomRate(), 0.25f * r);
  EXPECT_EQ(event->GetNormalizationFactor(), 1.0f + r);
  const std::vector<Lor> lors = LorsOfRecord(r);
  ASSERT_EQ(event->GetNbLORs(), lors.size());
  for (uint16_t k = 0; k < lors.size(); ++k) {
    EXPECT_EQ(event->GetCrystalID1(k), lors[k].id1);
    EXPECT_EQ(event->GetCrystalID2(k), lors[k].id2);
    EXPECT_EQ(event->GetACF(k), lors[k].acf);
  }
}

TEST_F(ListModeAccessTest, SequentialReadingFollowsRecordsUpToTheEnd) {
  struct Case {
    const char* name;
    bool equal;
  };
  const Case cases[] = {{"equal number of LORs skips the dummies", true},
                        {"plain records of different lengths", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The six plain records take 20, 32, 44, 56, 20 and 32 bytes, so the LOR count of each decides
    // where the next one begins. The padded ones all take 164.
    auto file = Opened(MakeFile(6, c.equal), 2);
    for (int r = 0; r < 6; ++r) ExpectRecord(file->ReturnNextEvent(1), r);
    oListModeEvent* past = nullptr;
    const Captured captured = Capture([&] { past = file->ReturnNextEvent(1); });
    EXPECT_EQ(past, nullptr);
    EXPECT_EQ(captured.err,
              "***** oListModeFile::ReturnNextEvent() -> Reach end of list-mode unexpectively for thread 1 !\n");
    // The handle stays open: thread 1 can still seek.
    if (c.equal) {
      // The offset is the index times the fixed record size, here 2 * 164 = 328, so this is tried
      // on the padded file only.
      EXPECT_EQ(file->ReadEvent(2, 1), 0);
    }
  }
}

TEST_F(ListModeAccessTest, ThreadsKeepTheirOwnPositions) {
  auto file = Opened(MakeFile(8, true), 4);
  EXPECT_EQ(file->GetNbThreads(), 4);
  ExpectRecord(file->ReturnNextEvent(0), 0);
  // The seek on thread 2 must move neither thread 0, which goes on with record 1, nor thread 3,
  // whose first read gives record 0.
  ASSERT_EQ(file->ReadEvent(5, 2), 0);
  ExpectRecord(file->GetEvent(5, 2), 5);
  ExpectRecord(file->ReturnNextEvent(0), 1);
  ExpectRecord(file->ReturnNextEvent(3), 0);
  ExpectRecord(file->GetEvent(7, 0), 7);
}

TEST_F(ListModeAccessTest, ThreadsReadAtTheSameTime) {
  const int records = 200;
  auto file = Opened(MakeFile(records, true), 4);
  // Each worker writes its own slot only, so no lock is needed; the main thread reads the slots
  // after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int r = 0; r < records; ++r) {
        // Even threads read in order, odd ones jump backwards by index.
        const int index = t % 2 == 0 ? r : records - 1 - r;
        const oListModeEvent* event = t % 2 == 0 ? file->ReturnNextEvent(t) : file->GetEvent(index, t);
        if (event == nullptr || event->GetTimeMs() != 1000u + index ||
            event->GetNbLORs() != LorsOfRecord(index).size())
          ++mismatches[t];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(ListModeAccessTest, RandomAccessPastTheEndClosesTheThreadsHandle) {
  auto file = Opened(MakeFile(3, true), 2);
  // Index 3 is the first past three records. The failure returns 1 and drops thread 1's handle, so
  // even the valid index 0 then fails.
  Captured captured = Capture([&] { EXPECT_EQ(file->ReadEvent(3, 1), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::ReadEvent() -> Reach end of list-mode unexpectively (event index: 3) for thread 1 !\n");
  captured = Capture([&] { EXPECT_EQ(file->ReadEvent(0, 1), 1); });
  EXPECT_EQ(captured.err,
            "***** oListModeFile::ReadEvent() -> Try to read an event while the list-mode was never opened !\n");
  // Thread 0 keeps its handle, so the close below still finds one open and returns 0.
  EXPECT_EQ(file->ReadEvent(2, 0), 0);
  EXPECT_EQ(file->CloseListMode(), 0);
}

TEST_F(ListModeAccessTest, SeekToANegativeIndexFails) {
  auto file = Opened(MakeFile(3, true), 1);
  int result = 0;
  // The offset is -1 * 164 = -164. A failed seek returns -1, whereas a missing handle or the end
  // of the data returns 1.
  const Captured captured = Capture([&] { result = file->ReadEvent(-1, 0); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(captured.err, "***** oListModeFile::ReadEvent() -> Failed to seek to the -1th event for thread 0 at file "
                          "position -164 !\n");
  Capture([&] { EXPECT_EQ(file->GetEvent(-1, 0), nullptr); });
  // The handle stays open.
  ExpectRecord(file->GetEvent(1, 0), 1);
}

TEST_F(ListModeAccessTest, IndexWhoseOffsetOverflowsIsRefused) {
  auto file = Opened(MakeFile(1, true), 1);
  int result = 0;
  // The index fits in 64 bits, but 164 times it is about 1.64 times INT64_MAX. Signed overflow is
  // undefined, so the range has to be checked before multiplying.
  const Captured captured = Capture([&] { result = file->ReadEvent(INT64_MAX / 100, 0); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(captured.err, "***** oListModeFile::ReadEvent() -> Failed to seek to the " +
                              std::to_string(INT64_MAX / 100) +
                              "th event for thread 0 at a file position beyond the 64-bit range !\n");
}

TEST_F(ListModeAccessTest, ReadsOnThreadsWithoutHandleAreRefused) {
  auto file = Opened(MakeFile(2, true), 2);
  const std::string readEvent =
      "***** oListModeFile::ReadEvent() -> Try to read an event while the list-mode was never opened !\n";
  const std::string nextEvent =
      "***** oListModeFile::ReturnNextEvent() -> Try to read an event while the list-mode was never opened !\n";
  struct Case {
    const char* name;
    int thread;
  };
  // Two handles serve threads 0 and 1, so these numbers lie just outside either end.
  const Case cases[] = {{"thread number -1", -1}, {"thread number past the last", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured captured = Capture([&] { EXPECT_EQ(file->ReadEvent(0, c.thread), 1); });
    EXPECT_EQ(captured.err, readEvent);
    captured = Capture([&] { EXPECT_EQ(file->ReturnNextEvent(c.thread), nullptr); });
    EXPECT_EQ(captured.err, nextEvent);
  }
  EXPECT_EQ(file->CloseListMode(), 0);
  // On a file that is not loaded, GetEvent reads through ReadEvent, hence that method's name in
  // the expected line.
  Captured captured = Capture([&] { EXPECT_EQ(file->GetEvent(0, 0), nullptr); });
  EXPECT_EQ(captured.err, readEvent);
}

TEST_F(ListModeAccessTest, RecordWithMoreLORsThanTheBufferIsRefused) {
  // The third record claims 13 LORs, one more than the header allows.
  std::vector<Lor> lors(13, Lor{1u, 2u, 1.0f});
  auto file = Opened(MakeFile(2, false, RecordBytes(1, 5u, 0.0f, 0.0f, 1.0f, lors), 3), 2);
  ExpectRecord(file->ReturnNextEvent(0), 0);
  ExpectRecord(file->ReturnNextEvent(0), 1);
  Captured captured = Capture([&] { EXPECT_EQ(file->ReturnNextEvent(0), nullptr); });
  EXPECT_EQ(captured.err, "***** oListModeFile::ReturnNextEvent() -> Number of lors of the event (13) exceeds the "
                          "maximum number of lors (12) for thread 0 !\n");
  // Random access needs records of equal size.
  auto equalFile = Opened(MakeFile(1, true, RecordBytes(1, 5u, 0.0f, 0.0f, 1.0f, lors), 2), 1);
  // Record 1 starts at byte 164, right after the padded record 0, and its LOR count of 13 exceeds
  // the 12 the buffer has room for.
  captured = Capture([&] { EXPECT_EQ(equalFile->ReadEvent(1, 0), 1); });
  EXPECT_EQ(captured.err, "***** oListModeFile::ReadEvent() -> Number of lors of the event (13) exceeds the maximum "
                          "number of lors (12) (event index: 1) for thread 0 !\n");
  // The buffer keeps a number of LORs that fits its room.
  ASSERT_EQ(equalFile->ReadEvent(0, 0), 0);
  captured = Capture([&] { EXPECT_EQ(equalFile->GetEvent(1, 0), nullptr); });
  EXPECT_FALSE(captured.err.empty());
}

TEST_F(ListModeAccessTest, OpenAndCloseReportTheirFailures) {
  struct Case {
    const char* name;
    std::function<int(oListModeFile&)> call;
    std::string line;
  };
  const std::string header = MakeFile(1, true);
  const Case unread[] = {
      {"open before the header", [](oListModeFile& f) { return f.OpenListMode(1); },
       "***** oListModeFile::OpenListMode() -> Must read the header file before reading the list-mode !"},
      {"close before the header", [](oListModeFile& f) { return f.CloseListMode(); },
       "***** oListModeFile::CloseListMode() -> Must read the header file before reading the list-mode !"},
  };
  for (const Case& c : unread) {
    SCOPED_TRACE(c.name);
    oListModeFile file(header, 0);
    const Captured captured = Capture([&] { EXPECT_EQ(c.call(file), 1); });
    EXPECT_EQ(captured.err, c.line + "\n");
  }
  oListModeFile file(header, 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  // With the header read but nothing opened, closing fails with a message of its own.
  Captured captured = Capture([&] { EXPECT_EQ(file.CloseListMode(), 1); });
  EXPECT_EQ(captured.err, "***** oListModeFile::CloseListMode() -> The list-mode file was never correctly opened !\n");
  fs::remove(dir / "scan.ilm");
  // One line is expected for three threads, so the missing file is reported once. The requested
  // thread count is kept although opening failed.
  captured = Capture([&] { EXPECT_EQ(file.OpenListMode(3), 1); });
  EXPECT_EQ(captured.err, "***** oListModeFile::OpenListMode() -> Input file '" + PathOf("scan.ilm") +
                              "' is missing or corrupted !\n");
  EXPECT_EQ(file.GetNbThreads(), 3);
}

TEST_F(ListModeAccessTest, SecondCloseFindsNothingOpen) {
  const std::string header = MakeFile(2, true);
  const std::string data = PathOf("scan.ilm");
  // The object lives and dies inside the capture, so its destructor line is included. The second
  // close prints its console line before failing; the destructor then adds no close line, since
  // nothing is open.
  const Captured captured = Capture([&] {
    auto file = Opened(header, 2, 1);
    EXPECT_EQ(file->CloseListMode(), 0);
    EXPECT_EQ(file->CloseListMode(), 1);
  });
  const std::vector<std::string> expected = {
      "oListModeFile::OpenListMode() -> Open list-mode file '" + data + "' ...",
      "oListModeFile::CloseListMode() -> Close list-mode file '" + data + "' ...",
      "oListModeFile::CloseListMode() -> Close list-mode file '" + data + "' ...",
      "oListModeFile::Destructor() -> Destroy this listmode"};
  std::vector<std::string> lines = Lines(captured.out);
  ASSERT_GE(lines.size(), 6u);
  // Six is the number of lines that construction and header reading print at verbose 1; it has to
  // follow any change there.
  lines.erase(lines.begin(), lines.begin() + 6);  // construction and header lines
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(captured.err,
            "***** oListModeFile::CloseListMode() -> The list-mode file was never correctly opened !\n");
}

TEST_F(ListModeAccessTest, DestructorClosesWhatIsStillOpen) {
  const std::string header = MakeFile(2, true);
  // The returned pointer is a temporary, destroyed at the end of the statement and so within the
  // capture. The destructor announces itself first and closes afterwards.
  const Captured captured = Capture([&] { Opened(header, 2, 1); });
  const std::vector<std::string> lines = Lines(captured.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "oListModeFile::Destructor() -> Destroy this listmode");
  EXPECT_EQ(lines.back(), "oListModeFile::CloseListMode() -> Close list-mode file '" + PathOf("scan.ilm") + "' ...");
  EXPECT_TRUE(captured.err.empty());
}

TEST_F(ListModeAccessTest, NoThreadsOpensNothing) {
  // Zero threads is a valid request: opening succeeds without any handle and closing returns 0,
  // unlike on a file that was never opened.
  auto file = Opened(MakeFile(1, true), 0);
  EXPECT_EQ(file->GetNbThreads(), 0);
  const Captured captured = Capture([&] { EXPECT_EQ(file->ReadEvent(0, 0), 1); });
  EXPECT_FALSE(captured.err.empty());
  EXPECT_EQ(file->CloseListMode(), 0);
}

TEST_F(ListModeAccessTest, GetEventOfALoadedFileReadsNoFile) {
  const std::string header = MakeFile(3, true);
  oListModeFile file(header, 0);
  ASSERT_EQ(file.ReadListModeHeader(), 0);
  ASSERT_EQ(file.ReadListMode(), 0);
  fs::remove(dir / "scan.ilm");
  // Thread 99 has no handle and the data file is gone, so the record can only come from memory.
  // Indexes outside 0 to 2 give null.
  ExpectRecord(file.GetEvent(2, 99), 2);
  EXPECT_EQ(file.GetEvent(3, 0), nullptr);
  EXPECT_EQ(file.GetEvent(-1, 0), nullptr);
}

}  // namespace
}  // namespace listmode_test
