#ifndef VELQOR_CONVERSION_OPARTFILEJOIN_HH
#define VELQOR_CONVERSION_OPARTFILEJOIN_HH

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The file operations of the joining, replaceable so that tests can make one
// of them fail (a full disk, a file that cannot be removed or renamed).
// Default() gives the C library's files, Platform_CopyFileRange and
// std::filesystem.
struct oJoinFileOps {
  std::function<std::FILE*(const std::string& name, const char* mode)> open;
  // Platform_CopyFileRange: source from offset, destination from offset,
  // length, buffer; returns a PLATFORM_COPY_ outcome.
  std::function<int(std::FILE* source, int64_t sourceOffset, std::FILE* destination, int64_t destinationOffset,
                    int64_t length, char* buffer, size_t bufferSize)>
      copy;
  std::function<int(std::FILE* file)> close;
  std::function<bool(const std::string& name)> remove;
  // Renames, replacing a file of the new name.
  std::function<bool(const std::string& from, const std::string& to)> rename;
  // Cuts (or extends) a closed file to `size` bytes.
  std::function<bool(const std::string& name, int64_t size)> resize;

  static oJoinFileOps Default();
};

// Joins the thread part files, in their order, into dataName: the bytes of
// appending them in order to an empty file. Part 0 is renamed to the data
// name (replacing an earlier file) and the other parts are copied behind it,
// each at its offset (sizes taken before), by up to nbCopyThreads threads at
// once; the copied parts are then removed. No part at all gives an empty
// data file. Every step is checked: on a failure the error is reported
// through LogError and 1 is returned. A failed copy is rolled back: the data
// file is cut back to part 0's size and renamed to part 0's name, so every
// part file stays as it was and no data file is left; only when that itself
// fails the data file stays (it holds part 0's events) and the error says
// so. A part file is removed only once the whole join succeeded. A data name
// that exists as something else than a plain file (a link, a device) is
// written through instead: emptied, every part copied into it, removed
// again when a copy fails. 0 on success.
int JoinPartFiles(const std::vector<std::string>& partNames, const std::string& dataName,
                  const oJoinFileOps& ops = oJoinFileOps::Default(), int nbCopyThreads = 1);

#endif
