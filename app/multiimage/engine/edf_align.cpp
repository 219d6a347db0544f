// Brightness equalisation and the two alignment passes of the EDF pyramid
// methods: shift and scale by a coarse-to-fine search over halving
// pyramids, and rotation by a three-point angle search around it. Every
// image is registered onto the last one of the series.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/multiimage/engine/edf_pyramid.h"

namespace {

// Cost of a candidate outside the search limits. It lies far above real sums, since one sampled
// pixel adds at most 3 * (255 * 255 / 16) = 12192.
constexpr int64_t kRejected = int64_t(1) << 60;
// Slot numbers of the scratch buffers. Images use slots 0 to imageCount - 1, so these must stay
// clear of that range.
constexpr int kWorkA = 540;
constexpr int kWorkB = 541;
constexpr int kRotated = 542;

// Channel 0 is blue, 1 green and 2 red; the top byte holds a pixel's tag and is not a colour.
inline int Channel(uint32_t v, int c) { return int((v >> (8 * c)) & 0xFF); }

}  // namespace

// Scales each colour channel of each image so that its sampled sum matches that of the last image.
// The first pass only collects sums, because the reference is the last one read; the second
// rewrites the pixels. A stop during the second pass leaves the images before it already scaled.
void EdfPyramidFusion::EqualizeBrightness() {
  if (imageCount < 1) return;
  // Samples a coarse grid instead of all pixels: a height of 3000 gives a step of 31, about 97
  // rows.
  const int sy = paddedHeight / 100 + 1;
  const int sx = paddedWidth / 100 + 1;
  std::vector<int64_t> sums(size_t(imageCount) * 3);
  for (int i = 0; i < imageCount; ++i) {
    if (!Running()) return;
    const uint32_t* img = reinterpret_cast<const uint32_t*>(AcquireSlot(i));
    if (!img) return;
    int64_t r = 0, g = 0, b = 0;
    for (int y = 0; y < paddedHeight; y += sy) {
      const uint32_t* row = img + size_t(y) * paddedWidth;
      for (int x = 0; x < paddedWidth; x += sx) {
        r += Channel(row[x], 2);
        g += Channel(row[x], 1);
        b += Channel(row[x], 0);
      }
    }
    // A black channel would give a zero sum and a division by zero below, so it counts as 1.
    sums[3 * i] = r ? r : 1;
    sums[3 * i + 1] = g ? g : 1;
    sums[3 * i + 2] = b ? b : 1;
    ReleaseSlot(i);
  }
  const int64_t* ref = &sums[3 * size_t(imageCount - 1)];
  for (int i = 0; i < imageCount; ++i) {
    if (!Running()) return;
    // Gains are in 64ths: a reference sum of 150 against 100 gives 96, a factor of 1.5. The last
    // image gets 64 and keeps its colours. Here index 0 is red, the reverse of Channel's
    // numbering.
    const int64_t f[3] = {ref[0] * 64 / sums[3 * i], ref[1] * 64 / sums[3 * i + 1], ref[2] * 64 / sums[3 * i + 2]};
    int32_t lut[3][256];
    for (int c = 0; c < 3; ++c) {
      for (int v = 0; v < 256; ++v) lut[c][v] = int32_t(std::min<int64_t>(v * f[c] / 64, 255));
    }
    uint32_t* img = reinterpret_cast<uint32_t*>(AcquireSlot(i));
    if (!img) return;
    const size_t n = size_t(paddedWidth) * paddedHeight;
    for (size_t p = 0; p < n; ++p) {
      const uint32_t v = img[p];
      const int r = Channel(v, 2), g = Channel(v, 1), b = Channel(v, 0);
      int nr = lut[0][r], ng = lut[1][g], nb = lut[2][b];
      if (nr == 255 || ng == 255 || nb == 255) {
        // Scaled down as a whole so a pixel that would clip keeps its hue.
        const int64_t rr = r * f[0] / 64, gg = g * f[1] / 64, bb = b * f[2] / 64;
        // With a gain of 96 on all channels, the pixel 200, 100, 50 becomes 300, 150, 75; m is 300
        // and the stored result 255, 127, 63. The 1 in the maximum keeps the divisor from being
        // zero.
        const int64_t m = std::max<int64_t>({rr, gg, bb, 1});
        nr = int(std::min<int64_t>(rr * 255 / m, 255));
        ng = int(std::min<int64_t>(gg * 255 / m, 255));
        nb = int(std::min<int64_t>(bb * 255 / m, 255));
      }
      img[p] = (v & 0xFF000000u) | uint32_t(nr) << 16 | uint32_t(ng) << 8 | uint32_t(nb);
    }
    ReleaseSlotKeep(i);
  }
}

