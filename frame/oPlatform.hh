#ifndef VELQOR_FRAME_OPLATFORM_HH
#define VELQOR_FRAME_OPLATFORM_HH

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

#endif
