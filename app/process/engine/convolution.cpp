// DibConvolve: the weighted-average convolution with a FilterKernel.
//
// The arithmetic is the integer arithmetic of the kernel: weighted sums in
// integer accumulators, division by the weight sum truncating toward zero,
// the strength blend p + strength * (v - p) / 10 truncating toward zero, the
// boost, the clamp. Speed comes from filtering whole rows at a time (each
// cell is one multiply-add over a row), from 16-bit accumulators when the
// kernel's weights keep every sum inside them, and from two one-dimensional
// passes when the kernel is a full rectangle whose weights are a product of
// a column and a row. Division and blend run in single precision only where
// the operands stay below 2^24, which makes the truncated quotient exact.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/filter_kernel.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::filters::TryAllocate;

namespace {

struct Cell {
  int dx;
  int dy;
  int64_t weight;
};

// Multiply-add of one source row into the accumulator row.
template <class Acc>
CX_FILTER_CLONES void MacRow(Acc* acc, const uint8_t* src, Acc weight, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] = Acc(acc[i] + Acc(weight * Acc(src[i])));
}
template <class Acc>
CX_FILTER_CLONES void AddRow(Acc* acc, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] = Acc(acc[i] + Acc(src[i]));
}
template <class Acc>
CX_FILTER_CLONES void MacAccRow(Acc* acc, const Acc* src, Acc weight, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] = Acc(acc[i] + Acc(weight * src[i]));
}
template <class Acc>
CX_FILTER_CLONES void AddAccRow(Acc* acc, const Acc* src, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] = Acc(acc[i] + src[i]);
}

template <class Acc>
void Accumulate(Acc* acc, const uint8_t* src, int64_t weight, size_t n) {
  if (weight == 1) AddRow<Acc>(acc, src, n);
  else MacRow<Acc>(acc, src, Acc(weight), n);
}
template <class Acc>
void AccumulateAcc(Acc* acc, const Acc* src, int64_t weight, size_t n) {
  if (weight == 1) AddAccRow<Acc>(acc, src, n);
  else MacAccRow<Acc>(acc, src, Acc(weight), n);
}

// The end of a pixel: division, blend, boost and clamp. Used when every sum
// stays below 2^24, strength is 0..10 and |boost| <= 4096: then float(v) /
// sum truncated is the exact integer quotient, and clamping the quotient to
// +-2^17 before the blend cannot change the clamped result.
template <class Acc, bool Divide, bool Blend>
CX_FILTER_CLONES void FinishRow(uint8_t* dst, const Acc* acc, const uint8_t* own, size_t n, float sum, int strength,
                                int boost) {
  for (size_t i = 0; i < n; ++i) {
    int v = acc[i];
    if constexpr (Divide) v = int(float(v) / sum);
    if constexpr (Blend) {
      v = std::clamp(v, -131072, 131072);
      const int p = own[i];
      v = p + int(float(strength * (v - p)) / 10.0f);
    }
    v += boost;
    dst[i] = uint8_t(std::clamp(v, 0, 255));
  }
}

struct Finish {
  int64_t sum = 0;
  int strength = 10;
  int boost = 0;
  bool fast = true;

  template <class Acc>
  void Row(uint8_t* dst, const Acc* acc, const uint8_t* own, size_t n) const {
    if constexpr (sizeof(Acc) <= 4) {
      if (fast) {
        const bool divide = sum != 0 && sum != 1;
        const bool blend = strength != 10;
        const float s = float(sum);
        if (divide && blend) FinishRow<Acc, true, true>(dst, acc, own, n, s, strength, boost);
        else if (divide) FinishRow<Acc, true, false>(dst, acc, own, n, s, strength, boost);
        else if (blend) FinishRow<Acc, false, true>(dst, acc, own, n, s, strength, boost);
        else FinishRow<Acc, false, false>(dst, acc, own, n, s, strength, boost);
        return;
      }
    }
    // Exact in wide integers for kernels and parameters outside the fast
    // range (user kernels with large weights, unusual strength or boost).
    for (size_t i = 0; i < n; ++i) {
      __int128 v = acc[i];
      if (sum != 0) v /= sum;
      if (strength != 10) {
        const __int128 p = own[i];
        v = p + (__int128(strength) * (v - p)) / 10;
      }
      v += boost;
      dst[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : int(v));
    }
  }
};