// Level 0 is the caller's image itself, not a copy, so its slot must stay held while the pyramid
// is in use. The smaller levels are packed one after another in work and together need less than a
// third of the image's pixels; reusing work overwrites them.
void EdfPyramidFusion::BuildHalvingPyramid(const uint32_t* image, uint32_t* work, HalvingPyramid& out) {
  out.data[0] = image;
  out.width[0] = paddedWidth;
  out.height[0] = paddedHeight;
  out.levels = 1;
  uint32_t* next = work;
  // Halving goes on while both sides exceed 32: 1024 x 768 ends at 32 x 24, if kEdfMaxLevels
  // allows that many levels.
  while (out.levels < kEdfMaxLevels && out.width[out.levels - 1] > 32 && out.height[out.levels - 1] > 32) {
    const int k = out.levels;
    const uint32_t* src = out.data[k - 1];
    const int w = out.width[k - 1] / 2;
    const int h = out.height[k - 1] / 2;
    uint32_t* dst = next;
    Dispatch(26, [&](int wk, int count) {
      for (int y = wk; y < h; y += count) {
        // The source row length is taken as 2 * w, which holds only when the width being halved is
        // even.
        const uint32_t* a = src + size_t(2 * y) * (2 * w);
        const uint32_t* b = a + 2 * w;
        for (int x = 0; x < w; ++x) {
          uint32_t v = 0;
          for (int c = 0; c < 3; ++c) {
            const int sum = Channel(a[2 * x], c) + Channel(a[2 * x + 1], c) + Channel(b[2 * x], c) +
                            Channel(b[2 * x + 1], c);
            // Adding 2 rounds the mean: 10, 10, 11 and 11 sum to 42 and give 11. The tag byte is
            // left at zero in the smaller levels.
            v |= uint32_t((sum + 2) >> 2) << (8 * c);
          }
          dst[size_t(y) * w + x] = v;
        }
      }
    });
    out.data[k] = dst;
    out.width[k] = w;
    out.height[k] = h;
    next += size_t(w) * h;
    ++out.levels;
  }
}

