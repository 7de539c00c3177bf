#ifndef VELQOR_FRAME_OFILECLOSER_HH
#define VELQOR_FRAME_OFILECLOSER_HH

#include <cstdio>
#include <memory>

// Closes a FILE* when it leaves scope. A caller that must know whether the
// last buffered bytes reached the file closes it itself (fclose on release()).
struct oFileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};

// A C library file handle owned by its scope.
using oFileHandle = std::unique_ptr<std::FILE, oFileCloser>;

#endif
