// Flat and grey-level morphology.
//
// The flat operations split the structuring element into horizontal runs of
// cells (one or more per row of the element). The minimum (maximum) over a
// run of length L is computed once per source row by doubling windows
// (1, 2, 4, ... then L), and every output row is the minimum over the runs of
// its element rows. Source rows are padded with the neutral value (255 for
// erosion, 0 for dilation) so that cells outside the picture are skipped
// without a test, and the derived rows live in a ring so that results can be
// written straight into the image: an output row is written only after every
// source row it needs has been read.
#include "app/process/engine/morphology.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "app/process/engine/dib_access.h"
#include "app/process/engine/dib_basic.h"
#include "app/process/engine/filter_rows.h"

using cx::process::DibAccess;
using cx::process::OpenDib;
using cx::process::filters::FreeDeleter;
using cx::process::filters::OverlappedLoop;
using cx::process::filters::TryAllocate;

namespace {

using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// The row loops below are inlined by force into the functions of
// OnVectorPath (one per row operation), so that the plain switch and the
// AVX2 cap choose their width.
using cx::process::filters::OnVectorPath;

template <bool Max>
inline uint8_t Pick(uint8_t a, uint8_t b) {
  return Max ? std::max(a, b) : std::min(a, b);
}

template <bool Max>
__attribute__((always_inline)) inline void PairRow(uint8_t* __restrict d, const uint8_t* a, const uint8_t* b, size_t n) {
  OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) { d[i] = Pick<Max>(a[i], b[i]); });
}
template <bool Max>
__attribute__((always_inline)) inline void FoldRow(uint8_t* __restrict d, const uint8_t* a, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = Pick<Max>(d[i], a[i]);
}

// dst[i] = extreme of src[i], src[i + step], ..., src[i + (L - 1) * step]:
// one pass with every load in registers, for the short runs of the usual
// elements.
template <bool Max, int L>
__attribute__((always_inline)) inline void ShortWindow(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t step, size_t n) {
  OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) {
    uint8_t m = src[i];
    for (int k = 1; k < L; ++k) m = Pick<Max>(m, src[i + size_t(k) * step]);
    dst[i] = m;
  });
}

// The output row: the extreme over R derived rows, written into the image
// only where it is not the neutral value. One pass, so the rows and the
// image row are each read once. `Plain`: the element holds its own pixel, so
// the extreme is never past the pixel's value and a neutral extreme equals
// it; the write rule then changes nothing and the image row is not read.
template <bool Max, bool Plain, int R>
__attribute__((always_inline)) inline void CombineRows(uint8_t* __restrict image, const uint8_t* const* rows, size_t n) {
  const uint8_t* p[R];
  for (int r = 0; r < R; ++r) p[r] = rows[r];
  constexpr uint8_t neutral = Max ? 0 : 255;
  // Rows computed twice at the end come out the same: a pixel written with
  // the extreme is written with it again, one kept is kept.
  OverlappedLoop<64>(n, [&](size_t i) __attribute__((always_inline)) {
    uint8_t m = p[0][i];
    for (int r = 1; r < R; ++r) m = Pick<Max>(m, p[r][i]);
    if constexpr (Plain) {
      image[i] = m;
    } else {
      // Bit masks rather than a choice, which the vectoriser turns into one
      // compare and a blend.
      const uint8_t keep = uint8_t(-int(m == neutral));
      image[i] = uint8_t((image[i] & keep) | (m & ~keep));
    }
  });
}

// Any number of rows: up to seven combined in one pass, more folded into
// `scratch` first (the large elements only).
template <bool Max, bool Plain>
void CombineMany(uint8_t* image, const uint8_t* const* rows, size_t count, uint8_t* scratch, size_t n) {
  OnVectorPath([&](auto) __attribute__((always_inline)) {
    switch (count) {
      case 1: return CombineRows<Max, Plain, 1>(image, rows, n);
      case 2: return CombineRows<Max, Plain, 2>(image, rows, n);
      case 3: return CombineRows<Max, Plain, 3>(image, rows, n);
      case 4: return CombineRows<Max, Plain, 4>(image, rows, n);
      case 5: return CombineRows<Max, Plain, 5>(image, rows, n);
      case 6: return CombineRows<Max, Plain, 6>(image, rows, n);
      case 7: return CombineRows<Max, Plain, 7>(image, rows, n);
      default: break;
    }
    std::memcpy(scratch, rows[0], n);
    for (size_t r = 1; r < count; ++r) FoldRow<Max>(scratch, rows[r], n);
    const uint8_t* folded[1] = {scratch};
    CombineRows<Max, Plain, 1>(image, folded, n);
  });
}