// Sums squared colour differences between ref and cur, with cur shifted by dx, dy and scaled by s
// about the centre; lower is better. Both images must be n wide and a high. Shifts beyond an
// eighth of a side, or an inverse scale outside 0.95 to 1.05, are rejected before any pixel is
// read.
int64_t EdfPyramidFusion::ShiftScaleCost(const uint32_t* cur, const uint32_t* ref, int n, int a, int dx, int dy,
                                         float s) {
  const float inv = 1.0f / s;
  if (dx > n / 8 || dx < -(n / 8) || dy > a / 8 || dy < -(a / 8) || inv > 1.05f || inv < 0.95f) return kRejected;
  const int m = n - n / 32;
  // The column mapping is the same in each row, so it is worked out once. With n = 800, dx = 10
  // and s = 1, reference column 410 reads column 400. The clamp keeps the reads inside the row.
  std::vector<int> colMap(size_t(n), 0);
  for (int x = n / 32; x < n - n / 32; ++x) {
    const float t = float((x - dx) - n / 2) * inv + float(n / 2);
    colMap[x] = std::clamp(int(std::trunc(double(t) + 0.5)), m / 16, 15 * m / 16);
  }
  const int rowStep = std::max(a / 1000, 2);
  const int colStep = std::max(n / 1000, 2);
  // One sum per worker avoids sharing a counter, but limits Dispatch to four workers. Each takes
  // every count-th sampled row, and integer sums make the total independent of the split.
  int64_t partial[4] = {};
  Dispatch(24, [&](int wk, int count) {
    int64_t sum = 0;
    for (int y = a / 32 + wk * rowStep; y < a - a / 32; y += rowStep * count) {
      const float t = float((y - dy) - a / 2) * inv + float(a / 2);
      const int Y = std::clamp(int(std::trunc(double(t) + 0.5)), a / 16, 15 * a / 16);
      const uint32_t* rrow = ref + size_t(y) * n;
      const uint32_t* crow = cur + size_t(Y) * n;
      for (int x = n / 32; x < n - n / 32; x += colStep) {
        const uint32_t rv = rrow[x];
        const uint32_t cv = crow[colMap[x]];
        for (int c = 0; c < 3; ++c) {
          const int d = Channel(rv, c) - Channel(cv, c);
          // The division drops small noise: a difference of 3 adds 0, one of 4 adds 1.
          sum += (d * d) / 16;
        }
      }
    }
    partial[wk] = sum;
  });
  return partial[0] + partial[1] + partial[2] + partial[3];
}

// Finds the shift and scale that lay cur over ref, working from the smallest pyramid level to full
// size. At each level it alternates a shift descent with a scale walk until the scale no longer
// improves. Both pyramids must have the same level sizes. After an abort the returned value is
// only partial, so callers have to look at aborted or Running().
EdfPyramidFusion::ShiftScale EdfPyramidFusion::SearchShiftScale(const HalvingPyramid& cur, const HalvingPyramid& ref) {
  ShiftScale r;
  int level = cur.levels - 1;
  // A stop request sets aborted, which ends the loops below; it stays set until the calling
  // alignment pass clears it.
  auto cost = [&](int dx, int dy, float s) -> int64_t {
    if (aborted || !Running()) {
      aborted = true;
      return kRejected;
    }
    return ShiftScaleCost(cur.data[level], ref.data[level], cur.width[level], cur.height[level], dx, dy, s);
  };
  // Moves one pixel at a time, first in x and then in y, until a whole round changes nothing. Only
  // a strictly lower cost moves the position, so equal costs cannot make it swing back and forth.
  auto shiftStep = [&] {
    for (int rounds = 0; rounds < 100000 && !aborted; ++rounds) {
      bool changed = false;
      int64_t e = cost(r.dx, r.dy, r.s);
      int bestX = r.dx;
      for (int d : {-1, 1}) {
        const int64_t c = cost(r.dx + d, r.dy, r.s);
        if (c < e) {
          e = c;
          bestX = r.dx + d;
        }
      }
      if (bestX != r.dx) changed = true;
      r.dx = bestX;
      int bestY = r.dy;
      for (int d : {-1, 1}) {
        const int64_t c = cost(r.dx, r.dy + d, r.s);
        if (c < e) {
          e = c;
          bestY = r.dy + d;
        }
      }
      if (bestY != r.dy) changed = true;
      r.dy = bestY;
      if (!changed) break;
    }
  };
  for (;;) {
    shiftStep();
    if (aborted) return r;
    const int n = cur.width[level];
    const int a = cur.height[level];
    const int big = std::max(n, a);
    // One scale step changes the longer side by about two pixels, one at each end: 0.002 for a
    // side of 1000.
    const float q = float(big + 2) / float(big) - 1.0f;
    int64_t f = cost(r.dx, r.dy, r.s);
    float best = r.s;
    bool improved = false;
    // A candidate outside the limits ends a walk: equal rejected costs
    // would otherwise let it run on for ever.
    for (int j = 1; !aborted; ++j) {
      const float p = r.s + float(j) * q;
      const int64_t c = cost(r.dx, r.dy, p);
      if (c > f || c >= kRejected) break;
      if (c < f) {
        f = c;
        best = p;
        improved = true;
      }
    }
    // The walk downwards starts again from r.s and tracks its own cost, but replaces the upward
    // result only when it also beats f.
    int64_t rc = cost(r.dx, r.dy, r.s);
    for (int j = 1; !aborted; ++j) {
      const float p = r.s - float(j) * q;
      const int64_t c = cost(r.dx, r.dy, p);
      if (c >= kRejected || c > rc) break;
      if (c < rc) {
        rc = c;
        if (c < f) {
          f = c;
          best = p;
          improved = true;
        }
      }
    }
    if (aborted) return r;
    r.s = best;
    // A new scale can move the best shift, so the same level runs again before going finer.
    if (improved) continue;
    if (level == 0) break;
    // The next level has twice the pixels per side, so a shift of 3 becomes 6; the scale is a
    // ratio and carries over.
    r.dx *= 2;
    r.dy *= 2;
    --level;
  }
  shiftStep();
  return r;
}

