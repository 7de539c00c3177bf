#include "oPartFileJoin.hh"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <system_error>

#include "oMessage.hh"
#include "oPlatform.hh"

namespace {

const char kWhere[] = "***** oSinoModeCreation::ProcessListMode() -> ";
const size_t kCopyChunk = size_t{256} << 10;  // stays in a core's L2 cache

void Fail(const std::string& text) { LogError(kWhere + text); }

// After a complete copy of `size` bytes the part must end there.
int CheckPartEnd(std::FILE* part, const std::string& partName, int64_t size) {
  if (Platform_Seek64(part, size, SEEK_SET) != 0 || (std::fgetc(part) == EOF && std::ferror(part))) {
    Fail("Failed to read thread file '" + partName + "' while merging !");
    return 1;
  }
  if (!std::feof(part)) {
    Fail("Thread file '" + partName + "' changed size while merging !");
    return 1;
  }
  return 0;
}

// Copies the whole part file (of `size` bytes when the sizes were taken)
// into the open data file from `offset` on; 0 on success.
int CopyPart(const std::string& partName, int64_t size, std::FILE* data, const std::string& dataName, int64_t offset,
             std::vector<char>& chunk, const oJoinFileOps& ops) {
  std::FILE* part = ops.open(partName, "rb");
  if (part == nullptr) {
    Fail("Failed to open thread file '" + partName + "' for merging !");
    return 1;
  }
  int status = 0;
  switch (ops.copy(part, 0, data, offset, size, chunk.data(), chunk.size())) {
    case PLATFORM_COPY_DONE:
      status = CheckPartEnd(part, partName, size);
      break;
    case PLATFORM_COPY_SOURCE_ENDED:
      Fail("Thread file '" + partName + "' changed size while merging !");
      status = 1;
      break;
    case PLATFORM_COPY_READ_FAILED:
      Fail("Failed to read thread file '" + partName + "' while merging !");
      status = 1;
      break;
    default:
      Fail("Failed to append thread file '" + partName + "' to output file '" + dataName + "' !");
      status = 1;
      break;
  }
  ops.close(part);
  return status;
}

// Copies one part into the data file at its offset, through a data file
// handle of its own; 0 on success. Several of these run at once.
int CopyPartAt(const std::string& partName, const std::string& dataName, int64_t offset, int64_t size,
               const oJoinFileOps& ops) {
  std::vector<char> chunk;
  try {
    chunk.resize(kCopyChunk);
  } catch (const std::bad_alloc&) {
    Fail("Not enough memory to merge thread file '" + partName + "' !");
    return 1;
  }
  std::FILE* data = ops.open(dataName, "r+b");
  if (data == nullptr) {
    Fail("Failed to open output file '" + dataName + "' for merging thread file '" + partName + "' !");
    return 1;
  }
  int status = CopyPart(partName, size, data, dataName, offset, chunk, ops);
  if (ops.close(data) != 0 && status == 0) {
    Fail("Failed to write the end of thread file '" + partName + "' into output file '" + dataName + "' !");
    status = 1;
  }
  return status;
}

// After a failed copy: the data file, which began as part 0 renamed, is cut
// back to part 0's bytes and given part 0's name again, so every part is as
// it was and no incomplete file carries the data file's name. When that
// cannot be done the data file stays (it holds part 0's events) and the error
// says so. Returns 1 in every case.
int RollBack(const std::vector<std::string>& partNames, const std::string& dataName, int64_t firstSize,
             const oJoinFileOps& ops) {
  if (!ops.resize(dataName, firstSize)) {
    Fail("Failed to cut output file '" + dataName + "' back to the " + std::to_string(firstSize) +
         " bytes of thread file '" + partNames[0] + "' ! Output file '" + dataName +
         "' is kept: its first " + std::to_string(firstSize) + " bytes are thread file '" + partNames[0] +
         "'; the other thread files are kept.");
    return 1;
  }
  if (!ops.rename(dataName, partNames[0])) {
    Fail("Failed to rename output file '" + dataName + "' back to thread file '" + partNames[0] +
         "' ! Output file '" + dataName + "' is kept: it holds thread file '" + partNames[0] +
         "'; the other thread files are kept.");
    return 1;
  }
  Fail("Output file '" + dataName + "' is incomplete ! Thread files are kept.");
  return 1;
}

// Removes the copied parts, from part `first` on.
int RemoveCopiedParts(const std::vector<std::string>& partNames, size_t first, const oJoinFileOps& ops) {
  int status = 0;
  for (size_t p = first; p < partNames.size(); ++p) {
    if (!ops.remove(partNames[p])) {
      Fail("Failed to remove thread file '" + partNames[p] + "' !");
      status = 1;
    }
  }
  return status;
}

// Copies parts `first` to the last into the data file at their offsets, by up
// to nbCopyThreads threads at once; 0 when every copy succeeded.
int CopyParts(const std::vector<std::string>& partNames, int first, const std::vector<int64_t>& offsets,
              const std::string& dataName, const oJoinFileOps& ops, int nbCopyThreads) {
  const int nbParts = static_cast<int>(partNames.size());
  const int nbThreads = std::max(1, std::min(nbCopyThreads, nbParts - first));
  std::vector<char> failed(nbParts, 0);
#pragma omp parallel for num_threads(nbThreads) schedule(dynamic, 1)
  for (int p = first; p < nbParts; ++p)
    failed[p] = static_cast<char>(CopyPartAt(partNames[p], dataName, offsets[p], offsets[p + 1] - offsets[p], ops));
  for (char f : failed) {
    if (f) return 1;
  }
  return 0;
}

// A data name that is not a plain file (a link to another disk, a device) is
// written through, as an emptied file: every part is copied into it. It is
// removed when the copy fails.
int CopyIntoExistingData(const std::vector<std::string>& partNames, const std::vector<int64_t>& offsets,
                         const std::string& dataName, const oJoinFileOps& ops, int nbCopyThreads) {
  std::FILE* data = ops.open(dataName, "wb");
  if (data == nullptr || ops.close(data) != 0) {
    Fail("Failed to create output file '" + dataName + "' ! Thread files are kept.");
    return 1;
  }
  if (CopyParts(partNames, 0, offsets, dataName, ops, nbCopyThreads) != 0) {
    if (!ops.remove(dataName)) {
      Fail("Failed to remove incomplete output file '" + dataName + "' ! Thread files are kept.");
      return 1;
    }
    Fail("Output file '" + dataName + "' is incomplete ! Thread files are kept.");
    return 1;
  }
  return RemoveCopiedParts(partNames, 0, ops);
}

// Whether the data name is free or a plain file, which the first part can replace.
bool IsReplaceable(const std::string& dataName) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(dataName, error).type();
  return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular;
}

