/*
 * Keeps one process-wide processor count in an atomic, where zero means not yet asked, beside a
 * steady clock cut to 32 bits.
 */
#include "sdk/core/core_util.h"

#include <chrono>
#include <thread>

namespace vx {

uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {
std::atomic<uint32_t> g_processors{0};
}

uint32_t LogicalProcessorCount() {
  uint32_t n = g_processors.load();
  if (n == 0) {
    n = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when unknown; 1 keeps zero meaning unread.
    if (n == 0) n = 1;
    g_processors.store(n);
  }
  return n;
}

void SetLogicalProcessorCountForTest(uint32_t count) { g_processors.store(count); }

}  // namespace vx