// Measures each image against its predecessor, then chains those results backwards so that all
// images line up with the last one, which is not resampled. A stop during measuring returns true
// with no image warped; false means a slot could not be had.
bool EdfPyramidFusion::AlignShiftScale() {
  if (imageCount < 1) return true;
  aborted = false;
  uint32_t* work[2] = {reinterpret_cast<uint32_t*>(AcquireSlot(kWorkA)),
                       reinterpret_cast<uint32_t*>(AcquireSlot(kWorkB))};
  const uint32_t* first = reinterpret_cast<const uint32_t*>(AcquireSlot(0));
  if (!work[0] || !work[1] || !first) return false;
  std::vector<ShiftScale> found(static_cast<size_t>(imageCount));
  HalvingPyramid pyr[2];
  int refIndex = 0;
  BuildHalvingPyramid(first, work[refIndex], pyr[refIndex]);
  for (int f = 1; f < imageCount; ++f) {
    if (!Running()) {
      ReleaseSlotKeep(f - 1);
      ReleaseSlot(kWorkA);
      ReleaseSlot(kWorkB);
      return true;
    }
    const uint32_t* img = reinterpret_cast<const uint32_t*>(AcquireSlot(f));
    if (!img) {
      ReleaseSlotKeep(f - 1);
      return false;
    }
    // The two work buffers swap roles, so the pyramid just built serves as the next reference
    // without being rebuilt.
    const int curIndex = 1 - refIndex;
    BuildHalvingPyramid(img, work[curIndex], pyr[curIndex]);
    found[f] = SearchShiftScale(pyr[curIndex], pyr[refIndex]);
    // Released only after the search, because level 0 of the reference pyramid points into this
    // slot.
    ReleaseSlotKeep(f - 1);
    refIndex = curIndex;
  }
  ReleaseSlotKeep(imageCount - 1);
  int X = 0, Y = 0;
  float S = 1.0f;
  const int hw = paddedWidth / 2;
  const int hh = paddedHeight / 2;
  for (int h = imageCount - 2; h >= 0 && Running(); --h) {
    // found[h + 1] leads from image h + 1 to image h, so shifts are subtracted to go the other
    // way. If the last pair gave dx 3 and the pair before it 2, X is -3 for the last image but one
    // and -5 for the one before that.
    X -= found[h + 1].dx;
    Y -= found[h + 1].dy;
    S *= found[h + 1].s;
    // Skipping a near identity spares the image a needless resampling.
    if (X == 0 && Y == 0 && S > 0.9999f && S < 1.0001f) continue;
    uint32_t* img = reinterpret_cast<uint32_t*>(AcquireSlot(h));
    if (!img) return false;
    // The pyramids are no longer needed, so work[0] can hold the source pixels while the image is
    // overwritten.
    uint32_t* copy = work[0];
    const size_t total = size_t(paddedWidth) * paddedHeight;
    std::memcpy(copy, img, total * sizeof(uint32_t));
    std::fill(img, img + total, kEdfTagMirror);
    struct Tap {
      int c;
      int frac;
      bool marked;
    };
    // Finds the source position for one output coordinate: the whole pixel and the fraction in
    // 2048ths, so 100.25 gives 100 and 512. The limit is one short of the last pixel, which leaves
    // room for the right or lower neighbour. A clamped position is marked, since the source has no
    // content there.
    auto tap = [&](int j, int shift, int half, int limit) {
      float u = float((j - shift) - half) * S + float(half);
      int c = int(std::trunc(u));
      bool marked = false;
      if (c < border) {
        u = float(c = border);
        marked = true;
      } else if (c > limit) {
        u = float(c = limit);
        marked = true;
      }
      return Tap{c, int(std::trunc((u - float(c)) * 2048.0f)), marked};
    };
    std::vector<Tap> cols(static_cast<size_t>(paddedWidth));
    for (int j = 0; j < paddedWidth; ++j) cols[j] = tap(j, X, hw, border + width - 2);
    Dispatch(27, [&](int wk, int count) {
      for (int y = border + wk; y < border + height; y += count) {
        const Tap row = tap(y, Y, hh, border + height - 2);
        const int t = row.frac;
        const uint32_t* r0 = copy + size_t(row.c) * paddedWidth;
        const uint32_t* r1 = r0 + (height > 1 ? paddedWidth : 0);
        uint32_t* out = img + size_t(y) * paddedWidth;
        for (int x = border; x < border + width; ++x) {
          const Tap& col = cols[x];
          const int u = col.frac;
          const int c1 = width > 1 ? col.c + 1 : col.c;
          const uint32_t A = r0[col.c], B = r0[c1], D = r1[col.c], E = r1[c1];
          // The four weights add up to 2048 * 2048 = 4194304, the divisor below; halfway in both
          // directions each is 1048576.
          const int64_t wa = int64_t(2048 - u) * (2048 - t), wb = int64_t(u) * (2048 - t);
          const int64_t wd = int64_t(2048 - u) * t, we = int64_t(u) * t;
          uint32_t v = 0;
          for (int c = 0; c < 3; ++c) {
            const int64_t sum = wa * Channel(A, c) + wb * Channel(B, c) + wd * Channel(D, c) + we * Channel(E, c);
            v |= uint32_t(std::clamp<int64_t>(sum / 4194304, 0, 255)) << (8 * c);
          }
          // A clamped pixel counts as mirrored; otherwise the tag bits of all four source pixels
          // are combined, so none is lost.
          const uint32_t tag = (row.marked || col.marked) ? kEdfTagMirror : ((A | B | D | E) & 0xFF000000u);
          out[x] = v | tag;
        }
      }
    });
    MirrorBorder(h);
    ReleaseSlotKeep(h);
  }
  // Covers the images the loop skipped and the last one as well.
  for (int i = 0; i < imageCount; ++i) MirrorBorder(i);
  ReleaseSlot(kWorkA);
  ReleaseSlot(kWorkB);
  return true;
}