// One output row of the five-cell cross (the pixel and its four
// neighbours), written in place: `row` is the image row, `above` the
// unchanged next memory row and `below` the source of the previous one
// (either may be `row` itself at the picture's ends, which changes nothing:
// the pixel is in the cross). The source bytes of `row` are copied to `keep`
// on the way, for the next row. One pass over the three rows and no padded
// copy: every block is written only after the next block has read its left
// neighbours, and the edge pixels (one neighbour short) are taken apart.
// Needs n >= 2 b + N.
// The lambdas passing vectors are inlined into the row loop, so the calling
// convention the compiler warns about is never used.
#pragma GCC diagnostic ignored "-Wpsabi"
template <bool Max, size_t N>
__attribute__((always_inline)) inline void CrossRow(uint8_t* row, const uint8_t* above, const uint8_t* below,
                                                    uint8_t* keep, size_t n, size_t b) {
  typedef uint8_t V __attribute__((vector_size(N)));
  const auto load = [](const uint8_t* p) __attribute__((always_inline)) {
    V v;
    std::memcpy(&v, p, N);
    return v;
  };
  const auto store = [](uint8_t* p, V v) __attribute__((always_inline)) { std::memcpy(p, &v, N); };
  const auto pick = [](V u, V v) __attribute__((always_inline)) {
    if constexpr (Max) return u > v ? u : v;
    else return u < v ? u : v;
  };
  uint8_t left[4], right[4];
  for (size_t i = 0; i < b; ++i) {
    const size_t j = n - b + i;
    left[i] = Pick<Max>(Pick<Max>(row[i], row[i + b]), Pick<Max>(above[i], below[i]));
    right[i] = Pick<Max>(Pick<Max>(row[j], row[j - b]), Pick<Max>(above[j], below[j]));
    keep[i] = row[i];
    keep[j] = row[j];
  }
  const auto block = [&](size_t x) __attribute__((always_inline)) {
    const V c = load(row + x);
    store(keep + x, c);
    return pick(pick(pick(c, load(row + x - b)), load(row + x + b)), pick(load(above + x), load(below + x)));
  };
  // Blocks at b, then from the first position from 2 b on where the image
  // row is aligned (unless that leaves a gap after the first block), N bytes
  // apart, the last one ending at `end` (overlapping the one before it).
  // Each block is written two blocks later, once the blocks after it, whose
  // loads reach up to b bytes back, have read their source.
  const size_t end = n - b;
  const size_t aligned = 2 * b + ((N - (reinterpret_cast<uintptr_t>(row + 2 * b) & (N - 1))) & (N - 1));
  const size_t start = aligned <= b + N ? aligned : b + N;
  V older = block(b);
  size_t olderAt = b;
  if (start + N > end) {
    if (b + N < end) {
      const V v = block(end - N);
      store(row + olderAt, older);
      older = v;
      olderAt = end - N;
    }
    store(row + olderAt, older);
  } else {
    V newer = block(start);
    size_t newerAt = start;
    for (size_t x = start + N; x + N <= end; x += N) {
      const V v = block(x);
      store(row + olderAt, older);
      older = newer;
      olderAt = newerAt;
      newer = v;
      newerAt = x;
    }
    if (newerAt + N < end) {
      const V v = block(end - N);
      store(row + olderAt, older);
      older = newer;
      olderAt = newerAt;
      newer = v;
      newerAt = end - N;
    }
    store(row + olderAt, older);
    store(row + newerAt, newer);
  }
  for (size_t i = 0; i < b; ++i) {
    row[i] = left[i];
    row[n - b + i] = right[i];
  }
}

struct Run {
  int dy;
  int dx;      // first cell of the run
  size_t lane;  // index of its length in `lengths`
};

