/*
 * Shrinks an image to two thumbnails of 24-bit rows. MakeThumbnails brings the input to 24 bits if
 * needed, then calls MakeOne once per box, each time from the full image rather than making the
 * small thumbnail from the large one. MakeOne takes the size from FitIntoBox and either copies the
 * rows or passes them to ResampleRows24, which picks area averaging or bilinear sampling. The
 * functions share no state and return their results by value or through the caller's references.
 */
#include "app/view/engine/thumb_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/view/engine/dib_utils.h"

ThumbSize FitIntoBox(int w, int h, int bw, int bh) {
  ThumbSize s;
  if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return s;
  if (w <= bw && h <= bh) return {w, h};
  const double ratio = double(w) / double(h), box = double(bw) / double(bh);
  if (ratio > box) {
    s.width = bw;
    // The halved margin is truncated, so the result differs from the box by an even number. 4000 x
    // 3000 in 96 x 96 gives 72, margin 12, height 72; 1000 x 333 gives 31, margin 65 / 2 = 32,
    // height 32. The 64-bit product avoids overflow on large sides.
    s.height = int(bh - 2 * ((bh - int64_t(bw) * h / w) / 2));
  } else if (ratio < box) {
    s.height = bh;
    s.width = int(bw - 2 * ((bw - int64_t(bh) * w / h) / 2));
  } else {
    s = {bw, bh};
  }
  // Very long images reach 0 above: 10000 x 1 in a 96 box gives height 96 - 2 * 48 = 0, raised to
  // 1 here.
  s.width = std::max(1, s.width);
  s.height = std::max(1, s.height);
  return s;
}

