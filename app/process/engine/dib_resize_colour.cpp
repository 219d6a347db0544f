#include "app/process/engine/dib_resize_colour.h"

#include "app/process/engine/resize_dib.h"
#include "app/process/engine/cpu_paths.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cx::process::resample {

namespace {

constexpr int kChannels = 3;

// The library rounds to the nearest integer, ties to even (the processor's
// default mode, as lrintf).
inline uint8_t RoundToByte(float v) {
  const long i = std::lrint(v);
  return uint8_t(std::clamp<long>(i, 0, 255));
}

// ---------------------------------------------------------------------------
// Area averaging. Destination pixel d covers source pixels [d k, (d + 1) k)
// (k the size ratio, at least 1): each source pixel it touches weighs the
// part covered over the cell's width. A row of sums per source row (the
// columns' weighted samples added in order from the left) is then added,
// row by row from the top, times the row weights, in single precision; the
// total is rounded.

struct Tap {
  int64_t to, from;  // destination and source index
  float weight;
};

std::vector<Tap> AreaTaps(int64_t sourceSize, int64_t size, double ratio) {
  std::vector<Tap> taps;
  for (int64_t dx = 0; dx < size; ++dx) {
    const double first = double(dx) * ratio, last = first + ratio;
    const double cell = std::min(ratio, double(sourceSize) - first);
    int64_t from = int64_t(std::ceil(first)), to = int64_t(std::floor(last));
    to = std::min(to, sourceSize - 1);
    from = std::min(from, to);
    // Slivers of a thousandth of a pixel or less are left out.
    if (double(from) - first > 1e-3) taps.push_back({dx, from - 1, float((double(from) - first) / cell)});
    for (int64_t sx = from; sx < to; ++sx) taps.push_back({dx, sx, float(1.0 / cell)});
    if (last - double(to) > 1e-3)
      taps.push_back({dx, to, float(std::min(std::min(last - double(to), 1.0), cell) / cell)});
  }
  return taps;
}

// Column taps of every value of a row (pixel times channel), `count` per
// value: byte offsets in the source row and weights; a pixel with fewer
// taps repeats its last sample with weight zero (adding zero to a sum that
// is never -0 leaves it as it is).
struct ValueTaps {
  size_t count = 0;
  std::vector<int32_t> at;     // tap t of value x at t * values + x
  std::vector<float> weight;
};

ValueTaps AreaColumns(const std::vector<Tap>& taps, size_t width) {
  std::vector<size_t> first(width + 1, 0);
  for (const Tap& t : taps) ++first[size_t(t.to) + 1];
  size_t most = 0;
  for (size_t dx = 0; dx < width; ++dx) {
    most = std::max(most, first[dx + 1]);
    first[dx + 1] += first[dx];
  }
  ValueTaps v;
  const size_t values = width * kChannels;
  v.count = most;
  v.at.resize(most * values);
  v.weight.resize(most * values);
  for (size_t dx = 0; dx < width; ++dx)
    for (size_t t = 0; t < most; ++t) {
      const size_t k = std::min(first[dx] + t, first[dx + 1] - 1);
      const bool real = first[dx] + t < first[dx + 1];
      for (int c = 0; c < kChannels; ++c) {
        const size_t x = dx * kChannels + size_t(c);
        v.at[t * values + x] = int32_t(taps[k].from * kChannels + c);
        v.weight[t * values + x] = real ? taps[k].weight : 0.0f;
      }
    }
  return v;
}

void AreaRowPlain(const uint8_t* row, const ValueTaps& v, size_t from, size_t values, float* out) {
  for (size_t x = from; x < values; ++x) {
    float sum = 0;
    for (size_t t = 0; t < v.count; ++t) sum = sum + float(row[v.at[t * values + x]]) * v.weight[t * values + x];
    out[x] = sum;
  }
}

void AddRowPlain(const float* row, float weight, size_t from, size_t values, float* sum) {
  for (size_t x = from; x < values; ++x) sum[x] += weight * row[x];
}

void StoreRowPlain(const float* sum, size_t from, size_t values, uint8_t* out) {
  for (size_t x = from; x < values; ++x) out[x] = RoundToByte(sum[x]);
}

// ---------------------------------------------------------------------------
// Cubic interpolation in fixed point: weights (parameter -0.75) in units of
// 1/2048, column sums as integers, and rows weighed in single precision in
// blocks of eight values, the last few (fewer than eight) in integers.

constexpr int kCoefficientBits = 11;

void CubicWeights(float x, float* c) {
  constexpr float A = -0.75f;
  c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
  c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
  c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
  c[3] = 1.f - c[0] - c[1] - c[2];
}

// The first of the four samples and the fixed-point weights of a position.
struct CubicPosition {
  int64_t first;
  int16_t weight[4];
};

CubicPosition Position(int64_t i, double ratio) {
  float f = float((double(i) + 0.5) * ratio - 0.5);
  const float whole = std::floor(f);
  f -= whole;
  float c[4];
  CubicWeights(f, c);
  CubicPosition p;
  p.first = int64_t(whole) - 1;
  for (int k = 0; k < 4; ++k)
    p.weight[k] = int16_t(std::clamp<long>(std::lrint(c[k] * float(1 << kCoefficientBits)), SHRT_MIN, SHRT_MAX));
  return p;
}

struct CubicColumns {
  std::vector<int32_t> at;      // tap j of value x at j * values + x
  std::vector<int16_t> weight;  // the same
  std::vector<int32_t> pair[2]; // weights of taps 0, 1 and 2, 3 as int16 pairs
};

void CubicRowPlain(const uint8_t* row, const CubicColumns& c, size_t from, size_t values, int32_t* out) {
  for (size_t x = from; x < values; ++x) {
    int32_t sum = 0;
    for (size_t j = 0; j < 4; ++j) sum += int32_t(row[c.at[j * values + x]]) * c.weight[j * values + x];
    out[x] = sum;
  }
}

// Values from `from` to `single` in single precision, the rest to `values`
// in integers.
void CubicRowsPlain(const int32_t* const* rows, const int16_t* beta, size_t from, size_t single, size_t values,
                    uint8_t* out) {
  const float scale = 1.f / float(1 << (2 * kCoefficientBits));
  const float b[4] = {beta[0] * scale, beta[1] * scale, beta[2] * scale, beta[3] * scale};
  for (size_t x = from; x < single; ++x) {
    const float v = float(rows[0][x]) * b[0] +
                    (float(rows[1][x]) * b[1] + (float(rows[2][x]) * b[2] + float(rows[3][x]) * b[3]));
    out[x] = RoundToByte(v);
  }
  for (size_t x = std::max(from, single); x < values; ++x) {
    const int32_t v = rows[0][x] * beta[0] + rows[1][x] * beta[1] + rows[2][x] * beta[2] + rows[3][x] * beta[3];
    out[x] = uint8_t(std::clamp((v + (1 << (2 * kCoefficientBits - 1))) >> (2 * kCoefficientBits), 0, 255));
  }
}

// ---------------------------------------------------------------------------
// The same loops eight values at a time (AVX2) with the same operations in
// the same order; every result is the same. Samples are read with 32-bit
// gathers that end at the sample (the block's header lies in front of the
// rows, so the first sample's three bytes before it are readable).

#if defined(__x86_64__)
#define CX_COLOUR_AVX2 __attribute__((target("avx2")))

CX_COLOUR_AVX2 inline __m256i Gather8(const uint8_t* row, const int32_t* at) {
  const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row - 3),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 1);
  return _mm256_srli_epi32(words, 24);
}

