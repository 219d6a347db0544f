#include "app/process/engine/enhance_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::OpenDib;
using cx::process::filters::OverlappedLoop;
using cx::process::filters::TryAllocate;

namespace {

// ---------------------------------------------------------------------------
// Equalization

enum class Mapping { Linear, Exp, Log };

double Unclamped(Mapping m, double c) {
  switch (m) {
    case Mapping::Linear: return c * 255.0;
    case Mapping::Exp: return 50.0 * std::log(c * 163.3133 + 1.0);
    case Mapping::Log: {
      const double e = std::exp(1.0);
      return std::exp(c * std::log(e + 255.0)) - e;
    }
  }
  return 0.0;
}

uint8_t Level(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

double Luminance(const uint8_t* bgr) { return (bgr[2] * 0.299 + bgr[1] * 0.587) + bgr[0] * 0.114; }

using Histogram = std::array<uint64_t, 256>;

// c[k]: the share of the counted pixels at or below level k; `divisors` are
// applied one after the other (height then width for a whole image).
std::array<double, 256> Cumulative(const Histogram& h, std::initializer_list<double> divisors) {
  std::array<double, 256> c{};
  uint64_t running = 0;
  for (size_t k = 0; k < 256; ++k) {
    running += h[k];
    double v = double(running);
    for (double d : divisors) v /= d;
    c[k] = v;
  }
  return c;
}

// Bins of the 24-bit luminances; kept per pixel for the block routines.
bool LuminanceBins(const DibAccess& a, std::vector<double>* lum) {
  try {
    lum->resize(a.width * a.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* row = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x) (*lum)[y * a.width + x] = Luminance(row + 3 * x);
  }
  return true;
}

Histogram WholeHistogram(const DibAccess& a) {
  Histogram h{};
  for (size_t y = 0; y < a.height; ++y) {
    const uint8_t* row = a.MemoryRow(y);
    if (a.bitCount == 8) {
      for (size_t x = 0; x < a.width; ++x) ++h[row[x]];
    } else {
      for (size_t x = 0; x < a.width; ++x) ++h[size_t(Luminance(row + 3 * x))];
    }
  }
  return h;
}

void ApplyTable(const DibAccess& a, const std::array<uint8_t, 256>& table) {
  const size_t bytes = a.width * size_t(a.bitCount / 8);
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.MemoryRow(y);
    for (size_t i = 0; i < bytes; ++i) row[i] = table[row[i]];
  }
}

int EqualizeWhole(PackedDib* image, Mapping m) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  const auto c = Cumulative(WholeHistogram(a), {double(a.height), double(a.width)});
  std::array<uint8_t, 256> table{};
  for (size_t k = 0; k < 256; ++k) table[k] = Level(Unclamped(m, c[k]));
  ApplyTable(a, table);
  return 1;
}

// Byte v to 0..255 between low and high; v < low gives 0, v > high 255.
uint8_t Stretch(int v, int low, int high) {
  if (v < low) return 0;
  if (v > high) return 255;
  return uint8_t((v - low) * 255 / (high - low));
}

struct Block {
  size_t x0, y0, x1, y1;  // picture rows y0..y1-1 counted from the top
};

