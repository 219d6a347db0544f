// Choice of the kernel set: what the processor reports, within the cap.
#include "sdk/pipeline/kernels.h"

#include <algorithm>
#include <atomic>

namespace {

KernelSet Detect() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? KernelSet::Avx2 : KernelSet::Plain;
}

std::atomic<int32_t> g_cap{static_cast<int32_t>(KernelSet::Avx2)};

}  // namespace

KernelSet ActiveKernels() {
  static const KernelSet machine = Detect();
  return static_cast<KernelSet>(std::min(static_cast<int32_t>(machine), g_cap.load(std::memory_order_relaxed)));
}

void LimitKernels(KernelSet most) { g_cap.store(static_cast<int32_t>(most), std::memory_order_relaxed); }
