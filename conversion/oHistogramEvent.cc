/*
 * Serialises list-mode events into two packed binary layouts, a histogram event and an Idrovan
 * record, and counts the items that reached the file. An encoder lays the fields out in a byte
 * buffer, then a write method passes those bytes to fwrite. A complete write returns the expected
 * item count, and a short one is walked field by field to find how many items fit. The size, count
 * and encoding functions describe the same field order, so a change to one layout must be made in
 * all of them.
 */
#include "oHistogramEvent.hh"

#include <cstring>

// Padding entries that bring an event up to maxLines: with equalNbLORs, maxLines 4 and 1 LOR give
// 3. An event already at or above maxLines gets none and is not cut.
int32_t FillCount(const oEventLayout& layout, int32_t nbLORs) {
  if (!layout.equalNbLORs || layout.maxLines <= nbLORs) return 0;
  return layout.maxLines - nbLORs;
}

// Bytes of one event. With all three optional fields, scatter, 1 TOF bin, 2 LORs and no padding: 4
// + 12 + 8 + 2 + 16 = 42.
int64_t HistogramEventSize(const oEventLayout& layout, int32_t nbLORs) {
  const int64_t optional = 4 * (int64_t{layout.hasACF} + layout.hasRandoms + layout.hasNormalization);
  const int64_t slots = int64_t{layout.nbTOFBins} * (layout.hasScatter ? 8 : 4);
  return 4 + optional + slots + 2 + 8 * (int64_t{nbLORs} + FillCount(layout, nbLORs));
}

// The 5 covers the time, the three optional fields and the LOR count. Optional fields count even
// when the layout omits them, so this is not the number of fields stored.
int32_t HistogramExpectedCount(const oEventLayout& layout, int32_t nbLORs) {
  return 5 + layout.nbTOFBins + (layout.hasScatter ? layout.nbTOFBins : 0) +
         2 * (nbLORs + FillCount(layout, nbLORs));
}

// The 20 fixed bytes are two 2-byte and four 4-byte fields; each LOR or dummy adds two IDs and a
// factor, 12 bytes. Two LORs without padding give 44.
int64_t IdrovanRecordSize(const oEventLayout& layout, int32_t nbLORs) {
  return 20 + 12 * (int64_t{nbLORs} + FillCount(layout, nbLORs));
}

int32_t IdrovanExpectedCount(const oEventLayout& layout, int32_t nbLORs) {
  return 6 + 3 * (nbLORs + FillCount(layout, nbLORs));
}

namespace {

// Native byte order: both builds run on little-endian x86-64, which is the
// order of the file.
template <typename T>
inline unsigned char* Put(unsigned char* out, T value) {
  // Copying bytes avoids misaligned stores, since the 2-byte LOR count can leave later 4-byte
  // fields off their boundary. The width written is that of T, so a field's type fixes its place
  // in the file.
  std::memcpy(out, &value, sizeof(T));
  return out + sizeof(T);
}

// Adds one item per field of `width` bytes that lies wholly within the
// first bytesWritten bytes; `offset` walks the event.
struct ItemCounter {
  int64_t bytesWritten;
  int64_t offset = 0;
  int32_t items = 0;
  void Field(int64_t width) {
    // The offset advances even past the end, so no field after a cut one is counted: with 6 bytes
    // written, two 4-byte fields give 1 item.
    offset += width;
    if (offset <= bytesWritten) ++items;
  }
};

}  // namespace

int32_t HistogramWrittenCount(const oEventLayout& layout, int32_t nbLORs, int64_t bytesWritten) {
  ItemCounter counter{bytesWritten};
  counter.Field(4);
  for (bool present : {layout.hasACF, layout.hasRandoms, layout.hasNormalization}) {
    if (present) {
      counter.Field(4);
    } else {
      // An absent field takes no bytes but still counts, which keeps a full walk equal to
      // HistogramExpectedCount.
      ++counter.items;
    }
  }
  for (int32_t slot = 0; slot < layout.nbTOFBins; ++slot) {
    counter.Field(4);
    if (layout.hasScatter) counter.Field(4);
  }
  counter.Field(2);
  const int32_t pairs = nbLORs + FillCount(layout, nbLORs);
  for (int32_t p = 0; p < 2 * pairs; ++p) counter.Field(4);
  return counter.items;
}

int32_t IdrovanWrittenCount(const oEventLayout& layout, int32_t nbLORs, int64_t bytesWritten) {
  ItemCounter counter{bytesWritten};
  counter.Field(2);
  for (int f = 0; f < 4; ++f) counter.Field(4);
  counter.Field(2);
  const int32_t lors = nbLORs + FillCount(layout, nbLORs);
  for (int32_t p = 0; p < 3 * lors; ++p) counter.Field(4);
  return counter.items;
}

