// Loading a whole list-mode file, and the statistics that describe one.

#include <algorithm>
#include <iostream>
#include <new>
#include <exception>

#include "oListModeFile.hh"
#include "oMessage.hh"
#include "oNumberFormat.hh"
#include "oPlatform.hh"

namespace {

// From the report on, standard output shows ten significant digits; the log
// keeps six.
const int kReportConsolePrecision = 10;
// Number of records between two updates of the loading percentage.
const int64_t kProgressStep = 100000;
// Larger than the length of the progress text, so that each update starts again at the beginning
// of the console line; the blanks at the end of the text wipe out what a longer number left
// behind.
const int kProgressBackspaces = 56;

// Common result of the two ways to compute statistics, so that PrintReport serves both. The fields
// are double to take the loaded sums unrounded; the one-pass sums are widened when they are copied
// in.
struct DescriptionStats {
  int64_t selected = 0;
  int64_t nullCount = 0;
  int64_t positiveCount = 0;
  double totalCounts = 0.0;
  double positiveCounts = 0.0;
  double totalScatter = 0.0;
  double totalRandom = 0.0;
  // Set only by the one-pass statistics; LoadedStatistics leaves it false and its report has no
  // Trues/Prompts line.
  bool hasTruesOverPrompts = false;
  double truesOverPrompts = 0.0;
  double nec = 0.0;
  double meanNormalization = 0.0;
  double meanNbLORs = 0.0;
};

// The sums of the one-pass statistics: float32 on purpose, only the trues
// fraction is summed in double precision.
struct StreamingTally {
  int64_t selected = 0;
  int64_t nullCount = 0;
  int64_t positiveCount = 0;
  float positiveCounts = 0.0f;
  float totalCounts = 0.0f;
  float sumNbLORs = 0.0f;
  float totalScatter = 0.0f;
  float totalRandom = 0.0f;
  float sumNormalization = 0.0f;
  double ratioSum = 0.0;

  // Expects only records that passed the ACF threshold, as it filters nothing itself. The rates
  // are per second and become counts through the duration.
  void Add(int16_t counts, float scatterRate, float randomRate, float normalizationFactor, uint16_t nbLORs,
           float duration, bool isInputSinogram) {
    ++selected;
    // Records are sorted by sign only for sinogram input, where a record carries the content of a
    // bin. The test for a positive count also protects the division by counts below.
    if (isInputSinogram && counts > 0) {
      ++positiveCount;
      positiveCounts += counts;
      const float rateSum = scatterRate + randomRate;
      // The fraction of trues in this record, held at 0 when the expected background exceeds the
      // counts. With 4 counts, a rate sum of 0.03 and 100 seconds it is (4 - 3) / 4 = 0.25; with a
      // rate sum of 0.05 it is 0 and not -0.25.
      ratioSum += std::max(0.0, counts - static_cast<double>(rateSum) * static_cast<double>(duration)) / counts;
    } else if (isInputSinogram && counts == 0) {
      ++nullCount;
    }
    totalCounts += counts;
    sumNbLORs += nbLORs;
    totalScatter += scatterRate * duration;
    totalRandom += randomRate * duration;
    sumNormalization += normalizationFactor;
  }

