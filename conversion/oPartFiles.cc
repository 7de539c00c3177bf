// Every share of the conversion goes into part file 0 at its planned place,
// so the data file is part file 0 itself: no copy of later parts (and no
// rollback of such a copy) is ever needed. What remains of a join is the
// rename, the removal of the empty parts, and the write-through into a data
// name that is a link or a device, which a rename would replace instead of
// writing to.

#include "oPartFiles.hh"

#include <filesystem>
#include <new>
#include <system_error>

#include "oMessage.hh"
#include "oOutputNames.hh"
#include "oPlatform.hh"

namespace {

// The method that every line of the part files names, after the line's mark.
const char kWhere[] = "oSinoModeCreation::ProcessListMode() -> ";
const size_t kCopyChunk = size_t{256} << 10;  // stays in a core's L2 cache
// Each part file gets a stdio buffer larger than the default (events are
// small and many) but small enough to stay in a core's L2 cache.
const size_t kPartFileBuffer = size_t{256} << 10;

void Fail(const std::string& text) { LogError("***** " + (kWhere + text)); }
void Warn(const std::string& text) { LogWarning("!!!!! " + (kWhere + text)); }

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

// Copies the whole part file of `size` bytes into the open data file.
int CopyPart(const std::string& partName, int64_t size, std::FILE* data, const std::string& dataName,
             std::vector<char>& chunk, const oPartFileOps& ops) {
  std::FILE* part = ops.open(partName, "rb");
  if (part == nullptr) {
    Fail("Failed to open thread file '" + partName + "' for merging !");
    return 1;
  }
  int status = 1;
  switch (ops.copy(part, 0, data, 0, size, chunk.data(), chunk.size())) {
    case PLATFORM_COPY_DONE:
      status = CheckPartEnd(part, partName, size);
      break;
    case PLATFORM_COPY_SOURCE_ENDED:
      Fail("Thread file '" + partName + "' changed size while merging !");
      break;
    case PLATFORM_COPY_READ_FAILED:
      Fail("Failed to read thread file '" + partName + "' while merging !");
      break;
    default:
      Fail("Failed to append thread file '" + partName + "' to output file '" + dataName + "' !");
      break;
  }
  ops.close(part);
  return status;
}

// Copies part file 0 into the emptied data file; 0 on success.
int CopyIntoData(const std::string& partName, int64_t size, const std::string& dataName,
                 const oPartFileOps& ops) {
  std::vector<char> chunk;
  try {
    chunk.resize(kCopyChunk);
  } catch (const std::bad_alloc&) {
    Fail("Not enough memory to merge thread file '" + partName + "' !");
    return 1;
  }
  std::FILE* data = ops.open(dataName, "wb");
  if (data == nullptr) {
    Fail("Failed to open output file '" + dataName + "' for merging thread file '" + partName + "' !");
    return 1;
  }
  int status = CopyPart(partName, size, data, dataName, chunk, ops);
  if (ops.close(data) != 0 && status == 0) {
    Fail("Failed to write the end of thread file '" + partName + "' into output file '" + dataName + "' !");
    status = 1;
  }
  return status;
}

// Removes the part files from part `first` on, once the data file is whole.
// A part that cannot be removed holds nothing that the data file lacks, so
// it only stays beside it, with a warning; the run goes on to its header.
void RemoveParts(const std::vector<std::string>& partNames, size_t first, const oPartFileOps& ops) {
  for (size_t p = first; p < partNames.size(); ++p) {
    if (!ops.remove(partNames[p]))
      Warn("Failed to remove thread file '" + partNames[p] + "' ! It stays in the output folder.");
  }
}

// A data name that is not a plain file (a link to another disk, a device) is
// written through: emptied and part file 0 copied into it. It is removed
// when the copy fails, and the part files stay.
int WriteThroughData(const std::vector<std::string>& partNames, int64_t firstSize, const std::string& dataName,
                     const oPartFileOps& ops) {
  std::FILE* data = ops.open(dataName, "wb");
  if (data == nullptr || ops.close(data) != 0) {
    Fail("Failed to create output file '" + dataName + "' ! Thread files are kept.");
    return 1;
  }
  if (CopyIntoData(partNames[0], firstSize, dataName, ops) != 0) {
    if (!ops.remove(dataName)) {
      Fail("Failed to remove incomplete output file '" + dataName + "' ! Thread files are kept.");
      return 1;
    }
    Fail("Output file '" + dataName + "' is incomplete ! Thread files are kept.");
    return 1;
  }
  RemoveParts(partNames, 0, ops);
  return 0;
}

// Whether the data name is free or a plain file, which part file 0 can replace.
bool IsReplaceable(const std::string& dataName) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(dataName, error).type();
  return type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular;
}

