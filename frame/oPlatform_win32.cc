/*
 * Implements the platform calls for Windows with the C runtime. Unlike the Linux build, the range
 * copy stays within buffered stdio: it positions both files once, then relies on each read and
 * write to move them forward together.
 */
#include "oPlatform.hh"

#include <process.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

int64_t Platform_CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }
int32_t Platform_ProcessId() { return static_cast<int32_t>(_getpid()); }
void Platform_SeedRandom(uint32_t seed) { std::srand(seed); }
int Platform_Random() { return std::rand(); }
int Platform_RandomMax() { return RAND_MAX; }
int Platform_Seek64(std::FILE* file, int64_t offset, int whence) {
  // The 64-bit variant is needed because long, the offset type of fseek, has 32 bits on Windows.
  return _fseeki64(file, static_cast<__int64>(offset), whence);
}
int64_t Platform_Tell64(std::FILE* file) { return static_cast<int64_t>(_ftelli64(file)); }

int Platform_CopyFileRange(std::FILE* source, int64_t sourceOffset, std::FILE* destination, int64_t destinationOffset,
                           int64_t length, char* buffer, size_t bufferSize) {
  if (Platform_Seek64(source, sourceOffset, SEEK_SET) != 0) return PLATFORM_COPY_READ_FAILED;
  if (Platform_Seek64(destination, destinationOffset, SEEK_SET) != 0) return PLATFORM_COPY_WRITE_FAILED;
  int64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(bufferSize)));
    const size_t got = std::fread(buffer, 1, want, source);
    // Whatever was read is written before a short read is judged, so the bytes ahead of the
    // source's end still reach the destination.
    if (got > 0 && std::fwrite(buffer, 1, got, destination) != got) return PLATFORM_COPY_WRITE_FAILED;
    // fread returns a short count both at the end of the file and on an error; ferror tells them
    // apart.
    if (got < want) return std::ferror(source) ? PLATFORM_COPY_READ_FAILED : PLATFORM_COPY_SOURCE_ENDED;
    done += static_cast<int64_t>(got);
  }
  return PLATFORM_COPY_DONE;
}

void Platform_AdviseLargePages(void* address, size_t bytes) {
  (void)address;
  (void)bytes;
}
