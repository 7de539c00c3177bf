#include "oScanner.hh"

#include <gtest/gtest.h>

namespace {

TEST(oScannerTest, ConstructsTheMctModel) {
  oScanner scanner("mct", 0);
  EXPECT_EQ(scanner.scannerModelID, SCANNER_MODEL_MCT);
  EXPECT_EQ(scanner.nbCrystals, 32448);
}

}  // namespace
