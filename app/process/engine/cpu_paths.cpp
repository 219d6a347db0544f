/*
 * Decides which vector loops may run by joining what the processor reports, looked up once and
 * then kept, with two process-wide switches read on every call. The AVX-512 answer needs both
 * switches off and the VBMI answer builds on it, so the AVX2 cap closes both and leaves the
 * 256-bit answer alone.
 */
#include "app/process/engine/cpu_paths.h"

#include <atomic>

namespace cx::process {

namespace {

// Relaxed order is enough for these flags, since neither one guards other data.
std::atomic<bool> plainOnly{false};
std::atomic<bool> avx2Cap{false};

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__)
  // Foundation, byte/word and vector-length forms: what the 512-bit loops use.
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  return have;
#else
  return false;
#endif
}

bool HasVbmi() {
#if defined(__x86_64__)
  static const bool have = __builtin_cpu_supports("avx512vbmi");
  return have;
#else
  return false;
#endif
}

}  // namespace

bool UseAvx2() { return HasAvx2() && !plainOnly.load(std::memory_order_relaxed); }
bool UseAvx512() {
  return HasAvx512() && !plainOnly.load(std::memory_order_relaxed) && !avx2Cap.load(std::memory_order_relaxed);
}
bool UseAvx512Vbmi() { return UseAvx512() && HasVbmi(); }
void ForcePlainPaths(bool plain) { plainOnly.store(plain, std::memory_order_relaxed); }
void CapAtAvx2(bool cap) { avx2Cap.store(cap, std::memory_order_relaxed); }

}  // namespace cx::process
