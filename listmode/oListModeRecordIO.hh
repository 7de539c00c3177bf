#ifndef VELQOR_LISTMODE_OLISTMODERECORDIO_HH
#define VELQOR_LISTMODE_OLISTMODERECORDIO_HH

#include <cstdio>
#include <memory>

// Field-by-field access to list-mode records: every field is one item in the
// native (little-endian) byte order, so the record layout never depends on how
// a class lays out its members.

struct ListModeFileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using ListModeFileHandle = std::unique_ptr<std::FILE, ListModeFileCloser>;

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

#endif
