/*
 * Checks how an event is serialized, filled, resized and printed. The serialization tests build
 * events with EventWith, write them through a real file and compare the bytes read back with a
 * record assembled separately from LorsOf values, so both helpers must produce the same numbers. A
 * record is 20 bytes of fixed fields followed by 12 bytes for each LOR, with dummy LORs filling it
 * up when an equal size is asked for. The other tests look at slot handling and at the exact text
 * sent to the console, the error stream and the log.
 */
#include "oListModeEvent.hh"

#include <cmath>
#include <cstdio>

#include "ListModeTestSupport.hh"

namespace listmode_test {
namespace {

class ListModeEventTest : public ListModeTest {
 protected:
  // The bytes that WriteEvent puts into a fresh file, and its result.
  std::string Written(const oListModeEvent& event, bool equal, uint16_t max, int* result = nullptr) {
    // Opening with "wb" truncates the file, so repeated calls within one test never see bytes of
    // an earlier event.
    const fs::path path = dir / "event.ilm";
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    const int status = event.WriteEvent(file, equal, max);
    // Closing flushes the buffered bytes; reading the file before this could return an incomplete
    // record.
    std::fclose(file);
    if (result != nullptr) *result = status;
    return ReadBytes(path);
  }
};

// LOR k gets crystals 100+k and 200+k and ACF 1.5+k, so slot 2 holds 102, 202 and 3.5. Distinct
// values make a swapped slot or field show up. LorsOf must follow the same formula.
std::unique_ptr<oListModeEvent> EventWith(uint16_t nbLORs) {
  auto event = std::make_unique<oListModeEvent>(int16_t{7}, 1234u, 0.5f, 0.25f, 2.0f, nbLORs);
  for (uint16_t k = 0; k < nbLORs; ++k) event->AddLOR(k, 100u + k, 200u + k, 1.5f + k);
  return event;
}

std::vector<Lor> LorsOf(uint16_t nbLORs) {
  std::vector<Lor> lors;
  for (uint16_t k = 0; k < nbLORs; ++k) lors.push_back({100u + k, 200u + k, 1.5f + k});
  return lors;
}

// With equal set, the record is filled up to max LORs: 3 LORs and a maximum of 12 need 9 dummies,
// giving 20 + 12 * 12 = 164 bytes. Without it, 3 LORs take 20 + 3 * 12 = 56 bytes.
TEST_F(ListModeEventTest, RecordBytesFollowTheLayout) {
  struct Case {
    const char* name;
    uint16_t nbLORs;
    bool equal;
    uint16_t max;
    std::size_t size;
    int dummies;
  };
  const Case cases[] = {
      {"no LOR, plain", 0, false, 12, 20, 0},
      {"no LOR, equal to 12", 0, true, 12, 164, 12},
      {"3 LORs, plain", 3, false, 12, 56, 0},
      {"3 LORs, equal to 12", 3, true, 12, 164, 9},
      {"3 LORs, equal to 3", 3, true, 3, 56, 0},
      {"12 LORs, plain", 12, false, 12, 164, 0},
      {"12 LORs, equal to 12", 12, true, 12, 164, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    const std::string bytes = Written(*EventWith(c.nbLORs), c.equal, c.max, &result);
    EXPECT_EQ(result, 0);
    // This has to be an ASSERT, because the substr below subtracts 12 from the size and would wrap
    // around on a shorter record.
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes, RecordBytes(7, 1234u, 0.5f, 0.25f, 2.0f, LorsOf(c.nbLORs), c.dummies));
    if (c.dummies > 0) {
      // A dummy LOR is two zero crystal IDs and an ACF of -1, which is 0xBF800000 stored low byte
      // first. The explicit length is needed since the literal starts with zero bytes.
      const std::string dummy("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\xBF", 12);
      EXPECT_EQ(bytes.substr(bytes.size() - 12), dummy);
    }
  }
}

// Uses literal bytes rather than RecordBytes, so a mistake shared by the writer and that helper
// would still be caught. Each byte of the time and of the first crystal ID differs, which exposes
// any reordering.
TEST_F(ListModeEventTest, FieldsArePackedLittleEndian) {
  oListModeEvent event(int16_t{-2}, 0x01020304u, 1.0f, -1.0f, 0.0f, 1);
  event.AddLOR(0, 0x0A0B0C0Du, 5u, 2.0f);
  const std::string expected(
      "\xFE\xFF"
      "\x04\x03\x02\x01"
      "\x00\x00\x80\x3F"
      "\x00\x00\x80\xBF"
      "\x00\x00\x00\x00"
      "\x01\x00"
      "\x0D\x0C\x0B\x0A"
      "\x05\x00\x00\x00"
      "\x00\x00\x00\x40",
      32);
  // The maximum of 0 is below the single LOR, yet the write goes through because equal is false.
  EXPECT_EQ(Written(event, false, 0), expected);
}

TEST_F(ListModeEventTest, FailedWriteIsCountedAndReported) {
  const fs::path path = dir / "read_only.ilm";
  // The file must exist before it can be opened with "rb".
  WriteBytes(path, "");
  // A handle opened for reading refuses every write.
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* name;
    uint16_t nbLORs;
    bool equal;
    uint16_t max;
    const char* line;
  };
  // The number in brackets counts values, not bytes: 6 fixed fields for an empty event, and 6 + 3
  // * 12 = 42 for 3 LORs filled up to 12, so dummies are included.
  const Case cases[] = {
      {"plain", 0, false, 12,
       "***** oListModeEvent::WriteEvent() -> Failed to write all data (6) for given event (0 written) !"},
      {"equal", 3, true, 12,
       "***** oListModeEvent::WriteEvent() -> Failed to write all data (42) for given event (0 written) !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = 0;
    const Captured captured = Capture([&] { result = EventWith(c.nbLORs)->WriteEvent(file, c.equal, c.max); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(captured.err, std::string(c.line) + "\n");
    EXPECT_TRUE(Contains(Log(), c.line));
  }
  std::fclose(file);
}

// The maximum is checked before anything is written, so the refused event leaves an empty file
// instead of a truncated record.
TEST_F(ListModeEventTest, MaximumBelowTheEventsLORsIsRefused) {
  int result = 0;
  std::string bytes;
  const Captured captured = Capture([&] { bytes = Written(*EventWith(5), true, 3, &result); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(captured.err,
            "***** oListModeEvent::WriteEvent() -> Maximum number of lors (3) is below the number of lors of the "
            "event (5) !\n");
  // Without equal number of LORs the maximum plays no part.
  EXPECT_EQ(Written(*EventWith(5), false, 3, &result).size(), 80u);
  EXPECT_EQ(result, 0);
}

// The one-argument constructor only makes room and leaves the LOR count at 0, while the full
// constructor sets both count and room.
TEST_F(ListModeEventTest, ConstructorsSetFieldsAndRoom) {
  oListModeEvent empty(12);
  EXPECT_EQ(empty.GetCounts(), 0);
  EXPECT_EQ(empty.GetTimeMs(), 0u);
  EXPECT_EQ(empty.GetScatterRate(), 0.0f);
  EXPECT_EQ(empty.GetRandomRate(), 0.0f);
  EXPECT_EQ(empty.GetNormalizationFactor(), 0.0f);
  EXPECT_EQ(empty.GetNbLORs(), 0);
  EXPECT_EQ(empty.GetCapacity(), 12u);
  empty.AddLOR(0, 1u, 2u, 3.0f);
  // AddLOR fills a slot without raising the count; a caller that starts from an empty event must
  // set the count separately.
  EXPECT_EQ(empty.GetNbLORs(), 0);
  EXPECT_EQ(empty.GetCrystalID1(0), 1u);
  EXPECT_EQ(empty.GetCrystalID2(0), 2u);
  EXPECT_EQ(empty.GetACF(0), 3.0f);

  oListModeEvent fields(int16_t{-3}, 99u, 1.0f, 2.0f, 3.0f, 4);
  EXPECT_EQ(fields.GetCounts(), -3);
  EXPECT_EQ(fields.GetTimeMs(), 99u);
  EXPECT_EQ(fields.GetNbLORs(), 4);
  EXPECT_EQ(fields.GetCapacity(), 4u);
}

// Slots are counted from 0, so index 2 is the first one outside a room of 2. The call reports the
// error and leaves the capacity alone.
TEST_F(ListModeEventTest, AddLORBeyondTheRoomIsRefused) {
  oListModeEvent event(2);
  const Captured captured = Capture([&] { event.AddLOR(2, 1u, 1u, 1.0f); });
  EXPECT_EQ(captured.err, "***** oListModeEvent::AddLOR() -> LOR slot (2) beyond the room of the event (2 lors) !\n");
  EXPECT_EQ(event.GetCapacity(), 2u);
}

// ChangeNbLORs moves count and capacity together, in both directions. Growing from 3 to 5 keeps
// slot 2 (crystal 102), and shrinking to 1 keeps slot 0.
TEST_F(ListModeEventTest, ChangeNbLORsKeepsTheRemainingSlots) {
  auto event = EventWith(3);
  event->ChangeNbLORs(5);
  EXPECT_EQ(event->GetNbLORs(), 5);
  EXPECT_EQ(event->GetCapacity(), 5u);
  EXPECT_EQ(event->GetCrystalID1(2), 102u);
  event->ChangeNbLORs(1);
  EXPECT_EQ(event->GetNbLORs(), 1);
  EXPECT_EQ(event->GetCapacity(), 1u);
  EXPECT_EQ(event->GetCrystalID2(0), 200u);
  EXPECT_EQ(event->GetACF(0), 1.5f);
}

// Outside counts mode only a count of 0 reads as delayed; the other case shows that -1 is a
// prompt. The mean ACF of two LORs is (1.5 + 2.5) / 2 = 2, and it is printed even when the LORs
// themselves are not listed.
TEST_F(ListModeEventTest, DescribePrintsTheEventOnTheConsoleOnly) {
  struct Case {
    const char* name;
    int16_t counts;
    uint16_t nbLORs;
    bool countsMode;
    bool withLORs;
    int precision;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"delayed, no LOR", 0, 0, false, false, 6,
       {"Time (msec): 1234", "Type: delayed | Number of contributing LORs: 0",
        "Scatter rate (count/s): 0.5 | Random rate (count/s): 0.25", "Normalization factor: 2", "Mean ACF: "}},
      {"negative count is a prompt", -1, 2, false, false, 6,
       {"Time (msec): 1234", "Type: prompt | Number of contributing LORs: 2",
        "Scatter rate (count/s): 0.5 | Random rate (count/s): 0.25", "Normalization factor: 2", "Mean ACF: 2"}},
      {"counts mode with LORs", 9, 2, true, true, 6,
       {"Time (msec): 1234", "Counts: 9 | Number of contributing LORs: 2",
        "Scatter rate (count/s): 0.5 | Random rate (count/s): 0.25", "Normalization factor: 2",
        "  --> LOR 1 | ACF: 1.5 | crystal ID1: 100 | crystal ID2: 200",
        "  --> LOR 2 | ACF: 2.5 | crystal ID1: 101 | crystal ID2: 201", "Mean ACF: 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oListModeEvent event(c.counts, 1234u, 0.5f, 0.25f, 2.0f, c.nbLORs);
    for (uint16_t k = 0; k < c.nbLORs; ++k) event.AddLOR(k, 100u + k, 200u + k, 1.5f + k);
    // The log is compared with its earlier content, which proves that Describe adds nothing to it.
    const std::string before = Log();
    const Captured captured = Capture([&] { event.Describe(c.countsMode, c.withLORs); });
    const std::vector<std::string> lines = Lines(captured.out);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]);
    // The last line is compared by its beginning only, because the mean of an event without LORs
    // has no fixed text.
    EXPECT_EQ(lines.back().rfind(c.lines.back(), 0), 0u) << lines.back();
    EXPECT_TRUE(captured.err.empty());
    EXPECT_EQ(Log(), before);
  }
}

// Zero divided by zero may print as "nan" or "-nan" depending on the platform, hence the search
// for the substring. Asking for LORs adds no line here, so the mean stays the fifth.
TEST_F(ListModeEventTest, MeanACFOfAnEventWithoutLORIsNotANumber) {
  oListModeEvent event(int16_t{1}, 0u, 0.0f, 0.0f, 1.0f, 0);
  const Captured captured = Capture([&] { event.Describe(false, true); });
  const std::vector<std::string> lines = Lines(captured.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(Contains(lines[4], "nan")) << lines[4];
  EXPECT_EQ(lines[4].rfind("Mean ACF: ", 0), 0u);
}

// Precision means significant digits: one third as a float shows as 0.333333 with 6 and as
// 0.3333333433 with 10, where the rounding of the float becomes visible.
TEST_F(ListModeEventTest, DescribeFollowsTheConsolePrecision) {
  oListModeEvent event(int16_t{1}, 0u, 1.0f / 3.0f, 0.0f, 1.0f, 0);
  Captured captured = Capture([&] { event.Describe(false, false); });
  EXPECT_EQ(Lines(captured.out)[2], "Scatter rate (count/s): 0.333333 | Random rate (count/s): 0");
  SetConsolePrecision(10);
  captured = Capture([&] { event.Describe(false, false); });
  EXPECT_EQ(Lines(captured.out)[2], "Scatter rate (count/s): 0.3333333433 | Random rate (count/s): 0");
}

}  // namespace
}  // namespace listmode_test