// Rank-one split of a full rectangular kernel: weight(r, c) = column[r] *
// row[c]. False when the kernel has holes or is not such a product.
bool SplitKernel(const FilterKernel& k, std::vector<int64_t>* column, std::vector<int64_t>* row) {
  if (k.width <= 0 || k.height <= 0 || int64_t(k.count) != int64_t(k.width) * k.height) return false;
  if (k.width == 1 || k.height == 1) return false;  // nothing to gain
  std::vector<int64_t> grid(size_t(k.width) * size_t(k.height), 0);
  std::vector<bool> seen(grid.size(), false);
  for (int32_t n = 0; n < k.count; ++n) {
    const int64_t c = int64_t(k.cells[n].x) + k.xOffset;
    const int64_t r = int64_t(k.yOffset) - k.cells[n].y;
    if (c < 0 || c >= k.width || r < 0 || r >= k.height) return false;
    const size_t at = size_t(r) * size_t(k.width) + size_t(c);
    if (seen[at]) return false;
    seen[at] = true;
    grid[at] = k.values[n];
  }
  // The row factor: the first row with a weight, divided by the greatest
  // common divisor of its weights.
  const size_t w = size_t(k.width), h = size_t(k.height);
  size_t first = h;
  for (size_t r = 0; r < h && first == h; ++r)
    for (size_t c = 0; c < w; ++c)
      if (grid[r * w + c] != 0) {
        first = r;
        break;
      }
  if (first == h) return false;
  int64_t g = 0;
  for (size_t c = 0; c < w; ++c) g = std::gcd(g, grid[first * w + c]);
  row->assign(w, 0);
  for (size_t c = 0; c < w; ++c) (*row)[c] = grid[first * w + c] / g;
  size_t pivot = 0;
  while ((*row)[pivot] == 0) ++pivot;
  column->assign(h, 0);
  for (size_t r = 0; r < h; ++r) {
    const int64_t a = grid[r * w + pivot] / (*row)[pivot];
    for (size_t c = 0; c < w; ++c)
      if (grid[r * w + c] != a * (*row)[c]) return false;
    (*column)[r] = a;
  }
  return true;
}

struct Plan {
  size_t bpp = 1;
  size_t stride = 0;
  int64_t rowFirst = 0, rowLast = -1;  // band of memory rows
  size_t byteFirst = 0, bytes = 0;     // band of bytes in a row
  std::vector<Cell> cells;             // cells of non-zero weight
  bool separable = false;
  std::vector<int64_t> column, row;    // separable factors
  int xOffset = 0, yOffset = 0, kernelWidth = 0, kernelHeight = 0;
  Finish finish;
};

// Work rows of one pass, allocated once before the first pass so that
// running out of memory refuses the call before any pixel changes.
struct WorkRows {
  std::unique_ptr<uint8_t[], cx::process::filters::FreeDeleter> acc, ring;
  bool Allocate(const Plan& plan, size_t accSize) {
    acc = TryAllocate<uint8_t>(plan.bytes * accSize);
    ring = TryAllocate<uint8_t>(plan.separable ? plan.bytes * accSize * size_t(plan.kernelHeight) : 1);
    return acc && ring;
  }
};

template <class Acc>
void RunPass(const Plan& plan, const uint8_t* src, uint8_t* bits, WorkRows& work) {
  const size_t n = plan.bytes;
  Acc* acc = reinterpret_cast<Acc*>(work.acc.get());
  const auto srcRow = [&](int64_t row) { return src + size_t(row) * plan.stride + plan.byteFirst; };
  if (!plan.separable) {
    for (int64_t j = plan.rowFirst; j <= plan.rowLast; ++j) {
      std::fill(acc, acc + n, Acc(0));
      for (const Cell& c : plan.cells)
        Accumulate<Acc>(acc, srcRow(j + c.dy) + int64_t(c.dx) * int64_t(plan.bpp), c.weight, n);
      plan.finish.Row<Acc>(bits + size_t(j) * plan.stride + plan.byteFirst, acc, srcRow(j), n);
    }
    return;
  }
  // Horizontal rows in a ring of kernel-height slots: the source row y is
  // kept in slot y % height while the output rows that need it are made.
  const size_t kh = size_t(plan.kernelHeight);
  Acc* ring = reinterpret_cast<Acc*>(work.ring.get());
  const int64_t dyMin = int64_t(plan.yOffset) - (plan.kernelHeight - 1), dyMax = plan.yOffset;
  const auto horizontal = [&](int64_t y) {
    Acc* h = ring + size_t(y % int64_t(kh)) * n;
    std::fill(h, h + n, Acc(0));
    const uint8_t* s = srcRow(y);
    for (int c = 0; c < plan.kernelWidth; ++c) {
      const int64_t weight = plan.row[size_t(c)];
      if (weight == 0) continue;
      Accumulate<Acc>(h, s + int64_t(c - plan.xOffset) * int64_t(plan.bpp), weight, n);
    }
  };
  for (int64_t y = plan.rowFirst + dyMin; y < plan.rowFirst + dyMax; ++y) horizontal(y);
  for (int64_t j = plan.rowFirst; j <= plan.rowLast; ++j) {
    horizontal(j + dyMax);
    std::fill(acc, acc + n, Acc(0));
    for (int r = 0; r < plan.kernelHeight; ++r) {
      const int64_t weight = plan.column[size_t(r)];
      if (weight == 0) continue;
      const int64_t y = j + int64_t(plan.yOffset) - r;
      AccumulateAcc<Acc>(acc, ring + size_t(y % int64_t(kh)) * n, weight, n);
    }
    plan.finish.Row<Acc>(bits + size_t(j) * plan.stride + plan.byteFirst, acc, srcRow(j), n);
  }
}

}  // namespace