// The element as runs, with the buffers of one operation; built once and
// used by every pass of erosion and dilation alike.
class FlatMorph {
 public:
  bool Prepare(const DibAccess& a, const POINT* cells, int count) {
    a_ = a;
    bpp_ = a.bitCount == 24 ? 3 : 1;
    const int64_t W = int64_t(a.width), H = int64_t(a.height);
    std::map<int, std::vector<int>> rows;
    for (int k = 0; k < count; ++k) {
      const int64_t dx = cells[k].x, dy = cells[k].y;
      // A cell as far as the picture is wide or high never covers a pixel.
      if (dx <= -W || dx >= W || dy <= -H || dy >= H) continue;
      rows[int(dy)].push_back(int(dx));
      holdsOrigin_ = holdsOrigin_ || (dx == 0 && dy == 0);
    }
    struct Span {
      int dy, dx;
      size_t length;
    };
    std::vector<Span> spans;
    for (auto& [dy, dxs] : rows) {
      std::sort(dxs.begin(), dxs.end());
      dxs.erase(std::unique(dxs.begin(), dxs.end()), dxs.end());
      for (size_t i = 0; i < dxs.size();) {
        size_t j = i + 1;
        while (j < dxs.size() && dxs[j] == dxs[j - 1] + 1) ++j;
        spans.push_back(Span{dy, dxs[i], j - i});
        rx_ = std::max<int64_t>(rx_, std::max<int64_t>(-dxs[i], int64_t(dxs[j - 1])));
        ry_ = std::max<int64_t>(ry_, dy < 0 ? -dy : dy);
        i = j;
      }
    }
    // A window row pays off when several element rows share it; a short run
    // of a length no other run has (the middle row of a cross) is cheaper as
    // single cells read in the output pass.
    for (const Span& span : spans) {
      const auto same = std::count_if(spans.begin(), spans.end(), [&](const Span& o) { return o.length == span.length; });
      const bool single = same == 1 && span.length <= 4;
      for (size_t k = 0; k < (single ? span.length : 1); ++k) {
        const size_t length = single ? 1 : span.length;
        const auto at = std::find(lengths_.begin(), lengths_.end(), length);
        const size_t lane = size_t(at - lengths_.begin());
        if (at == lengths_.end()) lengths_.push_back(length);
        runs_.push_back(Run{span.dy, span.dx + int(k), lane});
      }
    }
    if (runs_.empty()) return true;
    // The cross with whole vectors between its edge pixels on every path
    // takes its own single-pass rows.
    const std::map<int, std::vector<int>> cross = {{-1, {0}}, {0, {-1, 0, 1}}, {1, {0}}};
    if (rows == cross && a.width * bpp_ >= 2 * bpp_ + 64) {
      saved_ = TryAllocate<uint8_t>(2 * cx::process::filters::RowPitch(a.width * bpp_ + 64) + 64);
      cross_ = bool(saved_);
    }
    paddedPixels_ = size_t(W + 2 * rx_);
    ringRows_ = cx::process::filters::RingSlots(size_t(2 * ry_ + 1));
    const size_t rowBytes = paddedPixels_ * bpp_;
    // Lane rows of length 1 are the padded source rows themselves.
    ping_ = TryAllocate<uint8_t>(a.width * bpp_);
    pong_ = TryAllocate<uint8_t>(a.width * bpp_);
    out_ = TryAllocate<uint8_t>(a.width * bpp_);
    ring_ = TryAllocate<uint8_t>(rowBytes * ringRows_ * (lengths_.size() + 1));
    rowPointers_.resize(runs_.size());
    needPadded_ = std::find(lengths_.begin(), lengths_.end(), size_t(1)) != lengths_.end();
    return ping_ && pong_ && out_ && ring_;
  }

  template <bool Max>
  void Pass() {
    if (runs_.empty()) return;  // nothing covered: no pixel is written
    if (cross_) return CrossPass<Max>();
    for (int64_t p = 0; p < 2 * ry_; ++p) Derive<Max>(ring_.get(), p, SourceRow(p - ry_));
    for (int64_t y = 0; y < int64_t(a_.height); ++y) {
      Derive<Max>(ring_.get(), y + 2 * ry_, SourceRow(y + ry_));
      Output<Max>(ring_.get(), y, a_.MemoryRow(size_t(y)));
    }
  }

  // Two passes in one sweep (the erosion and dilation of an opening, or the
  // reverse for a closing): the first pass's rows go into a small ring and
  // feed the second at once, and only the second writes the image, so the
  // picture is read and written once instead of twice. Rows are written the
  // same as by two passes one after the other. False when the extra rows
  // cannot be had (nothing is changed then).
  template <bool Max1, bool Max2>
  bool PassPair() {
    if (runs_.empty()) return true;
    const size_t rowBytes = paddedPixels_ * bpp_, pictureBytes = a_.width * bpp_;
    const size_t firstSlots = cx::process::filters::RingSlots(size_t(2 * ry_ + 1));
    if (!ring2_) ring2_ = TryAllocate<uint8_t>(rowBytes * ringRows_ * (lengths_.size() + 1));
    if (!firstRows_) firstRows_ = TryAllocate<uint8_t>(pictureBytes * firstSlots);
    if (!ring2_ || !firstRows_) return false;
    const int64_t H = int64_t(a_.height);
    auto firstRow = [&](int64_t e) { return firstRows_.get() + size_t(e & int64_t(firstSlots - 1)) * pictureBytes; };
    for (int64_t p = 0; p < 2 * ry_; ++p) Derive<Max1>(ring_.get(), p, SourceRow(p - ry_));
    // Second-pass rows are derived in order; row p of its ring holds first-
    // pass row p - ry.
    int64_t next = 0;
    auto deriveSecond = [&]() {
      const int64_t e = next - ry_;
      if (e < 0 || e >= H) {
        Derive<Max2>(ring2_.get(), next++, nullptr);
        return;
      }
      // First-pass row e, from the image rows up to e + ry (unchanged: the
      // image is written only up to row e - ry by now).
      Derive<Max1>(ring_.get(), e + 2 * ry_, SourceRow(e + ry_));
      uint8_t* out = firstRow(e);
      if (!holdsOrigin_) std::memcpy(out, a_.MemoryRow(size_t(e)), pictureBytes);
      Output<Max1>(ring_.get(), e, out);
      Derive<Max2>(ring2_.get(), next++, out);
    };
    for (int64_t y = 0; y < H; ++y) {
      while (next <= y + 2 * ry_) deriveSecond();
      uint8_t* row = a_.MemoryRow(size_t(y));
      if (!holdsOrigin_) std::memcpy(row, firstRow(y), pictureBytes);
      Output<Max2>(ring2_.get(), y, row);
    }
    return true;
  }

