#include "oHeaderReading.hh"

#include <fstream>
#include <limits>
#include <memory>

#include "oMessage.hh"
#include "oPieceReading.hh"

bool oHeaderLineReader::Next(std::string& line) {
  if (m_isFinished) return false;
  m_header.getline(m_buffer, HEADER_LINE_BUFFER_SIZE);
  // getline sets failbit for a line that does not fit the buffer, and eofbit
  // when the stream ends before a line end: both end the header.
  if (m_header.eof() || m_header.fail()) {
    m_isFinished = true;
    return false;
  }
  line.assign(m_buffer);
  return true;
}

namespace {

void RemoveCharacter(std::string& text, char character) {
  std::string::size_type kept = 0;
  for (char c : text) {
    if (c != character) text[kept++] = c;
  }
  text.resize(kept);
}

}  // namespace

std::string ExtractHeaderValue(const std::string& line, const char* key, int skip, oHeaderValueKind kind) {
  std::string value;
  if (skip == HEADER_SKIP_AFTER_EQUALS) {
    const std::string::size_type equals = line.find('=');
    value = equals == std::string::npos ? line : line.substr(equals + 1);
  } else {
    const std::string::size_type keyPosition = line.find(key);
    if (keyPosition != std::string::npos) {
      const std::string::size_type start = keyPosition + static_cast<std::string::size_type>(skip);
      if (start < line.size()) value = line.substr(start);
    }
  }
  if (kind == HEADER_VALUE_RAW) return value;
  RemoveCharacter(value, ' ');
  if (kind == HEADER_VALUE_NUMBER) return value;
  RemoveCharacter(value, '\r');
  if (kind == HEADER_VALUE_FILE_NAME) {
    const std::string::size_type backslash = value.rfind('\\');
    if (backslash != std::string::npos) value.erase(0, backslash + 1);
  }
  return value;
}

std::string CountedKeysMessage(const std::string& method, int required, const std::string& headerPath, int count) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to get all data (" + std::to_string(required) +
         ") in header file '" + headerPath + "' (actually found: " + std::to_string(count) + ") !";
}

std::string MissingKeysMessage(const std::string& method, const std::string& headerPath) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to get all data in header file '" + headerPath + "' !";
}

std::string ShortDataMessage(const std::string& method, int32_t expected, const std::string& dataPath, int32_t read) {
  return "***** oSinoModeCreation::" + method + "() -> Failed to read all data (" + std::to_string(expected) +
         ") in file '" + dataPath + "' (" + std::to_string(read) + " read) !";
}

std::string ResolveDataFilePath(const std::string& headerPath, const std::string& dataFileName) {
  const std::string::size_type slash = headerPath.rfind('/');
  if (slash == std::string::npos || (!dataFileName.empty() && dataFileName[0] == '/')) return dataFileName;
  return headerPath.substr(0, slash) + "/" + dataFileName;
}

bool FitsInt32Count(int64_t a, int64_t b, int64_t c, int64_t d, int32_t& product) {
  // Each factor is a 32-bit count, so every partial product is checked before
  // the next multiplication can leave the 64-bit range.
  if (a == 0 || b == 0 || c == 0 || d == 0) {
    product = 0;
    return true;
  }
  const int64_t lowest = std::numeric_limits<int32_t>::min();
  const int64_t highest = std::numeric_limits<int32_t>::max();
  int64_t value = a;
  for (int64_t factor : {b, c, d}) {
    value *= factor;
    if (value < lowest || value > highest) return false;
  }
  product = static_cast<int32_t>(value);
  return true;
}

int32_t ReadFloatValues(std::FILE* data, float* values, std::size_t nbValues) {
  // Blocks of 16 Mi values (64 MiB) keep each request well inside what every
  // C runtime handles in one call.
  const std::size_t blockSize = std::size_t(1) << 24;
  std::size_t total = 0;
  while (total < nbValues) {
    const std::size_t wanted = nbValues - total < blockSize ? nbValues - total : blockSize;
    const std::size_t obtained = std::fread(values + total, sizeof(float), wanted, data);
    total += obtained;
    if (obtained < wanted) break;
  }
  return static_cast<int32_t>(total);
}

int32_t WrapInt32Product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}

int AllocateSinogramArray(const std::string& method, const std::string& name, oSinogramArray& array, int nbFrames,
                          int nbSinograms, int nbViews, int nbRadialElements) {
  const std::string dimensions = "[" + std::to_string(nbFrames) + ";" + std::to_string(nbSinograms) + ";" +
                                 std::to_string(nbViews) + ";" + std::to_string(nbRadialElements) + "]";
  int32_t product = 0;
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

int ReadSinogramDataFile(const oDataFileTexts& texts, const std::string& dataPath, oSinogramArray& array,
                         int32_t expected, int verbose, int nbThreads) {
  oFileHandle data(std::fopen(dataPath.c_str(), "rb"));
  if (data == nullptr) {
    LogError(texts.missingDataStart + dataPath + "' is missing or corrupted !");
    return 1;
  }
  if (verbose > 1) LogInfo(texts.readingStart + dataPath + "' ...");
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
  count = parseKeys(header);
  header.close();
  return 0;
}

void SumOverFrames(const oSinogramArray& perFrame, oSinogramArray& summed, int nbThreads) {
  const std::size_t nbValues = summed.GetNbValues();
  if (nbValues == 0) return;
  float* sums = summed.Data();
  if (perFrame.GetNbFrames() <= 0 || perFrame.GetNbValues() == 0) {
    for (std::size_t i = 0; i < nbValues; ++i) sums[i] = 0.0f;
    return;
  }
  // Sinogram by sinogram, so that the sums stay in cache while each frame's
  // values are added once, in frame order. The first frame is added to 0
  // explicitly: 0 + (-0) is +0, as the sum from zero gives.
  // Sinograms are independent: threads share them out without changing any
  // sum (a small array is not worth waking threads for).
  const std::size_t sinogramSize = static_cast<std::size_t>(summed.GetNbViews()) * summed.GetNbRadialElements();
  const int nbSinograms = summed.GetNbSinograms();
  int threads = nbThreads < nbSinograms ? nbThreads : nbSinograms;
  if (perFrame.GetNbValues() < (std::size_t(1) << 20)) threads = 1;
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
  for (int sino = 0; sino < nbSinograms; ++sino) {
    float* sinogramSums = summed.Row(0, sino, 0);
    const float* first = perFrame.Row(0, sino, 0);
    for (std::size_t i = 0; i < sinogramSize; ++i) sinogramSums[i] = 0.0f + first[i];
    for (int frame = 1; frame < perFrame.GetNbFrames(); ++frame) {
      const float* values = perFrame.Row(frame, sino, 0);
      for (std::size_t i = 0; i < sinogramSize; ++i) sinogramSums[i] += values[i];
    }
  }
}

int64_t SumTruncatedValues(const oSinogramArray& array) {
  int64_t sum = 0;
  const float* values = array.Data();
  for (std::size_t i = 0; i < array.GetNbValues(); ++i) {
    sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(TruncateToInt64(values[i])));
  }
  return sum;
}
