// Fuzz target: the input is list-mode data (records back to back) under a
// fixed header; the first byte chooses the header (span, mashing, equal number
// of LORs), the rest is the data file. Every record reader runs over it:
// sequential and random access per thread, loading the whole file and the
// one-pass statistics.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oFuzzSupport.hh"
#include "oListModeFile.hh"

namespace {

std::string Header(uint8_t choice, std::size_t dataSize) {
  const int spans[] = {11, 1, 3, 0};
  const int span = spans[choice & 3];
  const int mashing = (choice >> 2) & 3;
  const bool isEqual = (choice & 16) != 0;
  const bool isSinogram = (choice & 32) != 0;
  // Claim more records than the data may hold now and then.
  const std::size_t nbRecords = (choice & 64) ? dataSize : dataSize / 20;
  return "List-mode := records.ilm\n"
         "Nb events := " + std::to_string(nbRecords) + "\n"
         "Start time (sec) := 0\n"
         "Stop time (sec) := 10\n"
         "Input := " + std::string(isSinogram ? "sinogram" : "list-mode") + "\n"
         "Span := " + std::to_string(span) + "\n"
         "MaxRingDiff := 49\n"
         "Mashing := " + std::to_string(mashing) + "\n"
         "ECF := 1\n"
         "Isotope := F-18\n"
         "Equal number of LORs := " + std::string(isEqual ? "YES" : "NO") + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  WriteFuzzFile("records.ilm.hdr", Header(data[0], size - 1));
  WriteFuzzFile("records.ilm", data + 1, size - 1);
  {
    oListModeFile file(FuzzPath("records.ilm.hdr"), 2);
    if (file.ReadListModeHeader() != 0) return 0;
    if (file.OpenListMode(3) == 0) {
      for (int i = 0; i < 64; ++i)
        if (file.ReturnNextEvent(0) == nullptr) break;
      for (int64_t index : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{-1}, int64_t{1} << 40, INT64_MAX})
        file.ReadEvent(index, 1);
      file.GetEvent(0, 2);
      file.CloseListMode();
    }
  }
  {
    oListModeFile file(FuzzPath("records.ilm.hdr"), 2);
    if (file.ReadListModeHeader() != 0) return 0;
    if (file.ReadListMode() == 0) file.GetEvent(0, 0);
  }
  {
    oListModeFile file(FuzzPath("records.ilm.hdr"), 1);
    if (file.ReadListModeHeader() != 0) return 0;
    file.ReadForDescription(1.0f);
  }
  return 0;
}