// No part at all: an empty data file.
int CreateEmptyData(const std::string& dataName, const oJoinFileOps& ops) {
  std::FILE* data = ops.open(dataName, "wb");
  if (data == nullptr || ops.close(data) != 0) {
    if (data != nullptr) ops.remove(dataName);
    Fail("Failed to create output file '" + dataName + "' !");
    return 1;
  }
  return 0;
}

}  // namespace

oJoinFileOps oJoinFileOps::Default() {
  oJoinFileOps ops;
  ops.open = [](const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); };
  ops.copy = Platform_CopyFileRange;
  ops.close = [](std::FILE* file) { return std::fclose(file); };
  ops.remove = [](const std::string& name) {
    std::error_code error;
    return std::filesystem::remove(name, error) && !error;
  };
  ops.rename = [](const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
  };
  ops.resize = [](const std::string& name, int64_t size) {
    std::error_code error;
    std::filesystem::resize_file(name, static_cast<std::uintmax_t>(size), error);
    return !error;
  };
  return ops;
}

int JoinPartFiles(const std::vector<std::string>& partNames, const std::string& dataName, const oJoinFileOps& ops,
                  int nbCopyThreads) {
  if (partNames.empty()) return CreateEmptyData(dataName, ops);
  if (partNames.size() == 1) {
    if (!ops.rename(partNames[0], dataName)) {
      Fail("Failed to rename thread file '" + partNames[0] + "' to output file '" + dataName + "' !");
      return 1;
    }
    return 0;
  }

  const int nbParts = static_cast<int>(partNames.size());
  std::vector<int64_t> offsets(nbParts + 1, 0);
  for (int p = 0; p < nbParts; ++p) {
    std::error_code error;
    const auto size = std::filesystem::file_size(partNames[p], error);
    if (error) {
      Fail("Failed to get the size of thread file '" + partNames[p] + "' ! Thread files are kept.");
      return 1;
    }
    offsets[p + 1] = offsets[p] + static_cast<int64_t>(size);
  }
  if (!IsReplaceable(dataName)) return CopyIntoExistingData(partNames, offsets, dataName, ops, nbCopyThreads);
  // Part 0 becomes the front of the data file (replacing an earlier one);
  // the others are copied behind it, each to its own place, so the bytes are
  // those of appending them in order.
  if (!ops.rename(partNames[0], dataName)) {
    Fail("Failed to rename thread file '" + partNames[0] + "' to output file '" + dataName +
         "' ! Thread files are kept.");
    return 1;
  }
  if (CopyParts(partNames, 1, offsets, dataName, ops, nbCopyThreads) != 0)
    return RollBack(partNames, dataName, offsets[1], ops);
  return RemoveCopiedParts(partNames, 1, ops);
}
