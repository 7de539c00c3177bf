#ifndef VELQOR_FRAME_OPLATFORM_HH
#define VELQOR_FRAME_OPLATFORM_HH

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The few calls whose form differs between the Linux and the Windows build.
// Each build links exactly one implementation (oPlatform_posix.cc or
// oPlatform_win32.cc); no other file tests the platform.

// Current wall-clock time in whole seconds since the Epoch.
int64_t Platform_CurrentTime();
// The id of this process.
int32_t Platform_ProcessId();
// The C library's pseudo-random generator: its own algorithm and range on each
// platform (0..2147483647 with glibc, 0..32767 with the Windows C runtime).
void Platform_SeedRandom(uint32_t seed);
int Platform_Random();
int Platform_RandomMax();
// 64-bit offsets in buffered files (list-mode files may exceed 2 GiB).
int Platform_Seek64(std::FILE* file, int64_t offset, int whence);
int64_t Platform_Tell64(std::FILE* file);

// Outcomes of Platform_CopyFileRange.
constexpr int PLATFORM_COPY_DONE = 0;           // all `length` bytes copied
constexpr int PLATFORM_COPY_SOURCE_ENDED = 1;   // the source ends before `length` bytes
constexpr int PLATFORM_COPY_READ_FAILED = 2;    // reading the source failed
constexpr int PLATFORM_COPY_WRITE_FAILED = 3;   // writing the destination failed (disk full, ...)
// Copies `length` bytes of the source file from `sourceOffset` on into the
// destination file from `destinationOffset` on (64-bit offsets; the
// destination grows as needed). Linux copies in the kernel (copy_file_range)
// and continues with reads and writes through `buffer` wherever the kernel
// copy is refused or stops; Windows reads and writes through `buffer`. Both
// files must be open in binary mode with nothing pending in their buffers;
// their positions are left undefined. Bytes written through the destination
// handle's buffer reach the file when it is closed, so its close must be
// checked. `bufferSize` must be above 0. Returns one of the outcomes above.
int Platform_CopyFileRange(std::FILE* source, int64_t sourceOffset, std::FILE* destination, int64_t destinationOffset,
                           int64_t length, char* buffer, size_t bufferSize);

// Asks that a large block of memory not yet written be backed by large pages
// (2 MiB on Linux, where the system allows it): fewer page faults when it is
// first written and far fewer address-translation misses when it is read in
// random order. A hint only: the values are not touched, and where it cannot
// be given (Windows) nothing happens.
void Platform_AdviseLargePages(void* address, size_t bytes);

#endif