 private:
  template <bool Max>
  void CrossPass() {
    const size_t b = bpp_, n = a_.width * b, H = a_.height;
    // The kept rows sit at the image rows' offset within a cache line, so
    // that their blocks are aligned where the image's are.
    const size_t pitch = cx::process::filters::RowPitch(n + 64);
    uint8_t* base = saved_.get() + ((64 - (reinterpret_cast<uintptr_t>(saved_.get()) & 63)) & 63) +
                    (reinterpret_cast<uintptr_t>(a_.MemoryRow(0)) & 63);
    uint8_t* below = base;         // source of the previous row
    uint8_t* keep = base + pitch;  // source of this row, as it is read
    OnVectorPath([&](auto width) __attribute__((always_inline)) {
      for (size_t y = 0; y < H; ++y) {
        uint8_t* row = a_.MemoryRow(y);
        const uint8_t* above = y + 1 < H ? a_.MemoryRow(y + 1) : row;
        CrossRow<Max, decltype(width)::value>(row, above, y > 0 ? below : row, keep, n, b);
        std::swap(below, keep);
      }
    });
  }

  // Image row `source`, or null outside the picture.
  const uint8_t* SourceRow(int64_t source) const {
    return source >= 0 && source < int64_t(a_.height) ? a_.MemoryRow(size_t(source)) : nullptr;
  }

  // Derived rows of padded row p (its source row `row`, null outside the
  // picture) for every length, in `ring`. Windows of two or more cells are
  // taken straight from the source row (it is still unchanged: rows are
  // written only after their last use); single cells need the row itself,
  // kept padded in the ring.
  template <bool Max>
  void Derive(uint8_t* ring, int64_t p, const uint8_t* row) {
    constexpr uint8_t neutral = Max ? 0 : 255;
    const size_t rowBytes = paddedPixels_ * bpp_, pictureBytes = a_.width * bpp_;
    if (needPadded_) {
      uint8_t* padded = RingRow(ring, lengths_.size(), p);
      if (row) {
        std::memset(padded, neutral, size_t(rx_) * bpp_);
        std::memcpy(padded + size_t(rx_) * bpp_, row, pictureBytes);
        std::memset(padded + size_t(rx_) * bpp_ + pictureBytes, neutral, size_t(rx_) * bpp_);
      } else {
        std::memset(padded, neutral, rowBytes);
      }
    }
    for (size_t lane = 0; lane < lengths_.size(); ++lane) {
      if (lengths_[lane] == 1) continue;
      uint8_t* dst = RingRow(ring, lane, p);
      if (row) Window<Max>(dst, row, lengths_[lane]);
      else std::memset(dst, neutral, rowBytes);
    }
  }

  // Output row y from the derived rows in `ring` into `out`, which holds the
  // pixels kept where the extreme is neutral.
  template <bool Max>
  void Output(uint8_t* ring, int64_t y, uint8_t* out) {
    for (size_t k = 0; k < runs_.size(); ++k) {
      const Run& r = runs_[k];
      const int64_t p = y + ry_ + r.dy;
      const uint8_t* row = lengths_[r.lane] == 1 ? RingRow(ring, lengths_.size(), p) : RingRow(ring, r.lane, p);
      rowPointers_[k] = row + size_t(rx_ + r.dx) * bpp_;
    }
    const size_t pictureBytes = a_.width * bpp_;
    if (holdsOrigin_) CombineMany<Max, true>(out, rowPointers_.data(), runs_.size(), out_.get(), pictureBytes);
    else CombineMany<Max, false>(out, rowPointers_.data(), runs_.size(), out_.get(), pictureBytes);
  }

