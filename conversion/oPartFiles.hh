#ifndef VELQOR_CONVERSION_OPARTFILES_HH
#define VELQOR_CONVERSION_OPARTFILES_HH

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "oFileCloser.hh"

// The file operations of the commit, replaceable so that tests can make one
// of them fail (a full disk, a file that cannot be removed or renamed).
// Default() gives the C library's files, Platform_CopyFileRange and
// std::filesystem.
struct oPartFileOps {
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

  static oPartFileOps Default();
};

// Makes the data file of a run out of its part files: part file 0, which
// holds every event, becomes the data file (replacing an earlier one, or
// whatever has the name when it is the only part) and the other part files,
// which must be empty, are removed. With several parts, a data name that
// exists as something else than a plain file (a link, a device) is written
// through instead: emptied, part file 0 copied into it, the part files
// removed. Every step is checked and a failure is reported through LogError:
// a data file that could not be completed is removed and every part file is
// kept, so no event is lost; a later part file that is not empty stops the
// commit before anything is touched. Once the data file is whole, a part
// file that cannot be removed stays, with a warning, and the commit
// succeeds. No part file at all gives an empty data file. 0 on success.
int CommitPartFiles(const std::vector<std::string>& partNames, const std::string& dataName,
                    const oPartFileOps& ops = oPartFileOps::Default());

// Reports that the per-thread memory of nbThread threads (part files, their
// names and handles, the threads' states) cannot be had.
void ReportThreadMemory(int nbThread);

// The part files of one conversion: part file t is named by PartFileName.
// Open creates every one of them; with one thread, thread 0 writes part
// file 0; with several, every thread writes through a handle of its own into
// part file 0, each at the places planned for its chunks, and the other part
// files stay empty. Any handle still open when the object goes (an early
// failure) is closed.
class oPartFiles {
 public:
  // Creates (or empties) part files 0 to nbThread - 1 one after the other and
  // opens the writers; reports "Failed to create output file" and returns 1
  // at the first that cannot be made, keeping the ones made before it. A
  // thread count whose names and handles memory cannot hold is reported
  // before any file is made.
  int Open(const std::string& pathPrefix, const std::string& rootName, int nbThread);
  // The handle that thread t writes its events through, and the file's name.
  std::FILE* Writer(int t) const { return writers_[t].get(); }
  const std::string& WriterName(int t) const { return names_[writesFirstPart_ ? 0 : t]; }
  // Closes the writer of thread t; 1, reported, when its last buffered bytes
  // could not be written.
  int Close(int t);
  // Part file 0 becomes dataName (CommitPartFiles); call after every Close.
  int Commit(const std::string& dataName) const { return CommitPartFiles(names_, dataName); }

 private:
  int OpenWriter(int t);

  std::vector<std::string> names_;
  bool writesFirstPart_ = false;
  // The stdio buffers outlive the handles that use them (members are
  // destroyed in reverse order).
  std::vector<std::vector<char>> buffers_;
  std::vector<oFileHandle> writers_;
};

#endif
