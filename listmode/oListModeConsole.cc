#include "oListModeConsole.hh"

#include <atomic>

namespace {

// Read by the per-event descriptions, which may run on any thread; an atomic
// keeps that free of data races without a lock.
std::atomic<int> consolePrecision{6};

}  // namespace

int ListMode_GetConsolePrecision() { return consolePrecision.load(std::memory_order_relaxed); }

void ListMode_SetConsolePrecision(int precision) { consolePrecision.store(precision, std::memory_order_relaxed); }
