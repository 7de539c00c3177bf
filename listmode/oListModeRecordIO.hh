#ifndef VELQOR_LISTMODE_OLISTMODERECORDIO_HH
#define VELQOR_LISTMODE_OLISTMODERECORDIO_HH

#include <cstdint>
#include <cstdio>

#include "oFileCloser.hh"

// Field-by-field access to list-mode records: every field is one item in the
// native (little-endian) byte order, so the record layout never depends on how
// a class lays out its members.

// True when the whole item was read; false when the read met the end of the
// file (or failed).
template <typename T>
inline bool ListMode_ReadItem(std::FILE* file, T& value) {
  return std::fread(&value, sizeof(T), 1, file) == 1;
}

// The number of items written: 1 or 0.
template <typename T>
inline std::size_t ListMode_WriteItem(std::FILE* file, const T& value) {
  return std::fwrite(&value, sizeof(T), 1, file);
}

// The six fields that open every record; false when a read meets the end of
// the file (the fields read before it keep their new values).
inline bool ListMode_ReadRecordHead(std::FILE* file, int16_t& counts, uint32_t& timeMs, float& scatterRate,
                                    float& randomRate, float& normalizationFactor, uint16_t& nbLORs) {
  return ListMode_ReadItem(file, counts) && ListMode_ReadItem(file, timeMs) && ListMode_ReadItem(file, scatterRate) &&
         ListMode_ReadItem(file, randomRate) && ListMode_ReadItem(file, normalizationFactor) &&
         ListMode_ReadItem(file, nbLORs);
}

// One LOR slot (a real or a dummy LOR).
inline bool ListMode_ReadLOR(std::FILE* file, uint32_t& crystalID1, uint32_t& crystalID2, float& acf) {
  return ListMode_ReadItem(file, crystalID1) && ListMode_ReadItem(file, crystalID2) && ListMode_ReadItem(file, acf);
}

#endif