// Rotates about the centre by looking up one source pixel per output pixel, which is quick enough
// for trial angles. Coordinates are doubled plus one and the sine and cosine scaled by 2048, hence
// the shift by 12. At angle 0 an offset of 5 becomes (11 * 2048 + 1024) >> 12 = 5.
void EdfPyramidFusion::RotateNearest(double theta, const uint32_t* source, uint32_t* destination) {
  const int cx = paddedWidth / 2;
  const int cy = paddedHeight / 2;
  const int C = int(std::trunc(2048 * std::cos(theta)));
  const int S = int(std::trunc(2048 * std::sin(theta)));
  // Indices wrap around the padded image; taken modulo so that any angle
  // stays inside the buffer.
  auto wrap = [](int64_t v, int n) { return int(((v % n) + n) % n); };
  Dispatch(29, [&](int wk, int count) {
    for (int x = wk; x < paddedWidth; x += count) {
      const int64_t a = 2 * int64_t(x - cx) + 1;
      for (int y = 0; y < paddedHeight; ++y) {
        const int64_t b = 2 * int64_t(y - cy) + 1;
        const int row = wrap(((b * C - a * S + 1024) >> 12) + cy, paddedHeight);
        const int col = wrap(((a * C + b * S + 1024) >> 12) + cx, paddedWidth);
        destination[size_t(y) * paddedWidth + x] = source[size_t(row) * paddedWidth + col];
      }
    }
  });
}