CX_COLOUR_AVX2 size_t AreaRowAvx2(const uint8_t* row, const ValueTaps& v, size_t values, float* out) {
  size_t x = 0;
  for (; x + 8 <= values; x += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (size_t t = 0; t < v.count; ++t) {
      const __m256 sample = _mm256_cvtepi32_ps(Gather8(row, &v.at[t * values + x]));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(sample, _mm256_loadu_ps(&v.weight[t * values + x])));
    }
    _mm256_storeu_ps(out + x, sum);
  }
  return x;
}

CX_COLOUR_AVX2 size_t AddRowAvx2(const float* row, float weight, size_t values, float* sum) {
  const __m256 w = _mm256_set1_ps(weight);
  size_t x = 0;
  for (; x + 8 <= values; x += 8)
    _mm256_storeu_ps(sum + x, _mm256_add_ps(_mm256_loadu_ps(sum + x), _mm256_mul_ps(w, _mm256_loadu_ps(row + x))));
  return x;
}

// Eight rounded sums as bytes (saturated).
CX_COLOUR_AVX2 inline __m128i Bytes8(__m256 v) {
  const __m256i i = _mm256_cvtps_epi32(v);
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
  return _mm_packus_epi16(w, w);
}

CX_COLOUR_AVX2 size_t StoreRowAvx2(const float* sum, size_t values, uint8_t* out) {
  size_t x = 0;
  for (; x + 8 <= values; x += 8)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), Bytes8(_mm256_loadu_ps(sum + x)));
  return x;
}