  uint8_t* RingRow(uint8_t* ring, size_t lane, int64_t p) {
    const size_t rowBytes = paddedPixels_ * bpp_;
    return ring + (lane * ringRows_ + (size_t(p) & (ringRows_ - 1))) * rowBytes;
  }

 private:
  // dst[q] = extreme of the source pixels q - rx .. q - rx + length - 1 that
  // lie inside the row, neutral when none does, for every window position q
  // of the padded row. The windows wholly inside the row take one pass for
  // short runs and doubling windows (1, 2, 4, ... then the length) for long
  // ones; the few at the ends are clipped one by one.
  template <bool Max>
  void Window(uint8_t* dst, const uint8_t* row, size_t length) {
    constexpr uint8_t neutral = Max ? 0 : 255;
    const size_t b = bpp_, W = a_.width, rx = size_t(rx_);
    const size_t positions = paddedPixels_ - length + 1;
    const size_t whole = W >= length ? W - length + 1 : 0;  // windows inside, from q = rx
    const auto clipped = [&](size_t q) {
      for (size_t c = 0; c < b; ++c) {
        uint8_t m = neutral;
        for (size_t k = 0; k < length; ++k) {
          const int64_t x = int64_t(q + k) - int64_t(rx);
          if (x >= 0 && x < int64_t(W)) m = Pick<Max>(m, row[size_t(x) * b + c]);
        }
        dst[q * b + c] = m;
      }
    };
    for (size_t q = 0; q < std::min(rx, positions); ++q) clipped(q);
    for (size_t q = rx + whole; q < positions; ++q) clipped(q);
    if (whole == 0) return;
    uint8_t* out = dst + rx * b;
    const size_t bytes = whole * b;
    OnVectorPath([&](auto) __attribute__((always_inline)) { WholeWindows<Max>(out, row, length, bytes); });
  }

  // The windows wholly inside the row, from `row` into `out`.
  template <bool Max>
  __attribute__((always_inline)) void WholeWindows(uint8_t* out, const uint8_t* row, size_t length, size_t bytes) {
    const size_t b = bpp_, W = a_.width;
    switch (length) {
      case 2: return ShortWindow<Max, 2>(out, row, b, bytes);
      case 3: return ShortWindow<Max, 3>(out, row, b, bytes);
      case 4: return ShortWindow<Max, 4>(out, row, b, bytes);
      case 5: return ShortWindow<Max, 5>(out, row, b, bytes);
      case 6: return ShortWindow<Max, 6>(out, row, b, bytes);
      case 7: return ShortWindow<Max, 7>(out, row, b, bytes);
      default: break;
    }
    const auto bytesFor = [&](size_t window) { return (W - window + 1) * b; };
    const uint8_t* cur = row;
    uint8_t* next = ping_.get();
    size_t k = 1;
    while (2 * k <= length) {
      PairRow<Max>(next, cur, cur + k * b, bytesFor(2 * k));
      cur = next;
      next = next == ping_.get() ? pong_.get() : ping_.get();
      k *= 2;
    }
    if (k < length) PairRow<Max>(out, cur, cur + (length - k) * b, bytes);
    else std::memcpy(out, cur, bytes);
  }

  DibAccess a_;
  size_t bpp_ = 1;
  std::vector<size_t> lengths_;
  std::vector<Run> runs_;
  std::vector<const uint8_t*> rowPointers_;
  int64_t rx_ = 0, ry_ = 0;
  bool needPadded_ = false, holdsOrigin_ = false, cross_ = false;
  size_t paddedPixels_ = 0, ringRows_ = 1;
  Buffer ping_, pong_, out_, ring_;
  Buffer ring2_, firstRows_;  // the second pass of a pair and the first pass's rows
  Buffer saved_;              // the cross's two source rows
};

enum class Flat { Erode, Dilate, Open, Close };

