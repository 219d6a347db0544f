// Choice of the kernel set: what the processor reports, within the cap.
#include "sdk/pipeline/kernels.h"

#include <algorithm>
#include <atomic>

namespace {

// Settles the machine's widest kernel set once, on first use, then gives callers the smaller of
// that and a cap that may change between calls. Taking the minimum works because the enum values
// rise with the width.
KernelSet Detect() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return KernelSet::Plain;
  // The AVX-512 kernels are compiled for all three features, so lacking one means Avx2.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    return KernelSet::Avx512Vbmi;
  return KernelSet::Avx2;
}

std::atomic<int32_t> g_cap{static_cast<int32_t>(KernelSet::Avx512Vbmi)};

}  // namespace

KernelSet ActiveKernels() {
  static const KernelSet machine = Detect();
  return static_cast<KernelSet>(std::min(static_cast<int32_t>(machine), g_cap.load(std::memory_order_relaxed)));
}

void LimitKernels(KernelSet most) { g_cap.store(static_cast<int32_t>(most), std::memory_order_relaxed); }