  DescriptionStats Statistics() const {
    DescriptionStats stats;
    stats.selected = selected;
    stats.nullCount = nullCount;
    stats.positiveCount = positiveCount;
    stats.totalCounts = totalCounts;
    stats.positiveCounts = positiveCounts;
    stats.totalScatter = totalScatter;
    stats.totalRandom = totalRandom;
    stats.hasTruesOverPrompts = true;
    // This is the mean of the fractions of the single records, not the ratio of the totals.
    // Records with 10 counts at 0.8 and 2 counts at 0.5 give 65 percent, while their totals, 9
    // trues in 12 prompts, would give 75.
    stats.truesOverPrompts = 100.0 * ratioSum / static_cast<double>(positiveCount);
    const float trues = totalCounts - totalScatter - totalRandom;
    // For 1000 counts with 200 scatter and 300 random, trues are 500 and the result is 500 * 500 /
    // 1000 = 250.
    stats.nec = trues * trues / totalCounts;
    stats.meanNormalization = sumNormalization / static_cast<float>(selected);
    stats.meanNbLORs = sumNbLORs / static_cast<float>(selected);
    return stats;
  }
};

// The statistics of the loaded events.
DescriptionStats LoadedStatistics(const std::vector<std::unique_ptr<oListModeEvent>>& events, float acfThreshold,
                                  float duration, bool isInputSinogram) {
  // Double precision throughout, on purpose (the one-pass statistics differ).
  DescriptionStats stats;
  double sumNbLORs = 0.0;
  double sumNormalization = 0.0;
  for (const std::unique_ptr<oListModeEvent>& event : events) {
    sumNbLORs += event->GetNbLORs();
    double sumACF = 0.0;
    for (uint16_t k = 0; k < event->GetNbLORs(); ++k) sumACF += static_cast<double>(event->GetACF(k));
    // 0/0 for an event without LOR: not-a-number, which is always selected.
    const double meanACF = sumACF / static_cast<double>(event->GetNbLORs());
    // With a threshold of 1.2, ACFs of 1.0 and 1.6 (mean 1.3) are kept and 1.0 and 1.2 (mean 1.1)
    // are skipped. A comparison with not-a-number is false, so the test must stay a test for
    // skipping; turned into a test for keeping, it would drop events without LORs.
    if (static_cast<double>(acfThreshold) > meanACF) continue;
    const int16_t counts = event->GetCounts();
    ++stats.selected;
    if (isInputSinogram && counts > 0) {
      ++stats.positiveCount;
      stats.positiveCounts += counts;
    } else if (isInputSinogram && counts == 0) {
      ++stats.nullCount;
    }
    stats.totalCounts += counts;
    sumNormalization += static_cast<double>(event->GetNormalizationFactor());
    // The loaded events keep the rates as read; only the totals of the file object were scaled by
    // ReadListMode, so the duration is applied here once per event.
    stats.totalScatter += static_cast<double>(event->GetScatterRate()) * static_cast<double>(duration);
    stats.totalRandom += static_cast<double>(event->GetRandomRate()) * static_cast<double>(duration);
  }
  const double trues = stats.totalCounts - stats.totalScatter - stats.totalRandom;
  stats.nec = trues * trues / stats.totalCounts;
  stats.meanNormalization = sumNormalization / static_cast<double>(stats.selected);
  stats.meanNbLORs = sumNbLORs / static_cast<double>(stats.selected);
  return stats;
}

// The acquisition data come from the file object and the sums from stats, so the same text is
// printed whether or not the events were loaded.
void PrintReport(const oListModeFile& file, const DescriptionStats& stats) {
  // Every report line, and every later line on standard output, shows its
  // numbers at ten significant digits; the log copies keep six.
  SetConsolePrecision(kReportConsolePrecision);
  LogInfo("  --> List-mode file name: " + file.GetDataFileName());
  // Lines with floating-point numbers are passed as a function of the precision, because the
  // console and the log need different texts of the same line. Lines with integers alone go out as
  // one ready string.
  LogInfoNumbers([&](int p) {
    return "  --> Start time: " + FormatNumber(file.GetStartTime(), p) + " sec | Stop time: " +
           FormatNumber(file.GetStopTime(), p) + " sec | Duration: " + FormatNumber(file.GetDuration(), p) + " sec";
  });
  LogInfo("  --> Span: " + std::to_string(file.GetSpan()) + " | Maximum ring difference: " +
          std::to_string(file.GetMaxRingDiff()) + " | Mashing: " + std::to_string(file.GetMashing()));
  // The negative number is what remains: 100 selected, 60 null and 30 positive leave 10.
  LogInfo("  --> Number of events: " + std::to_string(stats.selected) + " (Null: " + std::to_string(stats.nullCount) +
          " | Positive: " + std::to_string(stats.positiveCount) + " | Negative: " +
          std::to_string(stats.selected - stats.nullCount - stats.positiveCount) + ")");
  LogInfoNumbers([&](int p) {
    return "  --> Total counts: " + FormatNumber(stats.totalCounts, p) + " | Positive counts: " +
           FormatNumber(stats.positiveCounts, p);
  });
  LogInfoNumbers([&](int p) {
    return "  --> Total scatter: " + FormatNumber(stats.totalScatter, p) + " | Total random: " +
           FormatNumber(stats.totalRandom, p);
  });
  if (stats.hasTruesOverPrompts)
    LogInfoNumbers([&](int p) { return "  --> Trues/Prompts: " + FormatNumber(stats.truesOverPrompts, p); });
  LogInfoNumbers([&](int p) { return "  --> Total NEC (T*T/P): " + FormatNumber(stats.nec, p); });
  LogInfoNumbers([&](int p) {
    return "  --> Mean normalization factor: " + FormatNumber(stats.meanNormalization, p) + " | ECF: " +
           FormatNumber(file.GetECF(), p) + " | Mean number of contributing LORs: " +
           FormatNumber(stats.meanNbLORs, p);
  });
}

// The size of the open file in bytes (0 when unknown); the handle is left at
// the start of the file.
int64_t FileSize(std::FILE* file) {
  int64_t size = 0;
  // A negative position is turned into 0, with which LoadRecords still reserves at most one slot.
  if (Platform_Seek64(file, 0, SEEK_END) == 0) size = std::max<int64_t>(0, Platform_Tell64(file));
  // Done even when the size is unknown, because LoadRecords goes on to read the first record from
  // this same handle.
  Platform_Seek64(file, 0, SEEK_SET);
  return size;
}

}  // namespace

