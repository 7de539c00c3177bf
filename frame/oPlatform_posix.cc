/*
 * Implements the platform calls for Linux on top of the C library and POSIX. Most are thin
 * wrappers; the range copy does the real work, first letting the kernel copy as much as it will,
 * then finishing the rest through the caller's buffer. Both stages work on file descriptors with
 * explicit offsets and share one count of bytes done, so the second starts exactly where the first
 * stopped.
 */
#include "oPlatform.hh"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

int64_t Platform_CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }
int32_t Platform_ProcessId() { return static_cast<int32_t>(getpid()); }
void Platform_SeedRandom(uint32_t seed) { std::srand(seed); }
int Platform_Random() { return std::rand(); }
int Platform_RandomMax() { return RAND_MAX; }
int Platform_Seek64(std::FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}
int64_t Platform_Tell64(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

namespace {

// The kernel copy; returns how many bytes it copied before it stopped
// (refused, an error, or nothing more to copy: the caller's reads and
// writes then take over and tell which of them it was).
int64_t KernelCopy(int source, int64_t sourceOffset, int destination, int64_t destinationOffset, int64_t length) {
  // At most 1 GiB is requested per call, so a 2.5 GiB range takes at least three rounds.
  const int64_t kMaxStep = int64_t{1} << 30;
  int64_t done = 0;
  while (done < length) {
    // The offsets are computed afresh from done in each round, so a retry after an interrupted
    // call starts at the right byte. Passing them by pointer leaves the descriptors' own positions
    // alone.
    off_t in = static_cast<off_t>(sourceOffset + done);
    off_t out = static_cast<off_t>(destinationOffset + done);
    const ssize_t got =
        copy_file_range(source, &in, destination, &out, static_cast<size_t>(std::min(length - done, kMaxStep)), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace

int Platform_CopyFileRange(std::FILE* source, int64_t sourceOffset, std::FILE* destination, int64_t destinationOffset,
                           int64_t length, char* buffer, size_t bufferSize) {
  const int in = fileno(source);
  const int out = fileno(destination);
  if (in < 0) return PLATFORM_COPY_READ_FAILED;
  // The writes below bypass the stdio buffer, so anything still held there must reach the file
  // first or it could land later on top of copied data.
  if (out < 0 || std::fflush(destination) != 0) return PLATFORM_COPY_WRITE_FAILED;
  int64_t done = KernelCopy(in, sourceOffset, out, destinationOffset, length);
  while (done < length) {
    // A bufferSize of 0 would make the read return 0 and be taken for the end of the source.
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(bufferSize)));
    const ssize_t got = pread(in, buffer, want, static_cast<off_t>(sourceOffset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return PLATFORM_COPY_READ_FAILED;
    if (got == 0) return PLATFORM_COPY_SOURCE_ENDED;
    // A write may accept fewer bytes than asked: if 4096 were read and 1000 written, the next
    // round writes the remaining 3096 from buffer + 1000.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = pwrite(out, buffer + written, static_cast<size_t>(got - written),
                                 static_cast<off_t>(destinationOffset + done + written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return PLATFORM_COPY_WRITE_FAILED;
      written += put;
    }
    done += got;
  }
  return PLATFORM_COPY_DONE;
}

void Platform_AdviseLargePages(void* address, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MiB, so memory outside the block is never
  // advised. A 4 MiB block at address 3 MiB gives 4 to 6 MiB; a 1 MiB block there gives an empty
  // range and no call.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + bytes) & ~(page - 1);
  if (address != nullptr && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)address;
  (void)bytes;
#endif
}
