/*
 * Fixes the binary layout of histogram events and Idrovan records byte by byte, together with the
 * sizes and item counts computed for them. Most tests fill an EventInput, send it through an
 * oEventWriter into a scratch file and read the bytes back in file order with a ByteReader. An
 * item count has one unit per field written, plus one for each of the ACF, randoms and
 * normalization fields that the layout leaves out, so the expected count does not depend on which
 * of those three are present. The last test ties the planned sizes to what the encoder produces.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "VelqorTestSupport.hh"
#include "oHistogramEvent.hh"
#include "oRunProgram.hh"

namespace {

// Owns the arrays that its values member points into, so it must outlive each write that uses
// values. A copy would still point into the arrays of the object it was copied from. The contents
// tell their origin: 100 + b is a count of TOF bin b, 0.5 + b its scatter rate, and 1000 + l and
// 2000 + l are the two crystals of LOR l.
struct EventInput {
  std::vector<float> counts;
  std::vector<float> scatter;
  std::vector<uint32_t> id1;
  std::vector<uint32_t> id2;
  oHistogramEventValues values;

  EventInput(int nbTOFBins, int nbLORs) {
    for (int b = 0; b < nbTOFBins; ++b) {
      counts.push_back(100.0f + b);
      scatter.push_back(0.5f + b);
    }
    for (int l = 0; l < nbLORs; ++l) {
      id1.push_back(1000 + l);
      id2.push_back(2000 + l);
    }
    values.timeMs = 599999;
    values.acf = 2.5f;
    values.randomRate = 0.05f;
    values.normalization = 1.25f;
    // The pointers are taken only after the vectors are filled, because push_back may move the
    // elements to new memory.
    values.counts = counts.data();
    values.scatterRates = scatter.data();
    values.nbLORs = nbLORs;
    values.crystalID1 = id1.data();
    values.crystalID2 = id2.data();
  }
};

// Writes events through a writer into a scratch file and returns the bytes.
struct WrittenEvents {
  std::string bytes;
  // Holds what the write calls returned, in call order, so that a test can compare item counts
  // along with the bytes.
  std::vector<int32_t> counts;
};

// Gives the body a writer on a new binary file and returns the bytes together with the counts the
// body collected. The body decides which kind of event it writes, so histogram events and Idrovan
// records share this path.
template <typename Body>
WrittenEvents WriteWith(const oEventLayout& layout, Body body) {
  ScratchFolder folder("velqor_event");
  const std::filesystem::path file = folder / "events.bin";
  WrittenEvents result;
  // Binary mode matters: in text mode Windows would put a carriage return before each byte of
  // value 10 and shift the fields after it.
  std::FILE* out = std::fopen(file.string().c_str(), "wb");
  // ASSERT_NE would not compile here, since a fatal check returns without a value and this
  // function returns WrittenEvents.
  EXPECT_NE(out, nullptr);
  {
    oEventWriter writer(out, layout);
    body(writer, result.counts);
  }
  // Closing comes before reading back, because stdio may hold the last bytes in its buffer until
  // then.
  std::fclose(out);
  result.bytes = ReadWholeFile(file);
  return result;
}

// The four flags are all bool, so the compiler does not notice a swapped pair. Their order is ACF,
// randoms, normalization, scatter, the order used at every call. With equalNbLORs set, events with
// fewer than 12 LORs are filled up to 12.
oEventLayout MctLayout(bool acf, bool randoms, bool normalization, bool scatter) {
  oEventLayout layout;
  layout.hasACF = acf;
  layout.hasRandoms = randoms;
  layout.hasNormalization = normalization;
  layout.hasScatter = scatter;
  layout.nbTOFBins = 13;
  layout.maxLines = 12;
  layout.equalNbLORs = true;
  return layout;
}

}  // namespace

TEST(HistogramEvent, SizeAndExpectedCountFollowTheFields) {
  struct Case {
    const char* name;
    oEventLayout layout;
    int32_t nbLORs;
    int64_t size;
    int32_t expected;
  };
  // Without the fill, 4 LORs take 4 * 8 = 32 bytes instead of 96, which gives 154 bytes instead of
  // 218.
  oEventLayout unequal = MctLayout(true, true, true, true);
  unequal.equalNbLORs = false;
  // The first case adds up as 4 bytes of time, 12 of corrections, 13 * 8 of counts and scatter
  // rates, 2 of nbLORs and 12 * 8 of crystal pairs, 218 in all. Its items are 1 + 3 + 26 + 1 + 24
  // = 55. Leaving out ACF, randoms or normalization saves 4 bytes but no item, while leaving out
  // scatter also takes 13 items away.
  const Case cases[] = {
      {"all four corrections", MctLayout(true, true, true, true), 12, 218, 55},
      {"all four, 4 LORs, filled", MctLayout(true, true, true, true), 4, 218, 55},
      {"normalization alone", MctLayout(false, false, true, false), 2, 158, 42},
      {"without any correction field", MctLayout(false, false, false, false), 2, 154, 42},
      {"attenuation and normalization", MctLayout(true, false, true, false), 12, 162, 42},
      {"scatter only adds a rate per slot", MctLayout(false, false, true, true), 12, 210, 55},
      {"no fill without equal LORs", unequal, 4, 4 + 12 + 104 + 2 + 32, 5 + 26 + 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistogramEventSize(c.layout, c.nbLORs), c.size) << c.name;
    EXPECT_EQ(HistogramExpectedCount(c.layout, c.nbLORs), c.expected) << c.name;
  }
}

TEST(HistogramEvent, FieldsInFileOrderWithTofSlotsAndFillPairs) {
  const oEventLayout layout = MctLayout(true, true, true, true);
  // Four LORs in a layout of 12 leave 8 pairs to fill, which are the 16 zero words read at the
  // end.
  EventInput input(13, 4);
  const WrittenEvents written =
      WriteWith(layout, [&](oEventWriter& w, std::vector<int32_t>& c) { c.push_back(w.WriteHistogramEvent(input.values)); });
  // Fatal, so that the reader is not sent through a record of the wrong length.
  ASSERT_EQ(written.bytes.size(), 218u);
  EXPECT_EQ(written.counts[0], 55);
  ByteReader reader(written.bytes);
  EXPECT_EQ(reader.Next<uint32_t>(), 599999u);
  EXPECT_EQ(reader.Next<float>(), 2.5f);
  EXPECT_EQ(reader.Next<float>(), 0.05f);
  EXPECT_EQ(reader.Next<float>(), 1.25f);
  // Entry k is the input bin stored in slot k. Count and scatter rate alternate within each slot
  // rather than forming two separate arrays.
  const int order[13] = {11, 9, 7, 5, 3, 1, 0, 2, 4, 6, 8, 10, 12};
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(reader.Next<float>(), 100.0f + order[k]) << "slot " << k;
    EXPECT_EQ(reader.Next<float>(), 0.5f + order[k]) << "slot " << k;
  }
  EXPECT_EQ(reader.Next<uint16_t>(), 4);
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(reader.Next<uint32_t>(), 1000u + l);
    EXPECT_EQ(reader.Next<uint32_t>(), 2000u + l);
  }
  for (int f = 0; f < 16; ++f) EXPECT_EQ(reader.Next<uint32_t>(), 0u) << "fill " << f;
  // Shows that the reads above account for every byte of the event.
  EXPECT_EQ(reader.offset(), 218u);
}

TEST(HistogramEvent, OptionalFieldsAreLeftOut) {
  // Normalization alone: time, factor, 13 counts in a row, nbLORs, 12 pairs.
  const oEventLayout layout = MctLayout(false, false, true, false);
  EventInput input(13, 12);
  const WrittenEvents written =
      WriteWith(layout, [&](oEventWriter& w, std::vector<int32_t>& c) { c.push_back(w.WriteHistogramEvent(input.values)); });
  ASSERT_EQ(written.bytes.size(), 158u);
  EXPECT_EQ(written.counts[0], 42);
  ByteReader reader(written.bytes);
  EXPECT_EQ(reader.Next<uint32_t>(), 599999u);
  EXPECT_EQ(reader.Next<float>(), 1.25f);
  // The first slot holds bin 11, hence 100 + 11, and the second holds bin 9. A placeholder for an
  // absent correction or scatter rate would push these values out of place.
  EXPECT_EQ(reader.Next<float>(), 111.0f);
  EXPECT_EQ(reader.Next<float>(), 109.0f);
}

TEST(HistogramEvent, EachCorrectionFieldAlone) {
  struct Case {
    const char* name;
    oEventLayout layout;
    float secondField;
  };
  const Case cases[] = {
      {"ACF only", MctLayout(true, false, false, false), 2.5f},
      {"random rate only", MctLayout(false, true, false, false), 0.05f},
      {"normalization only", MctLayout(false, false, true, false), 1.25f},
  };
  // Size and item count are the same for all three cases, so only the value after the time tells
  // which correction was written. The 111 after it shows that no second correction follows.
  for (const Case& c : cases) {
    EventInput input(13, 1);
    const WrittenEvents written = WriteWith(
        c.layout, [&](oEventWriter& w, std::vector<int32_t>& n) { n.push_back(w.WriteHistogramEvent(input.values)); });
    ASSERT_EQ(written.bytes.size(), 158u) << c.name;
    EXPECT_EQ(written.counts[0], 42) << c.name;
    ByteReader reader(written.bytes);
    reader.Next<uint32_t>();
    EXPECT_EQ(reader.Next<float>(), c.secondField) << c.name;
    EXPECT_EQ(reader.Next<float>(), 111.0f) << c.name;
  }
}

TEST(HistogramEvent, TofSlotsForFourAndOneBins) {
  struct Case {
    int nbTOFBins;
    std::vector<float> slots;
  };
  // With four bins the slots take bins 2, 0, 1 and 3, so the counts start at 102. With one bin the
  // order is trivial.
  const Case cases[] = {{4, {102.0f, 100.0f, 101.0f, 103.0f}}, {1, {100.0f}}};
  for (const Case& c : cases) {
    oEventLayout layout = MctLayout(false, false, false, false);
    layout.nbTOFBins = c.nbTOFBins;
    EventInput input(c.nbTOFBins, 12);
    const WrittenEvents written = WriteWith(
        layout, [&](oEventWriter& w, std::vector<int32_t>& n) { n.push_back(w.WriteHistogramEvent(input.values)); });
    ByteReader reader(written.bytes);
    reader.Next<uint32_t>();
    for (float expected : c.slots) EXPECT_EQ(reader.Next<float>(), expected) << c.nbTOFBins << " TOF bins";
    // Finding nbLORs right after the slots shows that no slot was added or dropped.
    EXPECT_EQ(reader.Next<uint16_t>(), 12);
  }
}

TEST(HistogramEvent, TwelveLorsNeedNoFill) {
  const oEventLayout layout = MctLayout(false, false, true, false);
  EventInput input(13, 12);
  const WrittenEvents written =
      WriteWith(layout, [&](oEventWriter& w, std::vector<int32_t>& c) { c.push_back(w.WriteHistogramEvent(input.values)); });
  ASSERT_EQ(written.bytes.size(), 158u);
  ByteReader reader(written.bytes);
  // Skips 15 words of 4 bytes: the time, the normalization factor and 13 counts.
  for (int f = 0; f < 15; ++f) reader.Next<uint32_t>();
  EXPECT_EQ(reader.Next<uint16_t>(), 12);
  EXPECT_EQ(reader.Next<uint32_t>(), 1000u);
  // The 12 pairs hold 24 IDs. One was read above and 22 are skipped here, so the next is the
  // second crystal of the last LOR, 2000 + 11.
  for (int l = 0; l < 22; ++l) reader.Next<uint32_t>();
  EXPECT_EQ(reader.Next<uint32_t>(), 2011u);
}

TEST(HistogramEvent, FailedWriteReportsTheItemsWritten) {
  // A stream opened for reading accepts no byte: only the three absent
  // correction fields count.
  ScratchFolder folder("velqor_event_fail");
  const std::filesystem::path file = folder / "readonly.bin";
  // The file has to exist, even if empty, because opening it with "rb" would fail otherwise.
  WriteWholeFile(file, "");
  struct Case {
    const char* name;
    oEventLayout layout;
    int32_t expectedWritten;
  };
  const Case cases[] = {
      {"all corrections", MctLayout(true, true, true, true), 0},
      {"normalization alone", MctLayout(false, false, true, false), 2},
  };
  for (const Case& c : cases) {
    std::FILE* in = std::fopen(file.string().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    oEventWriter writer(in, c.layout);
    EventInput input(13, 3);
    const int32_t written = writer.WriteHistogramEvent(input.values);
    EXPECT_EQ(written, c.expectedWritten) << c.name;
    // A caller sees the failure by this difference: 2 items against 42, or 0 against 55. The count
    // returned is therefore not zero for every failed write.
    EXPECT_NE(written, HistogramExpectedCount(c.layout, 3)) << c.name;
    std::fclose(in);
  }
}

// A write that stops inside an event counts the fields written whole, in
// file order, plus 1 for each correction field the event does not carry. The
// byte ends of an event with every correction and 3 LORs (filled to 12
// pairs): time 4, ACF 8, randoms 12, normalization 16, 13 slots of counts and
// scatter rate 120, nbLORs 122, then 24 crystal IDs of 4 bytes to 218.
TEST(HistogramEvent, PartialWriteCountsTheWholeFieldsWritten) {
  struct Case {
    const char* name;
    oEventLayout layout;
    int64_t bytesWritten;
    int32_t expectedItems;
  };
  const oEventLayout all = MctLayout(true, true, true, true);
  const oEventLayout normalizationAlone = MctLayout(false, false, true, false);
  // For 119 bytes, the first 16 hold 4 items, 12 full slots up to byte 112 hold 24, and the count
  // of the last slot ends at 116, which makes 29. The scatter rate cut off at 119 is not counted.
  // With normalization alone, 62 bytes hold 16 whole fields, and the two absent corrections raise
  // that to 18.
  const Case cases[] = {
      {"nothing written", all, 0, 0},
      {"inside the time", all, 3, 0},
      {"the time", all, 4, 1},
      {"the four first fields", all, 16, 4},
      {"inside the last scatter rate", all, 119, 29},
      {"every TOF slot", all, 120, 30},
      {"inside nbLORs", all, 121, 30},
      {"nbLORs", all, 122, 31},
      {"the first crystal ID", all, 126, 32},
      {"inside the last fill pair", all, 217, 54},
      {"the whole event", all, 218, 55},
      // Time 4, normalization 8, 13 counts 60, nbLORs 62, pairs to 158.
      {"only the absent fields count", normalizationAlone, 0, 2},
      {"normalization alone: the factor", normalizationAlone, 8, 4},
      {"normalization alone: nbLORs", normalizationAlone, 62, 18},
      {"normalization alone: the whole event", normalizationAlone, 158, 42},
  };
  for (const Case& c : cases) EXPECT_EQ(HistogramWrittenCount(c.layout, 3, c.bytesWritten), c.expectedItems) << c.name;
}

// The same for an Idrovan record of 3 LORs (filled to 12): counts 2, time 6,
// scatter rate 10, randoms rate 14, normalization 18, nbLORs 20, then 12
// times crystal ID, crystal ID and ACF of 4 bytes each, to 164.
TEST(IdrovanRecord, PartialWriteCountsTheWholeFieldsWritten) {
  const oEventLayout layout = MctLayout(true, true, true, true);
  // Past byte 20 each 4 bytes add one item to the first 6: 163 bytes give 6 + 143 / 4 = 6 + 35 =
  // 41, with the unfinished last ACF left out.
  const struct {
    int64_t bytesWritten;
    int32_t expectedItems;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {18, 5}, {19, 5}, {20, 6}, {24, 7}, {163, 41}, {164, 42}};
  for (const auto& c : cases)
    EXPECT_EQ(IdrovanWrittenCount(layout, 3, c.bytesWritten), c.expectedItems) << c.bytesWritten << " bytes";
}

TEST(IdrovanRecord, FieldsLorsAndDummies) {
  oEventLayout layout = MctLayout(true, true, true, true);
  std::vector<uint32_t> id1 = {5, 6, 7};
  std::vector<uint32_t> id2 = {8, 9, 10};
  // Here the ACF belongs to each LOR and is stored after its two crystal IDs, unlike the single
  // ACF of a histogram event.
  std::vector<float> acf = {1.5f, 1.25f, 1.0f};
  oIdrovanRecordValues record;
  // A negative count checks that the field is written as a signed 16-bit number.
  record.counts = -3;
  record.timeMs = 42;
  record.scatterRate = 0.25f;
  record.randomRate = 0.125f;
  record.normalization = 2.0f;
  record.nbLORs = 3;
  record.crystalID1 = id1.data();
  record.crystalID2 = id2.data();
  record.acf = acf.data();
  const WrittenEvents written =
      WriteWith(layout, [&](oEventWriter& w, std::vector<int32_t>& c) { c.push_back(w.WriteIdrovanRecord(record)); });
  // The fixed part takes 20 bytes and the 12 LORs take 12 bytes each, so 20 + 144 = 164. The items
  // are 6 + 12 * 3 = 42.
  ASSERT_EQ(written.bytes.size(), 164u);
  EXPECT_EQ(written.counts[0], 42);
  EXPECT_EQ(IdrovanExpectedCount(layout, 3), 42);
  ByteReader reader(written.bytes);
  EXPECT_EQ(reader.Next<int16_t>(), -3);
  EXPECT_EQ(reader.Next<uint32_t>(), 42u);
  EXPECT_EQ(reader.Next<float>(), 0.25f);
  EXPECT_EQ(reader.Next<float>(), 0.125f);
  EXPECT_EQ(reader.Next<float>(), 2.0f);
  EXPECT_EQ(reader.Next<uint16_t>(), 3);
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(reader.Next<uint32_t>(), id1[l]);
    EXPECT_EQ(reader.Next<uint32_t>(), id2[l]);
    EXPECT_EQ(reader.Next<float>(), acf[l]);
  }
  // The last of the 12 entries starts at 20 + 11 * 12 = 152. A fill entry has two zero IDs and an
  // ACF of -1, stored with the lowest byte first as 00 00 80 bf. The explicit length 12 is needed
  // because the string would otherwise end at its first zero byte.
  const std::string lastDummy = written.bytes.substr(152);
  EXPECT_EQ(lastDummy, std::string("\0\0\0\0\0\0\0\0\0\0\x80\xbf", 12));

  // With no LORs and no fill only the fixed part is left: 20 bytes and 6 items.
  layout.equalNbLORs = false;
  EXPECT_EQ(IdrovanRecordSize(layout, 0), 20);
  EXPECT_EQ(IdrovanExpectedCount(layout, 0), 6);
}

TEST(TofOrder, CentralBinsOutwards) {
  struct Case {
    int32_t nbTOFBins;
    std::vector<int32_t> expected;
  };
  // The order starts at the last bin but one, goes down in steps of two, then takes the remaining
  // bins upwards to the last one. For 13 bins that is 11 down to 1, then 0 up to 12, with bin 0 in
  // the middle slot.
  const Case cases[] = {
      {13, {11, 9, 7, 5, 3, 1, 0, 2, 4, 6, 8, 10, 12}},
      {4, {2, 0, 1, 3}},
      {1, {0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> order;
    for (int32_t k = 0; k < c.nbTOFBins; ++k) order.push_back(TofSlotSource(k, c.nbTOFBins));
    EXPECT_EQ(order, c.expected) << c.nbTOFBins << " TOF bins";
  }
}

// The size that plans a chunk's place (EventSize) is the size the encoder
// gives, for every mix of corrections, both outputs, filled or not, and a
// few LOR counts.
TEST(EventSize, EqualsTheEncodedSizeForEveryMix) {
  struct Case {
    const char* name;
    bool equalNbLORs;
    int32_t nbLORs;
  };
  const Case cases[] = {
      {"filled, 1 LOR", true, 1},   {"filled, 4 LORs", true, 4},   {"filled, 12 LORs", true, 12},
      {"unfilled, 1 LOR", false, 1}, {"unfilled, 7 LORs", false, 7}, {"unfilled, 12 LORs", false, 12},
  };
  // Twelve entries cover the largest LOR count in the cases, so the encoder can read one ACF for
  // each LOR.
  std::vector<float> acf(12, 1.5f);
  for (const Case& c : cases) {
    for (int mix = 0; mix < 16; ++mix) {
      // Each bit of mix switches one correction, so 0 to 15 covers all combinations: mix 5 has ACF
      // and normalization, for example.
      oEventLayout layout = MctLayout((mix & 1) != 0, (mix & 2) != 0, (mix & 4) != 0, (mix & 8) != 0);
      layout.equalNbLORs = c.equalNbLORs;
      // No stream is needed, because only the encoding methods are called and they write into the
      // buffer given to them.
      oEventWriter writer(nullptr, layout);
      // One buffer serves both encodings, so LargestSize has to cover the histogram event as well
      // as the Idrovan record.
      std::vector<unsigned char> out(writer.LargestSize());
      EventInput input(13, c.nbLORs);
      EXPECT_EQ(static_cast<int64_t>(writer.EncodeHistogramEvent(input.values, out.data())),
                EventSize(layout, true, c.nbLORs))
          << c.name << ", mix " << mix;
      // The second argument of EventSize selects the output, true for histogram events and false
      // for Idrovan records. Each result is also held against the size function of that output, so
      // the two ways of computing a size cannot drift apart.
      EXPECT_EQ(EventSize(layout, true, c.nbLORs), HistogramEventSize(layout, c.nbLORs)) << c.name;
      oIdrovanRecordValues record;
      record.nbLORs = c.nbLORs;
      record.crystalID1 = input.id1.data();
      record.crystalID2 = input.id2.data();
      record.acf = acf.data();
      EXPECT_EQ(static_cast<int64_t>(writer.EncodeIdrovanRecord(record, out.data())),
                EventSize(layout, false, c.nbLORs))
          << c.name << ", mix " << mix;
      EXPECT_EQ(EventSize(layout, false, c.nbLORs), IdrovanRecordSize(layout, c.nbLORs)) << c.name;
    }
  }
}
