#include "oPieceReading.hh"

#include <memory>
#include <vector>

#include "oFileCloser.hh"
#include "oPlatform.hh"

namespace {

// Pieces begin on multiples of 2 MiB from the array's start, so that a piece
// covers whole large pages but for the one at each end.
const std::size_t kPieceAlignment = std::size_t(1) << 19;

// True when data can be placed anywhere and holds at least `bytes`: a regular
// file, not a pipe or a device, which a second handle would read differently.
bool HoldsAtLeast(std::FILE* data, int64_t bytes) {
  if (Platform_Seek64(data, 0, SEEK_END) != 0) return false;
  const int64_t size = Platform_Tell64(data);
  return Platform_Seek64(data, 0, SEEK_SET) == 0 && size >= bytes;
}

std::size_t ReadPiece(std::FILE* file, int64_t firstValue, float* values, std::size_t nbValues) {
  if (Platform_Seek64(file, firstValue * static_cast<int64_t>(sizeof(float)), SEEK_SET) != 0) return 0;
  return static_cast<std::size_t>(ReadFloatValues(file, values, nbValues));
}

}  // namespace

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

int32_t ReadFloatValuesInPieces(std::FILE* data, const std::string& path, float* values, std::size_t nbValues,
                                int nbThreads, std::size_t smallestPiece) {
  if (smallestPiece == 0) smallestPiece = 1;
  std::size_t nbPieces = nbThreads > 1 ? static_cast<std::size_t>(nbThreads) : 1;
  if (nbValues / nbPieces < smallestPiece) nbPieces = nbValues / smallestPiece;
  if (nbPieces <= 1 || !HoldsAtLeast(data, static_cast<int64_t>(nbValues * sizeof(float))))
    return ReadFloatValues(data, values, nbValues);

  const std::size_t alignment = smallestPiece >= kPieceAlignment ? kPieceAlignment : 1;
  std::vector<std::size_t> first(nbPieces + 1);
  for (std::size_t p = 0; p < nbPieces; ++p) first[p] = nbValues / nbPieces * p / alignment * alignment;
  first[nbPieces] = nbValues;
  std::vector<std::size_t> obtained(nbPieces, 0);
  const int nbPiecesInt = static_cast<int>(nbPieces);
#pragma omp parallel for num_threads(nbPiecesInt) schedule(static, 1)
  for (int p = 0; p < nbPiecesInt; ++p) {
    oFileHandle own(std::fopen(path.c_str(), "rb"));
    if (own == nullptr) continue;
    const std::size_t count = first[p + 1] - first[p];
    obtained[p] = ReadPiece(own.get(), static_cast<int64_t>(first[p]), values + first[p], count);
  }
  // A piece that its own handle could not read whole is read again through
  // data, as one sequential read would have read it.
  std::size_t total = 0;
  for (std::size_t p = 0; p < nbPieces; ++p) {
    const std::size_t count = first[p + 1] - first[p];
    if (obtained[p] < count) obtained[p] = ReadPiece(data, static_cast<int64_t>(first[p]), values + first[p], count);
    total += obtained[p];
    if (obtained[p] < count) break;
  }
  return static_cast<int32_t>(total);
}
