#ifndef VELQOR_CONVERSION_OHISTOGRAMEVENT_HH
#define VELQOR_CONVERSION_OHISTOGRAMEVENT_HH

#include <cstdint>
#include <cstdio>
#include <vector>

// Sinogram TOF bin written in TOF slot k of an event with n TOF bins: the
// central bins outwards, odd ones first (11 9 7 5 3 1 0 2 4 ... 12 for 13).
inline int32_t TofSlotSource(int32_t slot, int32_t nbTOFBins) {
  return slot < nbTOFBins / 2 ? nbTOFBins - 2 - 2 * slot : 2 * slot + 1 - nbTOFBins;
}

// Which fields the events of one data file carry; fixed before the
// conversion starts, the same for every event.
struct oEventLayout {
  bool hasACF = false;
  bool hasRandoms = false;
  bool hasNormalization = false;
  bool hasScatter = false;
  int32_t nbTOFBins = 1;
  int32_t maxLines = 1;  // maximum number of lines per event
  bool equalNbLORs = true;
};

// The values of one histogram event, as the conversion computes them.
// counts and scatterRates are indexed by sinogram TOF bin; the encoder puts
// them in TOF output order.
struct oHistogramEventValues {
  uint32_t timeMs = 0;
  float acf = 1.0f;
  float randomRate = 0.0f;
  float normalization = 1.0f;
  const float* counts = nullptr;
  const float* scatterRates = nullptr;
  int32_t nbLORs = 0;
  const uint32_t* crystalID1 = nullptr;
  const uint32_t* crystalID2 = nullptr;
};

// The values of one Idrovan list-mode record of the conversion.
struct oIdrovanRecordValues {
  int16_t counts = 0;
  uint32_t timeMs = 0;
  float scatterRate = 0.0f;
  float randomRate = 0.0f;
  float normalization = 1.0f;
  int32_t nbLORs = 0;
  const uint32_t* crystalID1 = nullptr;
  const uint32_t* crystalID2 = nullptr;
  const float* acf = nullptr;  // one per LOR
};

// Number of fill pairs (or dummy LORs) after nbLORs real ones.
int32_t FillCount(const oEventLayout& layout, int32_t nbLORs);
// Size in bytes of a histogram event.
int64_t HistogramEventSize(const oEventLayout& layout, int32_t nbLORs);
// Item count the write check expects for a histogram event:
// 5 + T (+ T with scatter) + 2 x (nbLORs + fill pairs).
int32_t HistogramExpectedCount(const oEventLayout& layout, int32_t nbLORs);
// Size and expected item count of an Idrovan record: 20 + 12 x LORs and
// 6 + 3 x LORs, the dummy LORs included.
int64_t IdrovanRecordSize(const oEventLayout& layout, int32_t nbLORs);
int32_t IdrovanExpectedCount(const oEventLayout& layout, int32_t nbLORs);
// The item count that writing an event field by field would have added up
// when only its first bytesWritten bytes were accepted: one per field item
// written whole, in file order, plus (histogram events) one for each of the
// ACF, random rate and normalization fields that the layout leaves out.
int32_t HistogramWrittenCount(const oEventLayout& layout, int32_t nbLORs, int64_t bytesWritten);
int32_t IdrovanWrittenCount(const oEventLayout& layout, int32_t nbLORs, int64_t bytesWritten);
// The size of the event of one bin: a histogram event, or an Idrovan
// record when the output is not the histogram.
inline int64_t EventSize(const oEventLayout& layout, bool histogramOutput, int32_t nbLORs) {
  return histogramOutput ? HistogramEventSize(layout, nbLORs) : IdrovanRecordSize(layout, nbLORs);
}

// Writes the events of one thread into its part file. Each event is encoded
// into a buffer that the writer owns (sized once for the largest event) and
// handed to the file in one request, instead of one request per field. The
// count returned is what the field-by-field writing would have added up: one
// per field item completely written, plus one for each of the ACF, random
// rate and normalization fields that the layout leaves out; it equals the
// expected count exactly when the whole event was accepted.
// Not thread safe; one writer per thread. The file is not owned.
class oEventWriter {
 public:
  oEventWriter(std::FILE* file, const oEventLayout& layout);

  int32_t WriteHistogramEvent(const oHistogramEventValues& event);
  int32_t WriteIdrovanRecord(const oIdrovanRecordValues& record);

  // The same in two steps, for a caller that computes events in one order
  // and writes them in another: encode into `out` (room for LargestSize()
  // bytes) and get the size; later write those bytes with the item count
  // of the field-by-field writing.
  size_t EncodeHistogramEvent(const oHistogramEventValues& event, unsigned char* out) const;
  size_t EncodeIdrovanRecord(const oIdrovanRecordValues& record, unsigned char* out) const;
  int32_t WriteEncodedHistogramEvent(const unsigned char* bytes, size_t size, int32_t nbLORs);
  int32_t WriteEncodedIdrovanRecord(const unsigned char* bytes, size_t size, int32_t nbLORs);
  size_t LargestSize() const { return buffer_.size(); }

 private:
  std::FILE* file_;
  oEventLayout layout_;
  std::vector<int32_t> tofOrder_;
  std::vector<unsigned char> buffer_;
};

#endif
