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

// The hot row loops are compiled three times, for AVX-512 (whose 32 vector
// registers hold a whole 5x5 median window), AVX2 and the baseline, and the
// loader picks the one the processor runs. Sanitizer builds keep one form:
// the loader runs the selectors before the sanitizer's runtime is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define CX_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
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

// Runs body(i) for i in [0, n) in blocks of a fixed size that the vectoriser
// turns into whole vectors; the last partial block is run as a full block
// ending at n, overlapping the one before, instead of one element at a time.
// Only for loops whose outputs do not feed their inputs, so that elements
// computed twice come out the same. Inlined by force so that the body takes
// the instruction set of the build of the calling row function.
template <size_t Block, class Body>
__attribute__((always_inline)) inline void OverlappedLoop(size_t n, Body&& body) {
  if (n < Block) {
    for (size_t i = 0; i < n; ++i) body(i);
    return;
  }
  size_t base = 0;
  for (; base + Block <= n; base += Block)
    for (size_t k = 0; k < Block; ++k) body(base + k);
  if (base < n)
    for (size_t k = 0; k < Block; ++k) body(n - Block + k);
}

// Ring buffers of rows hold a power of two of slots, so that the slot of a
// row is a mask rather than a division on every row.
inline size_t RingSlots(size_t rows) {
  size_t slots = 1;
  while (slots < rows) slots *= 2;
  return slots;
}

}  // namespace cx::process::filters