// Works like ShiftScaleCost, but compares only a disc around the middle, so corners that wrapped
// round in the rotation do not count.
int64_t EdfPyramidFusion::RotationCost(const uint32_t* cur, const uint32_t* ref, int n, int a, int dx, int dy,
                                       float s) {
  const float inv = 1.0f / s;
  if (dx > n / 8 || dx < -(n / 8) || dy > a / 8 || dy < -(a / 8) || inv > 1.05f || inv < 0.95f) return kRejected;
  const int cxp = n / 2 - n / 32;
  const int cyp = a / 2 - a / 32;
  // The radius follows the shorter side: 1600 x 1200 gives cyp = 563 and r = 563 - 75 = 488.
  const int r = (a < n ? cyp : cxp) - std::min(n, a) / 16;
  if (r <= 0) return 0;
  const int rowStep = std::max(a / 1000, 2);
  const int colStep = std::max(n / 1000, 2);
  // Lets shifted and scaled reads go a little past the disc without leaving the image.
  const int maxX = std::min(17 * (cxp + r) / 16, n - 1);
  const int maxY = std::min(17 * (cyp + r) / 16, a - 1);
  int64_t partial[4] = {};
  Dispatch(25, [&](int wk, int count) {
    int64_t sum = 0;
    for (int y = cyp - r + wk * rowStep; y < cyp + r; y += rowStep * count) {
      const float ty = float((y - dy) - a / 2) * inv + float(a / 2);
      const int Y = std::clamp(int(std::trunc(double(ty) + 0.5)), 2, maxY);
      for (int x = cxp - r; x < cxp + r; x += colStep) {
        const int64_t ddx = x - cxp, ddy = y - cyp;
        if (ddx * ddx + ddy * ddy > int64_t(r) * r) continue;
        const float tx = float((x - dx) - n / 2) * inv + float(n / 2);
        const int X = std::clamp(int(std::trunc(double(tx) + 0.5)), 2, maxX);
        const uint32_t cv = cur[size_t(Y) * n + X];
        const uint32_t rv = ref[size_t(y) * n + x];
        for (int c = 0; c < 3; ++c) {
          const int d = Channel(cv, c) - Channel(rv, c);
          sum += (d * d) / 16;
        }
      }
    }
    partial[wk] = sum;
  });
  return partial[0] + partial[1] + partial[2] + partial[3];
}