int RunFlat(PackedDib* image, const POINT* cells, int count, int passes, Flat op) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24)) return 0;
  if (count > 0 && !cells) return 0;
  if (passes <= 0) return 1;
  FlatMorph morph;
  if (!morph.Prepare(a, cells, std::max(count, 0))) return 0;
  const auto repeat = [&](bool dilate) {
    for (int p = 0; p < passes; ++p) {
      if (dilate) morph.Pass<true>();
      else morph.Pass<false>();
    }
  };
  // An opening or closing runs its middle two passes as one sweep where it
  // can.
  const auto pair = [&](bool dilateFirst) {
    const int single = passes - 1;
    for (int p = 0; p < single; ++p) {
      if (dilateFirst) morph.Pass<true>();
      else morph.Pass<false>();
    }
    const bool fused = dilateFirst ? morph.PassPair<true, false>() : morph.PassPair<false, true>();
    if (!fused) {
      if (dilateFirst) morph.Pass<true>(), morph.Pass<false>();
      else morph.Pass<false>(), morph.Pass<true>();
    }
    for (int p = 0; p < single; ++p) {
      if (dilateFirst) morph.Pass<false>();
      else morph.Pass<true>();
    }
  };
  switch (op) {
    case Flat::Erode: repeat(false); break;
    case Flat::Dilate: repeat(true); break;
    case Flat::Open: pair(false); break;
    case Flat::Close: pair(true); break;
  }
  return 1;
}

}  // namespace

int DibErode(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Erode);
}
int DibDilate(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Dilate);
}
int DibOpen(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Open);
}
int DibClose(PackedDib* image, const POINT* cells, int count, int passes) {
  return RunFlat(image, cells, count, passes, Flat::Close);
}

// ---------------------------------------------------------------------------
// Grey-level operations (8-bit)

namespace {

// Values and stored results of an 8-bit image: the bytes themselves on a
// full-palette image; on a short-palette image the red of the palette entry
// (bounded: an index past the table reads black) and, for results, the index
// of the entry nearest to the grey.
class GreyPixels {
 public:
  bool Open(PackedDib* image) {
    if (!OpenDib(image, &a_, cx::process::kDepth8)) return false;
    full_ = a_.paletteEntries == 256;
    if (!full_) {
      palette_ = DibCreatePalette(image);
      if (!palette_) full_ = true;  // no table to look into: bytes are the values
    }
    return true;
  }
  const DibAccess& access() const { return a_; }
  bool full() const { return full_; }
  uint8_t Value(uint8_t index) const { return full_ ? index : a_.Colour(index).rgbRed; }
  uint8_t Store(uint8_t grey) const {
    return full_ ? grey : uint8_t(palette_->NearestIndex(grey, grey, grey));
  }
  // Largest and smallest red of the colour table.
  void RedRange(uint8_t* low, uint8_t* high) const {
    *low = 255;
    *high = 0;
    for (size_t i = 0; i < a_.paletteEntries; ++i) {
      const uint8_t r = a_.Colour(i).rgbRed;
      *low = std::min(*low, r);
      *high = std::max(*high, r);
    }
    if (*low > *high) *low = *high = 0;
  }

 private:
  DibAccess a_;
  bool full_ = true;
  std::unique_ptr<DibPalette> palette_;
};

template <bool Dilate>
int GreyMorph(PackedDib* image, const POINT* cells, const int32_t* weights, int count) {
  GreyPixels g;
  if (!g.Open(image)) return 0;
  if (count > 0 && (!cells || !weights)) return 0;
  const DibAccess& a = g.access();
  const size_t W = a.width, H = a.height;
  auto values = TryAllocate<uint8_t>(W * H);
  if (!values) return 0;
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) values[y * W + x] = g.Value(a.MemoryRow(y)[x]);
  for (size_t y = 0; y < H; ++y) {
    uint8_t* row = a.MemoryRow(y);
    for (size_t x = 0; x < W; ++x) {
      int best = -1;
      for (int k = 0; k < count; ++k) {
        // Dilation mirrors the cells, erosion does not.
        const int64_t dx = Dilate ? -int64_t(cells[k].x) : cells[k].x;
        const int64_t dy = Dilate ? -int64_t(cells[k].y) : cells[k].y;
        const int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
        if (sx < 0 || sy < 0 || sx >= int64_t(W) || sy >= int64_t(H)) continue;
        const uint8_t v = values[size_t(sy) * W + size_t(sx)];
        const uint8_t w = uint8_t(uint32_t(weights[k]) & 0xFFu);
        const int candidate = Dilate ? uint8_t(v + w) : uint8_t(v - w);
        if (best < 0 || (Dilate ? candidate > best : candidate < best)) best = candidate;
      }
      if (best >= 0) row[x] = g.Store(uint8_t(best));
    }
  }
  return 1;
}

}  // namespace

int DibGreyDilate(PackedDib* image, const POINT* cells, const int32_t* weights, int count) {
  return GreyMorph<true>(image, cells, weights, count);
}

int DibGreyErode(PackedDib* image, const POINT* cells, const int32_t* weights, int count) {
  return GreyMorph<false>(image, cells, weights, count);
}