oEventWriter::oEventWriter(std::FILE* file, const oEventLayout& layout) : file_(file), layout_(layout) {
  tofOrder_.resize(layout.nbTOFBins > 0 ? layout.nbTOFBins : 0);
  for (int32_t k = 0; k < layout.nbTOFBins; ++k) tofOrder_[k] = TofSlotSource(k, layout.nbTOFBins);
  // Room for at least 100 LORs, even when maxLines is smaller. Events written through buffer_ must
  // not hold more LORs than this.
  const int32_t lines = layout.maxLines > 100 ? layout.maxLines : 100;
  const int64_t largest = HistogramEventSize(layout, lines) > IdrovanRecordSize(layout, lines)
                              ? HistogramEventSize(layout, lines)
                              : IdrovanRecordSize(layout, lines);
  buffer_.resize(static_cast<size_t>(largest));
}

// The caller provides HistogramEventSize bytes at begin. Only layout_ and tofOrder_ are read, so
// buffer_ is left alone unless it is passed in.
size_t oEventWriter::EncodeHistogramEvent(const oHistogramEventValues& event, unsigned char* begin) const {
  unsigned char* out = begin;
  out = Put(out, event.timeMs);
  if (layout_.hasACF) out = Put(out, event.acf);
  if (layout_.hasRandoms) out = Put(out, event.randomRate);
  if (layout_.hasNormalization) out = Put(out, event.normalization);
  for (int32_t slot = 0; slot < layout_.nbTOFBins; ++slot) {
    // File slots follow tofOrder_, while the event's arrays are indexed by TOF bin.
    const int32_t tofBin = tofOrder_[slot];
    out = Put(out, event.counts[tofBin]);
    if (layout_.hasScatter) out = Put(out, event.scatterRates[tofBin]);
  }
  // Stores the real LOR count without padding, so a reader can tell the pairs from the zeros after
  // them. It must fit in 16 bits.
  out = Put(out, static_cast<uint16_t>(event.nbLORs));
  for (int32_t l = 0; l < event.nbLORs; ++l) {
    out = Put(out, event.crystalID1[l]);
    out = Put(out, event.crystalID2[l]);
  }
  const int32_t fill = FillCount(layout_, event.nbLORs);
  std::memset(out, 0, static_cast<size_t>(fill) * 8);
  out += static_cast<size_t>(fill) * 8;
  return static_cast<size_t>(out - begin);
}

int32_t oEventWriter::WriteEncodedHistogramEvent(const unsigned char* bytes, size_t size, int32_t nbLORs) {
  // An element size of 1 makes fwrite return bytes, which the short-write walk needs.
  const size_t written = std::fwrite(bytes, 1, size, file_);
  if (written == size) return HistogramExpectedCount(layout_, nbLORs);
  return HistogramWrittenCount(layout_, nbLORs, static_cast<int64_t>(written));
}

// Reuses buffer_ for each event, so calls on one writer must not overlap.
int32_t oEventWriter::WriteHistogramEvent(const oHistogramEventValues& event) {
  const size_t size = EncodeHistogramEvent(event, buffer_.data());
  return WriteEncodedHistogramEvent(buffer_.data(), size, event.nbLORs);
}

size_t oEventWriter::EncodeIdrovanRecord(const oIdrovanRecordValues& record, unsigned char* begin) const {
  unsigned char* out = begin;
  out = Put(out, record.counts);
  out = Put(out, record.timeMs);
  out = Put(out, record.scatterRate);
  out = Put(out, record.randomRate);
  out = Put(out, record.normalization);
  out = Put(out, static_cast<uint16_t>(record.nbLORs));
  for (int32_t l = 0; l < record.nbLORs; ++l) {
    out = Put(out, record.crystalID1[l]);
    out = Put(out, record.crystalID2[l]);
    out = Put(out, record.acf[l]);
  }
  const int32_t dummies = FillCount(layout_, record.nbLORs);
  // Dummies have the width of a real LOR entry, with zero IDs and a factor of -1, so records
  // padded to maxLines have equal size.
  for (int32_t l = 0; l < dummies; ++l) {
    out = Put(out, uint32_t{0});
    out = Put(out, uint32_t{0});
    out = Put(out, -1.0f);
  }
  return static_cast<size_t>(out - begin);
}

// nbLORs must be the count the bytes were encoded with, because the item count is derived from it
// and not from the bytes.
int32_t oEventWriter::WriteEncodedIdrovanRecord(const unsigned char* bytes, size_t size, int32_t nbLORs) {
  const size_t written = std::fwrite(bytes, 1, size, file_);
  if (written == size) return IdrovanExpectedCount(layout_, nbLORs);
  return IdrovanWrittenCount(layout_, nbLORs, static_cast<int64_t>(written));
}

int32_t oEventWriter::WriteIdrovanRecord(const oIdrovanRecordValues& record) {
  const size_t size = EncodeIdrovanRecord(record, buffer_.data());
  return WriteEncodedIdrovanRecord(buffer_.data(), size, record.nbLORs);
}