// Rotates, scales and shifts image k in place with bilinear sampling. scaleCode is in 10000ths, so
// 10200 enlarges by 1.02, and a code of zero or less means no scaling. angleCode counts 36000ths
// of a turn and is subtracted from 36000: 35800 gives 200, or 2 degrees.
bool EdfPyramidFusion::WarpRotation(int k, int X, int Y, int cx, int cy, int scaleCode, int angleCode) {
  uint32_t* copy = reinterpret_cast<uint32_t*>(AcquireSlot(kWorkA));
  uint32_t* img = reinterpret_cast<uint32_t*>(AcquireSlot(k));
  if (!copy || !img) {
    if (copy) ReleaseSlot(kWorkA);
    if (img) ReleaseSlotKeep(k);
    return false;
  }
  const size_t total = size_t(paddedWidth) * paddedHeight;
  std::memcpy(copy, img, total * sizeof(uint32_t));
  const double z = scaleCode > 0 ? 1.0 / (scaleCode / 10000.0) : 1.0;
  const double theta = (36000 - angleCode) * 6.28318 / 36000;
  const double sn = std::sin(theta), cs = std::cos(theta);
  const int W = paddedWidth, H = paddedHeight;
  Dispatch(28, [&](int wk, int count) {
    for (int x = wk; x < W; x += count) {
      const double p = (x - cx) * z;
      for (int y = 0; y < H; ++y) {
        const double q = (y - cy) * z;
        double u = q * sn + p * cs + cx - X;
        double t = q * cs - p * sn + cy - Y;
        bool marked = false;
        // Positions outside wrap to the opposite side and are marked: -3 in a width of 1000 reads
        // 997. A tiny negative value can round up to W itself, which the next test turns into 0.
        if (u < 0 || u >= W) {
          u -= std::floor(u / W) * W;
          if (u >= W) u = 0;
          marked = true;
        }
        if (t < 0 || t >= H) {
          t -= std::floor(t / H) * H;
          if (t >= H) t = 0;
          marked = true;
        }
        const int u0 = int(std::floor(u)), t0 = int(std::floor(t));
        const int u1 = u0 + 1 >= W ? 0 : u0 + 1;
        const int t1 = t0 + 1 >= H ? 0 : t0 + 1;
        const double fu = u - u0, ft = t - t0;
        const uint32_t A = copy[size_t(t0) * W + u0], B = copy[size_t(t0) * W + u1];
        const uint32_t D = copy[size_t(t1) * W + u0], E = copy[size_t(t1) * W + u1];
        uint32_t v = 0;
        for (int c = 0; c < 3; ++c) {
          const double sum = (1 - fu) * (1 - ft) * Channel(A, c) + fu * (1 - ft) * Channel(B, c) +
                             (1 - fu) * ft * Channel(D, c) + fu * ft * Channel(E, c);
          v |= uint32_t(std::clamp(sum, 0.0, 255.0)) << (8 * c);
        }
        const uint32_t tag = marked ? kEdfTagMirror : ((A | B | D | E) & 0xFF000000u);
        img[size_t(y) * W + x] = v | tag;
      }
    }
  });
  ReleaseSlotKeep(k);
  ReleaseSlot(kWorkA);
  return true;
}

