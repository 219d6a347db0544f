// CX_BENCH_SIMD=avx2 runs the pixel engine with its widest loops capped at
// AVX2, as on a processor without AVX-512; CX_BENCH_SIMD=plain forces the
// plain loops. The OpenCV peer runs as it always does, so the ratios show
// what a user of such a processor gets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/process/engine/cpu_paths.h"

namespace {

const bool kPathsChosen = [] {
  const char* v = std::getenv("CX_BENCH_SIMD");
  if (!v || !*v) return false;
  if (std::strcmp(v, "avx2") == 0) {
    cx::process::CapAtAvx2(true);
  } else if (std::strcmp(v, "plain") == 0) {
    cx::process::ForcePlainPaths(true);
  } else {
    std::fprintf(stderr, "CX_BENCH_SIMD takes avx2 or plain, not %s\n", v);
    std::exit(2);
  }
  std::fprintf(stderr, "pixel engine paths: %s\n", v);
  return true;
}();

}  // namespace
