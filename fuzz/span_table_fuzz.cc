// Fuzz target: the input is a span table file, read by
// oTableMct::ReadSpanTable for the mCT scanner model.
#include <cstddef>
#include <cstdint>

#include "oFuzzSupport.hh"
#include "oScanner.hh"
#include "oTableMct.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static oScanner* scanner = new oScanner("mct", 0);
  WriteFuzzFile("span.table", data, size);
  oTableMct table(scanner, 2);
  if (table.ReadSpanTable(FuzzPath("span.table")) != 0) return 0;
  // The lookups of the conversion, over everything the file gave.
  uint32_t ring1 = 0;
  uint32_t ring2 = 0;
  for (int sino = 0; sino < table.nbSinograms; ++sino)
    for (int k = 0; k < table.GetNbRingPairsBySinoIndex(sino); ++k) {
      table.GetRingPairBySinoIndex(sino, k, ring1, ring2);
      table.GetSinoIndexFromRingPair(ring1, ring2);
    }
  return 0;
}