// Uses a handle of its own, so it needs no OpenListMode and leaves the threads' positions alone.
// isLoaded is set only after every record has been read, so a first load that fails leaves
// Describe refusing to work.
int oListModeFile::ReadListMode() {
  if (verbose > 0) LogInfo("oListModeFile::ReadListMode() -> Read from file '" + dataFileName + "' ...");
  if (dataFileName.empty()) {
    LogError("***** oListModeFile::ReadListMode() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  oFileHandle file(std::fopen(dataFileName.c_str(), "rb"));
  if (file == nullptr) {
    LogError("***** oListModeFile::ReadListMode() -> Input file '" + dataFileName + "' is missing or corrupted !");
    return 1;
  }
  // Events of an earlier load are freed before new ones are read, so both sets are never in memory
  // together; pointers to the old events become invalid here.
  events.clear();
  // Starts as a failure so that the path through the catch block also returns 1.
  int result = 1;
  try {
    result = LoadRecords(file.get());
  } catch (const std::exception&) {
    // Only the allocations of the events can throw here (bad_alloc, length_error).
    LogError("***** oListModeFile::ReadListMode() -> Failed to allocate memory for the events of list-mode file '" +
             dataFileName + "' !");
  }
  if (result != 0) return 1;
  file.reset();
  // The loop writes a percentage only at the start of a step and so never reaches 100; the final
  // figure is written here.
  if (verbose > 1) ConsoleOut(std::string(kProgressBackspaces, '\b') + "      100 %             \n");
  isLoaded = true;
  // Up to here the totals are sums of rates; one multiplication turns them into counts. Rates of
  // 0.01 and 0.03 over 600 seconds give 24.
  totalScatter *= duration;
  totalRandom *= duration;
  return 0;
}

// Reads exactly as many records as the header announces and stops at the first one that is cut
// short or refused. What was loaded until then stays in events, so the caller has to treat 1 as a
// failed load.
int oListModeFile::LoadRecords(std::FILE* file) {
  const std::string backspaces(kProgressBackspaces, '\b');
  const int precision = GetConsolePrecision();
  // The header's count is outside input: room is taken only for as many
  // records as the file can hold; the slots grow as records are read.
  const int64_t smallestRecord = hasEqualNbLORs ? std::max(20, eventSize) : 20;
  // The head alone takes 20 bytes. A file of 2000 bytes whose header claims a billion events gets
  // 2000 / 20 + 1 = 101 slots; with equal numbers of LORs and an eventSize of 140 it gets 15. The
  // added 1 keeps the request above zero for a file of unknown size.
  events.reserve(static_cast<std::size_t>(std::min(nbEvents, FileSize(file) / smallestRecord + 1)));
  for (int64_t i = 0; i < nbEvents; ++i) {
    // For 250000 events this writes 0, 40 and 80 percent.
    if (verbose > 1 && i % kProgressStep == 0) {
      // The percentage goes through float32 on purpose.
      const double percent =
          static_cast<double>(static_cast<float>(i)) * 100.0 / static_cast<double>(static_cast<float>(nbEvents));
      ConsoleOut(backspaces + "      " + FormatNumber(percent, precision) + " %             ");
    }
    const RecordRead outcome = LoadRecord(file);
    if (outcome == RecordRead::kEndOfFile) {
      LogError("***** oListModeFile::ReadListMode() -> Reach end of list-mode after " + std::to_string(i + 1) +
               " events while header says there are " + std::to_string(nbEvents) + " events !");
      return 1;
    }
    // No message here, as a refusal has already been explained where it was found.
    if (outcome != RecordRead::kWhole) return 1;
  }
  return 0;
}

// The head goes into local variables first, because the event is built for the number of LORs that
// the head gives. The event is stored before its LORs are read, so a failure leaves an incomplete
// last event behind and the load must be given up.
oListModeFile::RecordRead oListModeFile::LoadRecord(std::FILE* file) {
  int16_t counts = 0;
  uint32_t timeMs = 0;
  float scatterRate = 0.0f, randomRate = 0.0f, normalizationFactor = 0.0f;
  uint16_t nbLORs = 0;
  if (!ListMode_ReadRecordHead(file, counts, timeMs, scatterRate, randomRate, normalizationFactor, nbLORs))
    return RecordRead::kEndOfFile;
  TallyRecord(counts, scatterRate, randomRate);
  events.push_back(
      std::make_unique<oListModeEvent>(counts, timeMs, scatterRate, randomRate, normalizationFactor, nbLORs));
  oListModeEvent& event = *events.back();
  // The event has written why it has no room.
  if (event.GetCapacity() < nbLORs) return RecordRead::kRefused;
  // In files with equal numbers of LORs all nbLORsMax slots are read, or the next record would
  // start in the middle of the dummies. With 4 slots, nbLORs 2 and ACFs 1.3, -1, 1.1, -1, the
  // first and third are kept, so real LORs need not come first.
  const int slots = hasEqualNbLORs ? nbLORsMax : nbLORs;
  int kept = 0;
  for (int k = 0; k < slots; ++k) {
    uint32_t id1 = 0, id2 = 0;
    float acf = 0.0f;
    if (!ListMode_ReadLOR(file, id1, id2, acf)) return RecordRead::kEndOfFile;
    // Dummy LORs (ACF -1) and any LOR without a positive ACF are dropped.
    if (acf > 0.0f) {
      // LORs beyond the announced number are counted but not stored: the event has no room for
      // them, and the count serves the check and the message below.
      if (kept < nbLORs) event.AddLOR(static_cast<uint16_t>(kept), id1, id2, acf);
      ++kept;
    }
  }
  if (kept != nbLORs) {
    LogError("***** oListModeFile::ReadListMode() -> Number of useful lors found (" + std::to_string(kept) +
             ") differs from the read number of lors (" + std::to_string(nbLORs) + ") !");
    return RecordRead::kRefused;
  }
  return RecordRead::kWhole;
}

// Sinogram bins can hold any number of counts, so all of them are added to the prompts. Otherwise
// 1 is a prompt and 0 a delay, and other values give a warning and enter neither sum. The rates
// are added in every case, still without the duration.
void oListModeFile::TallyRecord(int16_t counts, float scatterRate, float randomRate) {
  if (isInputSinogram) {
    totalPrompts += counts;
  } else if (counts == 1) {
    ++totalPrompts;
  } else if (counts == 0) {
    ++totalDelays;
  } else {
    LogWarning("!!!!! oListModeFile::ReadListMode() -> Found some events with values probably coming from sinograms !");
    LogWarning("                                       Should you use option -S ? See help.");
  }
  totalScatter += scatterRate;
  totalRandom += randomRate;
}

int oListModeFile::Describe(float acfThreshold) { return Describe(acfThreshold, std::cin); }

int oListModeFile::Describe(float acfThreshold, std::istream& input) {
  if (verbose > 0) LogInfo("oListModeFile::Describe() -> Analyze global content ...");
  // The statistics and the listing both walk the events in memory, which exist only after
  // ReadListMode.
  if (!isLoaded) {
    LogError("***** oListModeFile::Describe() -> Cannot describe the list-mode if not loaded as a whole !");
    return 1;
  }
  PrintReport(*this, LoadedStatistics(events, acfThreshold, duration, isInputSinogram));
  if (verbose > 1 && nbEvents > 0) {
    // The listing shows every loaded event, including those that the ACF threshold kept out of the
    // report.
    for (std::size_t i = 0; i < events.size(); ++i) {
      ConsoleOut("=================================  Press enter see the event # " + std::to_string(i + 1) +
                 "  =================================");
      // One character per event; at the end of the input the listing runs on.
      input.get();
      events[i]->Describe(isInputSinogram, verbose > 3);
    }
  }
  return 0;
}

// Keeps no record in memory and changes neither the loaded events nor the totals of the object.
// The report is printed only after the last record, so a file that is too short gives an error and
// no partial statistics.
int oListModeFile::ReadForDescription(float acfThreshold) {
  if (verbose > 0) LogInfo("oListModeFile::ReadForDescription() -> Read from file '" + dataFileName + "' ...");
  if (dataFileName.empty()) {
    LogError(
        "***** oListModeFile::ReadForDescription() -> Must read the header file before reading the list-mode !");
    return 1;
  }
  oFileHandle file(std::fopen(dataFileName.c_str(), "rb"));
  if (file == nullptr) {
    LogError("***** oListModeFile::ReadForDescription() -> Input file '" + dataFileName +
             "' is missing or corrupted !");
    return 1;
  }
  StreamingTally tally;
  for (int64_t i = 0; i < nbEvents; ++i) {
    int16_t counts = 0;
    uint32_t timeMs = 0;
    float scatterRate = 0.0f, randomRate = 0.0f, normalizationFactor = 0.0f;
    uint16_t nbLORs = 0;
    bool whole =
        ListMode_ReadRecordHead(file.get(), counts, timeMs, scatterRate, randomRate, normalizationFactor, nbLORs);
    float sumACF = 0.0f;
    const int slots = hasEqualNbLORs ? nbLORsMax : nbLORs;
    for (int k = 0; k < slots && whole; ++k) {
      uint32_t id = 0;
      float acf = 0.0f;
      whole = ListMode_ReadLOR(file.get(), id, id, acf);
      // Dummy slots are read to reach the next record but stay out of the sum. ACFs 1.2, 1.4, -1,
      // -1 with nbLORs 2 give a mean of 1.3.
      if (whole && k < nbLORs) sumACF += acf;
    }
    if (!whole) {
      LogError("***** oListModeFile::ReadForDescription() -> Reach end of list-mode after " + std::to_string(i + 1) +
               " events while header says there are " + std::to_string(nbEvents) + " events !");
      return 1;
    }
    // float32, and 0/0 for a record without LOR, which is always selected.
    const float meanACF = sumACF / static_cast<float>(nbLORs);
    // Skipping is possible only here, after all slots were read, since the handle must stand at
    // the start of the next record.
    if (acfThreshold > meanACF) continue;
    tally.Add(counts, scatterRate, randomRate, normalizationFactor, nbLORs, duration, isInputSinogram);
  }
  file.reset();
  PrintReport(*this, tally.Statistics());
  return 0;
}
