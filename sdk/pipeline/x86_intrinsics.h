// The x86 vector intrinsics for the demosaic kernels. GCC 12 takes the
// deliberately undefined pass-through operand inside some AVX-512 intrinsics
// for an uninitialised value; the warning points into the header, so it is
// silenced for the header's lines only.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif
