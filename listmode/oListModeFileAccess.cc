// Per-thread reading of list-mode records: each thread owns one handle on
// the data file and one buffer event, so threads read at the same time
// without any lock and reading allocates nothing.

#include <cstdint>
#include <new>

#include "oListModeFile.hh"
#include "oMessage.hh"
#include "oPlatform.hh"

// Handles are opened before buffer events are built, so a missing data file is reported before
// memory is spent on events. Only a return of 0 means that each slot below threadCount has both
// its handle and its buffer event, which is what the reading methods require. Calling it again
// drops the handles and buffers of the earlier opening.
int oListModeFile::OpenListMode(int threadCount) {
  if (verbose > 0) LogInfo("oListModeFile::OpenListMode() -> Open list-mode file '" + dataFileName + "' ...");
  if (dataFileName.empty()) {
    LogError("***** oListModeFile::OpenListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  // Set before anything below can fail, so that CloseListMode passes its check for -1 after a
  // failed opening and releases the handles that did open.
  nbThreads = threadCount;
  const int slots = threadCount > 0 ? threadCount : 0;
  threadEvents.clear();
  threadFiles.clear();
  try {
    // The new slots hold null handles until the loop fills them; if the third of four files fails
    // to open, the last two slots stay null and HasThreadReader refuses them.
    threadFiles.resize(slots);
  } catch (const std::bad_alloc&) {
    LogError("***** oListModeFile::OpenListMode() -> Failed to allocate memory for " + std::to_string(slots) +
             " threads !");
    return 1;
  }
  hasThreadStorage = true;
  for (int t = 0; t < slots; ++t) {
    // A handle carries its own file position. With one handle shared, the seek of one thread would
    // move the reading position of another.
    threadFiles[t].reset(std::fopen(dataFileName.c_str(), "rb"));
    if (threadFiles[t] == nullptr) {
      LogError("***** oListModeFile::OpenListMode() -> Input file '" + dataFileName + "' is missing or corrupted !");
      return 1;
    }
  }
  try {
    // Each buffer is built for nbLORsMax LORs, the limit against which ReadRecord checks a record
    // before it stores any LOR.
    threadEvents.resize(slots);
    for (int t = 0; t < slots; ++t)
      threadEvents[t] = std::make_unique<oListModeEvent>(static_cast<uint16_t>(nbLORsMax));
  } catch (const std::bad_alloc&) {
    // Dropping the events built so far leaves threadEvents empty, so HasThreadReader refuses every
    // thread although the handles are still open.
    threadEvents.clear();
    LogError("***** oListModeFile::OpenListMode() -> Failed to allocate memory for the buffer events of " +
             std::to_string(slots) + " threads !");
    return 1;
  }
  return 0;
}

// No thread may still be reading here: the handles and buffer events are destroyed, and pointers
// obtained from the thread buffers become invalid. Events loaded by ReadListMode are untouched. A
// second call in a row returns 1, because nbThreads is back at -1.
int oListModeFile::CloseListMode() {
  if (verbose > 0) LogInfo("oListModeFile::CloseListMode() -> Close list-mode file '" + dataFileName + "' ...");
  if (dataFileName.empty()) {
    LogError("***** oListModeFile::CloseListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  if (nbThreads == -1) {
    LogError("***** oListModeFile::CloseListMode() -> The list-mode file was never correctly opened !");
    return 1;
  }
  threadFiles.clear();
  threadEvents.clear();
  hasThreadStorage = false;
  nbThreads = -1;
  return 0;
}

bool oListModeFile::HasThreadReader(int thread) const {
  // A failed OpenListMode may leave handles without buffer events; such a
  // thread cannot read either.
  if (thread < 0 || static_cast<std::size_t>(thread) >= threadFiles.size()) return false;
  if (static_cast<std::size_t>(thread) >= threadEvents.size()) return false;
  // The handle is also null once ReadEvent has met the end of the file on this thread.
  return threadFiles[thread] != nullptr && threadEvents[thread] != nullptr;
}

// The handle must stand at the first byte of a record. The head takes 20 bytes and each LOR 12, so
// a record with 3 LORs moves the handle by 56 bytes. Dummy LORs after the real ones are left
// unread for the caller to deal with.
oListModeFile::RecordRead oListModeFile::ReadRecord(std::FILE* file, oListModeEvent& event,
                                                    uint16_t& recordNbLORs) {
  recordNbLORs = 0;
  if (!ListMode_ReadRecordHead(file, event.counts, event.timeMs, event.scatterRate, event.randomRate,
                               event.normalizationFactor, recordNbLORs))
    return RecordRead::kEndOfFile;
  if (recordNbLORs > event.GetCapacity()) return RecordRead::kTooManyLORs;
  event.nbLORs = recordNbLORs;
  for (uint16_t k = 0; k < recordNbLORs; ++k) {
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    float acf = 0.0f;
    // A record cut short leaves the event half new: nbLORs is already replaced, while the LORs
    // from k on are not. Callers may hand out the event only after kWhole.
    if (!ListMode_ReadLOR(file, id1, id2, acf)) return RecordRead::kEndOfFile;
    event.AddLOR(k, id1, id2, acf);
  }
  return RecordRead::kWhole;
}

// The seek is absolute, so indices may come in any order and dummy LORs left unread by one call do
// not disturb the next. With an eventSize of 140, index 3 is read from byte 420.
int oListModeFile::ReadEvent(int64_t index, int thread) {
  if (!HasThreadReader(thread)) {
    LogError("***** oListModeFile::ReadEvent() -> Try to read an event while the list-mode was never opened !");
    return 1;
  }
  std::FILE* file = threadFiles[thread].get();
  // Offsets are 64-bit; an index whose offset does not fit is no position at all.
  int64_t offset = 0;
  if (__builtin_mul_overflow(index, static_cast<int64_t>(eventSize), &offset)) {
    LogError("***** oListModeFile::ReadEvent() -> Failed to seek to the " + std::to_string(index) +
             "th event for thread " + std::to_string(thread) + " at a file position beyond the 64-bit range !");
    return -1;
  }
  if (Platform_Seek64(file, offset, SEEK_SET) != 0) {
    LogError("***** oListModeFile::ReadEvent() -> Failed to seek to the " + std::to_string(index) +
             "th event for thread " + std::to_string(thread) + " at file position " + std::to_string(offset) + " !");
    return -1;
  }
  uint16_t recordNbLORs = 0;
  const RecordRead outcome = ReadRecord(file, *threadEvents[thread], recordNbLORs);
  if (outcome == RecordRead::kWhole) return 0;
  // The handle stays open in this case, since the next call seeks to its own offset anyway.
  if (outcome == RecordRead::kTooManyLORs) {
    LogError("***** oListModeFile::ReadEvent() -> Number of lors of the event (" + std::to_string(recordNbLORs) +
             ") exceeds the maximum number of lors (" + std::to_string(threadEvents[thread]->GetCapacity()) +
             ") (event index: " + std::to_string(index) + ") for thread " + std::to_string(thread) + " !");
    return 1;
  }
  LogError("***** oListModeFile::ReadEvent() -> Reach end of list-mode unexpectively (event index: " +
           std::to_string(index) + ") for thread " + std::to_string(thread) + " !");
  // This thread is done with the file for good.
  threadFiles[thread].reset();
  return 1;
}

// There is no seek: the record is read from wherever the thread's handle stands. After
// OpenListMode every handle is at the start of the file, so each thread walks through all the
// records from the first one, not through a share of them.
oListModeEvent* oListModeFile::ReturnNextEvent(int thread) {
  if (!HasThreadReader(thread)) {
    LogError(
        "***** oListModeFile::ReturnNextEvent() -> Try to read an event while the list-mode was never opened !");
    return nullptr;
  }
  std::FILE* file = threadFiles[thread].get();
  oListModeEvent& event = *threadEvents[thread];
  uint16_t recordNbLORs = 0;
  RecordRead outcome = ReadRecord(file, event, recordNbLORs);
  if (outcome == RecordRead::kTooManyLORs) {
    LogError("***** oListModeFile::ReturnNextEvent() -> Number of lors of the event (" +
             std::to_string(recordNbLORs) + ") exceeds the maximum number of lors (" +
             std::to_string(event.GetCapacity()) + ") for thread " + std::to_string(thread) + " !");
    return nullptr;
  }
  if (outcome == RecordRead::kWhole && hasEqualNbLORs) {
    // Step over the dummy LORs to the start of the next record.
    for (int k = recordNbLORs; k < nbLORsMax && outcome == RecordRead::kWhole; ++k) {
      // Both crystal numbers go into one variable because they are thrown away. With nbLORsMax 5
      // and a record of 3 LORs, k takes 3 and 4 and 24 bytes are passed.
      uint32_t id = 0;
      float acf = 0.0f;
      if (!ListMode_ReadLOR(file, id, id, acf)) outcome = RecordRead::kEndOfFile;
    }
  }
  if (outcome == RecordRead::kEndOfFile) {
    LogError("***** oListModeFile::ReturnNextEvent() -> Reach end of list-mode unexpectively for thread " +
             std::to_string(thread) + " !");
    return nullptr;
  }
  return &event;
}

// Once the file is loaded the thread number plays no part and the event stays in place until the
// next load. Otherwise the result is the thread's buffer, overwritten by that thread's next read.
oListModeEvent* oListModeFile::GetEvent(int64_t index, int thread) {
  if (isLoaded) {
    // The index is held against the header's count and against the events really present, since
    // operator[] checks nothing itself.
    if (index < 0 || index >= nbEvents || static_cast<uint64_t>(index) >= events.size()) return nullptr;
    return events[index].get();
  }
  if (ReadEvent(index, thread) != 0) return nullptr;
  return threadEvents[thread].get();
}
