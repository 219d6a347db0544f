#pragma once
// Internal helpers of the neighbourhood filters (convolution, morphology,
// rank, Sobel): the pixel rows of an 8- or 24-bit image are handled as byte
// rows in which the neighbour of a byte `dx` pixels away lies dx * bytes per
// pixel further, so every channel is filtered on its own without unpacking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

// The hot row loops are compiled twice, for AVX2 and for the baseline, and
// the loader picks the one the processor runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define CX_FILTER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CX_FILTER_CLONES
#endif

namespace cx::process::filters {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A malloc'd buffer of `count` elements; null when memory runs out (the
// engine reports that as a refusal instead of throwing).
template <class T>
std::unique_ptr<T[], FreeDeleter> TryAllocate(size_t count) {
  return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1)));
}

}  // namespace cx::process::filters