template <class PerBlock>
int ForEachBlock(PackedDib* image, int windowSize, PerBlock&& perBlock) {
  DibAccess a;
  if (windowSize < 1 || !OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  const size_t w = size_t(windowSize);
  if (a.width < w || a.height < w) return 1;
  std::vector<double> lum;
  if (a.bitCount == 24 && !LuminanceBins(a, &lum)) return 0;
  const size_t columns = a.width / w, rows = a.height / w;
  for (size_t by = 0; by < rows; ++by)
    for (size_t bx = 0; bx < columns; ++bx) {
      Block b{bx * w, by * w, bx + 1 == columns ? a.width : (bx + 1) * w, by + 1 == rows ? a.height : (by + 1) * w};
      perBlock(a, lum, b);
    }
  return 1;
}

// Luminance of picture pixel (x, y) from the per-pixel buffer (memory order).
double BlockLuminance(const DibAccess& a, const std::vector<double>& lum, size_t x, size_t y) {
  return lum[(a.height - 1 - y) * a.width + x];
}

Histogram BlockHistogram(const DibAccess& a, const std::vector<double>& lum, const Block& b) {
  Histogram h{};
  for (size_t y = b.y0; y < b.y1; ++y) {
    const uint8_t* row = a.PictureRow(y);
    for (size_t x = b.x0; x < b.x1; ++x)
      ++h[a.bitCount == 8 ? row[x] : size_t(BlockLuminance(a, lum, x, y))];
  }
  return h;
}

// Each channel scaled by factor(luminance); black stays black.
template <class Factor>
void ScaleBlock(const DibAccess& a, const std::vector<double>& lum, const Block& b, Factor&& factor) {
  for (size_t y = b.y0; y < b.y1; ++y) {
    uint8_t* row = a.PictureRow(y);
    for (size_t x = b.x0; x < b.x1; ++x) {
      const double l = BlockLuminance(a, lum, x, y);
      if (l == 0.0) continue;
      const double f = factor(l);
      for (int ch = 0; ch < 3; ++ch) row[3 * x + size_t(ch)] = Level(row[3 * x + size_t(ch)] * f);
    }
  }
}

int EqualizeBlocks(PackedDib* image, int windowSize, Mapping m) {
  return ForEachBlock(image, windowSize, [m](const DibAccess& a, const std::vector<double>& lum, const Block& b) {
    const auto c = Cumulative(BlockHistogram(a, lum, b), {double((b.x1 - b.x0) * (b.y1 - b.y0))});
    if (a.bitCount == 8) {
      for (size_t y = b.y0; y < b.y1; ++y) {
        uint8_t* row = a.PictureRow(y);
        for (size_t x = b.x0; x < b.x1; ++x) row[x] = Level(Unclamped(m, c[row[x]]));
      }
      return;
    }
    ScaleBlock(a, lum, b, [&](double l) { return Unclamped(m, c[size_t(l)]) / l; });
  });
}

// ---------------------------------------------------------------------------
// Rank filter

// Batcher's odd-even merge sort for the next power of two, without the
// comparators that touch the padding above `n` (it would hold +infinity),
// and without those that cannot reach output `keep`.
std::vector<std::pair<uint16_t, uint16_t>> RankNetwork(size_t n, size_t keep) {
  size_t p2 = 1;
  while (p2 < n) p2 *= 2;
  std::vector<std::pair<uint16_t, uint16_t>> all;
  for (size_t p = 1; p < p2; p *= 2)
    for (size_t k = p; k >= 1; k /= 2)
      for (size_t j = k % p; j + k < p2; j += 2 * k)
        for (size_t i = 0; i < k && i + j + k < p2; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
            all.emplace_back(uint16_t(i + j), uint16_t(i + j + k));
  std::vector<bool> needed(n, false);
  needed[keep] = true;
  std::vector<std::pair<uint16_t, uint16_t>> kept;
  for (size_t c = all.size(); c-- > 0;) {
    const auto [lo, hi] = all[c];
    if (!needed[lo] && !needed[hi]) continue;
    needed[lo] = needed[hi] = true;
    kept.push_back(all[c]);
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

constexpr size_t kBatch = 64;
// A batch element is 64 bytes, compared and exchanged as two 32-byte
// vectors (one register each with AVX2, two halves otherwise).
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
struct alignas(64) Bytes64 {
  Bytes32 half[2];
};

CX_FILTER_CLONES void SortBatch(Bytes64* v, const std::pair<uint16_t, uint16_t>* pairs, size_t count) {
  for (size_t c = 0; c < count; ++c) {
    for (int h = 0; h < 2; ++h) {
      const Bytes32 x = v[pairs[c].first].half[h], y = v[pairs[c].second].half[h];
      v[pairs[c].first].half[h] = x < y ? x : y;
      v[pairs[c].second].half[h] = x < y ? y : x;
    }
  }
}

// The comparators of RankNetwork(N, Keep) as a constant, so that a window's
// values can live in registers while the network runs over them.
template <size_t N, size_t Keep>
struct FixedNetwork {
  static constexpr size_t kMax = 1024;
  std::array<std::pair<uint16_t, uint16_t>, kMax> pairs{};
  size_t count = 0;
  constexpr FixedNetwork() {
    size_t p2 = 1;
    while (p2 < N) p2 *= 2;
    std::array<std::pair<uint16_t, uint16_t>, 4 * kMax> all{};
    size_t total = 0;
    for (size_t p = 1; p < p2; p *= 2)
      for (size_t k = p; k >= 1; k /= 2)
        for (size_t j = k % p; j + k < p2; j += 2 * k)
          for (size_t i = 0; i < k && i + j + k < p2; ++i)
            if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < N)
              all[total++] = {uint16_t(i + j), uint16_t(i + j + k)};
    std::array<bool, N> needed{};
    needed[Keep] = true;
    std::array<std::pair<uint16_t, uint16_t>, kMax> kept{};
    for (size_t c = total; c-- > 0;) {
      const auto [lo, hi] = all[c];
      if (!needed[lo] && !needed[hi]) continue;
      needed[lo] = needed[hi] = true;
      kept[count++] = all[c];
    }
    for (size_t c = 0; c < count; ++c) pairs[c] = kept[count - 1 - c];
  }
};

template <size_t N, size_t Keep>
inline constexpr FixedNetwork<N, Keep> kNetwork{};

// Inlined by force, so that the comparators take the instruction set of the
// build of the row function that runs them; in blocks of at most 128
// comparators, which keeps every fold expression small.
template <class V, size_t N, size_t Keep, size_t First, size_t... I>
__attribute__((always_inline)) inline void RunBlock(V* v, std::index_sequence<I...>) {
  constexpr const auto& net = kNetwork<N, Keep>;
  ((void)[&]() __attribute__((always_inline)) {
    constexpr size_t lo = net.pairs[First + I].first, hi = net.pairs[First + I].second;
    const V x = v[lo], y = v[hi];
    v[lo] = x < y ? x : y;
    v[hi] = x < y ? y : x;
  }(), ...);
}

template <class V, size_t N, size_t Keep, size_t First = 0>
__attribute__((always_inline)) inline void RunNetwork(V* v) {
  constexpr size_t count = kNetwork<N, Keep>.count;
  if constexpr (First < count) {
    constexpr size_t block = std::min<size_t>(128, count - First);
    RunBlock<V, N, Keep, First>(v, std::make_index_sequence<block>{});
    RunNetwork<V, N, Keep, First + block>(v);
  }
}

// One output row of a window x window rank filter, 64 bytes at a time, the
// window's values in registers. `rows[d]` points at the first output byte's
// column in source row d of the window; `n` >= 64 bytes. The last chunk
// overlaps the one before; outputs never feed the sources, so bytes computed
// twice come out the same.
template <size_t Window, size_t Keep>
CX_FILTER_CLONES void RankRowFixed(uint8_t* out, const uint8_t* const* rows, size_t bpp, size_t n) {
  typedef uint8_t V __attribute__((vector_size(64)));
  constexpr size_t N = Window * Window, u = (Window - 1) / 2;
  for (size_t x = 0; x < n; x += sizeof(V)) {
    const size_t at = std::min(x, n - sizeof(V));
    V v[N];
    for (size_t dy = 0; dy < Window; ++dy)
      for (size_t dx = 0; dx < Window; ++dx)
        std::memcpy(&v[dy * Window + dx], rows[dy] + at + dx * bpp - u * bpp, sizeof(V));
    RunNetwork<V, N, Keep>(v);
    std::memcpy(out + at, &v[Keep], sizeof(V));
  }
}

// The median of a 3 x 3 window from its sorted columns: the largest of the
// column minima, the median of the column medians and the smallest of the
// column maxima; their median is the window's. The columns are sorted once
// per row (`lo`, `mid`, `hi` over the whole row) and shared by the three
// windows that contain them.
__attribute__((always_inline)) inline uint8_t Median3(uint8_t a, uint8_t b, uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Whole vectors of B bytes (the width of the path's registers), loaded and
// stored unaligned; the row loops below are written with them rather than
// left to the vectoriser, whose checks for overlapping rows on every block
// cost more than the work on narrow bytes.
template <size_t B>
struct VectorOf {
  typedef uint8_t Type __attribute__((vector_size(B)));
};
template <size_t B>
using Bytes = typename VectorOf<B>::Type;
// Every function passing these vectors is inlined into its row loop, so the
// calling convention the compiler warns about is never used.
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
__attribute__((always_inline)) inline V LoadVector(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
__attribute__((always_inline)) inline void StoreVector(uint8_t* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
template <class T>
__attribute__((always_inline)) inline T Min(const T& a, const T& b) {
  return a < b ? a : b;
}
template <class T>
__attribute__((always_inline)) inline T Max(const T& a, const T& b) {
  return a < b ? b : a;
}

// Sorted columns of bytes [from, to) of the rows r0, r1, r2 into lo, mid, hi
// (whose first byte is the column of byte `base`), and a copy of r1 into
// `keep`. In whole vectors with the rest one byte at a time, never before
// `from`: the bytes before it may be written already.
template <size_t B>
__attribute__((always_inline)) inline void SortColumns3(uint8_t* __restrict lo, uint8_t* __restrict mid,
                                                        uint8_t* __restrict hi, uint8_t* __restrict keep,
                                                        const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                        size_t base, size_t from, size_t to) {
  using V = Bytes<B>;
  const auto column = [](const auto& x, const auto& y, const auto& z) __attribute__((always_inline)) {
    const auto a = Min(x, y), b = Max(x, y), c = Min(b, z);
    return std::array{Min(a, c), Max(a, c), Max(b, z)};
  };
  size_t i = from;
  for (; i + B <= to; i += B) {
    const V y = LoadVector<V>(r1 + i);
    const auto [l, m, h] = column(LoadVector<V>(r0 + i), y, LoadVector<V>(r2 + i));
    StoreVector(lo + (i - base), l);
    StoreVector(mid + (i - base), m);
    StoreVector(hi + (i - base), h);
    StoreVector(keep + i, y);
  }
  for (; i < to; ++i) {
    const auto [l, m, h] = column(r0[i], r1[i], r2[i]);
    lo[i - base] = l;
    mid[i - base] = m;
    hi[i - base] = h;
    keep[i] = r1[i];
  }
}

// The sorted columns of two output rows at once: rows r0..r2 for the first,
// r1..r3 for the second. The pair r1, r2 is ordered once for both, which
// leaves four comparisons per column instead of six, and r2 is kept (the
// row before the next pair).
template <size_t B>
__attribute__((always_inline)) inline void SortColumnsPair(uint8_t* const* first, uint8_t* const* second,
                                                           uint8_t* __restrict keep, const uint8_t* r0,
                                                           const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                                                           size_t base, size_t from, size_t to) {
  using V = Bytes<B>;
  uint8_t *__restrict lo0 = first[0], *__restrict mid0 = first[1], *__restrict hi0 = first[2];
  uint8_t *__restrict lo1 = second[0], *__restrict mid1 = second[1], *__restrict hi1 = second[2];
  // With p <= q: the sorted column of x, p, q and of p, q, z.
  const auto columns = [](const auto& x, const auto& y, const auto& w, const auto& z) __attribute__((always_inline)) {
    const auto p = Min(y, w), q = Max(y, w);
    return std::array{Min(x, p), Max(p, Min(x, q)), Max(x, q), Min(p, z), Max(p, Min(q, z)), Max(q, z)};
  };
  size_t i = from;
  for (; i + B <= to; i += B) {
    const V c = LoadVector<V>(r2 + i);
    const auto v = columns(LoadVector<V>(r0 + i), LoadVector<V>(r1 + i), c, LoadVector<V>(r3 + i));
    const size_t at = i - base;
    StoreVector(lo0 + at, v[0]);
    StoreVector(mid0 + at, v[1]);
    StoreVector(hi0 + at, v[2]);
    StoreVector(lo1 + at, v[3]);
    StoreVector(mid1 + at, v[4]);
    StoreVector(hi1 + at, v[5]);
    StoreVector(keep + i, c);
  }
  for (; i < to; ++i) {
    const auto v = columns(r0[i], r1[i], r2[i], r3[i]);
    const size_t at = i - base;
    lo0[at] = v[0];
    mid0[at] = v[1];
    hi0[at] = v[2];
    lo1[at] = v[3];
    mid1[at] = v[4];
    hi1[at] = v[5];
    keep[i] = r2[i];
  }
}

// Output bytes [first, last) from the sorted columns at the byte and `bpp`
// bytes to either side (the columns' first byte is that of byte `base`). The last vector may overlap the one before: the
// columns are not written here, so bytes made twice come out the same.
template <size_t B>
__attribute__((always_inline)) inline void MedianFromColumns(uint8_t* __restrict out, const uint8_t* lo,
                                                             const uint8_t* mid, const uint8_t* hi, size_t bpp,
                                                             size_t base, size_t first, size_t last) {
  using V = Bytes<B>;
  const auto median = [](const auto& l0, const auto& l1, const auto& l2, const auto& m0, const auto& m1,
                         const auto& m2, const auto& h0, const auto& h1, const auto& h2)
      __attribute__((always_inline)) {
    const auto low = Max(Max(l0, l1), l2), high = Min(Min(h0, h1), h2);
    const auto middle = Max(Min(m0, m1), Min(Max(m0, m1), m2));
    return Max(Min(low, middle), Min(Max(low, middle), high));
  };
  if (last - first < B) {
    for (size_t i = first; i < last; ++i) {
      const size_t c = i - base;
      out[i] = median(lo[c - bpp], lo[c], lo[c + bpp], mid[c - bpp], mid[c], mid[c + bpp], hi[c - bpp], hi[c],
                      hi[c + bpp]);
    }
    return;
  }
  const auto at = [](const uint8_t* p) __attribute__((always_inline)) { return LoadVector<V>(p); };
  // Whole blocks with one running index, then the overlapping last one: a
  // clamped index on every block cost the loop more instructions than the
  // comparisons themselves.
  const size_t shift = first - base;  // column of the first output byte
  const uint8_t *lo0 = lo + shift - bpp, *lo1 = lo + shift, *lo2 = lo + shift + bpp;
  const uint8_t *mid0 = mid + shift - bpp, *mid1 = mid + shift, *mid2 = mid + shift + bpp;
  const uint8_t *hi0 = hi + shift - bpp, *hi1 = hi + shift, *hi2 = hi + shift + bpp;
  uint8_t* o = out + first;
  const auto block = [&](size_t k) __attribute__((always_inline)) {
    StoreVector(o + k, median(at(lo0 + k), at(lo1 + k), at(lo2 + k), at(mid0 + k), at(mid1 + k), at(mid2 + k),
                              at(hi0 + k), at(hi1 + k), at(hi2 + k)));
  };
  const size_t count = last - first;
  size_t k = 0;
  for (; k + B <= count; k += B) block(k);
  if (k < count) block(count - B);
}

}  // namespace

int CompareBytes(const uint8_t* a, const uint8_t* b) { return *a < *b ? -1 : *a > *b ? 1 : 0; }

int DibEqualizeLinear(PackedDib* image) { return EqualizeWhole(image, Mapping::Linear); }
int DibEqualizeExp(PackedDib* image) { return EqualizeWhole(image, Mapping::Exp); }
int DibEqualizeLog(PackedDib* image) { return EqualizeWhole(image, Mapping::Log); }

int DibEqualizeBestFit(PackedDib* image) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  const auto c = Cumulative(WholeHistogram(a), {double(a.height), double(a.width)});
  int low = 0, high = 0;
  const bool grey = a.bitCount == 8;
  for (int k = 0; k < 256; ++k)
    if (grey ? c[size_t(k)] > 0.03 : c[size_t(k)] >= 0.03) {
      low = k;
      break;
    }
  for (int k = 255; k >= 0; --k)
    if (grey ? c[size_t(k)] < 0.97 : c[size_t(k)] <= 0.97) {
      high = k;
      break;
    }
  // Both limits on one level: nothing to stretch, and no division by zero.
  if (high == low) return 1;
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[size_t(v)] = Stretch(v, low, high);
  ApplyTable(a, table);
  return 1;
}

int DibLocalEqualizeLinear(PackedDib* image, int windowSize) { return EqualizeBlocks(image, windowSize, Mapping::Linear); }
int DibLocalEqualizeExp(PackedDib* image, int windowSize) { return EqualizeBlocks(image, windowSize, Mapping::Exp); }
int DibLocalEqualizeLog(PackedDib* image, int windowSize) { return EqualizeBlocks(image, windowSize, Mapping::Log); }

int DibLocalEqualizeBestFit(PackedDib* image, int windowSize) {
  return ForEachBlock(image, windowSize, [](const DibAccess& a, const std::vector<double>& lum, const Block& b) {
    const auto c = Cumulative(BlockHistogram(a, lum, b), {double((b.x1 - b.x0) * (b.y1 - b.y0))});
    int low = 0, high = 0;
    for (int k = 0; k < 256; ++k)
      if (c[size_t(k)] > 0.03) {
        low = k;
        break;
      }
    for (int k = 0; k < 256; ++k)
      if (c[size_t(k)] >= 0.97) {
        high = std::max(k - 1, 0);
        break;
      }
    if (high - low < 5) return;
    if (a.bitCount == 8) {
      for (size_t y = b.y0; y < b.y1; ++y) {
        uint8_t* row = a.PictureRow(y);
        for (size_t x = b.x0; x < b.x1; ++x) row[x] = Stretch(row[x], low, high);
      }
      return;
    }
    ScaleBlock(a, lum, b, [&](double l) {
      if (l < low) return 0.0;
      if (l > high) return 255.0 / l;
      return ((l - low) * 255.0 / double(high - low)) / l;
    });
  });
}

int DibRankFilter(PackedDib* image, int windowSize, int passes, int rank) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  if (windowSize < 1 || windowSize % 2 == 0) return 0;
  rank = std::clamp(rank, 0, 100);
  const size_t win = size_t(windowSize), u = (win - 1) / 2, n = win * win;
  const size_t keep = size_t(rank) * (n - 1) / 100;
  const size_t bpp = a.bitCount == 24 ? 3 : 1, rowBytes = a.width * bpp;
  // Copies of the window's source rows in a ring: source row y + u is kept
  // before output row y is written, so the output goes straight into the
  // image while every window still reads the original rows.
  const size_t slots = cx::process::filters::RingSlots(win);
  // Ring, or for the 3 x 3 median two row copies, in one buffer, a
  // cache-friendly pitch apart.
  const size_t pitch = cx::process::filters::RowPitch(rowBytes);
  const bool median3 = win == 3 && keep == 4;
  auto ring = TryAllocate<uint8_t>(pitch * (median3 ? 2 : slots));
  std::unique_ptr<Bytes64[], cx::process::filters::FreeDeleter> batch(
      static_cast<Bytes64*>(std::aligned_alloc(sizeof(Bytes64), n * sizeof(Bytes64))));
  if (!ring || !batch) return 0;
  if (passes <= 0 || a.width < win || a.height < win) return 1;
  const auto network = RankNetwork(n, keep);
  const auto slot = [&](size_t y) { return ring.get() + (y & (slots - 1)) * pitch; };
  const size_t first = u * bpp, last = (a.width - u) * bpp;  // bytes [first, last) of a row
  const size_t span = last - first;
  using FixedRow = void (*)(uint8_t*, const uint8_t* const*, size_t, size_t);
  FixedRow fixed = nullptr;
  if (win == 5 && keep == 12) fixed = RankRowFixed<5, 12>;
  if (win == 7 && keep == 24) fixed = RankRowFixed<7, 24>;
  if (median3) {
    // The 3 x 3 median reads rows y - 1, y, y + 1 for output row y: rows y and
    // y + 1 are still unchanged in the image, row y - 1 comes from a copy
    // taken while its columns were sorted. In strips, whose sorted columns
    // live in small buffers (three per output row) that never leave the
    // first-level cache (whole-row ones went out to the second level and
    // back on every row); each strip takes the last columns of the strip
    // before it, sorts only the others, and reads the output rows only where
    // no strip has written them yet. The image rows four and five after a
    // pair's first are fetched while the pair is filtered: the next source
    // rows are the only ones not in the caches, and at 12 KB and more a row
    // the processor's own prefetcher fell behind on a busy machine.
    constexpr size_t kStrip = 1024, kColumnPitch = kStrip + 64;
    alignas(64) uint8_t columns[6 * kColumnPitch];
    uint8_t* sorted[2][3];
    for (size_t k = 0; k < 6; ++k) sorted[k / 3][k % 3] = columns + k * kColumnPitch;
    uint8_t *lo = sorted[0][0], *mid = sorted[0][1], *hi = sorted[0][2];
    uint8_t* copies[2] = {ring.get(), ring.get() + pitch};
    cx::process::filters::OnVectorPath([&](auto width) __attribute__((always_inline)) {
      constexpr size_t B = decltype(width)::value;
      for (int pass = 0; pass < passes; ++pass) {
        const uint8_t* previous = a.MemoryRow(0);  // the first row is never written
        size_t copy = 0;
        size_t y = 1;
        // Two output rows at a time, which share the order of their two
        // middle rows and keep one copy between them.
        for (; y + 2 < a.height; y += 2) {
          uint8_t *row = a.MemoryRow(y), *next = a.MemoryRow(y + 1), *keepRow = copies[copy];
          const uint8_t* ahead = y + 5 < a.height ? a.MemoryRow(y + 4) : nullptr;
          for (size_t s = first; s < last; s += kStrip) {
            const size_t e = std::min(last, s + kStrip);
            if (ahead)
              for (size_t i = s; i < e; i += 64) {
                __builtin_prefetch(ahead + i, 0, 3);
                __builtin_prefetch(ahead + a.stride + i, 0, 3);
              }
            if (s != first)
              for (auto& set : sorted)
                for (uint8_t* c : set) std::memcpy(c, c + kStrip, 2 * bpp);
            SortColumnsPair<B>(sorted[0], sorted[1], keepRow, previous, row, next, a.MemoryRow(y + 2), s - bpp,
                               s == first ? s - bpp : s + bpp, e + bpp);
            MedianFromColumns<B>(row, sorted[0][0], sorted[0][1], sorted[0][2], bpp, s - bpp, s, e);
            MedianFromColumns<B>(next, sorted[1][0], sorted[1][1], sorted[1][2], bpp, s - bpp, s, e);
          }
          previous = keepRow;
          copy ^= 1;
        }
        // The last output row on its own when their number is odd.
        for (; y + 1 < a.height; ++y) {
          uint8_t *row = a.MemoryRow(y), *keepRow = copies[copy];
          for (size_t s = first; s < last; s += kStrip) {
            const size_t e = std::min(last, s + kStrip);
            if (s != first)
              for (uint8_t* c : {lo, mid, hi}) std::memcpy(c, c + kStrip, 2 * bpp);
            SortColumns3<B>(lo, mid, hi, keepRow, previous, row, a.MemoryRow(y + 1), s - bpp,
                            s == first ? s - bpp : s + bpp, e + bpp);
            MedianFromColumns<B>(row, lo, mid, hi, bpp, s - bpp, s, e);
          }
          previous = keepRow;
          copy ^= 1;
        }
      }
    });
    return 1;
  }
  std::vector<const uint8_t*> rows(win);
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t y = 0; y + 1 < win; ++y) std::memcpy(slot(y), a.MemoryRow(y), rowBytes);
    for (size_t y = u; y + u < a.height; ++y) {
      std::memcpy(slot(y + u), a.MemoryRow(y + u), rowBytes);
      for (size_t d = 0; d < win; ++d) rows[d] = slot(y - u + d);
      uint8_t* d = a.MemoryRow(y);
      if (fixed && span >= 64) {
        for (size_t r = 0; r < win; ++r) rows[r] += first;
        fixed(d + first, rows.data(), bpp, span);
        continue;
      }
      for (size_t x = first; x < last; x += kBatch) {
        const size_t count = std::min(kBatch, last - x);
        for (size_t dy = 0; dy < win; ++dy)
          for (size_t dx = 0; dx < win; ++dx)
            std::memcpy(&batch[dy * win + dx], rows[dy] + x + dx * bpp - u * bpp, count);
        SortBatch(batch.get(), network.data(), network.size());
        std::memcpy(d + x, &batch[keep], count);
      }
    }
  }
  return 1;
}

int DibEnhanceFilter(PackedDib* image, int structType, int passes, int strength, int windowSize, int medianRank,
                     int filterType, int localEqualizeOrNot, int localEqualizeSelection) {
  static const char16_t* const kKernels[6][3] = {
      {u"lopass 3x3", u"lopass 5x5", u"lopass 7x7"},    {u"hipass 3x3", u"hipass 5x5", u"hipass 7x7"},
      {u"gauss 3x3", u"gauss 5x5", u"gauss 7x7"},       {u"higauss 5x5", u"higauss 7x7", u"higauss 9x9"},
      {nullptr, nullptr, nullptr},                      {u"unsharp 3x3", u"unsharp 5x5", u"unsharp 7x7"}};
  const bool sizeOk = structType >= 0 && structType <= 2;
  switch (filterType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
      if (!sizeOk) return 0;
      return DibConvolve(image, FindBuiltinKernel(kKernels[filterType][structType]), passes, strength);
    case 4: {
      if (localEqualizeSelection < 0 || localEqualizeSelection > 3) return 0;
      if (localEqualizeOrNot == 0) {
        static int (*const whole[4])(PackedDib*) = {DibEqualizeLinear, DibEqualizeExp, DibEqualizeLog,
                                                     DibEqualizeBestFit};
        return whole[localEqualizeSelection](image);
      }
      if (localEqualizeOrNot == 1) {
        static int (*const blocks[4])(PackedDib*, int) = {DibLocalEqualizeLinear, DibLocalEqualizeExp,
                                                           DibLocalEqualizeLog, DibLocalEqualizeBestFit};
        return blocks[localEqualizeSelection](image, windowSize);
      }
      return 0;
    }
    case 7:
    case 8:
      if (!sizeOk) return 0;
      return DibRankFilter(image, 3 + 2 * structType, passes, filterType == 7 ? 50 : medianRank);
    default: return 0;  // Flatten and unknown choices
  }
}