int DibConvolve(PackedDib* image, const FilterKernel* kernel, int passes, int strength) {
  if (!image || !kernel) return 0;
  DibAccess a;
  if (!cx::process::OpenDib(image, &a, cx::process::kDepthAny)) return 0;
  if (a.bitCount != 8 && a.bitCount != 24) return 1;
  if (passes <= 0) return 1;
  if (kernel->count > 0 && (!kernel->cells || !kernel->values)) return 0;

  Plan plan;
  plan.bpp = a.bitCount == 24 ? 3 : 1;
  plan.stride = a.stride;
  const int64_t W = int64_t(a.width), H = int64_t(a.height);
  // The band of pixels whose whole grid lies inside the picture, narrowed
  // further should a cell lie outside its own grid, so no cell is ever read
  // outside the picture.
  int64_t colFirst = kernel->xOffset, colLast = W - int64_t(kernel->width) + kernel->xOffset;
  plan.rowFirst = int64_t(kernel->height) - kernel->yOffset - 1;
  plan.rowLast = H - int64_t(kernel->yOffset) - 1;
  int64_t sum = 0, sumAbs = 0;
  for (int32_t k = 0; k < std::max(kernel->count, 0); ++k) {
    const int64_t dx = kernel->cells[k].x, dy = kernel->cells[k].y, w = kernel->values[k];
    colFirst = std::max(colFirst, -dx);
    colLast = std::min(colLast, W - 1 - dx);
    plan.rowFirst = std::max(plan.rowFirst, -dy);
    plan.rowLast = std::min(plan.rowLast, H - 1 - dy);
    sum += w;
    sumAbs += w < 0 ? -w : w;
    if (w != 0) plan.cells.push_back(Cell{int(dx), int(dy), w});
  }
  if (kernel->width <= 0 || kernel->height <= 0) colLast = -1;
  if (colFirst > colLast || plan.rowFirst > plan.rowLast) return 1;  // no pixel has its whole grid inside
  plan.byteFirst = size_t(colFirst) * plan.bpp;
  plan.bytes = size_t(colLast - colFirst + 1) * plan.bpp;

  plan.finish.sum = sum;
  plan.finish.strength = strength;
  plan.finish.boost = kernel->boost;
  const int64_t reach = sumAbs * 255;
  plan.finish.fast = reach < (int64_t(1) << 24) && strength >= 0 && strength <= 10 && kernel->boost >= -4096 &&
                     kernel->boost <= 4096;
  plan.separable = SplitKernel(*kernel, &plan.column, &plan.row);
  if (plan.separable) {
    plan.xOffset = kernel->xOffset;
    plan.yOffset = kernel->yOffset;
    plan.kernelWidth = kernel->width;
    plan.kernelHeight = kernel->height;
  }
  // The horizontal sums of a separable kernel stay within the full sums:
  // |row| * |column| = sumAbs.
  const bool fits16 = plan.finish.fast && reach <= 32767;
  const bool fits32 = reach < (int64_t(1) << 30);

  const size_t pixelBytes = a.PixelBytes();
  auto src = TryAllocate<uint8_t>(pixelBytes);
  WorkRows work;
  const size_t accSize = fits16 ? sizeof(int16_t) : fits32 ? sizeof(int32_t) : sizeof(int64_t);
  if (!src || !work.Allocate(plan, accSize)) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::memcpy(src.get(), a.bits, pixelBytes);
    if (fits16) RunPass<int16_t>(plan, src.get(), a.bits, work);
    else if (fits32) RunPass<int32_t>(plan, src.get(), a.bits, work);
    else RunPass<int64_t>(plan, src.get(), a.bits, work);
  }
  return 1;
}
