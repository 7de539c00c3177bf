#include "oPlatform.hh"

#include <unistd.h>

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