namespace {

uint8_t Round255(float v) {
  const float r = v + 0.5f;
  if (r >= 255.0f) return 255;
  if (r <= 0.0f) return 0;
  return uint8_t(r);
}

// For each source index along one axis: the destination index its footprint
// starts in and the share of it that falls there (the rest goes to the next).
struct Span {
  int first;
  float share;
};

// Expects n > N, as AreaAverage is used only when both sides shrink; a source pixel is then
// narrower than a destination pixel and touches at most two. With n = 3 and N = 2, pixel 1 covers
// 0.667 to 1.333, so first is 0 and share 0.5. The clamps absorb float rounding at the ends.
std::vector<Span> AreaSpans(int n, int N) {
  const float g = float(n) / float(N);
  std::vector<Span> spans(static_cast<size_t>(n));
  for (int s = 0; s < n; ++s) {
    const float start = float(s) / g, end = float(s + 1) / g;
    int first = std::min(int(start), N - 1);
    float share = 1.0f;
    if (end > float(first + 1) && first + 1 < N) share = (float(first + 1) - start) / (end - start);
    spans[size_t(s)] = {first, std::clamp(share, 0.0f, 1.0f)};
  }
  return spans;
}

std::vector<uint8_t> AreaAverage(const uint8_t* src, int w, int h, int W, int H) {
  const uint64_t sStride = DibStride(w, 24), dStride = DibStride(W, 24);
  std::vector<uint8_t> out(dStride * uint64_t(H), 0);
  const std::vector<Span> xs = AreaSpans(w, W), ys = AreaSpans(h, H);
  // The source area behind one destination pixel, and so the sum of its weights: halving both
  // sides gives 4.
  const float norm = (float(w) / float(W)) * (float(h) / float(H));
  // Two destination rows in the making: the current one and the next.
  std::vector<float> cur(size_t(W) * 3, 0.0f), next(size_t(W) * 3, 0.0f);
  // One source row reduced across, with a spare column past the end: what
  // the last pixel would give beyond the picture lands there and is
  // dropped, so the inner loop needs no test. The row is then weighed into
  // the destination rows once per source row rather than once per pixel:
  // on a big picture this loop is most of the work.
  std::vector<float> line(size_t(W) * 3 + 3, 0.0f);
  int curRow = 0;
  auto flush = [&](int row, std::vector<float>& acc) {
    uint8_t* d = out.data() + uint64_t(row) * dStride;
    // The accumulator has W * 3 values, so the padding at the end of the row keeps its initial
    // zeros.
    for (size_t i = 0; i < acc.size(); ++i) d[i] = Round255(acc[i] / norm);
    std::fill(acc.begin(), acc.end(), 0.0f);
  };
  const size_t across = size_t(W) * 3;
  for (int y = 0; y < h; ++y) {
    const Span sy = ys[size_t(y)];
    while (sy.first > curRow) {
      flush(curRow, cur);
      // flush has just cleared cur, so the swap makes the part-filled next row current and leaves
      // an empty one behind it.
      std::swap(cur, next);
      ++curRow;
    }
    const uint8_t* s = src + uint64_t(y) * sStride;
    std::fill(line.begin(), line.end(), 0.0f);
    float* l = line.data();
    for (int x = 0; x < w; ++x) {
      const Span sx = xs[size_t(x)];
      float* d = l + size_t(sx.first) * 3;
      for (int c = 0; c < 3; ++c) {
        const float v = float(s[3 * x + c]);
        const float a = v * sx.share;  // this column; the rest goes to the next
        d[c] += a;
        d[c + 3] += v - a;
      }
    }
    const float down = sy.share, on = 1.0f - sy.share;
    for (size_t i = 0; i < across; ++i) cur[i] += l[i] * down;
    // In the last destination row there is no next one, and the remainder is dropped.
    if (curRow + 1 < H)
      for (size_t i = 0; i < across; ++i) next[i] += l[i] * on;
  }
  flush(curRow, cur);
  // The last source row normally starts in row H - 1 already; this writes the final row when float
  // rounding put it one lower.
  if (curRow + 1 < H) flush(curRow + 1, next);
  return out;
}

std::vector<uint8_t> Bilinear(const uint8_t* src, int w, int h, int W, int H) {
  const uint64_t sStride = DibStride(w, 24), dStride = DibStride(W, 24);
  std::vector<uint8_t> out(dStride * uint64_t(H), 0);
  const float gx = float(w) / float(W), gy = float(h) / float(H);
  for (int y = 0; y < H; ++y) {
    const float sy = float(y) * gy;
    // Clamping both rows repeats the edge. Columns work alike: from 2 to 4 pixels, x = 1 maps to
    // 0.5 and mixes both equally, while x = 3 maps to 1.5 and takes pixel 1 twice.
    const int y0 = std::min(int(std::floor(sy)), h - 1), y1 = std::min(y0 + 1, h - 1);
    const float fy = sy - float(y0);
    const uint8_t* r0 = src + uint64_t(y0) * sStride;
    const uint8_t* r1 = src + uint64_t(y1) * sStride;
    uint8_t* d = out.data() + uint64_t(y) * dStride;
    for (int x = 0; x < W; ++x) {
      const float sx = float(x) * gx;
      const int x0 = std::min(int(std::floor(sx)), w - 1), x1 = std::min(x0 + 1, w - 1);
      const float fx = sx - float(x0);
      for (int c = 0; c < 3; ++c) {
        const float v = (1 - fx) * ((1 - fy) * r0[3 * x0 + c] + fy * r1[3 * x0 + c]) +
                        fx * ((1 - fy) * r0[3 * x1 + c] + fy * r1[3 * x1 + c]);
        d[3 * x + c] = Round255(v);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> ResampleRows24(const uint8_t* src, int w, int h, int W, int H) {
  if (!src || w <= 0 || h <= 0 || W <= 0 || H <= 0) return {};
  // One side staying the same is enough for bilinear: a 200 x 1 image becomes 96 x 1 that way.
  if (W < w && H < h) return AreaAverage(src, w, h, W, H);
  return Bilinear(src, w, h, W, H);
}

namespace {

void MakeOne(const PackedDib* image24, int box, std::vector<uint8_t>& rows, int& outW, int& outH) {
  const int w = image24->biWidth, h = image24->biHeight;
  const ThumbSize t = FitIntoBox(w, h, box, box);
  if (t.width == w && t.height == h) {
    const uint8_t* bits = DibBits(image24);
    rows.assign(bits, bits + DibStride(w, 24) * uint64_t(h));
  } else {
    rows = ResampleRows24(DibBits(image24), w, h, t.width, t.height);
  }
  // On failure the sizes stay at 0, matching the empty rows.
  if (rows.empty()) return;
  outW = t.width;
  outH = t.height;
}

}  // namespace

ThumbPair MakeThumbnails(const PackedDib* image, int sourceWidth, int sourceHeight) {
  ThumbPair pair;
  if (!image || image->biSize != 40 || image->biWidth <= 0 || image->biHeight <= 0) return pair;
  const uint64_t size = DibBlockSize(image);
  if (size == 0) return pair;
  PackedDib* converted = nullptr;
  const PackedDib* image24 = image;
  if (image->biBitCount != 24 || image->biCompression != 0) {
    converted = ConvertDibTo24Bit(image, size_t(size));
    if (!converted || converted->biBitCount != 24 || converted->biHeight <= 0) {
      std::free(converted);
      return pair;
    }
    image24 = converted;
  }
  MakeOne(image24, kLargeThumbBox, pair.large, pair.largeWidth, pair.largeHeight);
  MakeOne(image24, kSmallThumbBox, pair.small, pair.smallWidth, pair.smallHeight);
  // Taken from the original image, not the converted copy, so sourceBits keeps the depth before
  // conversion.
  pair.sourceWidth = sourceWidth > 0 ? sourceWidth : image->biWidth;
  pair.sourceHeight = sourceHeight > 0 ? sourceHeight : image->biHeight;
  pair.sourceBits = image->biBitCount;
  // image24 may point into this block, so it is released only after both thumbnails are made; for
  // 24-bit input it is null and free does nothing.
  std::free(converted);
  return pair;
}
