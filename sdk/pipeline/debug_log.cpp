/*
 * Formats a printf-style message behind a fixed prefix in a 512-byte stack buffer, cutting longer
 * text, and sends it to stderr while an atomic switch is on.
 */
#include "sdk/pipeline/debug_log.h"

#include <cstdarg>
#include <cstdio>

namespace vx {

std::atomic<bool> g_debug{false};

void DebugLog(const char* fmt, ...) {
  if (!g_debug.load(std::memory_order_relaxed)) return;
  char line[512];
  int n = std::snprintf(line, sizeof line, "vexolar: ");
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, args);
  va_end(args);
  std::fputs(line, stderr);
}

}  // namespace vx
