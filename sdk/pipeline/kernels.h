#pragma once
// Wide kernels of the per-pixel stages for the machines that have the
// instructions, chosen at run time: the library itself is built for any
// x86-64. Every kernel gives exactly the bytes of the plain loop it stands
// in for; the plain loops stay and run on other machines, at row ends, and
// whenever the wide kernels are turned off (tests compare both).
#include <cstdint>

enum class KernelSet : int32_t {
  Plain = 0,  // the per-pixel loops only
  Avx2 = 1,
  Avx512Vbmi = 2,  // AVX2 and, for the byte tables, AVX-512 with byte permutes
};

// The widest set this machine runs, within the limit below.
KernelSet ActiveKernels();
// Caps the kernels used from now on (Plain turns the wide ones off); the
// default is no cap. For tests and comparisons.
void LimitKernels(KernelSet most);

namespace kernels {

// Colour matrix in 14-bit fixed point on pixels of three samples (blue,
// green, red): red' = clamp((k0 R + k1 G + k2 B) >> 14, 0, max), green' from
// k3..k5, blue' from k6..k8, which is what the product tables hold. |k| <=
// 2^20. Works on whole groups of 8 pixels from the row start and returns the
// pixels done; the caller finishes the row.
int32_t ColourMatrixRow8Avx2(uint8_t* px, int32_t width, const int32_t k[9]);
int32_t ColourMatrixRow16Avx2(uint16_t* px, int32_t width, const int32_t k[9], int32_t max);

// Histogram bins of pixels of three samples: grey = min(trunc(0.299 R +
// 0.587 G + 0.114 B), max) >> shift (the sums in double, in that order),
// red, green and blue likewise without the weights. `sub` is four copies of
// the four tables (grey, red, green, blue), 16 tables in all; a pixel counts
// into one copy, so the counts are the sums over the copies. Whole groups of
// 8 pixels; returns the pixels done.
constexpr int kHistogramCopies = 4;
int32_t HistogramRow8Avx2(const uint8_t* px, int32_t width, int32_t (*sub)[256]);
int32_t HistogramRow16Avx2(const uint16_t* px, int32_t width, uint32_t max, int32_t shift, int32_t (*sub)[256]);

// Every byte of `count` at data through a 256-entry table, in place; with
// `pixelStep` 4 the fourth byte of every 4 is left as it is (pixels of four
// bytes whose last is not a sample), with 3 or 1 all of them are looked up.
// Does all of them, the row end included.
void LookupBytesAvx512(uint8_t* data, int64_t count, const uint8_t table[256], int32_t pixelStep);
// Bytes at even offsets from data through `even`, at odd ones through `odd`
// (a raw Bayer row: two colours taking turns), in place, all `count`.
void LookupAlternateBytesAvx512(uint8_t* data, int64_t count, const uint8_t even[256], const uint8_t odd[256]);

// Deep samples to bytes through a non-falling byte table of entries 0 ..
// top, given in four 256-entry parts indexed by the top bits h = v >> shift
// (v = min(sample, top), at most 8 bits after the shift): table[v] =
// base[h] + (lo >= step1[h]) + (lo >= step2[h]) + (lo >= step3[h]) with lo
// the `shift` low bits of v. Whole groups of 64 samples; returns the
// samples done.
int64_t WordsThroughByteStepsAvx512(const uint16_t* in, uint8_t* out, int64_t count, uint16_t top, int32_t shift,
                                    const uint8_t parts[4][256]);

}  // namespace kernels