// No part at all: an empty data file.
int CreateEmptyData(const std::string& dataName, const oPartFileOps& ops) {
  std::FILE* data = ops.open(dataName, "wb");
  if (data == nullptr || ops.close(data) != 0) {
    if (data != nullptr) ops.remove(dataName);
    Fail("Failed to create output file '" + dataName + "' !");
    return 1;
  }
  return 0;
}

// The size of part file 0, after checking that every later part is empty:
// an event found outside part file 0 would be lost by the commit. -1 when
// the commit must stop (reported).
int64_t CheckedFirstPartSize(const std::vector<std::string>& partNames) {
  int64_t firstSize = 0;
  for (size_t p = 0; p < partNames.size(); ++p) {
    std::error_code error;
    const auto size = std::filesystem::file_size(partNames[p], error);
    if (error) {
      Fail("Failed to get the size of thread file '" + partNames[p] + "' ! Thread files are kept.");
      return -1;
    }
    if (p == 0) {
      firstSize = static_cast<int64_t>(size);
    } else if (size != 0) {
      Fail("Thread file '" + partNames[p] + "' is not empty ! Thread files are kept.");
      return -1;
    }
  }
  return firstSize;
}

}  // namespace

oPartFileOps oPartFileOps::Default() {
  oPartFileOps ops;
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
  return ops;
}

int CommitPartFiles(const std::vector<std::string>& partNames, const std::string& dataName,
                    const oPartFileOps& ops) {
  if (partNames.empty()) return CreateEmptyData(dataName, ops);
  // One part replaces whatever has the data name, a link included.
  if (partNames.size() == 1) {
    if (!ops.rename(partNames[0], dataName)) {
      Fail("Failed to rename thread file '" + partNames[0] + "' to output file '" + dataName + "' !");
      return 1;
    }
    return 0;
  }
  const int64_t firstSize = CheckedFirstPartSize(partNames);
  if (firstSize < 0) return 1;
  if (!IsReplaceable(dataName)) return WriteThroughData(partNames, firstSize, dataName, ops);
  if (!ops.rename(partNames[0], dataName)) {
    Fail("Failed to rename thread file '" + partNames[0] + "' to output file '" + dataName +
         "' ! Thread files are kept.");
    return 1;
  }
  RemoveParts(partNames, 1, ops);
  return 0;
}

void ReportThreadMemory(int nbThread) {
  Fail("Not enough memory for the buffers of " + std::to_string(nbThread) + " threads !");
}

int oPartFiles::OpenWriter(int t) {
  const std::string& name = names_[t];
  oFileHandle file(std::fopen(name.c_str(), "wb"));
  if (!file) {
    Fail("Failed to create output file '" + name + "' !");
    return 1;
  }
  if (t > 0 && writesFirstPart_) {
    if (std::fclose(file.release()) != 0) {
      Fail("Failed to create output file '" + name + "' !");
      return 1;
    }
    file.reset(std::fopen(names_[0].c_str(), "r+b"));
    if (!file) {
      Fail("Failed to open output file '" + names_[0] + "' for thread " + std::to_string(t) + " !");
      return 1;
    }
  }
  // Without its larger buffer a writer keeps the default one.
  try {
    buffers_[t].resize(kPartFileBuffer);
    std::setvbuf(file.get(), buffers_[t].data(), _IOFBF, kPartFileBuffer);
  } catch (const std::bad_alloc&) {
  }
  writers_.push_back(std::move(file));
  return 0;
}

int oPartFiles::Open(const std::string& pathPrefix, const std::string& rootName, int nbThread) {
  writesFirstPart_ = nbThread > 1;
  writers_.clear();
  buffers_.clear();
  names_.clear();
  // The room for every name, buffer entry and handle is taken before the
  // first file is made, so that a thread count that memory cannot hold makes
  // none. Each part file's write buffer itself is made when its file is
  // opened; a part file without it keeps the default buffer.
  const size_t count = nbThread > 0 ? static_cast<size_t>(nbThread) : 0;
  try {
    names_.reserve(count);
    buffers_.reserve(count);
    writers_.reserve(count);
  } catch (const std::bad_alloc&) {
    ReportThreadMemory(nbThread);
    return 1;
  }
  // One after the other: the first file that cannot be made (no descriptor
  // left) stops the run, and the files made so far stay.
  for (int t = 0; t < nbThread; ++t) {
    try {
      names_.push_back(PartFileName(pathPrefix, rootName, t));
    } catch (const std::bad_alloc&) {
      ReportThreadMemory(nbThread);
      return 1;
    }
    buffers_.emplace_back();
    if (OpenWriter(t) != 0) return 1;
  }
  return 0;
}

int oPartFiles::Close(int t) {
  if (!writers_[t] || std::fclose(writers_[t].release()) == 0) return 0;
  Fail("Failed to write the end of output file '" + WriterName(t) + "' !");
  return 1;
}
