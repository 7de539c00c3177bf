#ifndef VELQOR_CONVERSION_OPARTFILEJOIN_HH
#define VELQOR_CONVERSION_OPARTFILEJOIN_HH

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The file operations of the joining, replaceable so that tests can make one
// of them fail (a full disk, a file that cannot be removed). Default() gives
// the C library's buffered files and std::filesystem.
struct oJoinFileOps {
  std::function<std::FILE*(const std::string& name, const char* mode)> open;
  std::function<size_t(const void* data, size_t size, std::FILE* file)> write;
  std::function<int(std::FILE* file)> close;
  std::function<bool(const std::string& name)> remove;
  // Renames, replacing a file of the new name.
  std::function<bool(const std::string& from, const std::string& to)> rename;

  static oJoinFileOps Default();
};

// Joins the thread part files, in their order, into dataName. One part is
// renamed to the data name (replacing an earlier file); several are appended
// to a data file created empty and then removed. Every step is checked: on a
// failure the error is reported through LogError and 1 is returned; no part
// file that was not completely copied is removed (all parts stay when the
// copy fails), so no event is lost. 0 on success. With nbCopyThreads above
// 1 the parts are copied at once by that many threads, each to its own place
// in the data file (sizes taken before); the bytes are the same. A data file
// whose joining failed is removed.
int JoinPartFiles(const std::vector<std::string>& partNames, const std::string& dataName,
                  const oJoinFileOps& ops = oJoinFileOps::Default(), int nbCopyThreads = 1);

// Writes the lines, each ended by the platform's text line end, into a text
// file emptied first. Reports "Failed to create output header file" when it
// cannot be opened and a write failure when the lines cannot all be written
// or the file cannot be closed cleanly; 0 on success.
int WriteTextHeader(const std::string& headerName, const std::vector<std::string>& lines);

// What the data header of a run records.
struct oDataHeaderInfo {
  std::string rootName;
  int nbEvents = 0;
  unsigned startTime = 0;  // s
  unsigned duration = 0;   // s
  int maxLines = 0;
  int span = 0;
  int mashing = 0;
  int maxRingDiff = 0;
  double calibrationFactor = 1.0;
  std::string isotopeName;
  bool hasAttenuation = false;
  bool hasNormalization = false;
  bool hasScatter = false;
  bool hasRandoms = false;
  int nbTOFBins = 1;
  double tofResolution = 0.0;  // ps
  double tofBinSize = 0.0;     // ps
  // Idrovan list-mode header only.
  bool isMct = true;
  int frameNumber = 0;
  int ecfMultiplier = 1;
  unsigned seed = 0;
  bool equalNbLORs = true;
  bool hasFloatSinogram = false;
};

// The lines of the VelqorDataHeader (21 with TOF, 17 without).
std::vector<std::string> VelqorDataHeaderLines(const oDataHeaderInfo& info);
// The lines of the IdrovanListModeHeader this converter writes.
std::vector<std::string> IdrovanListModeHeaderLines(const oDataHeaderInfo& info);

#endif