CX_COLOUR_AVX2 size_t CubicRowAvx2(const uint8_t* row, const CubicColumns& c, size_t values, int32_t* out) {
  size_t x = 0;
  for (; x + 8 <= values; x += 8) {
    const __m256i s0 = Gather8(row, &c.at[x]), s1 = Gather8(row, &c.at[values + x]);
    const __m256i s2 = Gather8(row, &c.at[2 * values + x]), s3 = Gather8(row, &c.at[3 * values + x]);
    const __m256i p01 = _mm256_or_si256(s0, _mm256_slli_epi32(s1, 16));
    const __m256i p23 = _mm256_or_si256(s2, _mm256_slli_epi32(s3, 16));
    const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.pair[0][x]));
    const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.pair[1][x]));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(p01, w01), _mm256_madd_epi16(p23, w23));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
  }
  return x;
}

CX_COLOUR_AVX2 inline __m256 Floats8(const int32_t* p) {
  return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

CX_COLOUR_AVX2 size_t CubicRowsAvx2(const int32_t* const* rows, const int16_t* beta, size_t single, uint8_t* out) {
  const float scale = 1.f / float(1 << (2 * kCoefficientBits));
  const __m256 b0 = _mm256_set1_ps(beta[0] * scale), b1 = _mm256_set1_ps(beta[1] * scale);
  const __m256 b2 = _mm256_set1_ps(beta[2] * scale), b3 = _mm256_set1_ps(beta[3] * scale);
  size_t x = 0;
  for (; x + 8 <= single; x += 8) {
    __m256 v = _mm256_mul_ps(Floats8(rows[3] + x), b3);
    v = _mm256_add_ps(_mm256_mul_ps(Floats8(rows[2] + x), b2), v);
    v = _mm256_add_ps(_mm256_mul_ps(Floats8(rows[1] + x), b1), v);
    v = _mm256_add_ps(_mm256_mul_ps(Floats8(rows[0] + x), b0), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), Bytes8(v));
  }
  return x;
}
#endif

bool Vector() {
#if defined(__x86_64__)
  return UseAvx2();
#else
  return false;
#endif
}

