#ifndef VELQOR_LISTMODE_OLISTMODEFILE_HH
#define VELQOR_LISTMODE_OLISTMODEFILE_HH

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "oListModeEvent.hh"
#include "oListModeRecordIO.hh"

// An Idrovan list-mode file: a text header (ilm.hdr, lines "key := value")
// describing a raw data file (ilm) of records back to back (oListModeEvent).
//
// Use: ReadListModeHeader first. Then either
//  - OpenListMode(n) and, on n threads at once, ReadEvent / ReturnNextEvent /
//    GetEvent, each thread with its own number, its own handle and its own
//    buffer event (no lock), then CloseListMode; or
//  - ReadListMode to load every event, then Describe and GetEvent;
//  - or ReadForDescription for statistics in one pass without loading.
// Every operation that can fail writes its own error line and returns 1.
class oListModeFile {
 public:
  oListModeFile(const std::string& headerFileName, int verbose);
  ~oListModeFile();
  oListModeFile(const oListModeFile&) = delete;
  oListModeFile& operator=(const oListModeFile&) = delete;

  // Header (oListModeFile.cc).
  int ReadListModeHeader();
  int WriteCustomHeader(const std::string& headerPath, const std::string& dataFileName, int64_t nbEvents,
                        float startTime, float stopTime, int span, int maxRingDiff, int mashing, float ECF,
                        const std::string& isotopeName, bool isInputSinogram, bool hasEqualNbLORs);

  // Per-thread access (oListModeFileAccess.cc).
  int OpenListMode(int nbThreads);
  int CloseListMode();
  // Random access to record index on thread: 0, 1, or -1 when the seek fails.
  // Records lie eventSize bytes apart, as in files with an equal number of LORs.
  int ReadEvent(int64_t index, int thread);
  // The record after the thread's previous one, in the thread's buffer event
  // (valid until the thread's next read), or null.
  oListModeEvent* ReturnNextEvent(int thread);
  // A loaded event, or the thread's buffer event filled by ReadEvent; null on
  // failure.
  oListModeEvent* GetEvent(int64_t index, int thread);

  // Whole file (oListModeFileDescription.cc).
  int ReadListMode();
  // Statistics of the loaded events and, above verbose 1, a listing that waits
  // for one character of standard input before each event.
  int Describe(float acfThreshold);
  // The same with the characters taken from input.
  int Describe(float acfThreshold, std::istream& input);
  int ReadForDescription(float acfThreshold);

  const std::string& GetDataFileName() const { return dataFileName; }
  const std::string& GetHeaderFileName() const { return headerFileName; }
  const std::string& GetIsotopeName() const { return isotopeName; }
  bool IsFloatPrecorrected() const { return isFloatPrecorrected; }
  bool IsLoaded() const { return isLoaded; }
  bool IsInputSinogram() const { return isInputSinogram; }
  bool HasEqualNbLORs() const { return hasEqualNbLORs; }
  int GetNbThreads() const { return nbThreads; }
  int64_t GetTotalDelays() const { return totalDelays; }
  int64_t GetTotalPrompts() const { return totalPrompts; }
  int64_t GetNbEvents() const { return nbEvents; }
  int GetEventSize() const { return eventSize; }
  int GetNbLORsMax() const { return nbLORsMax; }
  float GetTotalScatter() const { return totalScatter; }
  float GetTotalRandom() const { return totalRandom; }
  float GetStartTime() const { return startTime; }
  float GetStopTime() const { return stopTime; }
  float GetDuration() const { return duration; }
  int GetSpan() const { return span; }
  int GetMashing() const { return mashing; }
  int GetMaxRingDiff() const { return maxRingDiff; }
  float GetECF() const { return ECF; }
  float GetDoseFraction() const { return doseFraction; }
  int GetFrameNumber() const { return frameNumber; }

 private:
  // Handles the header lines of input; returns the found count.
  int ParseHeaderLines(std::istream& input);
  void ParseHeaderLine(const std::string& line, int& found);
  // Outcome of reading one record into an event.
  enum class RecordRead { kWhole, kEndOfFile, kTooManyLORs, kRefused };
  // Reads the six fields and the first nbLORs LORs of the record at the
  // handle's position into event. A record with more LORs than the event has
  // room for is refused before any LOR is read (recordNbLORs tells how many it
  // claims; the event keeps its old nbLORs).
  static RecordRead ReadRecord(std::FILE* file, oListModeEvent& event, uint16_t& recordNbLORs);
  bool HasThreadReader(int thread) const;
  // Loading: every record into events (0 or 1, messages written); one record,
  // kRefused after its own message; the prompt, delay and rate sums.
  int LoadRecords(std::FILE* file);
  RecordRead LoadRecord(std::FILE* file);
  void TallyRecord(int16_t counts, float scatterRate, float randomRate);

  bool isFloatPrecorrected = false;
  std::string dataFileName;
  std::string headerFileName;
  std::vector<oFileHandle> threadFiles;
  // threadFiles exists (OpenListMode made it, CloseListMode not yet released it).
  bool hasThreadStorage = false;
  int nbThreads = -1;
  std::vector<std::unique_ptr<oListModeEvent>> threadEvents;
  std::vector<std::unique_ptr<oListModeEvent>> events;
  bool isLoaded = false;
  int64_t totalDelays = 0;
  int64_t totalPrompts = 0;
  int64_t nbEvents = 0;
  int eventSize = -1;
  int nbLORsMax = 0;
  float totalScatter = 0.0f;
  float totalRandom = 0.0f;
  float startTime = 0.0f;
  float stopTime = 0.0f;
  float duration = 0.0f;
  bool isInputSinogram = false;
  int span = -1;
  int mashing = -1;
  int maxRingDiff = -1;
  float ECF = 1.0f;
  float doseFraction = 1.0f;
  std::string isotopeName;
  bool hasEqualNbLORs = false;
  int verbose = 0;
  int frameNumber = -1;
};

#endif
