/*
 * Takes an input reader from a header path to a filled sinogram array. A reader gets its keys
 * through ReadHeaderFile, sizes the array with AllocateSinogramArray, then fills it with
 * ReadSinogramDataOfHeader, which takes the expected count from the array's shape and so relies on
 * the sizing having succeeded. The functions that return a status log their own error line before
 * returning 1, so a caller only has to pass the failure on.
 */
#include "oDataReading.hh"

#include <cstdio>
#include <fstream>
#include <limits>

#include "oHeaderText.hh"
#include "oMessage.hh"
#include "oPieceReading.hh"

bool FitsInt32Count(int64_t a, int64_t b, int64_t c, int64_t d, int32_t& product) {
  // Each factor is a 32-bit count, so every partial product is checked before
  // the next multiplication can leave the 64-bit range.
  if (a == 0 || b == 0 || c == 0 || d == 0) {
    // Zero is settled before multiplying, since 70000 x 70000 x 0 x 1 would otherwise be refused
    // at 4,900,000,000 although its product is 0.
    product = 0;
    return true;
  }
  const int64_t lowest = std::numeric_limits<int32_t>::min();
  const int64_t highest = std::numeric_limits<int32_t>::max();
  int64_t value = a;
  for (int64_t factor : {b, c, d}) {
    value *= factor;
    // Stopping early is right for positive counts, as further factors cannot shrink the product.
    // 100 x 621 x 168 x 400 passes 62,100 and 10,432,800, then fails at 4,173,120,000. On false,
    // product keeps its old value.
    if (value < lowest || value > highest) return false;
  }
  product = static_cast<int32_t>(value);
  return true;
}

// For example, 50000 x 50000 = 2,500,000,000 comes back as -1,794,967,296. Unlike FitsInt32Count,
// nothing tells the caller that the value wrapped.
int32_t WrapInt32Product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}

int AllocateSinogramArray(const std::string& method, const std::string& name, oSinogramArray& array, int nbFrames,
                          int nbSinograms, int nbViews, int nbRadialElements) {
  const std::string dimensions = "[" + std::to_string(nbFrames) + ";" + std::to_string(nbSinograms) + ";" +
                                 std::to_string(nbViews) + ";" + std::to_string(nbRadialElements) + "]";
  int32_t product = 0;
  // Only the yes or no matters here; ReadSinogramDataOfHeader computes the product again from the
  // array's shape.
  if (!FitsInt32Count(nbFrames, nbSinograms, nbViews, nbRadialElements, product)) {
    LogError("***** oSinoModeCreation::" + method + "() -> Dimensions " + dimensions + " of the " + name +
             " exceed the 32-bit value count !");
    return 1;
  }
  if (array.Allocate(nbFrames, nbSinograms, nbViews, nbRadialElements, false) != 0) {
    LogError("***** oSinoModeCreation::" + method + "() -> Not enough memory for the " + name + " " + dimensions +
             " !");
    return 1;
  }
  return 0;
}

oFileHandle OpenDataFile(const std::string& missingStart, const std::string& dataPath) {
  oFileHandle data(std::fopen(dataPath.c_str(), "rb"));
  // missingStart has to end with the opening quote of the path, because only the closing one is
  // added.
  if (data == nullptr) LogError(missingStart + dataPath + "' is missing or corrupted !");
  return data;
}

int ReadSinogramDataFile(const oDataFileTexts& texts, const std::string& dataPath, oSinogramArray& array,
                         int32_t expected, int verbose, int nbThreads) {
  oFileHandle data = OpenDataFile(texts.missingDataStart, dataPath);
  if (data == nullptr) return 1;
  if (verbose > 1) LogInfo(texts.readingStart + dataPath + "' ...");
  // The request is for the array's own size, not for expected, so an expected count that differs
  // from that size ends in the short-data error even when the file is long enough.
  const int32_t read = ReadFloatValuesInPieces(data.get(), dataPath, array.Data(), array.GetNbValues(), nbThreads);
  data.reset();
  // After a short file the rest of the array stays unset and untouched: a
  // header that claims far more values than its file holds costs no memory
  // beyond what was read, and a failed reader's array is never read.
  if (read != expected) {
    LogError(ShortDataMessage(texts.method, expected, dataPath, read));
    return 1;
  }
  return 0;
}

int ReadSinogramDataOfHeader(const oDataFileTexts& texts, const std::string& headerPath,
                             const std::string& dataFileName, oSinogramArray& array, int verbose, int nbThreads) {
  int32_t expected = 0;
  // The result can be ignored because AllocateSinogramArray already accepted this shape; for a
  // product out of range, expected would stay 0.
  FitsInt32Count(array.GetNbFrames(), array.GetNbSinograms(), array.GetNbViews(), array.GetNbRadialElements(),
                 expected);
  return ReadSinogramDataFile(texts, ResolveDataFilePath(headerPath, dataFileName), array, expected, verbose,
                              nbThreads);
}

int ReadHeaderFile(const std::string& headerPath, const std::string& missingHeaderStart, int verbose,
                   const oHeaderKeysParser& parseKeys, int& count) {
  std::ifstream header(headerPath);
  if (!header.is_open()) {
    LogError(missingHeaderStart + headerPath + "' is missing or corrupted !");
    return 1;
  }
  if (verbose > 1) LogInfo("  --> Reading header file '" + headerPath + "' ...");
  // The count is handed back without being judged: a header lacking keys still returns 0, and the
  // caller must compare the count with what it requires.
  count = parseKeys(header);
  header.close();
  return 0;
}
