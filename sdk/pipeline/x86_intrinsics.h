// The x86 vector intrinsics for the demosaic kernels. GCC 12 takes the
// deliberately undefined pass-through operand inside some AVX-512 intrinsics
// for an uninitialised value (a maybe, or a certainty where such an
// intrinsic is inlined into an out-of-line function of its own); the
// warning points into the header, so it is silenced for the header's lines
// only.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif
