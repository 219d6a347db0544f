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
#include <type_traits>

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

#include "app/process/engine/cpu_paths.h"

namespace cx::process::filters {

// Row loops that follow the switches of cpu_paths.h (so that tests compare
// every path on one machine, and the 256-bit one can be timed on a 512-bit
// processor): the loop is written once as a lambda inlined by force, and
// OnVectorPath runs it inside a function built for AVX-512, AVX2 or the
// baseline, chosen at the call. The body is given the width in bytes of
// the path's registers (64, 32, 16), for loops written with vector types:
// wider ones than the registers live in memory.
template <size_t Bytes>
using VectorBytes = std::integral_constant<size_t, Bytes>;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
template <class Body>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"), noinline)) void RunAvx512(const Body& body) {
  body(VectorBytes<64>{});
}
template <class Body>
__attribute__((target("avx2"), noinline)) void RunAvx2(const Body& body) {
  body(VectorBytes<32>{});
}
template <class Body>
void OnVectorPath(const Body& body) {
  if (cx::process::UseAvx512()) RunAvx512(body);
  else if (cx::process::UseAvx2()) RunAvx2(body);
  else body(VectorBytes<16>{});
}
#else
template <class Body>
void OnVectorPath(const Body& body) {
  body(VectorBytes<16>{});
}
#endif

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

// The distance between work rows kept side by side in one buffer: whole
// cache lines, an odd number of them. Rows a multiple of 4096 bytes apart
// (a 4096-pixel grey row, a 1024-pixel colour one, ...) fall into the same
// sets of the first-level cache, and a filter that reads three or four such
// rows, writes sorted or summed rows and the image row at once needs more
// ways than the cache has; loads also wait on stores 4096 bytes away. With an
// odd number of lines up to 64 rows start in different sets.
inline size_t RowPitch(size_t bytes) {
  size_t lines = (bytes + 63) / 64;
  if (lines % 2 == 0) ++lines;
  return lines * 64;
}

}  // namespace cx::process::filters