int DibSubtractClamp(PackedDib* image, const PackedDib* other) {
  DibAccess a, b;
  if (!OpenDib(image, &a, cx::process::kDepth8) || !OpenDib(other, &b, cx::process::kDepth8)) return 0;
  if (a.width != b.width || a.height != b.height) return 0;
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* r = a.MemoryRow(y);
    const uint8_t* s = b.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x) r[x] = uint8_t(r[x] > s[x] ? r[x] - s[x] : 0);
  }
  return 1;
}

int DibMorphGradient(PackedDib* image, const FilterKernel* kernel) {
  DibAccess a;
  if (!kernel || !OpenDib(image, &a, cx::process::kDepth8)) return 0;
  const size_t size = a.BlockBytes();
  Buffer copy = TryAllocate<uint8_t>(size);
  if (!copy) return 0;
  std::memcpy(copy.get(), image, size);
  auto* eroded = reinterpret_cast<PackedDib*>(copy.get());
  // The copy first, so that a refusal leaves the image as it was.
  if (!DibGreyErode(eroded, kernel->cells, kernel->values, kernel->count)) return 0;
  if (!DibGreyDilate(image, kernel->cells, kernel->values, kernel->count)) return 0;
  return DibSubtractClamp(image, eroded);
}

int DibBinarizePercent(PackedDib* image, int percent) {
  GreyPixels g;
  if (!g.Open(image)) return 0;
  const DibAccess& a = g.access();
  if (g.full()) {
    const int64_t limit = int64_t(percent) * 255 / 100;
    for (size_t y = 0; y < a.height; ++y) {
      uint8_t* row = a.MemoryRow(y);
      for (size_t x = 0; x < a.width; ++x) row[x] = row[x] > limit ? 255 : 0;
    }
    return 1;
  }
  uint8_t low, high;
  g.RedRange(&low, &high);
  const uint8_t limit = uint8_t(uint64_t(int64_t(percent) * (high - low) / 100) & 0xFFu);
  const uint8_t bright = g.Store(high), dark = g.Store(low);
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x) row[x] = g.Value(row[x]) > limit ? bright : dark;
  }
  return 1;
}

int DibDistanceTransform(PackedDib* image, int percent) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8)) return 0;
  const size_t W = a.width, H = a.height;
  // Row counts are kept in wide integers rather than in the pixel bytes, so
  // runs of any length count exactly.
  auto rows = TryAllocate<int64_t>(W * H);
  auto column = TryAllocate<int64_t>(H);
  if (!rows || !column) return 0;
  if (!DibBinarizePercent(image, percent)) return 0;
  const int64_t s = int64_t(std::sqrt(double(W)));
  for (size_t y = 0; y < H; ++y) {
    const uint8_t* p = a.MemoryRow(y);
    int64_t* r = rows.get() + y * W;
    int64_t c = s;
    for (size_t x = 0; x < W; ++x) r[x] = c = p[x] ? c + 1 : 0;
    c = s;
    for (size_t x = W; x-- > 0;) {
      c = r[x] ? c + 1 : 0;
      r[x] = std::min(r[x], c);
    }
  }
  // Distances of 26 and more all give 255, so no offset k with k * k >= 676
  // can change a result.
  constexpr int64_t kSaturated = 26 * 26;
  for (size_t x = 0; x < W; ++x) {
    for (size_t y = 0; y < H; ++y) {
      const int64_t v = rows[y * W + x];
      column[y] = v * v;
    }
    for (size_t y = 0; y < H; ++y) {
      const int64_t q = column[y];
      if (q <= 0) continue;
      const int64_t reach = int64_t(std::sqrt(double(q)));
      int64_t best = q;
      for (int64_t k = 1; k <= reach && k * k < std::min(best, kSaturated); ++k) {
        if (int64_t(y) - k >= 0) best = std::min(best, k * k + column[y - size_t(k)]);
        if (int64_t(y) + k < int64_t(H)) best = std::min(best, k * k + column[y + size_t(k)]);
      }
      const int64_t distance = int64_t(std::sqrt(double(best)));
      a.MemoryRow(y)[x] = uint8_t(std::min<int64_t>(255, distance * 10));
    }
  }
  return 1;
}

int InvertGreyBytes(PackedDib* image) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8)) return 0;
  for (size_t y = 0; y < a.height; ++y) {
    uint8_t* row = a.MemoryRow(y);
    for (size_t x = 0; x < a.width; ++x) row[x] = uint8_t(255 - row[x]);
  }
  return 1;
}

