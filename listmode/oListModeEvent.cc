/*
 * Holds one list-mode event, prints it and writes it as a record. Both constructors and
 * ChangeNbLORs get their room from ResizeSlots; nbLORs is set only after that succeeds, and the
 * constructor that takes just a capacity leaves it 0. AddLOR fills single slots, while Describe
 * and WriteEvent walk the first nbLORs of them, so slots are to be filled before either runs. A
 * failed allocation is logged rather than passed on as bad_alloc.
 */
#include "oListModeEvent.hh"

#include <algorithm>
#include <new>
#include <string>

#include "oListModeRecordIO.hh"
#include "oMessage.hh"
#include "oNumberFormat.hh"

oListModeEvent::oListModeEvent(uint16_t maxNbLORs) { ResizeSlots(maxNbLORs, "Constructor"); }

oListModeEvent::oListModeEvent(int16_t counts_, uint32_t timeMs_, float scatterRate_, float randomRate_,
                               float normalizationFactor_, uint16_t nbLORs_)
    : counts(counts_),
      timeMs(timeMs_),
      scatterRate(scatterRate_),
      randomRate(randomRate_),
      normalizationFactor(normalizationFactor_) {
  // Without its room the event claims no LOR, so no reader or writer can step
  // past its arrays; the caller sees it through GetCapacity().
  if (ResizeSlots(nbLORs_, "Constructor")) nbLORs = nbLORs_;
}

bool oListModeEvent::ResizeSlots(uint16_t n, const char* method) {
  try {
    crystalID1.resize(n);
    crystalID2.resize(n);
    ACF.resize(n);
  } catch (const std::bad_alloc&) {
    // The vectors are resized in turn, so a failure midway leaves them uneven: growing from 4 to
    // 10 with the second one failing gives 10, 4 and 4. Cutting all three to the smallest restores
    // 4, and shrinking needs no new memory.
    const std::size_t kept = std::min(crystalID1.size(), std::min(crystalID2.size(), ACF.size()));
    crystalID1.resize(kept);
    crystalID2.resize(kept);
    ACF.resize(kept);
    LogError(std::string("***** oListModeEvent::") + method + "() -> Failed to allocate memory for " +
             std::to_string(n) + " lors !");
    return false;
  }
  return true;
}

void oListModeEvent::AddLOR(uint16_t slot, uint32_t id1, uint32_t id2, float acf) {
  // The bound is the room, not nbLORs: an event built from a capacity alone has nbLORs 0 and still
  // takes LORs.
  if (slot >= ACF.size()) {
    LogError("***** oListModeEvent::AddLOR() -> LOR slot (" + std::to_string(slot) +
             ") beyond the room of the event (" + std::to_string(ACF.size()) + " lors) !");
    return;
  }
  crystalID1[slot] = id1;
  crystalID2[slot] = id2;
  ACF[slot] = acf;
}

void oListModeEvent::ChangeNbLORs(uint16_t newNbLORs) {
  // When the resize fails, nbLORs keeps its former value and still fits the arrays.
  if (ResizeSlots(newNbLORs, "ChangeNbLORs")) nbLORs = newNbLORs;
}

void oListModeEvent::Describe(bool countsMode, bool withLORs) const {
  // Read once, so all numbers of one event print with the same precision.
  const int precision = GetConsolePrecision();
  auto number = [precision](double value) { return FormatNumber(value, precision); };
  ConsoleOut("Time (msec): " + std::to_string(timeMs) + "\n");
  std::string kind;
  if (countsMode)
    kind = "Counts: " + std::to_string(counts);
  else
    kind = counts != 0 ? "Type: prompt" : "Type: delayed";
  ConsoleOut(kind + " | Number of contributing LORs: " + std::to_string(nbLORs) + "\n");
  ConsoleOut("Scatter rate (count/s): " + number(scatterRate) + " | Random rate (count/s): " + number(randomRate) +
             "\n");
  ConsoleOut("Normalization factor: " + number(normalizationFactor) + "\n");
  double sumACF = 0.0;
  for (uint16_t k = 0; k < nbLORs; ++k) {
    if (withLORs)
      ConsoleOut("  --> LOR " + std::to_string(k + 1) + " | ACF: " + number(ACF[k]) +
                 " | crystal ID1: " + std::to_string(crystalID1[k]) +
                 " | crystal ID2: " + std::to_string(crystalID2[k]) + "\n");
    // Summed whether or not the LORs are printed, as the mean needs it either way.
    sumACF += static_cast<double>(ACF[k]);
  }
  // An event without LOR gives 0/0 on purpose: its mean prints as not-a-number.
  const double meanACF = sumACF / static_cast<double>(nbLORs);
  ConsoleOut("Mean ACF: " + number(meanACF) + "\n");
}

int oListModeEvent::WriteEvent(std::FILE* file, bool equalNbLORs, uint16_t maxNbLORs) const {
  if (equalNbLORs && maxNbLORs < nbLORs) {
    // The dummy count maxNbLORs - nbLORs would wrap around.
    LogError("***** oListModeEvent::WriteEvent() -> Maximum number of lors (" + std::to_string(maxNbLORs) +
             ") is below the number of lors of the event (" + std::to_string(nbLORs) + ") !");
    return 1;
  }
  // Counts items, not bytes: six fixed fields plus three per LOR. An event with 2 LORs padded to 6
  // needs 3 * 6 + 6 = 24 items, 12 of them dummies; unpadded it needs 12.
  const int expected = equalNbLORs ? 3 * maxNbLORs + 6 : 3 * nbLORs + 6;
  // Every write is attempted, also after a failed one; the sum tells.
  std::size_t written = 0;
  written += ListMode_WriteItem(file, counts);
  written += ListMode_WriteItem(file, timeMs);
  written += ListMode_WriteItem(file, scatterRate);
  written += ListMode_WriteItem(file, randomRate);
  written += ListMode_WriteItem(file, normalizationFactor);
  // The real number of LORs goes into the record even when it is padded, which lets a reader tell
  // LORs from dummies.
  written += ListMode_WriteItem(file, nbLORs);
  for (uint16_t k = 0; k < nbLORs; ++k) {
    written += ListMode_WriteItem(file, crystalID1[k]);
    written += ListMode_WriteItem(file, crystalID2[k]);
    written += ListMode_WriteItem(file, ACF[k]);
  }
  if (equalNbLORs) {
    const uint32_t dummyID = 0;
    const float dummyACF = -1.0f;
    for (int k = nbLORs; k < maxNbLORs; ++k) {
      written += ListMode_WriteItem(file, dummyID);
      written += ListMode_WriteItem(file, dummyID);
      written += ListMode_WriteItem(file, dummyACF);
    }
  }
  // On a mismatch the items already written stay in the file; the position is not moved back.
  if (written != static_cast<std::size_t>(expected)) {
    LogError("***** oListModeEvent::WriteEvent() -> Failed to write all data (" + std::to_string(expected) +
             ") for given event (" + std::to_string(written) + " written) !");
    return 1;
  }
  return 0;
}