// Destination rows are made in parts, each on its own (the library's worker
// threads may take several at once); a part's results do not depend on the
// others. A part that runs out of memory sets `failed`.
void InParts(size_t rows, size_t values, std::atomic<bool>& failed, const std::function<void(size_t, size_t)>& part) {
  ResizeRowsInParallel(int(rows), double(rows) * double(values / kChannels) / double(1 << 16), [&](int begin, int end) {
    try {
      part(size_t(begin), size_t(end));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  });
}

bool Area(const DibAccess& s, const DibAccess& d, double ratioX, double ratioY) {
  const size_t values = d.width * kChannels;
  const ValueTaps columns = AreaColumns(AreaTaps(int64_t(s.width), int64_t(d.width), ratioX), d.width);
  const std::vector<Tap> rows = AreaTaps(int64_t(s.height), int64_t(d.height), ratioY);
  const bool vector = Vector();
  std::atomic<bool> failed{false};
  InParts(d.height, values, failed, [&](size_t begin, size_t end) {
    std::vector<float> line(values), sum(values, 0.0f);
    int64_t done = -1;  // the source row `line` holds
    int64_t current = int64_t(begin);
    // Rounds the sums into destination row dy.
    const auto store = [&](int64_t dy) {
      uint8_t* out = d.MemoryRow(size_t(dy));
      size_t x = 0;
#if defined(__x86_64__)
      if (vector) x = StoreRowAvx2(sum.data(), values, out);
#endif
      StoreRowPlain(sum.data(), x, values, out);
    };
    const auto first = std::lower_bound(rows.begin(), rows.end(), int64_t(begin),
                                        [](const Tap& t, int64_t row) { return t.to < row; });
    for (auto r = first; r != rows.end() && r->to < int64_t(end); ++r) {
      // A source row shared by two destination rows is summed once.
      if (r->from != done) {
        const uint8_t* row = s.MemoryRow(size_t(r->from));
        size_t x = 0;
#if defined(__x86_64__)
        if (vector) x = AreaRowAvx2(row, columns, values, line.data());
#endif
        AreaRowPlain(row, columns, x, values, line.data());
        done = r->from;
      }
      if (r->to != current) {
        store(current);
        std::fill(sum.begin(), sum.end(), 0.0f);
        current = r->to;
      }
      size_t x = 0;
#if defined(__x86_64__)
      if (vector) x = AddRowAvx2(line.data(), r->weight, values, sum.data());
#endif
      AddRowPlain(line.data(), r->weight, x, values, sum.data());
    }
    store(current);
  });
  return !failed;
}

bool Cubic(const DibAccess& s, const DibAccess& d, double ratioX, double ratioY) {
  const size_t values = d.width * kChannels;
  const int64_t W = int64_t(s.width), H = int64_t(s.height);
  CubicColumns columns;
  columns.at.resize(4 * values);
  columns.weight.resize(4 * values);
  columns.pair[0].resize(values);
  columns.pair[1].resize(values);
  for (size_t dx = 0; dx < d.width; ++dx) {
    const CubicPosition p = Position(int64_t(dx), ratioX);
    for (int c = 0; c < kChannels; ++c) {
      const size_t x = dx * kChannels + size_t(c);
      for (size_t j = 0; j < 4; ++j) {
        columns.at[j * values + x] = int32_t(std::clamp<int64_t>(p.first + int64_t(j), 0, W - 1) * kChannels + c);
        columns.weight[j * values + x] = p.weight[j];
      }
      for (size_t h = 0; h < 2; ++h)
        columns.pair[h][x] = int32_t(uint32_t(uint16_t(p.weight[2 * h])) | uint32_t(uint16_t(p.weight[2 * h + 1])) << 16);
    }
  }
  const bool vector = Vector();
  // The library weighs rows in single precision eight values at a time and
  // the rest of a row in integers.
  const size_t single = values / 8 * 8;
  std::atomic<bool> failed{false};
  InParts(d.height, values, failed, [&](size_t begin, size_t end) {
    // Column sums of up to four source rows; row r lives in slot r % 4 (the
    // rows a destination row reads are consecutive, so they never share one).
    std::vector<int32_t> slots(4 * values);
    int64_t held[4] = {-1, -1, -1, -1};
    for (size_t dy = begin; dy < end; ++dy) {
      const CubicPosition p = Position(int64_t(dy), ratioY);
      const int32_t* rows[4];
      for (int k = 0; k < 4; ++k) {
        const int64_t r = std::clamp<int64_t>(p.first + k, 0, H - 1);
        int32_t* slot = slots.data() + size_t(r % 4) * values;
        if (held[r % 4] != r) {
          const uint8_t* row = s.MemoryRow(size_t(r));
          size_t x = 0;
#if defined(__x86_64__)
          if (vector) x = CubicRowAvx2(row, columns, values, slot);
#endif
          CubicRowPlain(row, columns, x, values, slot);
          held[r % 4] = r;
        }
        rows[k] = slot;
      }
      uint8_t* out = d.MemoryRow(dy);
      size_t x = 0;
#if defined(__x86_64__)
      if (vector) x = CubicRowsAvx2(rows, p.weight, single, out);
#endif
      CubicRowsPlain(rows, p.weight, x, single, values, out);
    }
  });
  return !failed;
}

}  // namespace

bool ResizeColour(const DibAccess& s, const DibAccess& d) {
  if (s.bitCount != 24 || d.bitCount != 24 || s.width == 0 || s.height == 0 || d.width == 0 || d.height == 0)
    return false;
  // Offsets within a row are 32-bit, and so are row numbers.
  if (s.width > size_t(INT32_MAX / kChannels) || d.width > size_t(INT32_MAX / kChannels)) return false;
  if (s.height > size_t(INT32_MAX) || d.height > size_t(INT32_MAX)) return false;
  // The ratios of source to destination size, as the library works them
  // out.
  const double ratioX = 1.0 / (double(d.width) / double(s.width));
  const double ratioY = 1.0 / (double(d.height) / double(s.height));
  try {
    if (uint64_t(s.width) * s.height >= uint64_t(d.width) * d.height) {
      if (ratioX < 1 || ratioY < 1) return false;
      // Whole-number ratios as the library judges them: against the
      // nearest integer.
      const bool wholeX = std::abs(ratioX - double(std::llrint(ratioX))) < DBL_EPSILON;
      const bool wholeY = std::abs(ratioY - double(std::llrint(ratioY))) < DBL_EPSILON;
      if (wholeX && wholeY) return false;
      return Area(s, d, ratioX, ratioY);
    }
    return Cubic(s, d, ratioX, ratioY);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace cx::process::resample
