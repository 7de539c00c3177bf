#ifndef VELQOR_LISTMODE_OLISTMODEEVENT_HH
#define VELQOR_LISTMODE_OLISTMODEEVENT_HH

#include <cstdint>
#include <cstdio>
#include <vector>

// One event of an Idrovan list-mode file held in memory: its counts (or its
// prompt/delayed type), time stamp, rates, normalization factor and its LORs,
// each a crystal pair with the ACF of that line.
//
// On disk an event is one record of packed little-endian fields:
//   int16 counts, uint32 timeMs, float scatterRate, float randomRate,
//   float normalizationFactor, uint16 nbLORs (20 bytes),
// then per LOR uint32 crystal ID1, uint32 crystal ID2, float ACF (12 bytes),
// and, for files with an equal number of LORs, dummy LORs (0, 0, -1.0) up to
// the file's maximum number of LORs.
//
// The event owns three LOR arrays of the same length, the capacity. nbLORs
// never exceeds the capacity: the constructors and ChangeNbLORs keep the two
// in step and the file readers refuse records that would not fit.
class oListModeEvent {
 public:
  // An empty event with room for maxNbLORs LORs.
  explicit oListModeEvent(uint16_t maxNbLORs);
  // An event with these fields and room for exactly nbLORs LORs, none filled.
  oListModeEvent(int16_t counts, uint32_t timeMs, float scatterRate, float randomRate, float normalizationFactor,
                 uint16_t nbLORs);
  ~oListModeEvent() = default;
  oListModeEvent(const oListModeEvent&) = delete;
  oListModeEvent& operator=(const oListModeEvent&) = delete;

  // Stores one LOR at a slot; nbLORs is left as it is. A slot beyond the
  // capacity is refused with an error line and nothing is stored.
  void AddLOR(uint16_t slot, uint32_t crystalID1, uint32_t crystalID2, float acf);
  // Sets nbLORs and resizes the LOR arrays to exactly that many slots, keeping
  // the values of the slots that remain.
  void ChangeNbLORs(uint16_t newNbLORs);
  // Prints the event on standard output only, in the console's current number
  // precision: counts mode prints "Counts" instead of the prompt/delayed type,
  // withLORs adds one line per LOR.
  void Describe(bool countsMode, bool withLORs) const;
  // Writes the event as one record at the handle's position; with
  // equalNbLORs it is padded with dummy LORs up to maxNbLORs. 0 or 1.
  int WriteEvent(std::FILE* file, bool equalNbLORs, uint16_t maxNbLORs) const;

  int16_t GetCounts() const { return counts; }
  uint32_t GetTimeMs() const { return timeMs; }
  float GetScatterRate() const { return scatterRate; }
  float GetRandomRate() const { return randomRate; }
  float GetNormalizationFactor() const { return normalizationFactor; }
  uint16_t GetNbLORs() const { return nbLORs; }
  std::size_t GetCapacity() const { return ACF.size(); }
  uint32_t GetCrystalID1(uint16_t slot) const { return crystalID1[slot]; }
  uint32_t GetCrystalID2(uint16_t slot) const { return crystalID2[slot]; }
  float GetACF(uint16_t slot) const { return ACF[slot]; }

 private:
  // The file object reads records straight into its events.
  friend class oListModeFile;

  // Gives the three arrays n slots; false (with an error line, arrays left
  // as they were) when the memory cannot be had.
  bool ResizeSlots(uint16_t n, const char* method);

  int16_t counts = 0;
  uint32_t timeMs = 0;
  float scatterRate = 0.0f;
  float randomRate = 0.0f;
  float normalizationFactor = 0.0f;
  uint16_t nbLORs = 0;
  std::vector<uint32_t> crystalID1;
  std::vector<uint32_t> crystalID2;
  std::vector<float> ACF;
};

#endif