int DibThinning(PackedDib* image, int percent) {
  DibAccess a;
  if (!OpenDib(image, &a, cx::process::kDepth8)) return 0;
  const size_t W = a.width, H = a.height;
  auto snap = TryAllocate<uint8_t>(W * H);
  if (!snap) return 0;
  InvertGreyBytes(image);
  DibBinarizePercent(image, percent);
  if (W >= 5 && H >= 5) {
    // 1 for an object pixel (value 0) of the snapshot; rows are memory rows,
    // so the picture's north is row + 1.
    const auto on = [&](size_t x, size_t y) -> int { return snap[y * W + x] == 0; };
    // 0-to-1 changes around (x, y) in the order N, NW, W, SW, S, SE, E, NE;
    // `forced` is a neighbour counted as 1 whatever it holds.
    const auto changes = [&](size_t x, size_t y, int forcedDx, int forcedDy) {
      static const int order[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
      int v[8];
      for (int i = 0; i < 8; ++i) {
        const int dx = order[i][0], dy = order[i][1];
        v[i] = (dx == forcedDx && dy == forcedDy) ? 1 : on(size_t(int64_t(x) + dx), size_t(int64_t(y) + dy));
      }
      int count = 0;
      for (int i = 0; i < 8; ++i) count += v[i] == 0 && v[(i + 1) % 8] == 1;
      return count;
    };
    for (bool removed = true; removed;) {
      removed = false;
      for (size_t y = 0; y < H; ++y) std::memcpy(snap.get() + y * W, a.MemoryRow(y), W);
      for (size_t y = 2; y + 2 < H; ++y) {
        for (size_t x = 2; x + 2 < W; ++x) {
          if (snap[y * W + x] == 255) continue;
          const int n = on(x, y + 1), w = on(x - 1, y), s = on(x, y - 1), e = on(x + 1, y);
          const int b = n + w + s + e + on(x - 1, y + 1) + on(x - 1, y - 1) + on(x + 1, y - 1) + on(x + 1, y + 1);
          if (b < 2 || b > 6) continue;
          if (changes(x, y, 9, 9) != 1) continue;
          if (n * w * e != 0 && changes(x, y + 1, 0, -1) == 1) continue;
          if (n * w * s != 0 && changes(x - 1, y, 1, 0) == 1) continue;
          a.MemoryRow(y)[x] = 255;
          removed = true;
        }
      }
    }
  }
  InvertGreyBytes(image);
  return 1;
}

// ---------------------------------------------------------------------------
// Dispatchers

namespace {

bool DepthMatches(PackedDib* image, int bitCount) {
  DibAccess a;
  if (bitCount != 8 && bitCount != 24) return false;
  return OpenDib(image, &a, cx::process::kDepth8 | cx::process::kDepth24) && a.bitCount == bitCount;
}

int FlatWith(PackedDib* image, int operation, const FilterKernel* k, int passes) {
  switch (operation) {
    case 0: return DibErode(image, k->cells, k->count, passes);
    case 1: return DibDilate(image, k->cells, k->count, passes);
    case 2: return DibOpen(image, k->cells, k->count, passes);
    case 3: return DibClose(image, k->cells, k->count, passes);
    default: return 0;
  }
}

}  // namespace

int DibKernelMorphology(PackedDib* image, int bitCount, int operation, const FilterKernel* kernel, int passes) {
  if (!kernel || operation < 0 || operation > 3 || !DepthMatches(image, bitCount)) return 0;
  return FlatWith(image, operation, kernel, passes);
}

int DibMorphology(PackedDib* image, int bitCount, int passes, int strength, int structTypeOne, int structTypeTwo,
                  int filterType, int threshold) {
  if (!DepthMatches(image, bitCount)) return 0;
  static const int kElements[7] = {28, 24, 4, 5, 1, 2, 3};  // Square 2x2 .. Circle 11x11
  static const int kTopHat[3] = {32, 33, 34}, kWell[3] = {42, 43, 44}, kSquare[3] = {29, 30, 31};
  const bool sizeOk = structTypeTwo >= 0 && structTypeTwo <= 2;
  switch (filterType) {
    case 0:
    case 1:
    case 2:
    case 3:
      if (structTypeOne < 0 || structTypeOne > 6) return 0;
      return FlatWith(image, filterType, GetBuiltinKernel(kElements[structTypeOne]), passes);
    case 4:
    case 5:
      if (!sizeOk) return 0;
      return DibConvolve(image, GetBuiltinKernel((filterType == 4 ? kTopHat : kWell)[structTypeTwo]), passes,
                         strength);
    case 6:
      if (bitCount != 8 || !sizeOk) return 0;
      return DibMorphGradient(image, GetBuiltinKernel(kSquare[structTypeTwo]));
    case 7: return bitCount == 8 ? DibDistanceTransform(image, threshold) : 0;
    case 8: return bitCount == 8 ? DibThinning(image, threshold) : 0;
    case 9: return bitCount == 8 ? 1 : 0;
    default: return 0;
  }
}
