// Inputs that the fuzz targets once crashed on, kept as regular cases: each
// must now end with its error line and status.
#include <gtest/gtest.h>

#include <string>

#include "VelqorTestSupport.hh"
#include "oListModeFile.hh"
#include "oRunProgram.hh"

namespace {

// Span and mashing whose maximum number of LORs fits 64 bits but whose
// event size (20 + 12 x that number) does not: the size must be refused
// before it is computed.
TEST(FuzzFindings, ListModeHeaderWithAnEventSizeBeyond64Bits) {
  oTestFolder folder;
  const std::string header = folder.File("overflow.ilm.hdr");
  WriteRawFile(header,
               "List-mode := overflow.ilm\n"
               "Nb events := 1\n"
               "Start time (sec) := 0\n"
               "Stop time (sec) := 10\n"
               "Span := 2147483647\n"
               "MaxRingDiff := 49\n"
               "Mashing := 2147483647\n"
               "ECF := 1\n"
               "Isotope := F-18\n"
               "Input := sinogram\n"
               "Equal number of LORs := YES\n");
  oListModeFile file(header, 0);
  oCapturedOutput output;
  const int status = file.ReadListModeHeader();
  output.Stop();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(HasLine(output.Err(), "***** oListModeFile::ReadListModeHeader() -> Span (2147483647) and mashing "
                                    "(2147483647) give an event size out of range in header file '" +
                                        header + "' !"))
      << output.Err();
}

}  // namespace
