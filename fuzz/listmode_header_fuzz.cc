// Fuzz target: the input is a list-mode header, read by
// oListModeFile::ReadListModeHeader; a header that is accepted is then opened
// and its data file (data.s, read as records) read record by record.
#include <cstddef>
#include <cstdint>

#include "oFuzzSupport.hh"
#include "oListModeFile.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzDataFiles();
  WriteFuzzFile("listmode.ilm.hdr", data, size);
  oListModeFile file(FuzzPath("listmode.ilm.hdr"), 2);
  if (file.ReadListModeHeader() != 0) return 0;
  if (file.OpenListMode(2) != 0) return 0;
  for (int i = 0; i < 8; ++i)
    if (file.ReturnNextEvent(0) == nullptr) break;
  file.ReadEvent(3, 1);
  file.GetEvent(1, 1);
  file.CloseListMode();
  return 0;
}