// Finds the rotation between neighbouring images together with their shift and scale, then warps
// all but the last image with the accumulated values. Nothing is warped unless the measuring of
// all pairs finished. A stop returns true, a missing slot false.
bool EdfPyramidFusion::AlignRotation(int maxHundredths) {
  if (imageCount < 1) return true;
  aborted = false;
  uint32_t* work[2] = {reinterpret_cast<uint32_t*>(AcquireSlot(kWorkA)),
                       reinterpret_cast<uint32_t*>(AcquireSlot(kWorkB))};
  uint32_t* rotated = reinterpret_cast<uint32_t*>(AcquireSlot(kRotated));
  const uint32_t* first = reinterpret_cast<const uint32_t*>(AcquireSlot(0));
  if (!work[0] || !work[1] || !rotated || !first) return false;
  struct Found {
    ShiftScale ss;
    double angle = 0;
  };
  std::vector<Found> found(static_cast<size_t>(imageCount));
  HalvingPyramid refPyr, candPyr;
  BuildHalvingPyramid(first, work[0], refPyr);
  const uint32_t* refImage = first;
  int held = 0;  // the image slot the reference lives in, held until the next pair
  bool ok = true;
  for (int f = 1; f < imageCount && ok; ++f) {
    if (!Running()) break;
    const uint32_t* img = reinterpret_cast<const uint32_t*>(AcquireSlot(f));
    if (!img) {
      ok = false;
      break;
    }
    struct Candidate {
      double angle = 0;
      ShiftScale ss;
      int64_t cost = kRejected;
    };
    // Rotates the image by a trial angle, fits shift and scale to the result, and then takes the
    // cost at full size. The rotated buffer and work[1] are overwritten by each call, so only the
    // numbers in the Candidate outlast it.
    auto evaluate = [&](double angle) {
      Candidate c;
      c.angle = angle;
      RotateNearest(angle, img, rotated);
      BuildHalvingPyramid(rotated, work[1], candPyr);
      c.ss = SearchShiftScale(candPyr, refPyr);
      if (!aborted) c.cost = RotationCost(rotated, refImage, paddedWidth, paddedHeight, c.ss.dx, c.ss.dy, c.ss.s);
      return c;
    };
    double v = 0;
    // First distance of the side angles from the centre, in radians; maxHundredths = 500 gives
    // about 0.101.
    double w = double(float(float(maxHundredths) * 7.284f / 36000.0f));
    int64_t left = kRejected, right = kRejected, P = 1;
    Candidate centre;
    bool haveCentre = false;
    for (int iter = 0; iter < 200 && !aborted; ++iter) {
      // Ends once both side costs lie within a thousandth of the centre's: for P = 50000, within
      // 50.
      if (haveCentre && !(std::llabs(P - left) > P / 1000 || std::llabs(P - right) > P / 1000)) break;
      const Candidate l = evaluate(v - w);
      if (!haveCentre) {
        centre = evaluate(v);
        haveCentre = true;
      }
      const Candidate r = evaluate(v + w);
      if (aborted) break;
      left = l.cost;
      right = r.cost;
      P = centre.cost;
      Candidate best = centre;
      bool centreBest = true;
      if (l.cost < best.cost) {
        best = l;
        centreBest = false;
      }
      if (r.cost < best.cost) {
        best = r;
        centreBest = false;
      }
      v = best.angle;
      const double L = double(best.cost);
      // Puts a parabola through the three costs and moves to its lowest point, if that lies within
      // half a step. With left 500, centre 200 and right 300, the denominator is 400 and the angle
      // moves by w / 4.
      const double denom = double(left) + double(right) - 2 * L;
      if (denom != 0) {
        const double N = v + (double(left) - double(right)) * (w / 2) / denom;
        if (v - w / 2 < N && N < v + w / 2) {
          v = N;
          w = w / 2;
        }
      }
      // The winner becomes the new centre without another evaluation: its cost and shift remain
      // those of the sampled angle, while the angle may have moved to the parabola's minimum.
      centre = best;
      centre.angle = v;
      if (centreBest) w = w / 2;
      // Stops when the step falls below a thousandth of a degree.
      if (w * 360000 / 6.28318 < 1) break;
    }
    found[f].ss = centre.ss;
    found[f].angle = v;
    // The old reference can go only now, since refPyr and refImage pointed into it during the
    // search.
    ReleaseSlotKeep(held);
    held = f;
    // The unrotated image becomes the reference of the next pair.
    BuildHalvingPyramid(img, work[0], refPyr);
    refImage = img;
  }
  ReleaseSlotKeep(held);
  ReleaseSlot(kRotated);
  ReleaseSlot(kWorkB);
  ReleaseSlot(kWorkA);
  if (!ok || aborted || !Running()) return ok;
  int X = 0, Y = 0;
  double G = 1, H = 0;
  for (int k = imageCount - 2; k >= 0; --k) {
    if (!Running()) return true;
    // Chained as in AlignShiftScale, but the scale is divided because WarpRotation inverts its
    // code: s = 1.02 gives code 9803, which samples at about 1.0201.
    X -= found[k + 1].ss.dx;
    Y -= found[k + 1].ss.dy;
    G = G / found[k + 1].ss.s;
    H = H - found[k + 1].angle;
    if (!WarpRotation(k, X, Y, paddedWidth / 2, paddedHeight / 2, int(std::trunc(G * 10000)),
                      36000 - int(std::trunc(H * 36000 / 6.28318))))
      return false;
  }
  for (int i = 0; i < imageCount; ++i) MirrorBorder(i);
  return true;
}
